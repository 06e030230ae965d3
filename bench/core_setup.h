// What the header-fetch benches share: the core's runtime as the
// application sets it up, a fetch context over one server, and filters of
// one condition each.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/worker.h"

namespace rv::bench {

// Two worker threads and a blocking pool of two.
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

// A filter with one condition.
inline Filter one_condition_filter(std::string name, Field field, Op op, std::string value, Action action) {
    Filter f;
    f.name = std::move(name);
    f.conditions = {Condition{field, op, std::move(value), false}};
    f.action = action;
    return f;
}

// A fetch context over `server` alone (no password), the first fetch going
// back 14 days, filtering with `filters`.
inline std::shared_ptr<worker::WorkerContext> fetch_context(EventSender tx, Store store, const Server& server,
                                                            Runtime& rt, Filters filters) {
    CoreArgs args;
    args.config.storage.initial_fetch_days = 14;
    PoolMap pools{
        {server.name, Pool::create(server, [](std::string_view) { return std::optional<std::string>(); })}};
    auto ctx = std::make_shared<worker::WorkerContext>(
        std::move(tx), std::move(args), std::make_shared<StoreHandle>(std::move(store)), std::move(pools),
        worker::Runtime{rt.io.get_executor(), rt.blocking.get_executor()}, RetentionSettings{});
    ctx->filters = worker::filters_arc(std::move(filters));
    return ctx;
}

// Progress and new-connection lines are not what is measured.
inline void quiet_core_logs() {
    log::get("rv_core::worker")->set_level(spdlog::level::warn);
    log::get("rv_core::pool")->set_level(spdlog::level::warn);
    log::get("rv_nntp::client")->set_level(spdlog::level::warn);
}

}  // namespace rv::bench
