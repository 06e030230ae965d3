// Loading one group for the article list: its stored articles in article
// number order, threaded on the blocking pool, sent as one GroupView.
#include "core/worker.h"

#include <fmt/format.h>

namespace rv::worker {

namespace {

PostingStatus posting_status(GroupPosting posting) {
    switch (posting) {
        case GroupPosting::No: return PostingStatus::No;
        case GroupPosting::Moderated: return PostingStatus::Moderated;
        case GroupPosting::Yes: break;
    }
    return PostingStatus::Yes;
}

}  // namespace

Step<void> load_group(WorkerContext& ctx, std::string server, std::string group) {
    auto read = co_await db_group_articles(ctx, server, group);
    if (!read) co_return std::unexpected(std::move(read.error()));
    if (!*read) {
        co_return std::unexpected(CoreError(CoreError::Message{fmt::format("{} is not in the message base", group)}));
    }
    auto& [row, articles] = **read;
    auto view = co_await build_threads_step(ctx, std::move(articles), std::move(server), std::move(group),
                                          std::move(row.last_viewed), posting_status(row.posting));
    if (!view) {
        co_return std::unexpected(CoreError(CoreError::Message{fmt::format("threading failed: {}", view.error())}));
    }
    emit(ctx, CoreEvent::GroupLoaded{std::make_unique<GroupView>(std::move(*view))});
    co_return std::expected<void, CoreError>{};
}

}  // namespace rv::worker
