// Marking everything a server holds now as read: each group's current high
// article number becomes its read position, so a first fetch after an
// import of settings does not bring old articles in unread.
#include "core/worker.h"

#include <fmt/format.h>

namespace rv::worker {

asio::awaitable<void> mark_existing_read(WorkerContext& ctx, std::string server, std::vector<std::string> groups) {
    std::optional<CoreError> failure;
    {
        auto conn = co_await Pool::get(ctx.pools, server);
        if (!conn) {
            failure.emplace(std::move(conn.error()));
        } else {
            const std::size_t n = groups.size();
            for (std::size_t i = 0; i < n && !failure; ++i) {
                emit_status(ctx, server, fmt::format("Marking existing articles read: {}/{}", i + 1, n));
                // A name that would add words to the command names no group
                // the server carries: skipped like one it does not know.
                if (!safe_command_word(groups[i])) continue;
                auto info = co_await conn->client.group(groups[i]);
                if (!info) {
                    // A group the server does not carry is skipped.
                    if (info.error().is<NntpError::NoSuchGroup>()) continue;
                    failure.emplace(std::move(info.error()));
                    break;
                }
                auto marked = co_await db_mark_read_up_to(ctx, server, groups[i],
                                                          static_cast<std::int64_t>(info->high));
                if (!marked) failure.emplace(std::move(marked.error()));
            }
            // After a failure the connection is dropped (closed), not given back.
            if (!failure) co_await conn->release();
        }
    }
    if (failure) report_error(ctx, "marking existing articles read", *failure);
    emit_status(ctx, server, std::string());
    co_await send_subscriptions(ctx, std::move(server));
}

}  // namespace rv::worker
