// Message base speed: header inserts in batches of 500, listing a group of a
// million headers, the unread counts of the group list, each next to a bare
// SQLite loop doing the same work on the same schema; and full-text search
// over 300,000 indexed texts with the indexing throughput.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "core_setup.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace {

using rv::ArticleSummary;
using rv::Store;

// The insert benches check that a batch stores exactly this many rows, so every article in it has
// to be new to the base.
constexpr int batch_size = 500;
constexpr std::int64_t big_group_size = 1'000'000;

// Messages below warnings are silenced so that they neither clutter the results nor cost time. A
// bench can do nothing without its base, so a failed open ends the program.
Store open_at(const std::filesystem::path& path) {
    rv::log::get("rv_store")->set_level(spdlog::level::warn);
    auto s = Store::open(path);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().text().c_str());
        std::abort();
    }
    return std::move(*s);
}

// The name is taken relative to the bench folder, so callers holding a full path pass only its
// last part.
Store open_store(const std::string& name) { return open_at(rv::bench::bench_dir("rv_store_bench_") / name); }

// One test serves exec and prepare, which answer OK, and step, which answers ROW or DONE. Call it
// right after the SQLite call: the message is that of the latest call on the connection.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The functions below pick with a written-out 20, the number of words here. A word added to the
// list is not used until those are changed too.
const char* const words[] = {"linux", "kernel", "driver", "release", "question", "problem", "help",
                             "update", "server", "network", "music", "guitar", "amplifier", "football",
                             "weather", "forecast", "recipe", "bread", "coffee", "travel"};

// Makes the headers for the benches that don't measure how inserts slow down with size. The same
// seed and order of calls give the same articles.
ArticleSummary make_article(std::int64_t artnum, std::mt19937& rng) {
    ArticleSummary a;
    a.artnum = artnum;
    // The article number keeps the IDs of one group apart. The random part separates equal numbers
    // in different groups, as the fifty small groups of BigGroup all count from 1 to 1000.
    a.message_id = "<" + std::to_string(artnum) + "." + std::to_string(rng()) + "@news.example.com>";
    a.subject = std::string("Re: ") + words[rng() % 20] + " " + words[rng() % 20] + " " + words[rng() % 20] +
                " and more about it";
    a.from_name = std::string("Poster ") + std::to_string(rng() % 5000);
    a.from_addr = "poster" + std::to_string(rng() % 5000) + "@example.org";
    // Dates rise by 30 seconds with each number: article 1 has 1,600,000,030 and article 2 has
    // 1,600,000,060. SearchBase overwrites them where that order would be unlike a real fetch.
    a.date = 1'600'000'000 + artnum * 30;
    a.bytes = 1000 + rng() % 5000;
    a.lines = 20 + rng() % 100;
    a.references = {"<" + std::to_string(rng()) + "@news.example.com>", "<" + std::to_string(rng()) + "@x.org>"};
    return a;
}

// Gives the form the refs column holds, which the bare listing loop splits again at the spaces:
// two references become "<a> <b>", and an empty list an empty text.
std::string join_refs(const std::vector<std::string>& refs) {
    std::string out;
    for (const auto& r : refs) {
        if (!out.empty()) out += ' ';
        out += r;
    }
    return out;
}

// ---- inserts ----
//
// The cost of storing a row as the group grows: a base already holding 10k,
// 100k or 1M rows (one group, search index filled by the trigger, as a
// fetch leaves it) takes ten more batches of 500 through
// Store::insert_articles. The floor runs the product's own statements on
// the same schema and a copy of the same file, batch for batch, with
// nothing between them: bindings prepared beforehand, the staged rows and
// their marks already worked out.

