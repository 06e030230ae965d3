// Reading a large group into its compact form on several connections at
// once. SQLite steps a row in about as long as the list takes to add it, so
// the group's article numbers are cut into blocks that reader threads step
// on connections of their own, each row staged with its texts copied, its
// References split, every key hashed and a reply matched against its parent
// when that is in the same block. This thread adds the staged blocks to the
// list strictly in number order, doing only the work that needs the list's
// shared tables, and hands each block back to be filled again; readers run
// at most a few blocks ahead, so only those few are held at once.
//
// One consistent view: every write to the message base goes through the
// Store's own connection, and the Store is used by one thread at a time
// (the core's store steps hold its mutex for their whole run), so while
// this call runs nothing in this process writes to the file. The only other
// connection the Store keeps copies the write-ahead log into the file
// (checkpoints), which changes no row. Each reader also keeps one read
// transaction for all its blocks.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/lexing.h"
#include "store/article_list.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace rv {

namespace {

using store_detail::sqlite_error;

// Below this many article numbers the group is read on the store's
// connection alone: starting readers would cost more than they save.
constexpr std::int64_t min_parallel_span = 50'000;
// A group is cut into about this many blocks: enough for the readers to
// share the work evenly and for the first block to come soon, few enough
// that each statement steps many rows.
constexpr std::int64_t blocks_per_group = 128;
constexpr unsigned default_readers = 4;

constexpr const char* block_sql =
    "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, flags "
    "FROM articles WHERE group_id = ?1 AND artnum BETWEEN ?2 AND ?3 ORDER BY artnum";

// A block's texts, in chunks that never move, so the views into them stay
// valid while the block fills. Cleared for the next block, it keeps its
// chunks.
class StagedTexts {
public:
    std::string_view add(std::string_view s) {
        if (s.empty()) return {};
        while (s.size() > left_) {
            if (used_ == chunks_.size()) {
                const std::size_t size = std::max(s.size(), chunk_size);
                chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(size), size});
            }
            free_ = chunks_[used_].data.get();
            left_ = chunks_[used_].size;
            ++used_;
        }
        std::memcpy(free_, s.data(), s.size());
        const std::string_view out(free_, s.size());
        free_ += s.size();
        left_ -= s.size();
        return out;
    }

    void clear() {
        used_ = 0;
        free_ = nullptr;
        left_ = 0;
    }

private:
    static constexpr std::size_t chunk_size = 256 * 1024;
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t used_ = 0;  // chunks filled or being filled
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

// The rows of one block, ready for ArticleList::Builder::add. A row's
// reference spans are filled in when it is added: until the block is
// complete its arrays may still move.
struct Block {
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    struct Row {
        PreparedArticle article;
        std::uint32_t first_reference = 0;
        std::uint32_t references = 0;
        // The row of this block that is the first with the Message-ID of the
        // last reference, or none.
        std::uint32_t parent = none;
        // An earlier row of this block with the same author, or none.
        std::uint32_t same_author_as = none;
    };
    std::vector<Row> rows;
    std::vector<std::string_view> references;
    std::vector<std::uint64_t> reference_hashes;
    std::vector<std::int32_t> reference_sources;
    StagedTexts texts;

    // Empty for the next block; the memory stays.
    void clear() {
        rows.clear();
        references.clear();
        reference_hashes.clear();
        reference_sources.clear();
        texts.clear();
    }
};

// Row numbers of a block by a key's hash, for keys that live in the rows:
// open addressing, each slot the top half of the hash and the row. Cleared
// for the next block, it keeps its slots.
class RowTable {
public:
    RowTable() : slots_(1024) {}

