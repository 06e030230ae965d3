// The command task: one per command, started by the main loop and never
// waited for. It reports each failed step with its context and goes on as
// the command says. Commands whose jobs talk to servers or load groups are
// carried out by their own jobs; until those exist, such commands end here
// without doing anything.
#include "core/worker.h"

#include "base/log.h"

namespace rv::worker {

namespace {

// Walks every configured server's subscriptions, one after another.
asio::awaitable<void> send_all_subscriptions(WorkerContext& ctx) {
    std::vector<std::string> names;
    names.reserve(ctx.pools.size());
    for (const auto& [name, pool] : ctx.pools) names.push_back(name);  // the map is sorted by name
    for (std::string& name : names) co_await send_subscriptions(ctx, std::move(name));
}

asio::awaitable<void> run_command(WorkerContext& ctx, CoreCommand& command) {
    if (auto* c = command.get<CoreCommand::ListGroups>()) {
        auto groups = co_await db_search_groups(ctx, c->server, std::move(c->filter));
        if (!groups) {
            report_error(ctx, "listing groups", groups.error());
            co_return;
        }
        emit(ctx, CoreEvent::GroupList{std::move(c->server), std::move(*groups)});
    } else if (auto* c = command.get<CoreCommand::FetchHeaders>()) {
        co_await fetch_headers(ctx, std::move(c->server), std::move(c->group));
    } else if (auto* c = command.get<CoreCommand::SetRead>()) {
        auto done = co_await db_set_read(ctx, std::move(c->message_id), c->read);
        if (!done) report_error(ctx, "marking read", done.error());
        co_await send_all_subscriptions(ctx);
    } else if (auto* c = command.get<CoreCommand::MarkRead>()) {
        auto done = co_await db_mark_read_by_ids(ctx, std::move(c->message_ids));
        if (!done) report_error(ctx, "marking read", done.error());
        co_await send_all_subscriptions(ctx);
    } else if (auto* c = command.get<CoreCommand::SetFlagged>()) {
        auto done = co_await db_set_flagged(ctx, std::move(c->message_id), c->flagged);
        if (!done) report_error(ctx, "flagging the article", done.error());
    } else if (auto* c = command.get<CoreCommand::SetReadUpTo>()) {
        auto done = co_await db_mark_read_up_to(ctx, c->server, std::move(c->group),
                                                static_cast<std::int64_t>(c->article_number));
        if (!done) report_error(ctx, "setting the read position", done.error());
        co_await send_subscriptions(ctx, std::move(c->server));
    } else if (auto* c = command.get<CoreCommand::RememberArticle>()) {
        auto done = co_await db_set_last_viewed(ctx, std::move(c->server), std::move(c->group),
                                                std::move(c->message_id));
        if (!done) report_error(ctx, "remembering the current article", done.error());
    } else if (auto* c = command.get<CoreCommand::Search>()) {
        if (!c->query) co_return;
        auto hits = co_await db_search(ctx, *c->query);
        if (!hits) {
            report_error(ctx, "searching", hits.error());
            co_return;
        }
        emit(ctx, CoreEvent::SearchResults{std::move(*hits), std::move(c->query)});
    } else if (auto* c = command.get<CoreCommand::SetRetention>()) {
        if (!c->settings) co_return;
        RetentionSettings old;
        {
            std::lock_guard lock(ctx.retention_mutex);
            old = std::exchange(ctx.retention, std::move(*c->settings));
        }
    } else if (command.is<CoreCommand::Shutdown>()) {
        co_return;
    } else {
        log::get("rv_core::worker")->debug("command {} is not handled by this core", command.value.index());
    }
}

}  // namespace

asio::awaitable<void> handle_command(std::shared_ptr<WorkerContext> ctx, CoreCommand command) {
    co_await run_command(*ctx, command);
}

}  // namespace rv::worker
