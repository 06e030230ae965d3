#include "core/worker.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "base/log.h"
#include "base/unix_time.h"

namespace rv::worker {

namespace {

std::shared_ptr<spdlog::logger> worker_log() { return log::get("rv_core::worker"); }

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace

std::string exception_text(std::exception_ptr error) {
    if (!error) return "task ended without a result";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::int64_t now_unix() { return unix_now(); }

// ---------------------------------------------------------------- reporting

void emit(WorkerContext& ctx, CoreEvent event) {
    if (ctx.events.send(std::move(event)) && ctx.args.wake) ctx.args.wake();
}

void emit_status(WorkerContext& ctx, std::string_view server, std::string text) {
    emit(ctx, CoreEvent::Status{std::string(server), std::move(text)});
}

void report_error(WorkerContext& ctx, std::string_view context, const CoreError& error) {
    std::string text = error.text();
    if (auto logger = worker_log(); logger->should_log(log::Level::warn)) {
        logger->warn("{}: {}", log::escape_for_log(context), log::escape_for_log(text));
    }
    emit(ctx, CoreEvent::Error{std::string(context), std::move(text)});
}

asio::awaitable<void> send_subscriptions(WorkerContext& ctx, std::string server) {
    auto groups = co_await db_list_subscribed_groups(ctx, server);
    if (!groups) {
        report_error(ctx, "reading subscriptions", groups.error());
        co_return;
    }
    emit(ctx, CoreEvent::Subscriptions{std::move(server), std::move(*groups)});
}

std::string post_timeout_text() {
    return "The server didn't answer in time. Your post may have gone through anyway: check the group before "
           "sending it again.";
}

std::shared_ptr<const Filters> filters_arc(Filters filters) {
    return std::make_shared<const Filters>(std::move(filters));
}

PoolMap build_pools(const std::vector<Server>& servers, const PasswordLookup& password) {
    PoolMap pools;
    for (const Server& server : servers) pools.insert_or_assign(server.name, Pool::create(server, password));
    return pools;
}

// ---------------------------------------------------------------- the loop

void spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string_view what) {
    asio::co_spawn(executor, std::move(task), [what = std::string(what)](std::exception_ptr error) {
        if (error) worker_log()->error("{} failed: {}", what, log::escape_for_log(exception_text(error)));
    });
}

asio::awaitable<void> run(EventSender events, CoreArgs args, Store store, std::shared_ptr<CommandQueue> commands,
                          Runtime runtime, std::weak_ptr<WorkerContext>* observed) {
    PoolMap pools = build_pools(args.config.server, args.password);
    RetentionSettings retention = RetentionSettings::from_config(args.config);
    auto ctx = std::make_shared<WorkerContext>(std::move(events), std::move(args),
                                               std::make_shared<StoreHandle>(std::move(store)), std::move(pools),
                                               std::move(runtime), std::move(retention));
    if (observed) *observed = ctx;

    // The settings only add subscriptions the message base does not know yet;
    // every server's subscriptions are reported before the first command runs.
    for (const Server& server : ctx->args.config.server) {
        for (const auto& [name, group] : server.group) {
            if (!group.subscribed) continue;
            auto done = co_await db_subscribe_configured(*ctx, server.name, name);
            if (!done) report_error(*ctx, "applying subscriptions from config", done.error());
        }
        co_await send_subscriptions(*ctx, server.name);
    }
    // Stored texts not yet in the search index catch up in the background.
    spawn_task(ctx->runtime.workers, index_bodies(ctx), "search indexing");

    for (;;) {
        auto [ec, command] =
            co_await commands->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec || command.is<CoreCommand::Shutdown>()) break;
        if (auto* set = command.get<CoreCommand::SetFilters>())
            put_filters_in_force(*ctx, filters_arc(set->filters ? std::move(*set->filters) : Filters{}));
        spawn_task(ctx->runtime.workers, handle_command(ctx, std::move(command)), "command task");
    }
    worker_log()->info("core shutting down");
    ctx.reset();
    // Commands queued behind Shutdown are never run.
    commands->channel.close();
}

namespace {

// The core's runtime: the core thread's own io_context for the main loop, the
// workers' io_context with its two threads, and the blocking pool. Its
// destructor winds everything down: the threads stop and are joined (a step
// already running on the blocking pool finishes first), then the blocking
// pool and the workers' io_context are destroyed, which destroys every task
// still waiting at its suspension point.
class CoreRuntime {
public:
    asio::io_context main{1};
    asio::io_context workers{2};
    asio::thread_pool blocking{0};  // no threads of its own: ours attach to it
    std::weak_ptr<WorkerContext> observed;

    void start() {
        for (int i = 0; i < 2; ++i) {
            worker_threads_.emplace_back([this] {
                name_this_thread("rv-core-worker");
                for (;;) {
                    try {
                        workers.run();
                        return;
                    } catch (...) {
                        worker_log()->error("core worker: {}", log::escape_for_log(exception_text(std::current_exception())));
                    }
                }
            });
            // Named from here as well: a new thread carries this thread's name
            // until it first runs, which can be late on a busy machine.
            ::pthread_setname_np(worker_threads_.back().native_handle(), "rv-core-worker");
        }
        unsigned count = std::clamp(std::thread::hardware_concurrency(), 4u, 16u);
        for (unsigned i = 0; i < count; ++i) {
            blocking_threads_.emplace_back([this] {
                name_this_thread("rv-core-worker");
                blocking.attach();
            });
            ::pthread_setname_np(blocking_threads_.back().native_handle(), "rv-core-worker");
        }
    }

    ~CoreRuntime() {
        work_.reset();
        workers.stop();
        for (auto& t : worker_threads_) t.join();
        blocking.stop();
        for (auto& t : blocking_threads_) t.join();
        // Tasks waiting for a connection hold their pool: closing the pools
        // hands those waits to the (stopped) workers, where they are destroyed.
        if (auto ctx = observed.lock()) {
            for (auto& [name, pool] : ctx->pools) pool->close();
        }
    }

private:
    asio::executor_work_guard<asio::io_context::executor_type> work_{workers.get_executor()};
    std::vector<std::thread> worker_threads_;
    std::vector<std::thread> blocking_threads_;
};

}  // namespace

void thread_main(EventSender events, CoreArgs args, Store store, std::shared_ptr<CommandQueue> commands) {
    try {
        CoreRuntime runtime;
        runtime.start();
        // Named after starting the runtime's threads, which would otherwise
        // carry this name until they set their own.
        name_this_thread("rv-core");
        std::exception_ptr failure;
        asio::co_spawn(runtime.main,
                       run(std::move(events), std::move(args), std::move(store), commands,
                           Runtime{runtime.workers.get_executor(), runtime.blocking.get_executor()},
                           &runtime.observed),
                       [&failure](std::exception_ptr error) { failure = error; });
        runtime.main.run();
        if (failure) {
            log::get("rv_core")->error("core main loop failed: {}", log::escape_for_log(exception_text(failure)));
        }
    } catch (...) {
        log::get("rv_core")->error("core thread failed: {}", log::escape_for_log(exception_text(std::current_exception())));
    }
    commands->channel.close();
}

}  // namespace rv::worker