    void clear() {
        if (count_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), Slot{});
        count_ = 0;
    }

    // The row whose key `same` accepts, or Block::none.
    template <class Same>
    std::uint32_t find(std::uint64_t h, Same same) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.row == Block::none) return Block::none;
            if (slot.tag == tag && same(slot.row)) return slot.row;
        }
    }

    // Enters `row` for a key that no row entered has.
    void insert(std::uint64_t h, std::uint32_t row) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(h, row);
        ++count_;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t row = Block::none;
        std::uint64_t hash = 0;
    };

    void place(std::uint64_t h, std::uint32_t row) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = h & mask;
        while (slots_[s].row != Block::none) s = (s + 1) & mask;
        slots_[s] = Slot{static_cast<std::uint32_t>(h >> 32), row, h};
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.row != Block::none) place(slot.hash, slot.row);
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The first row of a block with each Message-ID, and with each author,
// while the block fills.
struct FirstRows {
    RowTable ids;
    RowTable authors;

    void clear() {
        ids.clear();
        authors.clear();
    }
};

std::string_view column_text(sqlite3_stmt* stmt, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))) : std::string_view();
}

// A row matched against the earlier rows of its block: a reply against its
// parent as the Builder would do it against the list, and the author
// against an earlier row's (see PreparedArticle).
void match_parent(Block& block, Block::Row& row, FirstRows& first_rows) {
    const auto index = static_cast<std::uint32_t>(block.rows.size() - 1);
    PreparedArticle& a = row.article;
    if (!a.from_name.empty() || !a.from_addr.empty()) {
        const std::uint32_t other = first_rows.authors.find(a.author_hash, [&](std::uint32_t r) {
            const PreparedArticle& o = block.rows[r].article;
            return o.from_addr == a.from_addr && o.from_name == a.from_name;
        });
        if (other != Block::none) {
            row.same_author_as = other;
        } else {
            first_rows.authors.insert(a.author_hash, index);
        }
    }
    auto row_with_id = [&](std::string_view id, std::uint64_t h) {
        return first_rows.ids.find(h, [&](std::uint32_t r) { return block.rows[r].article.message_id == id; });
    };
    if (!a.message_id.empty() && row_with_id(a.message_id, a.id_hash) == Block::none)
        first_rows.ids.insert(a.id_hash, index);
    const std::size_t k = row.references;
    if (k == 0) return;
    const std::uint32_t found = row_with_id(block.references[row.first_reference + k - 1],
                                            block.reference_hashes[row.first_reference + k - 1]);
    if (found == Block::none || found == index) return;
    row.parent = found;
    const Block::Row& p = block.rows[row.parent];
    const std::string_view* known = block.references.data() + p.first_reference;
    const std::string_view* refs = block.references.data() + row.first_reference;
    const std::size_t m = p.references;
    for (std::size_t j = 0; j + 1 < k; ++j) {
        std::int32_t source = -1;
        const std::size_t from_end = k - 1 - j;
        if (m >= from_end && known[m - from_end] == refs[j]) {
            source = static_cast<std::int32_t>(m - from_end);
        } else if (j == 0 && m > 0 && known[0] == refs[0]) {
            source = 0;
        }
        block.reference_sources[row.first_reference + j] = source;
    }
    a.subject_as_parent = !a.subject.empty() && p.article.subject == a.subject;
}

