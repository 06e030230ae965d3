// Purging one group: the articles older than the group's retention go, apart
// from flagged ones when the settings keep them; stored texts nobody refers
// to any more go with them.
#include "base/log.h"
#include "core/worker.h"

namespace rv::worker {

Step<std::uint64_t> purge_group(WorkerContext& ctx, std::string server, std::string group, std::int64_t group_id) {
    std::uint32_t days = 0;
    bool keep_flagged = false;
    {
        std::lock_guard lock(ctx.retention_mutex);
        days = ctx.retention.days_for(server, group);
        keep_flagged = ctx.retention.keep_flagged;
    }
    if (days == 0) co_return std::uint64_t{0};  // kept forever

    const std::int64_t cutoff = now_unix() - static_cast<std::int64_t>(days) * 86'400;
    const std::int64_t keep_mask = keep_flagged ? ArticleFlags::FLAGGED : 0;
    auto removed = co_await db_purge(ctx, group_id, cutoff, keep_mask);
    if (!removed) co_return std::unexpected(std::move(removed.error()));
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(*removed, 0));
    if (count > 0) {
        log::get("rv_core::worker")->info("purged old articles group={} purged={}", log::escape_for_log(group), count);
    }
    co_return count;
}

}  // namespace rv::worker