// Message-IDs as servers make them: nothing in their order follows the
// article numbers.
ArticleSummary fetched_article(std::int64_t artnum, std::mt19937_64& rng) {
    ArticleSummary a;
    a.artnum = artnum;
    // The random number comes first and is padded to 16 hex digits, so neighbouring articles land
    // far apart when sorted by ID. The IDs of make_article begin with the article number and would
    // stay close together.
    a.message_id = fmt::format("<{:016x}.{:x}@news{}.example.com>", rng(), rng() % 100000, rng() % 50);
    a.subject = std::string("Re: ") + words[rng() % 20] + " " + words[rng() % 20] + " " + words[rng() % 20] +
                " and more about it";
    a.from_name = std::string("Poster ") + std::to_string(rng() % 5000);
    a.from_addr = "poster" + std::to_string(rng() % 5000) + "@example.org";
    a.date = 1'600'000'000 + artnum * 30;
    a.bytes = 1000 + static_cast<std::int64_t>(rng() % 5000);
    a.lines = 20 + static_cast<std::int64_t>(rng() % 100);
    a.references = {fmt::format("<{:016x}@news.example.com>", rng()), fmt::format("<{:016x}@x.org>", rng())};
    return a;
}

// Two batches go in untimed first, as a fetch's first batches warm the
// connection's page cache for the ones after.
constexpr int warm_batches = 2;
// One iteration takes one batch, so this number both sizes the list of batches and is given to
// Iterations() below. If the two differed, the loop could run past the end of the list.
constexpr int measured_batches = 10;

// A base of `rows` stored rows, made once per size and copied for each
// bench that wants one, so the product and its floor start from equal files.
std::filesystem::path base_with(std::int64_t rows, const std::string& copy) {
    // Remembers the file for each size as long as the program runs, so the product bench and the
    // floor bench share one build of it.
    static std::map<std::int64_t, std::filesystem::path> made;
    const auto dir = rv::bench::bench_dir("rv_store_bench_");
    // RV_BENCH_BASES: a folder keeping the bases between runs (their setup
    // takes a minute).
    const char* keep = std::getenv("RV_BENCH_BASES");
    // Only the grown bases go to the kept folder. The copies that the benches write to are always
    // made in the bench folder.
    const auto home = keep ? std::filesystem::path(keep) : dir;
    auto [it, fresh] = made.try_emplace(rows, home / ("grown" + std::to_string(rows) + ".db"));
    // A base is built at the first request for its size, unless the kept folder already has it.
    // Only the existence of the file is tested, so a change to fetched_article reaches kept bases
    // only once their files are deleted.
    if (fresh && !(keep && std::filesystem::exists(it->second))) {
        auto t0 = std::chrono::steady_clock::now();
        auto store = open_at(it->second);
        auto group = store.set_subscribed("news.example.com", "alt.bench.grow", true).value();
        std::mt19937_64 rng(7);
        std::vector<ArticleSummary> batch;
        for (std::int64_t n = 1; n <= rows; ++n) {
            batch.push_back(fetched_article(n, rng));
            // The second condition stores a last batch that is not full. With 10,000 rows there
            // are just two full batches.
            if (batch.size() == 5000 || n == rows) {
                if (!store.insert_articles(group, batch, n)) std::abort();
                batch.clear();
            }
        }
        // Only the database file itself is copied below, so rows still waiting in the write-ahead
        // log have to be moved into it first. The store is then closed at the end of this block,
        // before the copy is made.
        if (!store.checkpoint_now()) std::abort();
        std::fprintf(stderr, "setup: %lld rows stored in %.1f s\n", static_cast<long long>(rows),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    auto target = dir / copy;
    // copy_file refuses to overwrite, so a copy left by an earlier run of the bench goes first;
    // removing a file that isn't there is no error. Each run thus starts from an untouched base.
    std::filesystem::remove(target);
    std::filesystem::copy_file(it->second, target);
    return target;
}

// The articles that follow a base of this size. The seed depends on the size alone, so product and
// floor store identical rows. For 10,000 rows the seed is 310,001 and the twelve batches hold the
// numbers 10,001 to 16,000.
std::vector<std::vector<ArticleSummary>> batches_after(std::int64_t rows) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(rows) * 31 + 1);
    std::vector<std::vector<ArticleSummary>> out(warm_batches + measured_batches);
    std::int64_t next = rows + 1;
    for (auto& b : out) {
        for (int i = 0; i < batch_size; ++i) b.push_back(fetched_article(next++, rng));
    }
    return out;
}

