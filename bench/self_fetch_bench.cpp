// A whole group's headers fetched through the core, as the application does
// it, into a fresh message base in the current folder; for timing Ravlo next
// to other newsreaders against one server (the peer bench runs it from an
// empty folder). Not a Google Benchmark: one run, timed from outside.
//
// Environment: NNTP_HOST, NNTP_PORT, NNTP_GROUP. The group is fetched
// forward from its first article (a stored mark of 1), one fetch after
// another until a fetch brings nothing new, each fetch taking up to its
// 50,000 article numbers, then stored, filtered with a handful of typical
// filters and searchable. Prints "items=N" (the articles stored) and, on
// standard error, the time of each fetch.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "core/worker.h"

namespace fs = std::filesystem;
using namespace rv;

namespace {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

Filters typical_filters() {
    auto filter = [](std::string name, Field field, Op op, std::string value, Action action) {
        Filter f;
        f.name = std::move(name);
        f.conditions = {Condition{field, op, std::move(value), false}};
        f.action = action;
        return f;
    };
    Filters filters;
    filters.filter = {filter("no help", Field::Subject, Op::Contains, "help me", Action::Hide),
                      filter("drivers", Field::Subject, Op::Contains, "driver", Action::Highlight),
                      filter("big", Field::Bytes, Op::Greater, "1800", Action::MarkRead),
                      filter("one poster", Field::From, Op::Contains, "poster17@", Action::Interesting)};
    filters.bozo = {Bozo{"", "poster99@example.invalid", 0, BozoAction::Hide, false}};
    return filters;
}

// The core's runtime as the application sets it up: two worker threads and
// a blocking pool.
struct Runtime {
    asio::io_context io{2};
    asio::thread_pool blocking{2};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::vector<std::thread> threads;

    Runtime() {
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~Runtime() {
        work.reset();
        io.stop();
        for (auto& t : threads) t.join();
        blocking.join();
    }
    template <typename T>
    T run(asio::awaitable<T> task) {
        std::promise<T> promise;
        auto future = promise.get_future();
        asio::co_spawn(io, std::move(task), [&promise](std::exception_ptr e, T v) {
            if (e) promise.set_exception(e);
            else promise.set_value(std::move(v));
        });
        return future.get();
    }
};

}  // namespace

int main() {
    log::get("rv_core::worker")->set_level(spdlog::level::warn);
    log::get("rv_core::pool")->set_level(spdlog::level::warn);
    log::get("rv_nntp::client")->set_level(spdlog::level::warn);
    const std::string host = env("NNTP_HOST", "127.0.0.1");
    const std::string group = env("NNTP_GROUP", "bench.large");
    const int port = std::atoi(env("NNTP_PORT", "119").c_str());
    const fs::path db = fs::current_path() / "ravlo.db";
    fs::remove(db);

    auto store = Store::open(db);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().text().c_str());
        return 1;
    }
    {
        auto id = store->set_subscribed("bench", group, true);
        if (!id || !store->insert_articles(*id, {}, 1)) return 1;
    }
    Runtime rt;
    auto [tx, rx] = make_event_channel();
    Server server;
    server.name = "bench";
    server.host = host;
    server.port = static_cast<std::uint16_t>(port);
    server.compress = false;
    CoreArgs args;
    args.config.storage.initial_fetch_days = 14;
    PoolMap pools{{"bench", Pool::create(server, [](std::string_view) { return std::optional<std::string>(); })}};
    auto ctx = std::make_shared<worker::WorkerContext>(
        std::move(tx), std::move(args), std::make_shared<StoreHandle>(std::move(*store)), std::move(pools),
        worker::Runtime{rt.io.get_executor(), rt.blocking.get_executor()}, RetentionSettings{});
    ctx->filters = worker::filters_arc(typical_filters());

    std::uint64_t items = 0;
    int status = 0;
    for (;;) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint64_t added = rt.run(worker::fetch_headers(*ctx, "bench", group));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "fetch: %llu new in %.3f s\n", static_cast<unsigned long long>(added), s);
        while (auto e = rx.try_receive()) {
            if (auto* err = std::get_if<CoreEvent::Error>(&e->value)) {
                std::fprintf(stderr, "error: %s: %s\n", err->context.c_str(), err->message.c_str());
                status = 1;
            }
        }
        items += added;
        if (added == 0 || status != 0) break;
    }
    for (auto& [name, pool] : ctx->pools) pool->close();
    std::printf("items=%llu\n", static_cast<unsigned long long>(items));
    return status;
}
