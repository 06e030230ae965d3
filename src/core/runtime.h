// What every job of the core runs on: the context, the blocking pool and
// the store steps that are the core's only way to the message base, the
// pure steps, and emitting events and reporting errors.
//
// Threads: the main loop runs on the core thread "rv-core"; command tasks run
// on an io_context driven by two "rv-core-worker" threads; every database,
// parsing and threading step runs on the blocking pool (threads also named
// "rv-core-worker"). The store's mutex is taken only inside a step on the
// blocking pool, never held across a co_await.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/core.h"
#include "core/error.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/retention.h"
#include "filters/filters.h"
#include "message/article.h"
#include "store/store.h"

namespace rv {

// The one Store behind its mutex, shared by the context and every running step.
struct StoreHandle {
    std::mutex mutex;
    Store store;

    explicit StoreHandle(Store s) : store(std::move(s)) {}
};

namespace worker {

using CommandChannel = asio::experimental::concurrent_channel<void(asio::error_code, CoreCommand)>;

// The command channel: unbounded, one sender (the handle) and one receiver
// (the main loop). The io_context is never run: it only hosts the channel's
// service, since the channel exists before the core's runtime does.
struct CommandQueue {
    asio::io_context host;
    CommandChannel channel{host, SIZE_MAX};
};

// The executors of the core's runtime.
struct Runtime {
    asio::any_io_executor workers;                 // command tasks
    asio::thread_pool::executor_type blocking;     // store, parsing and threading steps
};

struct WorkerContext {
    EventSender events;
    CoreArgs args;
    std::shared_ptr<StoreHandle> store;
    PoolMap pools;
    Runtime runtime;

    std::mutex fetching_mutex;
    std::set<std::pair<std::string, std::string>> fetching;  // (server, group) header fetches under way

    std::mutex filters_mutex;
    std::shared_ptr<const Filters> filters;

    std::mutex retention_mutex;
    RetentionSettings retention;

    // Article numbers one header fetch covers at most, walking either way.
    // Only the benches that time a whole large group in one fetch raise it.
    std::uint64_t header_walk_limit = 50'000;

    // What each group's stored articles were last judged with, by group id:
    // while the filters and the time-dependent parts of their verdicts stay
    // the same, a fetch need only judge the articles it added. A group
    // without an entry is judged whole.
    struct FilterPass {
        std::weak_ptr<const Filters> filters;
        std::size_t live_bozos = 0;
    };
    std::mutex filtered_mutex;
    std::map<std::int64_t, FilterPass> filtered;