void BM_StoreRow(benchmark::State& state) {
    const std::int64_t rows = state.range(0);
    // base_with returns the full path of the copy, in the same folder that open_store adds again,
    // so only the file name is handed on. Making the copy is outside the timed loop.
    auto store = open_store((base_with(rows, "product" + std::to_string(rows) + ".db")).filename().string());
    // The base holds a single group, the first row put into a new file. Its id isn't kept beside
    // the file, so it is written out here.
    const std::int64_t group = 1;
    const auto batches = batches_after(rows);
    std::size_t next = 0;
    // The same counter goes on in the timed loop, which therefore begins with the first batch not
    // yet stored.
    for (; next < warm_batches; ++next) {
        if (!store.insert_articles(group, batches[next], batches[next].back().artnum)) std::abort();
    }
    for (auto _ : state) {
        const auto& batch = batches[next++];
        auto n = store.insert_articles(group, batch, batch.back().artnum);
        // The answer is compared with the full batch size, so a batch of which some rows were left
        // out counts as a failure and not as a fast insert.
        if (!n || *n != batch_size) state.SkipWithError("insert failed");
    }
    // The rate is rows per second, and inverting it gives seconds per row. Ten iterations are 5000
    // rows: in 0.1 s that is 50,000 rows a second, or 0.00002 s, shown as 20u.
    state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * batch_size),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * batch_size);
}

// Owns one statement for as long as it lives. Declare it after the store whose connection it uses,
// so that it is finalized before that connection closes.
struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    Prepared(sqlite3* db, std::string_view sql) {
        // The length is passed because a string_view need not end in a zero byte. The persistent
        // flag tells SQLite that the statement will be kept and run many times.
        check(sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                 nullptr),
              db);
    }
    ~Prepared() { sqlite3_finalize(stmt); }
    void done(sqlite3* db) {
        int rc;
        // Rows that come back are stepped over unread: the floor pays for SQLite finding them, not
        // for any use of them.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        check(rc, db);
        // Without the reset the statement could not take new values for its next run. The values
        // already bound stay in place until they are replaced.
        sqlite3_reset(stmt);
    }
};

