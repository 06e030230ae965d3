// The server's whole group list (LIST ACTIVE) stored in the message base and
// sent back, and subscribing to or unsubscribing from one group.
#include "core/worker.h"

#include <fmt/format.h>

#include "nntp/reply.h"

namespace rv::worker {

namespace {

GroupPosting stored_posting(PostingStatus status) {
    switch (status) {
        case PostingStatus::No: return GroupPosting::No;
        case PostingStatus::Moderated: return GroupPosting::Moderated;
        default: return GroupPosting::Yes;  // unknown letters post like "y"
    }
}

// LIST ACTIVE on one pooled connection, the list stored, then read back.
// The connection is held only for the exchange; a failed exchange drops it,
// which closes it.
Step<std::vector<GroupSummary>> fetch_group_list(WorkerContext& ctx, const std::string& server) {
    std::vector<std::string> lines;
    {
        auto conn = co_await Pool::get(ctx.pools, server);
        if (!conn) co_return std::unexpected(std::move(conn.error()));
        auto reply = co_await conn->client.command("LIST ACTIVE");
        if (!reply) co_return std::unexpected(CoreError(std::move(reply.error())));
        if (reply->code != 215) {
            co_return std::unexpected(CoreError(NntpError::Server{reply->code, std::move(reply->text)}));
        }
        auto block = co_await conn->client.read_multiline(max_list_bytes, max_line_bytes);
        if (!block) co_return std::unexpected(CoreError(std::move(block.error())));
        lines = std::move(*block);
        co_await conn->release();
    }

    // Lines that do not parse are left out; the rest keep the server's order.
    std::vector<GroupListEntry> entries;
    entries.reserve(lines.size());
    for (const std::string& line : lines) {
        auto group = client::parse_active_line(line);
        if (!group) continue;
        entries.push_back(GroupListEntry{std::move(group->name), static_cast<std::int64_t>(group->low),
                                         static_cast<std::int64_t>(group->high), stored_posting(group->status)});
    }
    std::vector<std::string>().swap(lines);
    std::size_t count = entries.size();

    auto stored = co_await db_upsert_group_list(ctx, server, std::move(entries));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    emit_status(ctx, server, fmt::format("{} groups", count));
    std::string every_name;  // the empty filter
    co_return co_await db_search_groups(ctx, server, std::move(every_name));
}

}  // namespace

asio::awaitable<void> get_group_list(WorkerContext& ctx, std::string server) {
    emit_status(ctx, server, "Getting the group list\u2026");
    auto groups = co_await fetch_group_list(ctx, server);
    if (!groups) {
        report_error(ctx, fmt::format("getting the group list from {}", server), groups.error());
        // The wait has ended: its progress text goes with it.
        emit_status(ctx, server, std::string());
        co_return;
    }
    emit(ctx, CoreEvent::GroupList{std::move(server), std::move(*groups)});
}

asio::awaitable<void> set_subscribed(WorkerContext& ctx, std::string server, std::string group, bool subscribed) {
    auto stored = co_await db_set_subscribed(ctx, server, group, subscribed);
    if (!stored) {
        report_error(ctx, fmt::format("subscribing to {}", group), stored.error());
        co_return;
    }
    co_await send_subscriptions(ctx, server);
    // Unsubscribing keeps the stored articles; subscribing fetches at once.
    if (subscribed) co_await fetch_headers(ctx, std::move(server), std::move(group));
}

}  // namespace rv::worker
