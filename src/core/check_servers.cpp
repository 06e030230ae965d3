// Header checks and batch runs over the groups of one server, one group
// after another; a batch runs one such task per server side by side and
// adds up what they return.
#include "core/worker.h"

#include <map>

#include <asio/experimental/as_tuple.hpp>
#include <fmt/format.h>

namespace rv::worker {

namespace {

// The texts of one group's unread articles that are not stored yet, newest
// first, at most 2000. Gives the number downloaded, or nothing when the
// download stopped on a failure (reported here); an article that only gives
// a message (gone from the server, a step that did not finish) is skipped.
asio::awaitable<std::optional<std::uint64_t>> download_group(WorkerContext& ctx, const std::string& server,
                                                             const std::string& group) {
    const std::string context = fmt::format("downloading articles in {}", group);
    auto list = co_await db_prefetch_list(ctx, server, group);
    if (!list) {
        report_error(ctx, context, list.error());
        co_return std::nullopt;
    }
    const std::size_t n = list->size();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        emit_status(ctx, server, fmt::format("{}: downloading article {} of {}\u2026", group, i + 1, n));
        auto fetched = co_await fetch_article_step(ctx, server, std::move((*list)[i]));
        if (fetched) {
            ++count;
        } else if (!fetched.error().is<CoreError::Message>()) {
            report_error(ctx, context, fetched.error());
            co_return std::nullopt;
        }
    }
    co_return count;
}

using BatchCounts = std::pair<std::uint64_t, std::uint64_t>;
// One server task's counts; nothing when the task died.
using CountsChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::optional<BatchCounts>)>;

}  // namespace

asio::awaitable<void> check_server(std::shared_ptr<WorkerContext> ctx, std::string server,
                                   std::vector<GroupSummary> groups) {
    // Each fetch reports its own failure; the next group follows.
    for (const GroupSummary& group : groups) co_await fetch_headers(*ctx, server, group.name);
    emit_status(*ctx, server, "");
}

asio::awaitable<BatchCounts> run_batch_for_server(std::shared_ptr<WorkerContext> ctx, std::string server,
                                                  std::vector<std::string> groups, bool download) {
    std::uint64_t new_articles = 0;
    std::uint64_t downloaded = 0;
    for (const std::string& group : groups) {
        new_articles += co_await fetch_headers(*ctx, server, group);
        // Also after a failed header fetch: the stored articles still count.
        if (download) {
            if (auto count = co_await download_group(*ctx, server, group)) downloaded += *count;
        }
    }
    emit_status(*ctx, server, "");
    co_await send_subscriptions(*ctx, server);
    co_return BatchCounts{new_articles, downloaded};
}

asio::awaitable<void> run_batch(std::shared_ptr<WorkerContext> ctx, std::string name,
                                std::vector<std::pair<std::string, std::string>> pairs, bool download) {
    std::map<std::string, std::vector<std::string>> work;  // by server name, byte order
    for (auto& [server, group] : pairs) work[server].push_back(std::move(group));

    std::vector<std::shared_ptr<CountsChannel>> tasks;
    tasks.reserve(work.size());
    for (auto& [server, groups] : work) {
        auto done = std::make_shared<CountsChannel>(ctx->runtime.workers, 1);
        asio::co_spawn(ctx->runtime.workers, run_batch_for_server(ctx, server, std::move(groups), download),
                       [done](std::exception_ptr error, BatchCounts counts) {
                           done->try_send(asio::error_code{},
                                          error ? std::nullopt : std::optional<BatchCounts>(counts));
                       });
        tasks.push_back(std::move(done));
    }

    std::uint64_t new_articles = 0;
    std::uint64_t downloaded = 0;
    for (const auto& task : tasks) {
        auto [ec, counts] = co_await task->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        // A server task that died is left out without a report.
        if (ec || !counts) continue;
        new_articles += counts->first;
        downloaded += counts->second;
    }
    emit(*ctx, CoreEvent::BatchDone{std::move(name), new_articles, downloaded});
}

}  // namespace rv::worker
