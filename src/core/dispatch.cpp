// The command task: one per command, started by the main loop and never
// waited for. It reports each failed step with its context and goes on as
// the command says. Every branch hands the command to its job; the small
// jobs that only touch the message base live here.
#include "core/worker.h"

#include <fmt/format.h>

#include "base/overloaded.h"

namespace rv::worker {

namespace {

// Walks every configured server's subscriptions, one after another.
asio::awaitable<void> send_all_subscriptions(WorkerContext& ctx) {
    std::vector<std::string> names = server_names(ctx);
    for (std::string& name : names) co_await send_subscriptions(ctx, std::move(name));
}

asio::awaitable<void> list_groups(WorkerContext& ctx, CoreCommand::ListGroups c) {
    auto groups = co_await db_search_groups(ctx, c.server, std::move(c.filter));
    if (!groups) {
        report_error(ctx, "listing groups", groups.error());
        co_return;
    }
    emit(ctx, CoreEvent::GroupList{std::move(c.server), std::move(*groups)});
}

asio::awaitable<void> load_group_command(WorkerContext& ctx, CoreCommand::LoadGroup c) {
    auto loaded = co_await load_group(ctx, std::move(c.server), c.group);
    if (!loaded) report_error(ctx, fmt::format("opening {}", c.group), loaded.error());
}

// After a failed mark the follow-up steps still run, so the panes show what
// the message base really holds.
asio::awaitable<void> set_read(WorkerContext& ctx, CoreCommand::SetRead c) {
    auto done = co_await db_set_read(ctx, std::move(c.message_id), c.read);
    if (!done) report_error(ctx, "marking read", done.error());
    co_await send_all_subscriptions(ctx);
}

asio::awaitable<void> mark_read(WorkerContext& ctx, CoreCommand::MarkRead c) {
    auto done = co_await db_mark_read_by_ids(ctx, std::move(c.message_ids));
    if (!done) report_error(ctx, "marking read", done.error());
    co_await send_all_subscriptions(ctx);
}

asio::awaitable<void> set_flagged(WorkerContext& ctx, CoreCommand::SetFlagged c) {
    auto done = co_await db_set_flagged(ctx, std::move(c.message_id), c.flagged);
    if (!done) report_error(ctx, "flagging the article", done.error());
}

asio::awaitable<void> mark_group_read(WorkerContext& ctx, CoreCommand::MarkGroupRead c) {
    auto done = co_await db_mark_group_read(ctx, c.server, c.group);
    if (!done) report_error(ctx, "marking group read", done.error());
    co_await send_subscriptions(ctx, c.server);
    // (Named: g++ 12 destroys some temporaries of a co_await expression twice.)
    CoreCommand::LoadGroup reload{std::move(c.server), std::move(c.group)};
    co_await load_group_command(ctx, std::move(reload));
}

asio::awaitable<void> set_read_up_to(WorkerContext& ctx, CoreCommand::SetReadUpTo c) {
    auto done = co_await db_mark_read_up_to(ctx, c.server, std::move(c.group),
                                            static_cast<std::int64_t>(c.article_number));
    if (!done) report_error(ctx, "setting the read position", done.error());
    co_await send_subscriptions(ctx, std::move(c.server));
}

asio::awaitable<void> remember_article(WorkerContext& ctx, CoreCommand::RememberArticle c) {
    auto done = co_await db_set_last_viewed(ctx, std::move(c.server), std::move(c.group), std::move(c.message_id));
    if (!done) report_error(ctx, "remembering the current article", done.error());
}

asio::awaitable<void> search(WorkerContext& ctx, CoreCommand::Search c) {
    if (!c.query) co_return;
    auto hits = co_await db_search(ctx, *c.query);
    if (!hits) {
        report_error(ctx, "searching", hits.error());
        co_return;
    }
    emit(ctx, CoreEvent::SearchResults{std::move(*hits), std::move(c.query)});
}

void set_retention(WorkerContext& ctx, CoreCommand::SetRetention c) {
    if (!c.settings) return;
    RetentionSettings old;
    {
        std::lock_guard lock(ctx.retention_mutex);
        old = std::exchange(ctx.retention, std::move(*c.settings));
    }
    // `old` is dropped here, outside the lock.
}

// Every server's subscribed groups; one check task per server, not waited for.
asio::awaitable<void> fetch_all_headers(const std::shared_ptr<WorkerContext>& shared) {
    WorkerContext& ctx = *shared;
    std::vector<std::string> servers = server_names(ctx);
    for (std::string& server : servers) {
        auto groups = co_await db_list_subscribed_groups(ctx, server);
        if (!groups) {
            report_error(ctx, "reading subscriptions", groups.error());
            continue;
        }
        spawn_task(ctx.runtime.workers, check_server(shared, std::move(server), std::move(*groups)), "check task");
    }
}

// The count of new articles is the batch's business, not the command's.
asio::awaitable<void> fetch_headers_command(WorkerContext& ctx, CoreCommand::FetchHeaders c) {
    co_await fetch_headers(ctx, std::move(c.server), std::move(c.group));
}

// A task with nothing left to do.
asio::awaitable<void> nothing() { co_return; }

// One handler per variant of the command, in their order: a variant without
// a handler does not compile.
asio::awaitable<void> run_command(const std::shared_ptr<WorkerContext>& shared, CoreCommand& command) {
    WorkerContext& ctx = *shared;
    using C = CoreCommand;
    // (Named: g++ 12 destroys some temporaries of a co_await expression twice.)
    asio::awaitable<void> task = std::visit(
        Overloaded{
            [&](C::GetGroupList& c) { return get_group_list(ctx, std::move(c.server)); },
            [&](C::ListGroups& c) { return list_groups(ctx, std::move(c)); },
            [&](C::SetSubscribed& c) {
                return set_subscribed(ctx, std::move(c.server), std::move(c.group), c.subscribed);
            },
            [&](C::FetchHeaders& c) { return fetch_headers_command(ctx, std::move(c)); },
            [&](C::FetchAllHeaders&) { return fetch_all_headers(shared); },
            [&](C::LoadGroup& c) { return load_group_command(ctx, std::move(c)); },
            [&](C::OpenArticle& c) { return open_article(ctx, std::move(c.server), std::move(c.message_id)); },
            [&](C::FetchBinary& c) { return fetch_binary(ctx, std::move(c.server), std::move(c.message_ids)); },
            [&](C::SetRead& c) { return set_read(ctx, std::move(c)); },
            [&](C::Post& c) { return post(ctx, std::move(c)); },
            [&](C::MarkRead& c) { return mark_read(ctx, std::move(c)); },
            [&](C::SetFlagged& c) { return set_flagged(ctx, std::move(c)); },
            [&](C::MarkGroupRead& c) { return mark_group_read(ctx, std::move(c)); },
            [&](C::SetReadUpTo& c) { return set_read_up_to(ctx, std::move(c)); },
            [&](C::RememberArticle& c) { return remember_article(ctx, std::move(c)); },
            [&](C::MarkExistingRead& c) {
                return mark_existing_read(ctx, std::move(c.server), std::move(c.groups));
            },
            // The main loop has put the filters in force already.
            [&](C::SetFilters&) { return set_filters(ctx); },
            [&](C::Search& c) { return search(ctx, std::move(c)); },
            [&](C::RunBatch& c) { return run_batch(shared, std::move(c.name), std::move(c.groups), c.download); },
            [&](C::SetRetention& c) {
                set_retention(ctx, std::move(c));
                return nothing();
            },
            [&](C::PurgeOldArticles& c) { return purge_old_articles(ctx, c.compact); },
            // The main loop acts on it; a task that gets it does nothing.
            [&](C::Shutdown&) { return nothing(); },
        },
        command.value);
    co_await std::move(task);
}

}  // namespace

std::vector<std::string> server_names(const WorkerContext& ctx) {
    std::vector<std::string> names;
    names.reserve(ctx.pools.size());
    for (const auto& [name, pool] : ctx.pools) names.push_back(name);  // the map is sorted by name
    return names;
}

asio::awaitable<void> handle_command(std::shared_ptr<WorkerContext> ctx, CoreCommand command) {
    co_await run_command(ctx, command);
}

}  // namespace rv::worker
