// Loading a one-million-article group the way the core does for the article
// list: the articles read from the message base, threaded, and assembled
// into the GroupView that the GroupLoaded event carries.
//
// Reports the time per load, the best load beside the best bare stepping of
// the same rows through SQLite on as many connections as the load reads
// with (and their ratio; the stepping on one connection beside them), the
// heap in use with the group held open as the window holds it (its rows
// made) with the mapped file pages beside it, and, from one more load
// outside the timing, the peak of live heap bytes during a load (C++
// allocations, counted by the replaced operator new) per article, with the
// message base's own high-water mark beside it. Beside the load: the
// filtering run that judges the whole group again.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <thread>

#include <asio/executor_work_guard.hpp>

#include "busy_group.h"
#include "app/group_arrival.h"
#include "core/worker.h"
#include "store/store_internal.h"

namespace {

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
// Counting slows every allocation down: it runs only in the untimed
// measuring load, never in the timed ones.
std::atomic<bool> counting{false};

void note_alloc(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return;
    auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
               static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    if (counting.load(std::memory_order_relaxed)) live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace rv;

constexpr std::size_t group_size = 1'000'000;

// The message base with the group, built once per run; RAVLO_BENCH_DB names
// a file to keep and reuse between runs instead.
struct GroupFile {
    std::filesystem::path dir;
    std::filesystem::path path;
    bool keep = false;
    double mean_references = 0;
    double mean_row_bytes = 0;

    GroupFile() {
        if (const char* kept = std::getenv("RAVLO_BENCH_DB"); kept && *kept) {
            path = kept;
            keep = true;
        } else {
            dir = std::filesystem::temp_directory_path() / ("rv_load_group_bench_" + std::to_string(::getpid()));
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            path = dir / "ravlo.db";
        }
        auto store = Store::open(path);
        if (!store) std::abort();
        auto group = store->get_group("news", "big.group");
        if (!group || !*group) {
            auto id = store->set_subscribed("news", "big.group", true);
            if (!id) std::abort();
            auto articles = bench::make_busy_group(group_size);
            // Stored in batches, as header fetching does.
            for (std::size_t k = 0; k < articles.size(); k += 500) {
                std::vector<ArticleSummary> batch(articles.begin() + static_cast<std::ptrdiff_t>(k),
                                                  articles.begin() + static_cast<std::ptrdiff_t>(
                                                                         std::min(k + 500, articles.size())));
                if (!store->insert_articles(*id, batch, static_cast<std::int64_t>(k + batch.size()))) std::abort();
            }
        }
        sqlite3* db = store->connection();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT avg(length(refs) - length(replace(refs, ' ', '')) + (refs <> '')), "
                           "avg(length(CAST(message_id || subject || from_name || from_addr || refs AS BLOB)) + 40) "
                           "FROM articles",
                           -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            mean_references = sqlite3_column_double(stmt, 0);
            mean_row_bytes = sqlite3_column_double(stmt, 1);
        }
        sqlite3_finalize(stmt);
    }
    ~GroupFile() {
        if (!keep) std::filesystem::remove_all(dir);
    }
};

const GroupFile& group_file() {
    static GroupFile file;
    return file;
}

// The benchmark's message base opened, and the id of its big group.
std::pair<std::expected<Store, StoreError>, std::int64_t> open_big_group(const GroupFile& file) {
    auto store = Store::open(file.path);
    if (!store) std::abort();
    auto group = store->get_group("news", "big.group");
    if (!group || !*group) std::abort();
    const std::int64_t id = (*group)->id;
    return {std::move(store), id};
}

// Every column of the list query's row fetched (texts as text, numbers as
// numbers), folded into a number so that nothing is optimised away.
std::uint64_t touch_row(sqlite3_stmt* stmt) {
    std::uint64_t sum = 0;
    for (int col = 0; col < 10; ++col) {
        if ((col >= 1 && col <= 4) || col == 8) {
            sum += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, col)) +
                   static_cast<unsigned char>(*sqlite3_column_text(stmt, col));
        } else {
            sum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, col));
        }
    }
    return sum;
}