    WorkerContext(EventSender e, CoreArgs a, std::shared_ptr<StoreHandle> s, PoolMap p, Runtime r,
                  RetentionSettings ret)
        : events(std::move(e)), args(std::move(a)), store(std::move(s)), pools(std::move(p)),
          runtime(std::move(r)), filters(std::make_shared<const Filters>()), retention(std::move(ret)) {}
};

// The description of a failed task, from the exception it ended with.
std::string exception_text(std::exception_ptr error);

// Runs `job` on the blocking pool and resumes the caller on its own executor
// with the result. An exception inside the job is rethrown to the caller.
// (A named coroutine rather than a coroutine lambda: g++ 12 mishandles the
// captures of coroutine lambdas.)
template <typename F>
asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_job(F job) {
    // co_spawn needs a default-constructible result, hence the optional.
    co_return std::optional<std::invoke_result_t<F&>>(job());
}

template <typename F>
asio::awaitable<std::invoke_result_t<F&>> blocking(asio::thread_pool::executor_type pool, F job) {
    auto task = run_job(std::move(job));
    auto result = co_await asio::co_spawn(pool, std::move(task), asio::use_awaitable);
    co_return std::move(*result);
}

// A pure step (parsing, threading) on the blocking pool without the store
// lock; an error holds the runtime's text for a step that did not finish.
template <typename F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> pure_step(WorkerContext& ctx, F job) {
    std::exception_ptr failure;
    try {
        co_return co_await blocking(ctx.runtime.blocking, std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::unexpected(exception_text(failure));
}

template <typename T>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<std::expected<T, E>> : std::true_type {};

// The store step: `op(Store&)` (giving std::expected<T, StoreError>) runs on
// the blocking pool under the store's mutex. The step holds its own share of
// the store. A step that ends by an exception gives "store task failed: {}".
template <typename F>
asio::awaitable<std::expected<typename std::invoke_result_t<F&, Store&>::value_type, CoreError>> db(
    std::shared_ptr<StoreHandle> store, asio::thread_pool::executor_type pool, F op) {
    using R = std::invoke_result_t<F&, Store&>;
    static_assert(is_expected<R>::value);
    std::exception_ptr failure;
    try {
        // (Named rather than a temporary: g++ 12 destroys some temporaries of a
        // co_await expression twice.)
        auto job = [store = std::move(store), op = std::move(op)]() mutable -> R {
            std::lock_guard lock(store->mutex);
            return op(store->store);
        };
        R result = co_await blocking(pool, std::move(job));
        if (!result) co_return std::unexpected(CoreError(std::move(result.error())));
        if constexpr (std::is_void_v<typename R::value_type>) {
            co_return std::expected<void, CoreError>{};
        } else {
            co_return std::move(*result);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::unexpected(CoreError(CoreError::Message{fmt::format("store task failed: {}", exception_text(failure))}));
}

template <typename F>
auto db(WorkerContext& ctx, F op) {
    return db(ctx.store, ctx.runtime.blocking, std::move(op));
}

template <typename T>
using Step = asio::awaitable<std::expected<T, CoreError>>;

// ---------------------------------------------------------------- store steps

Step<std::vector<GroupSummary>> db_list_subscribed_groups(WorkerContext& ctx, std::string server);
Step<std::vector<GroupSummary>> db_search_groups(WorkerContext& ctx, std::string server, std::string pattern);
Step<std::vector<SearchHit>> db_search(WorkerContext& ctx, SearchQuery query);
Step<std::vector<std::string>> db_prefetch_list(WorkerContext& ctx, std::string server, std::string group);
Step<std::vector<std::pair<std::string, std::string>>> db_unindexed_bodies(WorkerContext& ctx);
Step<std::optional<std::string>> db_get_body(WorkerContext& ctx, std::string message_id);
Step<std::optional<GroupSummary>> db_ensure_group(WorkerContext& ctx, std::string server, std::string group);
// The group's row (its unread count left at 0) and its articles in compact
// form, by article number.
Step<std::optional<std::pair<GroupSummary, ArticleList>>> db_group_articles(WorkerContext& ctx, std::string server,
                                                                            std::string group);
Step<std::int64_t> db_insert_articles(WorkerContext& ctx, std::int64_t group_id, std::vector<ArticleSummary> articles,
                                      std::int64_t fetched_high);
Step<std::int64_t> db_purge(WorkerContext& ctx, std::int64_t group_id, std::int64_t cutoff, std::int64_t keep_mask);
Step<void> db_set_group_counts(WorkerContext& ctx, std::int64_t group_id, std::int64_t low, std::int64_t high,
                               std::int64_t count);
Step<void> db_index_bodies(WorkerContext& ctx, std::vector<std::pair<std::string, std::string>> bodies);
Step<void> db_upsert_group_list(WorkerContext& ctx, std::string server, std::vector<GroupListEntry> entries);
Step<void> db_store_body(WorkerContext& ctx, std::string message_id, std::string raw, std::int64_t fetched_at);
Step<void> db_index_body(WorkerContext& ctx, std::string message_id, std::string text);
Step<void> db_subscribe_configured(WorkerContext& ctx, std::string server, std::string group);
Step<void> db_mark_read(WorkerContext& ctx, std::string message_id);
Step<void> db_set_read(WorkerContext& ctx, std::string message_id, bool read);
Step<void> db_mark_read_by_ids(WorkerContext& ctx, std::vector<std::string> message_ids);
Step<void> db_set_flagged(WorkerContext& ctx, std::string message_id, bool flagged);
Step<void> db_mark_group_read(WorkerContext& ctx, std::string server, std::string group);
Step<void> db_mark_read_up_to(WorkerContext& ctx, std::string server, std::string group, std::int64_t artnum);
Step<void> db_set_last_viewed(WorkerContext& ctx, std::string server, std::string group, std::string message_id);
Step<void> db_vacuum(WorkerContext& ctx);
Step<std::int64_t> db_set_subscribed(WorkerContext& ctx, std::string server, std::string group, bool subscribed);

// ---------------------------------------------------------------- pure steps (no store lock)

template <typename T>
using PureStep = asio::awaitable<std::expected<T, std::string>>;

// The group view over `articles` (article-number order) with its thread
// roots, threaded over the list's Message-ID numbers.
PureStep<GroupView> build_threads_step(WorkerContext& ctx, ArticleList articles, std::string server,
                                       std::string group, std::string last_viewed, PostingStatus posting);
// Gives the raw bytes back with the parsed article.
PureStep<std::pair<std::string, Article>> parse_article_step(WorkerContext& ctx, std::string raw);
// The parts joined (first whole, then the others' bodies) and parsed.
PureStep<Article> parse_parts_step(WorkerContext& ctx, std::vector<std::string> parts);
// (Message-ID, body text) per (Message-ID, raw bytes), same order.
PureStep<std::vector<std::pair<std::string, std::string>>> parse_bodies_step(
    WorkerContext& ctx, std::vector<std::pair<std::string, std::string>> bodies);

// ---------------------------------------------------------------- reporting

// Sends one event and, when it could be sent, calls the wake callback once.
void emit(WorkerContext& ctx, CoreEvent event);
// The server's status line; an empty text clears it.
void emit_status(WorkerContext& ctx, std::string_view server, std::string text);
// WARN "{context}: {error}" on rv_core::worker, then an Error event.
void report_error(WorkerContext& ctx, std::string_view context, const CoreError& error);
// The server's subscribed groups as a Subscriptions event.
asio::awaitable<void> send_subscriptions(WorkerContext& ctx, std::string server);

std::string post_timeout_text();
std::shared_ptr<const Filters> filters_arc(Filters filters);

// One pool per configured server, keyed by name; a later duplicate wins.
PoolMap build_pools(const std::vector<Server>& servers, const PasswordLookup& password);

// The current time in whole Unix seconds; 0 before 1970.
std::int64_t now_unix();

// Runs a detached task on the workers; an escaping exception is logged.
void spawn_task(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string_view what);

}  // namespace worker
}  // namespace rv