void BM_StoreRowFloor(benchmark::State& state) {
    namespace sql = rv::store_detail::insert_sql;
    const std::int64_t rows = state.range(0);
    auto store = open_store((base_with(rows, "floor" + std::to_string(rows) + ".db")).filename().string());
    sqlite3* db = store.connection();
    const std::int64_t group = 1;
    const auto batches = batches_after(rows);
    // The references are joined before the clock starts, and kept for the whole bench because the
    // statements are bound to these strings without a copy.
    std::vector<std::vector<std::string>> refs(batches.size());
    for (std::size_t b = 0; b < batches.size(); ++b) {
        for (const auto& a : batches[b]) refs[b].push_back(join_refs(a.references));
    }
    // The staging table has to exist before the statements that name it are prepared, or they
    // would not compile.
    check(sqlite3_exec(db, sql::create_stage, nullptr, nullptr, nullptr), db);
    Prepared taken(db, sql::taken), read_up_to(db, sql::read_up_to), stage(db, sql::stage), insert(db, sql::insert),
        mark(db, sql::raise_mark);
    // Stores one batch in one transaction: clear the stage, run the two lookups, stage every row,
    // insert them all with one statement, clear the stage again and raise the group's mark.
    auto store_batch = [&](std::size_t b) {
        const auto& batch = batches[b];
        check(sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), db);
        check(sqlite3_exec(db, sql::clear_stage, nullptr, nullptr, nullptr), db);
        sqlite3_bind_int64(taken.stmt, 1, group);
        // The first and last article stand for the range of the whole batch. That holds because
        // batches_after numbers the articles in rising order.
        sqlite3_bind_int64(taken.stmt, 2, batch.front().artnum);
        sqlite3_bind_int64(taken.stmt, 3, batch.back().artnum);
        taken.done(db);
        sqlite3_bind_int64(read_up_to.stmt, 1, group);
        read_up_to.done(db);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const auto& a = batch[i];
            sqlite3_stmt* st = stage.stmt;
            sqlite3_bind_int64(st, 1, a.artnum);
            // SQLITE_STATIC makes SQLite use the string where it lies. The batches and the joined
            // references don't change and outlive the statements, so no copy is needed.
            sqlite3_bind_text(st, 2, a.message_id.data(), static_cast<int>(a.message_id.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 3, a.subject.data(), static_cast<int>(a.subject.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 4, a.from_name.data(), static_cast<int>(a.from_name.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 5, a.from_addr.data(), static_cast<int>(a.from_addr.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, 6, a.date);
            sqlite3_bind_int64(st, 7, a.bytes);
            sqlite3_bind_int64(st, 8, a.lines);
            sqlite3_bind_text(st, 9, refs[b][i].data(), static_cast<int>(refs[b][i].size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, 10, 0);
            stage.done(db);
        }
        sqlite3_bind_int64(insert.stmt, 1, group);
        insert.done(db);
        // The count covers the rows of the insert itself and leaves out those its triggers write,
        // so it is 500 although the search index grows too. It has to be read before another
        // statement changes rows and replaces it.
        if (sqlite3_changes64(db) != batch_size) std::abort();
        check(sqlite3_exec(db, sql::clear_stage, nullptr, nullptr, nullptr), db);
        // The mark is raised inside the same transaction, so a base never holds the batch without
        // its mark, or the mark without its batch.
        sqlite3_bind_int64(mark.stmt, 1, group);
        sqlite3_bind_int64(mark.stmt, 2, batch.back().artnum);
        mark.done(db);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    };
    std::size_t next = 0;
    for (; next < warm_batches; ++next) store_batch(next);
    for (auto _ : state) store_batch(next++);
    state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * batch_size),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * batch_size);
}

// The number of iterations is fixed because the batches are made beforehand and each can be stored
// only once. Real time is reported so that waiting for the disk counts, and the processor time is
// that of the whole process, not only of the thread running the loop.
BENCHMARK(BM_StoreRow)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(measured_batches)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRowFloor)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(measured_batches)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// ---- a group of a million headers ----

void exec_or_die(sqlite3* db, const std::string& sql) {
    // No error text is asked for from exec, since check reads it from the connection.
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
}

// Runs `fill` with the search insert trigger dropped, then puts it back.
// Setup only: the list and unread queries never read the search table, and
// filling it for a million rows would triple the setup time.
template <class F>
void without_search_trigger(sqlite3* db, F fill) {
    // The trigger's own text is read from the schema, so what is put back is what the store
    // created, even after the schema has changed.
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name = 'articles_search_add'", -1, &stmt,
                             nullptr),
          db);
    check(sqlite3_step(stmt), db);
    // The text belongs to SQLite and is gone once the statement is finalized, so it is copied
    // first.
    std::string trigger(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    exec_or_die(db, "DROP TRIGGER articles_search_add");
    fill();
    // The trigger acts only on rows inserted from now on. Those stored by `fill` stay out of the
    // search index unless the caller adds them, as SearchBase does.
    exec_or_die(db, trigger);
}

// One large group and fifty small ones on one server, 1,050,000 headers in all. The listing and
// unread benches share it and only read from it.
struct BigGroup {
    Store store = open_store("big.db");
    std::int64_t group = 0;
    std::string server = "news.example.com";

