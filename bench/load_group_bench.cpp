// Loading a one-million-article group the way the core does for the article
// list: the articles read from the message base, threaded, and assembled
// into the GroupView that the GroupLoaded event carries.
//
// Reports the time per load and, from one more load outside the timing, the
// peak of live heap bytes during a load (C++ allocations, counted by the
// replaced operator new) per article, with the message base's own
// high-water mark beside it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <random>
#include <thread>

#include <asio/executor_work_guard.hpp>

#include "core/worker.h"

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

// A group shaped like a busy real one: a fifth of the articles start a
// thread, the rest reply to a recent article with its References chain
// (trimmed to 21 like newsreaders do), threads fade out at 50 articles.
std::vector<ArticleSummary> make_articles(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ArticleSummary> all(n);
    std::vector<std::size_t> topic_of(n);
    std::vector<std::size_t> thread_size;
    std::int64_t now = 1'600'000'000;
    for (std::size_t k = 0; k < n; ++k) {
        ArticleSummary& a = all[k];
        a.artnum = static_cast<std::int64_t>(k + 1);
        a.message_id = "<" + std::to_string(rng() % 100000000) + "." + std::to_string(k) + "@news.example.com>";
        a.from_name = "Poster " + std::to_string(rng() % 5000);
        a.from_addr = "poster" + std::to_string(rng() % 5000) + "@example.com";
        now += static_cast<std::int64_t>(rng() % 60);
        a.date = now;
        a.bytes = 2000;
        a.lines = 40;
        const std::size_t window = std::min<std::size_t>(k, 2000);
        const std::size_t parent = k == 0 ? 0 : k - 1 - static_cast<std::size_t>(unit(rng) * unit(rng) * window);
        if (k == 0 || unit(rng) < 0.2 || thread_size[topic_of[parent]] >= 50) {
            topic_of[k] = thread_size.size();
            thread_size.push_back(1);
            a.subject = "Topic number " + std::to_string(topic_of[k]) + " about something";
            continue;
        }
        topic_of[k] = topic_of[parent];
        ++thread_size[topic_of[k]];
        a.subject = "Re: Topic number " + std::to_string(topic_of[k]) + " about something";
        a.references = all[parent].references;
        a.references.push_back(all[parent].message_id);
        if (a.references.size() > 21) a.references.erase(a.references.begin() + 1, a.references.end() - 20);
    }
    return all;
}

struct GroupFile {
    std::filesystem::path dir;
    double mean_references = 0;

    GroupFile() {
        dir = std::filesystem::temp_directory_path() / ("rv_load_group_bench_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto store = Store::open(dir / "ravlo.db");
        if (!store) std::abort();
        auto id = store->set_subscribed("news", "big.group", true);
        if (!id) std::abort();
        auto articles = make_articles(group_size);
        std::size_t refs = 0;
        for (const auto& a : articles) refs += a.references.size();
        mean_references = static_cast<double>(refs) / static_cast<double>(articles.size());
        if (!store->insert_articles(*id, articles, static_cast<std::int64_t>(group_size))) std::abort();
    }
    ~GroupFile() { std::filesystem::remove_all(dir); }
};

const GroupFile& group_file() {
    static GroupFile file;
    return file;
}

void BM_LoadGroup(benchmark::State& state) {
    const GroupFile& file = group_file();
    asio::io_context io{2};
    asio::thread_pool blocking{2};
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });

    auto [tx, rx] = make_event_channel();
    auto store = Store::open(file.dir / "ravlo.db");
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

    std::size_t articles = 0;
    for (auto _ : state) {
        auto event = load_once(articles);
        if (!event) {
            state.SkipWithError("load_group failed");
            return;
        }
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
    measured.reset();
    state.counters["articles"] = static_cast<double>(articles);
    state.counters["mean_references"] = file.mean_references;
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
BENCHMARK(BM_LoadGroup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