void stage_row(sqlite3_stmt* stmt, Block& block, FirstRows& first_rows) {
    Block::Row& row = block.rows.emplace_back();
    PreparedArticle& a = row.article;
    a.artnum = sqlite3_column_int64(stmt, 0);
    a.message_id = block.texts.add(column_text(stmt, 1));
    a.subject = block.texts.add(column_text(stmt, 2));
    a.from_name = block.texts.add(column_text(stmt, 3));
    a.from_addr = block.texts.add(column_text(stmt, 4));
    a.date = sqlite3_column_int64(stmt, 5);
    a.bytes = sqlite3_column_int64(stmt, 6);
    a.lines = sqlite3_column_int64(stmt, 7);
    a.flags = sqlite3_column_int64(stmt, 9);
    if (!a.message_id.empty()) a.id_hash = ArticleList::Builder::id_hash(a.message_id);
    if (!a.from_name.empty() || !a.from_addr.empty())
        a.author_hash = ArticleList::Builder::author_hash(a.from_name, a.from_addr);
    row.first_reference = static_cast<std::uint32_t>(block.references.size());
    text::for_each_word(column_text(stmt, 8), [&block](std::string_view r) {
        block.references.push_back(block.texts.add(r));
        block.reference_hashes.push_back(ArticleList::Builder::id_hash(r));
    });
    row.references = static_cast<std::uint32_t>(block.references.size()) - row.first_reference;
    block.reference_sources.resize(block.references.size(), -1);
    match_parent(block, row, first_rows);
}

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The group's row count, on a read-only connection of its own; -1 when it
// cannot be had.
std::int64_t count_rows_alone(const char* path, std::int64_t group_id) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (rc != SQLITE_OK) return -1;
    sqlite3_busy_timeout(raw, store_detail::busy_timeout_ms);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM articles WHERE group_id = ?1", -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_int64(stmt, 1, group_id);
    const std::int64_t count =
        sqlite3_step(stmt) == SQLITE_ROW ? std::max<std::int64_t>(sqlite3_column_int64(stmt, 0), 0) : -1;
    sqlite3_finalize(stmt);
    return count;
}

// A read-only connection to the message base with the block statement
// prepared.
class Reader {
public:
    static std::optional<Reader> open(const char* path, std::int64_t group_id) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        Reader r(raw);
        if (rc != SQLITE_OK) return std::nullopt;
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, store_detail::busy_timeout_ms);
        if (sqlite3_exec(raw, store_detail::mmap_pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return std::nullopt;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(raw, block_sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            return std::nullopt;
        r.stmt_.reset(stmt);
        sqlite3_bind_int64(stmt, 1, group_id);
        return r;
    }

    sqlite3* db() const { return db_.get(); }
    sqlite3_stmt* stmt() const { return stmt_.get(); }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    explicit Reader(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, CloseDb> db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;  // goes before its connection
};

// Blocks handed from the readers to the building thread in number order.
// Readers take block numbers in order, at most `window` ahead of the block
// being added; each block taken is handed over or failed, so the builder
// always finds, block by block, either rows or the error that ended them.
class BlockQueue {
public:
    BlockQueue(std::size_t blocks, std::size_t window) : slots_(blocks), window_(window) {}

    // The next block to read, or none when all are taken or reading stops.
    // `spare` gets a block added before, emptied, when there is one: blocks
    // are used over and over, so their memory is not mapped anew each time.
    std::optional<std::size_t> claim(std::unique_ptr<Block>& spare) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || next_ >= slots_.size() || next_ < added_ + window_; });
        if (stopped_ || next_ >= slots_.size()) return std::nullopt;
        if (!spare && !spares_.empty()) {
            spare = std::move(spares_.back());
            spares_.pop_back();
        }
        return next_++;
    }

    void hand_over(std::size_t b, std::unique_ptr<Block> block) {
        {
            std::lock_guard lock(mutex_);
            slots_[b].block = std::move(block);
            slots_[b].ready = true;
        }
        changed_.notify_all();
    }

    void fail(std::size_t b, std::optional<StoreError> error, std::exception_ptr exception) {
        {
            std::lock_guard lock(mutex_);
            slots_[b].error = std::move(error);
            slots_[b].exception = exception;
            slots_[b].ready = true;
        }
        changed_.notify_all();
    }

    // Waits for block b (the one after the last taken); its error or
    // exception when its reading failed.
    std::expected<std::unique_ptr<Block>, StoreError> take(std::size_t b) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[b].ready; });
        Slot& slot = slots_[b];
        if (slot.exception) std::rethrow_exception(slot.exception);
        if (slot.error) return std::unexpected(std::move(*slot.error));
        return std::move(slot.block);
    }

    // Block b is added: a reader may go on, and use the block again.
    void added(std::size_t b, std::unique_ptr<Block> block) {
        block->clear();
        {
            std::lock_guard lock(mutex_);
            added_ = b + 1;
            spares_.push_back(std::move(block));
        }
        changed_.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    struct Slot {
        std::unique_ptr<Block> block;
        std::optional<StoreError> error;
        std::exception_ptr exception;
        bool ready = false;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Block>> spares_;
    std::size_t window_;
    std::size_t next_ = 0;
    std::size_t added_ = 0;
    bool stopped_ = false;
};

// Article numbers first + b * span .. (that + span - 1, or last for the
// final block), worked out without overflowing at the ends of the range.
struct Blocks {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t span = 1;

    std::size_t count() const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first)) / span +
                                        1);
    }
    std::pair<std::int64_t, std::int64_t> bounds(std::size_t b) const {
        const std::uint64_t low = static_cast<std::uint64_t>(first) + b * span;
        if (b + 1 == count()) return {static_cast<std::int64_t>(low), last};
        return {static_cast<std::int64_t>(low), static_cast<std::int64_t>(low + span - 1)};
    }
};