    BigGroup() {
        auto t0 = std::chrono::steady_clock::now();
        group = store.set_subscribed(server, "alt.bench.big", true).value();
        std::mt19937 rng(2);
        std::vector<ArticleSummary> batch;
        without_search_trigger(store.connection(), [&] {
            for (std::int64_t n = 1; n <= big_group_size; ++n) {
                batch.push_back(make_article(n, rng));
                // Every third article is read: 333,333 of the million.
                batch.back().read = n % 3 == 0;
                if (batch.size() == 5000 || n == big_group_size) {
                    if (!store.insert_articles(group, batch, n)) std::abort();
                    batch.clear();
                }
            }
        });
        // A third read, some hidden, and fifty small subscribed groups beside it.
        exec_or_die(store.connection(), "UPDATE articles SET flags = 4 WHERE artnum % 17 = 0");
        // The update above ran before these groups existed, so it hides articles of the big group
        // only. It replaces the whole flag value: article 51, a multiple of both 3 and 17, was
        // read and is now just hidden. The search trigger is back by now and sees these 50,000
        // rows.
        for (int g = 0; g < 50; ++g) {
            auto id = store.set_subscribed(server, "alt.bench.small" + std::to_string(g), true).value();
            batch.clear();
            for (std::int64_t n = 1; n <= 1000; ++n) batch.push_back(make_article(n, rng));
            if (!store.insert_articles(id, batch, 1000)) std::abort();
        }
        auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: 1,050,000 headers stored in %.1f s\n", secs);
    }
};

// Built on the first call, so a run filtered to other benches doesn't pay for the setup.
BigGroup& big() {
    static BigGroup g;
    return g;
}

void BM_ListArticles1M_Store(benchmark::State& state) {
    auto& b = big();
    for (auto _ : state) {
        auto list = b.store.list_articles(b.group);
        // The whole million must come back: articles marked hidden are part of the list, and a
        // list without them would be reported as failed.
        if (!list || list->size() != static_cast<std::size_t>(big_group_size)) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * big_group_size);
}

// The bare loops' statement: one group's article rows in number order.
sqlite3_stmt* prepare_group_rows(sqlite3* db) {
    // The caller owns the statement and finalizes it after its loop.
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db,
                             "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, "
                             "flags FROM articles WHERE group_id = ?1 ORDER BY artnum",
                             -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
          db);
    return stmt;
}

// The same SELECT by hand into the same ArticleSummary values (references
// split at spaces, marks from the flag bits).
void BM_ListArticles1M_BareSqlite(benchmark::State& state) {
    auto& b = big();
    sqlite3* db = b.store.connection();
    sqlite3_stmt* stmt = prepare_group_rows(db);
    // The view points into SQLite's memory and holds only until the next step or reset. Assigning
    // it to a string field makes the copy that lasts.
    auto text = [&](int col) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                sqlite3_column_bytes(stmt, col));
    };
    for (auto _ : state) {
        std::vector<ArticleSummary> rows;
        // Values can be bound only while the statement isn't running, which the reset at the end
        // of each pass provides for.
        sqlite3_bind_int64(stmt, 1, b.group);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ArticleSummary a;
            a.artnum = sqlite3_column_int64(stmt, 0);
            a.message_id = text(1);
            a.subject = text(2);
            a.from_name = text(3);
            a.from_addr = text(4);
            a.date = sqlite3_column_int64(stmt, 5);
            a.bytes = sqlite3_column_int64(stmt, 6);
            a.lines = sqlite3_column_int64(stmt, 7);
            std::string_view refs = text(8);
            // With "<a> <b>" the space is found at 3, "<a>" is stored and four characters are
            // dropped; then no space is left, so "<b>" is stored and the loop ends. A space at 0
            // means an empty piece, which is skipped.
            while (!refs.empty()) {
                auto space = refs.find(' ');
                if (space != 0) a.references.emplace_back(refs.substr(0, space));
                if (space == std::string_view::npos) break;
                refs.remove_prefix(space + 1);
            }
            auto flags = sqlite3_column_int64(stmt, 9);
            // Each mark is one bit, so a value of 5 is an article both read and hidden, and 0 has
            // no mark at all.
            a.read = flags & 1;
            a.flagged = flags & 2;
            a.hidden = flags & 4;
            a.highlighted = flags & 8;
            a.bozo = flags & 16;
            a.notable = flags & 32;
            rows.push_back(std::move(a));
        }
        sqlite3_reset(stmt);
        if (rows.size() != static_cast<std::size_t>(big_group_size)) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * big_group_size);
}