// The floor: the list query stepped to the end through SQLite alone, every
// column of every row fetched and nothing kept. Gives the row count.
std::size_t bare_stepping(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, flags "
                       "FROM articles WHERE group_id = (SELECT g.id FROM groups g JOIN servers s ON s.id = "
                       "g.server_id WHERE s.name = 'news' AND g.name = 'big.group') ORDER BY artnum",
                       -1, &stmt, nullptr);
    std::size_t rows = 0;
    std::uint64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += touch_row(stmt);
        ++rows;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The floor on the load's own terms: the same blocks of article numbers
// stepped by as many reading connections as the load opens (each opened,
// mapped and reading in one transaction, as the load's readers do), every
// column of every row fetched and nothing kept.
std::size_t bare_stepping_parallel(const std::filesystem::path& path, unsigned readers) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::int64_t group = 0, first = 0, last = 0;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT g.id, (SELECT min(artnum) FROM articles WHERE group_id = g.id), "
                       "(SELECT max(artnum) FROM articles WHERE group_id = g.id) FROM groups g JOIN servers s "
                       "ON s.id = g.server_id WHERE s.name = 'news' AND g.name = 'big.group'",
                       -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        group = sqlite3_column_int64(stmt, 0);
        first = sqlite3_column_int64(stmt, 1);
        last = sqlite3_column_int64(stmt, 2);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // As the load cuts the group: about 128 blocks.
    const std::int64_t span = (last - first) / 128 + 1;
    const std::int64_t blocks = (last - first) / span + 1;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::size_t> rows{0};
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < readers; ++k) {
        threads.emplace_back([&] {
            sqlite3* c = nullptr;
            sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            sqlite3_exec(c, store_detail::mmap_pragma, nullptr, nullptr, nullptr);
            sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(c,
                               "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, "
                               "flags FROM articles WHERE group_id = ?1 AND artnum BETWEEN ?2 AND ?3 ORDER BY artnum",
                               -1, &s, nullptr);
            std::size_t mine = 0;
            std::uint64_t sum = 0;
            for (std::int64_t b = next++; b < blocks; b = next++) {
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, group);
                sqlite3_bind_int64(s, 2, first + b * span);
                sqlite3_bind_int64(s, 3, first + b * span + span - 1);
                while (sqlite3_step(s) == SQLITE_ROW) {
                    sum += touch_row(s);
                    ++mine;
                }
            }
            benchmark::DoNotOptimize(sum);
            sqlite3_finalize(s);
            sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(c);
            rows += mine;
        });
    }
    for (auto& t : threads) t.join();
    return rows.load();
}

