// Removing old articles from every subscribed group of every server, with an
// optional compaction of the message base after each server's groups.
#include "core/worker.h"

#include <fmt/format.h>

namespace rv::worker {

asio::awaitable<void> purge_old_articles(WorkerContext& ctx, bool compact) {
    std::uint64_t total = 0;
    for (const auto& [server, pool] : ctx.pools) {  // the map is sorted by name
        auto groups = co_await db_list_subscribed_groups(ctx, server);
        if (!groups) {
            report_error(ctx, "reading subscriptions", groups.error());
            continue;
        }
        for (const GroupSummary& group : *groups) {
            emit_status(ctx, server, fmt::format("Purging {}\u2026", group.name));
            auto removed = co_await purge_group(ctx, server, group.name, group.id);
            if (!removed) {
                report_error(ctx, fmt::format("purging {}", group.name), removed.error());
                continue;
            }
            total += static_cast<std::uint64_t>(*removed);
        }
        // The file is one for all servers; it is still compacted after each
        // server's turn, so each server's status shows it.
        if (compact) {
            emit_status(ctx, server, "Compacting the message base\u2026");
            auto done = co_await db_vacuum(ctx);
            if (!done) report_error(ctx, "compacting the message base", done.error());
        }
        emit_status(ctx, server, std::string());
        co_await send_subscriptions(ctx, server);
    }
    emit(ctx, CoreEvent::PurgeDone{total});
}

}  // namespace rv::worker