// The least a hand loop can do: the same SELECT into flat structs of strings
// (references kept as one text).
void BM_ListArticles1M_BareSqliteFlat(benchmark::State& state) {
    // The numbers stand before the texts, and the row below is filled in this order and not in
    // that of the columns. A new field has to go into the same place in both.
    struct Row {
        std::int64_t artnum, date, bytes, lines, flags;
        std::string message_id, subject, from_name, from_addr, refs;
    };
    auto& b = big();
    sqlite3* db = b.store.connection();
    sqlite3_stmt* stmt = prepare_group_rows(db);
    // Makes the string here, while SQLite's memory is still valid, and it is then moved into the
    // row.
    auto text = [&](int col) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                           sqlite3_column_bytes(stmt, col));
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        sqlite3_bind_int64(stmt, 1, b.group);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            rows.push_back(Row{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 5),
                               sqlite3_column_int64(stmt, 6), sqlite3_column_int64(stmt, 7),
                               sqlite3_column_int64(stmt, 9), text(1), text(2), text(3), text(4), text(8)});
        }
        sqlite3_reset(stmt);
        if (rows.size() != static_cast<std::size_t>(big_group_size)) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * big_group_size);
}

// One pass over a million rows is long, so at least two seconds are asked for to average over more
// passes than the default would give.
BENCHMARK(BM_ListArticles1M_Store)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListArticles1M_BareSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListArticles1M_BareSqliteFlat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GroupListUnread_Store(benchmark::State& state) {
    auto& b = big();
    for (auto _ : state) {
        auto list = b.store.list_subscribed_groups(b.server);
        // The big group and the fifty small ones.
        if (!list || list->size() != 51) state.SkipWithError("group list failed");
        benchmark::DoNotOptimize(list);
    }
}

void BM_GroupListUnread_BareSqlite(benchmark::State& state) {
    auto& b = big();
    sqlite3* db = b.store.connection();
    sqlite3_stmt* stmt = nullptr;
    // The inner query counts the unread articles of one group at a time. The mask 5 joins the bits
    // for read (1) and hidden (4), so an article with either is left out. In the big group 333,333
    // are read, 58,823 hidden and 19,607 belong to both thirds and seventeenths, which leaves
    // 627,451.
    check(sqlite3_prepare_v3(
              db,
              "SELECT g.id, g.name, g.subscribed, g.posting, g.low, g.high, g.count, g.fetched_high, "
              "(SELECT count(*) FROM articles a WHERE a.group_id = g.id AND (a.flags & 5) = 0), g.last_viewed "
              "FROM groups g JOIN servers s ON s.id = g.server_id WHERE s.name = ?1 AND g.subscribed = 1 "
              "ORDER BY g.name",
              -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
          db);
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, b.server.data(), static_cast<int>(b.server.size()), SQLITE_STATIC);
        std::int64_t total = 0;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Columns count from 0, so 8 is the unread count. Summing it gives the loop a result
            // to keep; the other columns are left unread.
            total += sqlite3_column_int64(stmt, 8);
            ++rows;
        }
        sqlite3_reset(stmt);
        if (rows != 51) state.SkipWithError("group list failed");
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(stmt);
}

BENCHMARK(BM_GroupListUnread_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupListUnread_BareSqlite)->Unit(benchmark::kMillisecond);

// ---- full-text search over 300,000 indexed texts ----

constexpr std::int64_t indexed_texts = 300'000;
// In all 15 million words of text, besides the subjects and authors.
constexpr int words_per_text = 50;

