// New filters put in force and run at once over every subscribed group of
// every server. Each group compiles the rules anew, so a faulty rule would
// give the same problem for every group: problems are collected and shown
// once each, after all groups.
#include "core/worker.h"

#include <set>

#include <fmt/format.h>

namespace rv::worker {

void put_filters_in_force(WorkerContext& ctx, std::shared_ptr<const Filters> filters) {
    {
        std::lock_guard lock(ctx.filters_mutex);
        ctx.filters.swap(filters);
    }
    filters.reset();  // the old document, outside the lock
}

asio::awaitable<void> set_filters(WorkerContext& ctx) {
    std::set<std::string> problems;  // byte order, each text once
    for (const auto& [server, pool] : ctx.pools) {  // the map is sorted by name
        auto groups = co_await db_list_subscribed_groups(ctx, server);
        if (!groups) {
            report_error(ctx, "reading subscriptions", groups.error());
            continue;
        }
        for (const GroupSummary& group : *groups) {
            auto found = co_await filter_group(ctx, server, group.name, group.id, std::nullopt);
            if (!found) {
                report_error(ctx, fmt::format("filtering {}", group.name), found.error());
                continue;
            }
            for (auto& text : *found) problems.insert(std::string(std::move(text)));
        }
        co_await send_subscriptions(ctx, server);
    }
    // Straight to the user: a problem in the user's own rules is no fault of
    // the program, so it gets no log line.
    for (const std::string& text : problems) emit(ctx, CoreEvent::Error{"in your filters", text});
    emit(ctx, CoreEvent::FiltersApplied{});
}

}  // namespace rv::worker