// The heap in use and the file pages mapped, as the C library and the
// kernel count them.
std::pair<std::size_t, std::size_t> heap_and_mapped_bytes() {
    const std::size_t heap = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::size_t mapped = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "RssFile:", 8) == 0) mapped = std::strtoull(line + 8, nullptr, 10) * 1024;
        std::fclose(f);
    }
    return {heap, mapped};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadGroup(benchmark::State& state) {
    const GroupFile& file = group_file();
    asio::io_context io{2};
    asio::thread_pool blocking{2};
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });

    auto [tx, rx] = make_event_channel();
    auto store = Store::open(file.path);
    if (!store) std::abort();
    auto ctx = std::make_shared<worker::WorkerContext>(
        std::move(tx), CoreArgs{}, std::make_shared<StoreHandle>(std::move(*store)), PoolMap{},
        worker::Runtime{io.get_executor(), blocking.get_executor()}, RetentionSettings{});

    // One load; false when it failed.
    auto load_once = [&](std::size_t& articles) {
        std::promise<bool> done;
        asio::co_spawn(io, worker::load_group(*ctx, "news", "big.group"),
                       [&done](std::exception_ptr e, std::expected<void, CoreError> r) {
                           done.set_value(!e && r.has_value());
                       });
        if (!done.get_future().get()) return std::optional<CoreEvent>();
        auto event = rx.try_receive();
        if (!event || !event->is<CoreEvent::GroupLoaded>()) return std::optional<CoreEvent>();
        articles = event->get<CoreEvent::GroupLoaded>()->view->articles.size();
        return event;
    };

    // The floors, measured on the same file just before: the load's reads on
    // the load's number of connections, and the same rows on one.
    double bare = 1e9;
    double bare_parallel = 1e9;
    const unsigned readers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        bare_stepping_parallel(file.path, readers);
        bare_parallel = std::min(bare_parallel, seconds_since(start));
    }
    {
        auto floor_store = Store::open(file.path);
        if (!floor_store) std::abort();
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            bare_stepping(floor_store->connection());
            bare = std::min(bare, seconds_since(start));
        }
    }

    std::size_t articles = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto event = load_once(articles);
        if (!event) {
            state.SkipWithError("load_group failed");
            return;
        }
        best = std::min(best, seconds_since(start));
        state.PauseTiming();
        event.reset();  // the view is freed outside the timing
        state.ResumeTiming();
    }

    sqlite3_memory_highwater(1);
    live_bytes.store(0);
    peak_bytes.store(0);
    counting.store(true);
    auto measured = load_once(articles);
    counting.store(false);
    std::int64_t worst_peak = peak_bytes.load();
    // The group held open as the window holds it: the loaded view made ready
    // for the list (rows, marks) beside the message base's connections.
    std::size_t open_heap = 0, open_mapped = 0;
    if (measured) {
        auto prepared = prepare_group(std::move(*measured->get<CoreEvent::GroupLoaded>()->view), ArrivalInputs{});
        std::tie(open_heap, open_mapped) = heap_and_mapped_bytes();
        std::fprintf(stderr, "with the group open: heap %.0f MB, mapped file pages %.0f MB (%zu rows)\n",
                     static_cast<double>(open_heap) / 1e6, static_cast<double>(open_mapped) / 1e6,
                     prepared.rows.size());
    }
    measured.reset();
    state.counters["articles"] = static_cast<double>(articles);
    state.counters["mean_references"] = file.mean_references;
    state.counters["mean_row_text_bytes"] = file.mean_row_bytes;
    state.counters["best_load_ms"] = best * 1000;
    state.counters["bare_stepping_ms"] = bare * 1000;
    state.counters["bare_stepping_same_connections_ms"] = bare_parallel * 1000;
    state.counters["readers"] = readers;
    state.counters["load_over_bare"] = best / bare_parallel;
    state.counters["open_heap_MB"] = static_cast<double>(open_heap) / 1e6;
    state.counters["open_mapped_file_MB"] = static_cast<double>(open_mapped) / 1e6;
    state.counters["peak_heap_bytes_per_article"] =
        articles ? static_cast<double>(worst_peak) / static_cast<double>(articles) : 0;
    state.counters["sqlite_highwater_bytes_per_article"] =
        articles ? static_cast<double>(sqlite3_memory_highwater(0)) / static_cast<double>(articles) : 0;

    ctx.reset();
    work.reset();
    io.stop();
    runner.join();
    blocking.join();
}
BENCHMARK(BM_LoadGroup)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The two halves of a load on their own: the message base's reading into
// the compact form (on the store's connection alone, and on as many reading
// connections as the argument says; 0 lets the store choose), and threading
// over it.
void BM_ListArticlesCompact(benchmark::State& state) {
    const GroupFile& file = group_file();
    auto [store, group_id] = open_big_group(file);
    const CompactReading how{.threads = static_cast<unsigned>(state.range(0))};
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto list = store->list_articles_compact(group_id, how);
        if (!list) std::abort();
        bytes = list->heap_bytes() / std::max<std::size_t>(list->size(), 1);
        state.PauseTiming();
        list = ArticleList();
        state.ResumeTiming();
    }
    state.counters["list_heap_bytes_per_article"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListArticlesCompact)->Arg(1)->Arg(0)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ThreadCompact(benchmark::State& state) {
    const GroupFile& file = group_file();
    auto [store, group_id] = open_big_group(file);
    auto list = store->list_articles_compact(group_id);
    if (!list) std::abort();
    for (auto _ : state) {
        auto roots = thread_articles(*list);
        benchmark::DoNotOptimize(roots.data());
        state.PauseTiming();
        roots.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThreadCompact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The stages of a load one by one, to see where its time goes: the floor
// (stepping the rows through SQLite alone), the row count that sizes the
// columns, and building the compact form from rows already in memory.
void BM_StageBareStepping(benchmark::State& state) {
    const GroupFile& file = group_file();
    auto store = Store::open(file.path);
    if (!store) std::abort();
    std::size_t rows = 0;
    for (auto _ : state) rows = bare_stepping(store->connection());
    state.counters["articles"] = static_cast<double>(rows);
}
BENCHMARK(BM_StageBareStepping)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StageCountRows(benchmark::State& state) {
    const GroupFile& file = group_file();
    auto [store, group_id] = open_big_group(file);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(store->connection(), "SELECT count(*) FROM articles WHERE group_id = ?1", -1, &stmt,
                       nullptr);
    std::int64_t count = 0;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, group_id);
        if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    state.counters["articles"] = static_cast<double>(count);
}
BENCHMARK(BM_StageCountRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The group's rows as the store reads them, held in memory: texts in one
// buffer, each row's five texts as offsets into it.
struct RowsInMemory {
    struct Row {
        std::int64_t artnum, date, bytes, lines, flags;
        std::size_t text[6];  // where each of the five texts starts, and the end
    };
    std::string texts;
    std::vector<Row> rows;

    std::string_view text(const Row& r, int k) const {
        return std::string_view(texts).substr(r.text[k], r.text[k + 1] - r.text[k]);
    }
};

const RowsInMemory& rows_in_memory() {
    static RowsInMemory held = [] {
        RowsInMemory m;
        auto store = Store::open(group_file().path);
        if (!store) std::abort();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(store->connection(),
                           "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, "
                           "flags FROM articles WHERE group_id = (SELECT g.id FROM groups g JOIN servers s ON "
                           "s.id = g.server_id WHERE s.name = 'news' AND g.name = 'big.group') ORDER BY artnum",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            RowsInMemory::Row r{};
            r.artnum = sqlite3_column_int64(stmt, 0);
            r.date = sqlite3_column_int64(stmt, 5);
            r.bytes = sqlite3_column_int64(stmt, 6);
            r.lines = sqlite3_column_int64(stmt, 7);
            r.flags = sqlite3_column_int64(stmt, 9);
            int k = 0;
            for (int col : {1, 2, 3, 4, 8}) {
                r.text[k++] = m.texts.size();
                m.texts.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
            }
            r.text[5] = m.texts.size();
            m.rows.push_back(r);
        }
        sqlite3_finalize(stmt);
        return m;
    }();
    return held;
}

void BM_StageBuildFromRows(benchmark::State& state) {
    const RowsInMemory& m = rows_in_memory();
    for (auto _ : state) {
        ArticleList::Builder b(m.rows.size());
        for (const auto& r : m.rows) {
            b.add(r.artnum, m.text(r, 0), m.text(r, 1), m.text(r, 2), m.text(r, 3), r.date, r.bytes, r.lines,
                  m.text(r, 4), r.flags);
        }
        auto list = b.finish();
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        list = ArticleList();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StageBuildFromRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Where the bytes of a loaded group go, per article: the list's per-article
// columns, its shared tables, its texts (and the slack of its buffers), and
// the thread trees.
void BM_StageBytes(benchmark::State& state) {
    const GroupFile& file = group_file();
    auto [store, group_id] = open_big_group(file);
    auto list = store->list_articles_compact(group_id);
    if (!list) std::abort();
    std::vector<ThreadNode> roots;
    for (auto _ : state) {
        roots = thread_articles(*list);
        benchmark::DoNotOptimize(roots.data());
    }
    const double n = static_cast<double>(std::max<std::size_t>(list->size(), 1));
    // id, ref_end, subject, author (4 bytes each), artnum, date, bytes,
    // lines (8 each), flags (1).
    const double columns = static_cast<double>(list->size() * (4 * 4 + 8 * 4 + 1));
    const double refs = static_cast<double>(list->all_references().size() * 4);
    const double tables = static_cast<double>(list->id_count() * 16 + list->subject_count() * 16 +
                                              list->author_count() * 32);
    std::size_t text = 0;
    for (std::uint32_t k = 0; k < list->id_count(); ++k) text += list->id_text(k).size();
    std::vector<bool> seen_subject(list->subject_count()), seen_author(list->author_count());
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (!seen_subject[list->subject_number(i)]) {
            seen_subject[list->subject_number(i)] = true;
            text += list->subject(i).size();
        }
        if (!seen_author[list->author_number(i)]) {
            seen_author[list->author_number(i)] = true;
            text += list->from_name(i).size() + list->from_addr(i).size();
        }
    }
    // The trees: every node, and the buffers holding each node's children.
    std::size_t nodes = roots.size();
    std::size_t node_bytes = roots.capacity() * sizeof(ThreadNode);
    std::vector<const ThreadNode*> todo;
    for (const auto& r : roots) todo.push_back(&r);
    while (!todo.empty()) {
        const ThreadNode* node = todo.back();
        todo.pop_back();
        nodes += node->children.size();
        node_bytes += node->children.capacity() * sizeof(ThreadNode);
        for (const auto& c : node->children) todo.push_back(&c);
    }
    const double heap = static_cast<double>(list->heap_bytes());
    state.counters["list_columns"] = columns / n;
    state.counters["list_reference_numbers"] = refs / n;
    state.counters["list_tables"] = tables / n;
    state.counters["list_texts"] = static_cast<double>(text) / n;
    state.counters["list_slack"] = (heap - columns - refs - tables - static_cast<double>(text)) / n;
    state.counters["list_total"] = heap / n;
    state.counters["distinct_ids_per_article"] = static_cast<double>(list->id_count()) / n;
    state.counters["subjects_per_article"] = static_cast<double>(list->subject_count()) / n;
    state.counters["authors"] = static_cast<double>(list->author_count());
    state.counters["tree_nodes_per_article"] = static_cast<double>(nodes) / n;
    state.counters["tree_bytes"] = static_cast<double>(node_bytes) / n;
}
BENCHMARK(BM_StageBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The filtering run that judges a whole group again (after a fetch when a
// whole-thread rule is in force, or when the filters change), on a copy of
// the group, whose flags it writes: one rule, on a thread.
void BM_FilterWholeGroup(benchmark::State& state) {
    const GroupFile& file = group_file();
    const std::filesystem::path copy = file.path.string() + ".filtered";
    std::filesystem::copy_file(file.path, copy, std::filesystem::copy_options::overwrite_existing);
    {
        auto store = Store::open(copy);
        if (!store) std::abort();
        auto group = store->get_group("news", "big.group");
        if (!group || !*group) std::abort();
        Filter f = Filter::make_default();
        f.name = "crash threads";
        f.conditions = {Condition{Field::Subject, Op::Contains, "crash", false}};
        f.action = Action::Highlight;
        f.whole_thread = true;
        Filters filters;
        filters.filter = {f};
        for (auto _ : state) {
            auto done = worker::db_apply_filters(*store, filters, "news", "big.group", (*group)->id, std::nullopt,
                                                 1'700'000'000);
            if (!done) std::abort();
        }
    }
    std::filesystem::remove(copy);
}
BENCHMARK(BM_FilterWholeGroup)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
