// Filtering one group: the filters in force run over every stored article of
// the group in one pass (so whole-thread actions reach a thread's articles)
// and the outcome goes into the articles' flags.
#include "core/worker.h"
#include "filters/compiled.h"

namespace rv::worker {

Step<std::vector<std::string>> filter_group(WorkerContext& ctx, std::string server, std::string group,
                                            std::int64_t group_id, std::optional<std::int64_t> bound) {
    // A filters change arriving meanwhile does not touch a run already started.
    std::shared_ptr<const Filters> filters;
    {
        std::lock_guard lock(ctx.filters_mutex);
        filters = ctx.filters;
    }
    const std::int64_t now = now_unix();
    auto job = [filters = std::move(filters), server = std::move(server), group = std::move(group), group_id, bound,
                now](Store& s) {
        return db_apply_filters(s, filters ? *filters : Filters{}, server, group, group_id, bound, now);
    };
    co_return co_await db(ctx, std::move(job));
}

std::expected<std::vector<std::string>, StoreError> db_apply_filters(Store& store, const Filters& filters,
                                                                     std::string_view server, std::string_view group,
                                                                     std::int64_t group_id,
                                                                     std::optional<std::int64_t> bound,
                                                                     std::int64_t now) {
    CompiledFilters compiled = filters.compile(server, group, now);

    auto articles = store.list_articles(group_id);
    if (!articles) return std::unexpected(std::move(articles.error()));

    std::vector<FilterInput> inputs;
    inputs.reserve(articles->size());
    for (const ArticleSummary& a : *articles) inputs.push_back(FilterInput::of(a));
    const std::vector<FilterVerdict> verdicts = compiled.evaluate(inputs);
    inputs.clear();

    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    std::vector<std::string> to_read;
    std::vector<std::string> to_flag;
    for (std::size_t i = 0; i < articles->size() && i < verdicts.size(); ++i) {
        const ArticleSummary& a = (*articles)[i];
        const FilterVerdict& v = verdicts[i];
        const std::int64_t bits = (v.hide ? ArticleFlags::HIDDEN : 0) | (v.highlight ? ArticleFlags::HIGHLIGHTED : 0) |
                                  (v.bozo ? ArticleFlags::BOZO : 0) | (v.notable ? ArticleFlags::NOTABLE : 0);
        const std::int64_t current = (a.hidden ? ArticleFlags::HIDDEN : 0) |
                                     (a.highlighted ? ArticleFlags::HIGHLIGHTED : 0) |
                                     (a.bozo ? ArticleFlags::BOZO : 0) | (a.notable ? ArticleFlags::NOTABLE : 0);
        if (bits != current) changes.emplace_back(a.artnum, bits);
        // The marks by Message-ID reach every stored copy; an article without
        // one would reach every other article without one, so it gets none.
        if ((!bound || a.artnum > *bound) && !a.message_id.empty()) {
            if (v.mark_read && !a.read) to_read.push_back(a.message_id);
            if (v.interesting && !a.flagged) to_flag.push_back(a.message_id);
        }
    }

    if (!changes.empty()) {
        if (auto done = store.set_filter_flags(group_id, changes); !done) return std::unexpected(std::move(done.error()));
    }
    if (!to_read.empty()) {
        if (auto done = store.mark_read_by_ids(to_read); !done) return std::unexpected(std::move(done.error()));
    }
    for (const std::string& id : to_flag) {
        // UPDATE articles SET flags = flags | 2 WHERE message_id = ?1
        if (auto done = store.set_flagged(id, true); !done) return std::unexpected(std::move(done.error()));
    }
    return std::move(compiled.errors);
}

}  // namespace rv::worker
