// Opening the database file, the schema and its migrations, the statement
// cache and the error texts.
#include "store/store.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "store/store_internal.h"

namespace rv {

namespace store_detail {

StoreError sqlite_error(int code, std::string message) {
    return StoreError{StoreError::Sqlite{code, std::move(message)}};
}

StoreError sqlite_error(sqlite3* db) {
    if (db == nullptr) return sqlite_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
    return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace store_detail

using store_detail::sqlite_error;

std::string StoreError::text() const {
    if (auto* s = std::get_if<Sqlite>(&kind)) return "database error: " + s->message;
    auto& n = std::get<NewerSchema>(kind);
    return fmt::format("database is from a newer Ravlo (schema {}, this build knows {})", n.found, n.known);
}

namespace store {

std::string_view posting_letter(GroupPosting posting) {
    switch (posting) {
        case GroupPosting::No: return "n";
        case GroupPosting::Moderated: return "m";
        case GroupPosting::Yes: break;
    }
    return "y";
}

GroupPosting posting_from_text(std::string_view text) {
    if (text == "n") return GroupPosting::No;
    if (text == "m") return GroupPosting::Moderated;
    return GroupPosting::Yes;
}

}  // namespace store

namespace {

constexpr std::string_view migration_1 = R"sql(
CREATE TABLE servers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE groups (
    id INTEGER PRIMARY KEY,
    server_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    subscribed INTEGER NOT NULL DEFAULT 0,
    posting TEXT NOT NULL DEFAULT 'y',
    low INTEGER NOT NULL DEFAULT 0,
    high INTEGER NOT NULL DEFAULT 0,
    count INTEGER NOT NULL DEFAULT 0,
    fetched_high INTEGER NOT NULL DEFAULT 0,
    UNIQUE (server_id, name)
);
CREATE TABLE articles (
    id INTEGER PRIMARY KEY,
    group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE CASCADE,
    artnum INTEGER NOT NULL,
    message_id TEXT NOT NULL,
    subject TEXT NOT NULL,
    from_name TEXT NOT NULL,
    from_addr TEXT NOT NULL,
    date INTEGER NOT NULL,
    bytes INTEGER NOT NULL,
    lines INTEGER NOT NULL,
    refs TEXT NOT NULL,
    flags INTEGER NOT NULL DEFAULT 0,
    UNIQUE (group_id, artnum)
);
CREATE INDEX articles_message_id ON articles(message_id);
CREATE INDEX articles_group_date ON articles(group_id, date);
CREATE TABLE bodies (
    message_id TEXT PRIMARY KEY,
    raw BLOB NOT NULL,
    fetched_at INTEGER NOT NULL
);
)sql";

constexpr std::string_view migration_2 = R"sql(
ALTER TABLE groups ADD COLUMN read_up_to INTEGER NOT NULL DEFAULT 0;
)sql";

constexpr std::string_view migration_3 = R"sql(
ALTER TABLE groups ADD COLUMN last_viewed TEXT NOT NULL DEFAULT '';
)sql";

// A new article row takes the indexed text of any other stored copy, so a
// cross-posted article is searchable by its text in every group at once.
constexpr std::string_view migration_4 = R"sql(
CREATE VIRTUAL TABLE search USING fts5(subject, author, body, tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO search(rowid, subject, author, body)
    SELECT id, subject, from_name || ' ' || from_addr, '' FROM articles;
CREATE TRIGGER articles_search_add AFTER INSERT ON articles BEGIN
    INSERT INTO search(rowid, subject, author, body)
    VALUES (new.id, new.subject, new.from_name || ' ' || new.from_addr,
            coalesce((SELECT body FROM search WHERE rowid =
                         (SELECT id FROM articles WHERE message_id = new.message_id AND id <> new.id LIMIT 1)),
                     ''));
END;
CREATE TRIGGER articles_search_remove AFTER DELETE ON articles BEGIN
    DELETE FROM search WHERE rowid = old.id;
END;
ALTER TABLE bodies ADD COLUMN indexed INTEGER NOT NULL DEFAULT 0;
)sql";

// Search indexing lists the texts not yet indexed at every start and after
// every batch; without an index that is a scan of every stored text. Only
// the rows still waiting are in it, so it stays small.
constexpr std::string_view migration_5 = R"sql(
CREATE INDEX bodies_unindexed ON bodies(indexed) WHERE indexed = 0;
)sql";

// A search on a common word finds its newest matches by walking the
// articles from the newest down instead of sorting every match by date; that
// needs the articles in date order across all groups.
constexpr std::string_view migration_6 = R"sql(
CREATE INDEX articles_date ON articles(date);
)sql";

constexpr std::size_t cache_capacity = 16;

}  // namespace

const std::vector<std::string_view>& Store::migrations() {
    static const std::vector<std::string_view> list = {migration_1, migration_2, migration_3, migration_4,
                                                              migration_5, migration_6};
    return list;
}

void Store::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

// SQLite copies the write-ahead log back into the database file (a
// checkpoint, with a wait for the disk) inside whichever COMMIT makes the
// log long enough, so the writes of a large fetch would wait for it over and
// over. The connection's log hook instead wakes this thread, which runs the
// checkpoint on a connection of its own while the writer goes on; a PASSIVE
// checkpoint never blocks the writer. Should the log grow very long anyway,
// the writer checkpoints it itself, as SQLite would.
class Store::Checkpointer {
public:
    static constexpr int wake_pages = 1000;        // SQLite's own auto-checkpoint size
    static constexpr int writer_pages = 64 * 1024;  // 256 MB of log at 4 KB pages