// Known words at chosen ranks, for queries of known frequency.
const std::vector<std::pair<int, std::string>> known_words = {
    {0, "the"},          // in nearly every text
    {19, "string"},      // about 20%
    {49, "guitar"},      // in about 10% of the texts
    {499, "amplifier"},  // about 1%
    {4999, "tremolo"},   // about 0.1%
};

// The base for the search and indexing benches. The vocabulary, the generator and the next free
// number are kept after the setup, so that BM_IndexBody can go on making articles that fit the
// same index.
struct SearchBase {
    Store store = open_store("search.db");
    rv::bench::Vocabulary vocabulary{known_words};
    std::int64_t group = 0;
    std::mt19937 rng{4};
    // Setup uses the numbers up to 300,000, so the first new article is 300,001.
    std::int64_t next_artnum = indexed_texts + 1;

    SearchBase() {
        auto t0 = std::chrono::steady_clock::now();
        group = store.set_subscribed("news.example.com", "alt.bench.search", true).value();
        sqlite3* db = store.connection();
        // Setup only: headers go in without the trigger, then subjects,
        // authors and texts go into the index in one pass, as many
        // index_body calls would leave it.
        without_search_trigger(db, [&] {
            std::vector<ArticleSummary> batch;
            for (std::int64_t n = 1; n <= indexed_texts; ++n) {
                batch.push_back(make_article(n, rng));
                // Dates in no relation to the order of storing, as after a
                // first fetch that walks backwards.
                batch.back().date = 1'600'000'000 + static_cast<std::int64_t>(rng() % 100'000'000);
                // Subjects from the same vocabulary as the texts.
                batch.back().subject = vocabulary.pick(rng) + " " + vocabulary.pick(rng) + " " +
                                       vocabulary.pick(rng) + " " + vocabulary.pick(rng);
                // Only full batches are stored, so the number of texts has to be a multiple of
                // 5000. For 300,000 that makes 60 batches with nothing left over.
                if (batch.size() == 5000) {
                    if (!store.insert_articles(group, batch, n)) std::abort();
                    batch.clear();
                }
            }
            // One transaction around all the inserts. Without it each of the 300,000 would be
            // committed by itself.
            exec_or_die(db, "BEGIN");
            sqlite3_stmt* stmt = nullptr;
            // The index row takes the article's id as its rowid, which ties a hit to its article.
            // Subject and author come from the stored article and only the text is bound. An id
            // without an article would select nothing and add no row.
            check(sqlite3_prepare_v2(db,
                                     "INSERT INTO search(rowid, subject, author, body) SELECT id, subject, "
                                     "from_name || ' ' || from_addr, ?2 FROM articles WHERE id = ?1",
                                     -1, &stmt, nullptr),
                  db);
            // The ids run from 1 without gaps because these are the first articles stored in a new
            // file.
            for (std::int64_t id = 1; id <= indexed_texts; ++id) {
                std::string body = vocabulary.text(rng, words_per_text);
                sqlite3_bind_int64(stmt, 1, id);
                // The body is gone at the end of this turn while the statement stays bound to it,
                // so SQLite is told to make its own copy.
                sqlite3_bind_text(stmt, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
                check(sqlite3_step(stmt), db);
                sqlite3_reset(stmt);
            }
            sqlite3_finalize(stmt);
            exec_or_die(db, "COMMIT");
        });
        auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: %lld indexed texts in %.1f s\n", static_cast<long long>(indexed_texts), secs);
    }
};

// Shared by all the benches below. Only BM_IndexBody adds to it, and it is registered last, so in
// the usual order the searches before it see exactly 300,000 texts.
SearchBase& search_base() {
    static SearchBase s;
    return s;
}

// Counts the matches once outside the clock, then times the store's search for the same query.
// Both numbers are reported beside the time, as a search can match far more than it returns.
void run_search(benchmark::State& state, const char* text, bool in_group = false) {
    auto& base = search_base();
    rv::SearchQuery q;
    q.text = text;
    // Every article here is in this group, so the condition removes nothing. Set beside the same
    // word without it, the time shows what the condition itself costs.
    if (in_group) q.group = "alt.bench.search";
    q.limit = 1000;  // what the search window asks for
    std::size_t hits = 0;
    // How many texts match at all.
    std::int64_t matches = 0;
    {
        sqlite3* db = base.store.connection();
        // The expression comes from the product's own builder, so the count is for the words as
        // the store would read them. It has no limit: a word in about 10% of the texts matches
        // some 30,000, while the hits stop at 1000.
        auto expr = rv::SearchQuery::build_match_expression(q).value();
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT count(*) FROM search WHERE search MATCH ?1", -1, &stmt, nullptr), db);
        sqlite3_bind_text(stmt, 1, expr.data(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(stmt), db);
        matches = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    for (auto _ : state) {
        // The result is freed at the end of each pass, inside the time.
        auto result = base.store.search(q);
        if (!result) state.SkipWithError(result.error().text().c_str());
        else hits = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["matches"] = static_cast<double>(matches);
}

void BM_Search_Term(benchmark::State& state) { run_search(state, "amplifier"); }
void BM_Search_RareTerm(benchmark::State& state) { run_search(state, "tremolo"); }
void BM_Search_FrequentTerm(benchmark::State& state) { run_search(state, "guitar"); }
void BM_Search_TwoTerms(benchmark::State& state) { run_search(state, "guitar amplifier"); }
// The word at rank 0 is in nearly every text, so this is the query with the most matches to get
// through.
void BM_Search_CommonestTerm(benchmark::State& state) { run_search(state, "the"); }
void BM_Search_TwoFrequentTerms(benchmark::State& state) { run_search(state, "guitar string"); }
void BM_Search_FrequentTermInGroup(benchmark::State& state) { run_search(state, "guitar", true); }
void BM_Search_Prefix(benchmark::State& state) { run_search(state, "ampl"); }
// The quotation marks are part of the query and ask for the words as a phrase. BM_Search_TwoTerms
// passes the same words without them.
void BM_Search_Phrase(benchmark::State& state) { run_search(state, "\"guitar amplifier\""); }

BENCHMARK(BM_Search_Term)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_RareTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_FrequentTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_TwoTerms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_CommonestTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_TwoFrequentTerms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_FrequentTermInGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Prefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Phrase)->Unit(benchmark::kMillisecond);

// Indexing throughput: each text goes in through Store::index_body, one
// transaction per text as the core does it, into the 300,000-text index.
void BM_IndexBody(benchmark::State& state) {
    auto& base = search_base();
    // Has to equal the number given to Iterations() below, since each iteration uses up one text.
    constexpr int count = 2000;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<ArticleSummary> batch;
    for (int i = 0; i < count; ++i) {
        // Numbers and random values go on from where the setup stopped, so a repeated run makes
        // new articles too.
        batch.push_back(make_article(base.next_artnum++, base.rng));
        texts.emplace_back(batch.back().message_id, base.vocabulary.text(base.rng, words_per_text));
    }
    // The counter already stands one past the last article, so the highest number stored is one
    // less: 302,000 on the first run. The search trigger is in place again, so the headers are
    // handled before the clock starts and the loop is left with the texts.
    if (!base.store.insert_articles(base.group, batch, base.next_artnum - 1)) std::abort();
    std::size_t i = 0;
    for (auto _ : state) {
        // Stops the bench with an error if more iterations are asked for than there are texts,
        // instead of reading past the end.
        if (i == texts.size()) {
            state.SkipWithError("out of texts");
            break;
        }
        // Each text is handed over with the Message-ID of an article stored above.
        auto& [id, body] = texts[i++];
        if (!base.store.index_body(id, body)) state.SkipWithError("index failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// A fixed count, the same 2000 as the texts prepared; left to itself the library would choose its
// own.
BENCHMARK(BM_IndexBody)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