void read_blocks(const Reader& reader, const Blocks& blocks, BlockQueue& queue) {
    sqlite3* db = reader.db();
    sqlite3_stmt* stmt = reader.stmt();
    // One read transaction for all of this reader's blocks.
    const bool in_transaction = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    FirstRows first_rows;
    std::unique_ptr<Block> block;
    while (auto b = queue.claim(block)) {
        try {
            const auto [low, high] = blocks.bounds(*b);
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 2, low);
            sqlite3_bind_int64(stmt, 3, high);
            if (!block) block = std::make_unique<Block>();
            first_rows.clear();
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) stage_row(stmt, *block, first_rows);
            if (rc != SQLITE_DONE) {
                queue.fail(*b, sqlite_error(db), nullptr);
                break;
            }
            queue.hand_over(*b, std::move(block));
        } catch (...) {
            queue.fail(*b, std::nullopt, std::current_exception());
            break;
        }
    }
    sqlite3_reset(stmt);
    if (in_transaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace

std::expected<ArticleList, StoreError> Store::list_articles_compact(std::int64_t group_id, CompactReading how) {
    // The count sizes every column once (it reads only the index).
    auto count_rows = [&]() -> std::expected<std::int64_t, StoreError> {
        auto counting = prepare("SELECT count(*) FROM articles WHERE group_id = ?1");
        if (!counting) return std::unexpected(std::move(counting.error()));
        counting->bind(1, group_id);
        auto row = counting->step();
        if (!row) return std::unexpected(std::move(row.error()));
        return *row ? std::max<std::int64_t>(counting->int64(0), 0) : 0;
    };
    auto serial = [&]() -> std::expected<ArticleList, StoreError> {
        auto count = count_rows();
        if (!count) return std::unexpected(std::move(count.error()));
        return list_articles_compact_serial(group_id, *count);
    };

    unsigned threads = how.threads != 0 ? how.threads : std::min(default_readers, std::thread::hardware_concurrency());
    // An in-memory or temporary database has no file for other connections.
    const char* path = sqlite3_db_filename(db_.get(), "main");
    if (threads <= 1 || path == nullptr || *path == '\0') return serial();

    Blocks blocks;
    {
        auto range = prepare(
            "SELECT (SELECT min(artnum) FROM articles WHERE group_id = ?1), "
            "(SELECT max(artnum) FROM articles WHERE group_id = ?1)");
        if (!range) return std::unexpected(std::move(range.error()));
        range->bind(1, group_id);
        auto row = range->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return serial();
        blocks.first = range->int64(0);
        blocks.last = range->int64(1);
        // (A group without articles has no numbers: NULL reads as no text.)
        if (range->text(0).empty()) return serial();
    }
    const std::uint64_t numbers = static_cast<std::uint64_t>(blocks.last) - static_cast<std::uint64_t>(blocks.first);
    if (how.block_span > 0) {
        blocks.span = static_cast<std::uint64_t>(how.block_span);
    } else {
        if (numbers < static_cast<std::uint64_t>(min_parallel_span)) return serial();
        blocks.span = numbers / blocks_per_group + 1;
    }
    const std::size_t block_count = blocks.count();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, block_count));

    std::vector<Reader> readers;
    for (unsigned k = 0; k < threads; ++k) {
        auto reader = Reader::open(path, group_id);
        if (!reader) break;
        readers.push_back(std::move(*reader));
    }
    if (readers.empty()) return serial();

    // Declared in this order so that, on every way out, reading is stopped
    // first, then the threads are joined, then their connections closed.
    // Two blocks ahead per reader: when the builder is held up, the
    // readers keep reading (each block held is a few MB).
    BlockQueue queue(block_count, 2 * readers.size() + 2);
    std::vector<std::jthread> running;
    struct StopFirst {
        BlockQueue& queue;
        ~StopFirst() { queue.stop(); }
    } stop_first{queue};
    for (const Reader& reader : readers) {
        try {
            running.emplace_back([&reader, &blocks, &queue] { read_blocks(reader, blocks, queue); });
        } catch (const std::system_error&) {
            break;  // the readers started take every block between them
        }
    }
    if (running.empty()) return serial();

    // The row count sizes every column once. It reads the whole index (a
    // tenth of a second for a million articles) and adding rows is the
    // slowest step of the load, so it runs on a connection of its own while
    // the first blocks are added, and the columns are sized when it comes;
    // without it they grow as they fill.
    constexpr std::int64_t not_yet = -2;
    std::atomic<std::int64_t> counted{not_yet};
    std::jthread counting;
    try {
        counting = std::jthread([&counted, path, group_id] {
            counted.store(count_rows_alone(path, group_id), std::memory_order_release);
        });
    } catch (const std::system_error&) {
        counted.store(-1);
    }
    bool sized = false;
    ArticleList::Builder list;
    std::size_t added = 0;
    for (std::size_t b = 0; b < block_count; ++b) {
        auto block = queue.take(b);
        if (!block) return std::unexpected(std::move(block.error()));
        if (!sized) {
            const std::int64_t count = counted.load(std::memory_order_acquire);
            if (count != not_yet) {
                sized = true;
                if (count > 0) list.reserve(static_cast<std::size_t>(count));
            }
        }
        Block& rows = **block;
        // The list index of the block's first row.
        const auto base = static_cast<std::uint32_t>(added);
        // The rows were written on another core: each row, then its texts
        // and its entries in the list's tables are loaded a few rows ahead
        // of their use.
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            Block::Row& row = rows.rows[i];
            if (i + 2 * ahead < rows.rows.size()) {
                const char* far = reinterpret_cast<const char*>(&rows.rows[i + 2 * ahead]);
                for (std::size_t off = 0; off < sizeof(Block::Row); off += 64) __builtin_prefetch(far + off);
            }
            if (i + ahead < rows.rows.size()) {
                Block::Row& next = rows.rows[i + ahead];
                next.article.reference_hashes = std::span<const std::uint64_t>(rows.reference_hashes)
                                                    .subspan(next.first_reference, next.references);
                list.prefetch(next.article);
                __builtin_prefetch(next.article.message_id.data());
                __builtin_prefetch(next.article.subject.data());
                __builtin_prefetch(next.article.from_addr.data());
            }
            row.article.references =
                std::span<const std::string_view>(rows.references).subspan(row.first_reference, row.references);
            row.article.reference_hashes =
                std::span<const std::uint64_t>(rows.reference_hashes).subspan(row.first_reference, row.references);
            if (row.same_author_as != Block::none) row.article.same_author_as = base + row.same_author_as;
            if (row.parent != Block::none) {
                row.article.parent = base + row.parent;
                row.article.reference_sources = std::span<const std::int32_t>(rows.reference_sources)
                                                    .subspan(row.first_reference, row.references - 1);
            }
            list.add(row.article);
        }
        added += rows.rows.size();
        queue.added(b, std::move(*block));
    }
    return list.finish();
}

}  // namespace rv