    explicit Checkpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    static int hook(void* self, sqlite3* db, const char* name, int pages) {
        if (pages >= writer_pages) {
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (pages >= wake_pages) {
            static_cast<Checkpointer*>(self)->request();
        }
        return SQLITE_OK;
    }

    // Held while this thread checkpoints: only one checkpoint can run at a
    // time, and one run by the writer itself must not meet this one.
    std::mutex& running() { return running_; }

private:
    void request() {
        {
            std::lock_guard lock(mutex_);
            wanted_ = true;
        }
        wake_.notify_one();
    }

    void run() {
        sqlite3* db = nullptr;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return wanted_ || stop_; });
                if (stop_) break;
                wanted_ = false;
            }
            if (db == nullptr &&
                sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
                log::get("rv_store")->warn("checkpoint connection failed: {}", db ? sqlite3_errmsg(db) : "out of memory");
                sqlite3_close_v2(db);
                db = nullptr;
                continue;
            }
            // A connection finds the file in WAL mode only once it has read
            // from it; until then it has no log to checkpoint.
            if (sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
            std::lock_guard running(running_);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close_v2(db);
    }

    std::string path_;
    std::mutex mutex_;
    std::mutex running_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

void Store::CheckpointerDeleter::operator()(Checkpointer* c) const { delete c; }

Store::Store(sqlite3* db) : db_(db) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&& other) noexcept {
    if (this != &other) {
        checkpointer_.reset();  // its thread and connection go before ours
        cache_.clear();         // statements go before their connection
        db_ = std::move(other.db_);
        cache_ = std::move(other.cache_);
        checkpointer_ = std::move(other.checkpointer_);
    }
    return *this;
}
Store::~Store() {
    checkpointer_.reset();
    cache_.clear();
}

std::expected<Store, StoreError> Store::open(const std::filesystem::path& path) {
    // An absolute path starts with "/", so a name that looks like a URI
    // ("file:...?mode=memory") is always taken as a plain file name.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(sqlite_error(SQLITE_CANTOPEN, ec.message()));
    const std::string& name = absolute.native();
    if (name.find('\0') != std::string::npos)
        return std::unexpected(sqlite_error(SQLITE_CANTOPEN, "the path holds a NUL character"));

    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Store store(raw);  // closes the connection on every early return
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, store_detail::busy_timeout_ms);

    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
        if (auto r = store.exec(pragma); !r) return std::unexpected(std::move(r.error()));
    }
    // Speed settings of this connection only; none changes what is stored.
    // A batch of headers changes a page of the Message-ID index for nearly
    // every row: with SQLite's 2 MB cache those pages spill into the log in
    // the middle of the batch and are read back from it for the next one,
    // so the cache holds a large group's hot index pages instead (it grows
    // only as pages are used). The staging table of the batch insert lives
    // in memory, not in a temporary file. Deleted content is still zeroed,
    // but only where that costs no extra page write.
    for (const char* pragma : {"PRAGMA cache_size = -131072", "PRAGMA temp_store = MEMORY", "PRAGMA secure_delete = FAST"}) {
        if (auto r = store.exec(pragma); !r) return std::unexpected(std::move(r.error()));
    }
    // Reading a whole large group goes through every page of its rows:
    // mapped pages are read in place instead of copied by a system call
    // each. Only a read speed setting; a build without memory mapping
    // ignores it.
    if (auto r = store.exec(store_detail::mmap_pragma); !r) return std::unexpected(std::move(r.error()));

    std::int64_t version = 0;
    {
        auto stmt = store.prepare("PRAGMA user_version");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (*row) version = stmt->int64(0);
    }
    if (version > SCHEMA_VERSION)
        return std::unexpected(StoreError{StoreError::NewerSchema{version, SCHEMA_VERSION}});
    // The log is checkpointed off the writer's path from here on.
    store.checkpointer_.reset(new Checkpointer(name));
    sqlite3_wal_hook(raw, &Checkpointer::hook, store.checkpointer_.get());
    if (version < 0) return store;

    auto logger = log::get("rv_store");
    for (std::int64_t n = version + 1; n <= SCHEMA_VERSION; ++n) {
        auto tx = Transaction::begin(raw);
        if (!tx) return std::unexpected(std::move(tx.error()));
        std::string script(migrations()[static_cast<std::size_t>(n - 1)]);
        script += fmt::format("\nPRAGMA user_version = {};", n);
        if (auto r = store.exec(script.c_str()); !r) return std::unexpected(std::move(r.error()));
        if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
        logger->info("database migrated to schema {}", n);
    }
    return store;
}

StoreError Store::error() const { return sqlite_error(db_.get()); }

std::expected<void, StoreError> Store::checkpoint_now() {
    std::unique_lock<std::mutex> running;
    if (checkpointer_) running = std::unique_lock(checkpointer_->running());
    // Waits (the busy timeout) for readers and writers; still busy after it,
    // the log is copied back by a later checkpoint instead.
    int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) return std::unexpected(error());
    return {};
}

std::expected<void, StoreError> Store::exec(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(error());
    return {};
}

std::expected<Store::Statement, StoreError> Store::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr) != SQLITE_OK)
        return std::unexpected(error());
    return Statement(std::shared_ptr<sqlite3_stmt>(stmt, sqlite3_finalize), false);
}

std::expected<Store::Statement, StoreError> Store::cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->sql == sql) {
            if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
            return Statement(cache_.front().stmt, true);
        }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
        return std::unexpected(error());
    cache_.push_front(CachedStatement{std::string(sql), std::shared_ptr<sqlite3_stmt>(stmt, sqlite3_finalize)});
    if (cache_.size() > cache_capacity) cache_.pop_back();
    return Statement(cache_.front().stmt, true);
}

}  // namespace rv
