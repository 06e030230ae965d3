// Filtering one group: the filters in force run over every stored article of
// the group in one pass (so whole-thread actions reach a thread's articles)
// and the outcome goes into the articles' flags. After a fetch, when nothing
// but the new articles can have a different verdict, only those are judged.
#include <algorithm>

#include "core/worker.h"
#include "filters/compiled.h"

namespace rv::worker {

namespace {

// Writes the verdicts of the articles judged (the filter bits where they
// changed; read and flagged on articles above the bound). `flags` holds each
// article's ArticleFlags as stored.
std::expected<void, StoreError> apply_verdicts(Store& store, const CompiledFilters& compiled, std::int64_t group_id,
                                               std::span<const FilterInput> articles,
                                               std::span<const std::int64_t> flags, std::optional<std::int64_t> bound) {
    const std::vector<FilterVerdict> verdicts = compiled.evaluate(articles);

    std::vector<std::pair<std::int64_t, std::int64_t>> changes;
    std::vector<std::string> to_read;
    std::vector<std::string> to_flag;
    for (std::size_t i = 0; i < articles.size() && i < verdicts.size(); ++i) {
        const FilterInput& a = articles[i];
        const FilterVerdict& v = verdicts[i];
        const std::int64_t bits = (v.hide ? ArticleFlags::HIDDEN : 0) | (v.highlight ? ArticleFlags::HIGHLIGHTED : 0) |
                                  (v.bozo ? ArticleFlags::BOZO : 0) | (v.notable ? ArticleFlags::NOTABLE : 0);
        if (bits != (flags[i] & ArticleFlags::FILTER_MASK)) changes.emplace_back(a.artnum, bits);
        // The marks by Message-ID reach every stored copy; an article without
        // one would reach every other article without one, so it gets none.
        if ((!bound || a.artnum > *bound) && !a.message_id.empty()) {
            if (v.mark_read && !(flags[i] & ArticleFlags::READ)) to_read.emplace_back(a.message_id);
            if (v.interesting && !(flags[i] & ArticleFlags::FLAGGED)) to_flag.emplace_back(a.message_id);
        }
    }

    if (!changes.empty()) {
        if (auto done = store.set_filter_flags(group_id, changes); !done)
            return std::unexpected(std::move(done.error()));
    }
    if (!to_read.empty()) {
        if (auto done = store.mark_read_by_ids(to_read); !done) return std::unexpected(std::move(done.error()));
    }
    if (!to_flag.empty()) {
        if (auto done = store.mark_flagged_by_ids(to_flag); !done) return std::unexpected(std::move(done.error()));
    }
    return {};
}

// Judges the new articles of a group, as records.
std::expected<void, StoreError> judge_new_articles(Store& store, const CompiledFilters& compiled, std::int64_t group_id,
                                                   std::int64_t bound) {
    auto articles = store.list_articles_above(group_id, bound);
    if (!articles) return std::unexpected(std::move(articles.error()));
    std::vector<FilterInput> inputs;
    std::vector<std::int64_t> flags;
    inputs.reserve(articles->size());
    flags.reserve(articles->size());
    for (const ArticleSummary& a : *articles) {
        inputs.push_back(FilterInput::of(a));
        flags.push_back(a.flag_bits());
    }
    return apply_verdicts(store, compiled, group_id, inputs, flags, bound);
}

// Judges every stored article of a group. The group is read in its compact
// form, which a large group's message base reads on several connections at
// once and without a heap text per field, so a group of a million articles
// is read in a fraction of the time its records would take.
std::expected<void, StoreError> judge_whole_group(Store& store, const CompiledFilters& compiled, std::int64_t group_id,
                                                  std::optional<std::int64_t> bound) {
    auto list = store.list_articles_compact(group_id);
    if (!list) return std::unexpected(std::move(list.error()));
    const std::span<const std::uint32_t> numbers = list->all_references();
    std::vector<std::string_view> references(numbers.size());
    for (std::size_t k = 0; k < numbers.size(); ++k) references[k] = list->id_text(numbers[k]);
    const std::span<const std::string_view> all(references);
    const std::span<const std::uint32_t> ends = list->reference_ends();
    std::vector<FilterInput> inputs(list->size());
    std::vector<std::int64_t> flags(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        inputs[i] = FilterInput{list->message_id(i),
                                list->subject(i),
                                list->from_name(i),
                                list->from_addr(i),
                                all.subspan(begin, ends[i] - begin),
                                list->artnum(i),
                                list->date(i),
                                list->bytes(i),
                                list->lines(i)};
        flags[i] = list->flags(i);
    }
    return apply_verdicts(store, compiled, group_id, inputs, flags, bound);
}

// Whether an article's verdict depends on nothing but the article itself and
// the filters: no whole-thread rule (which reaches other articles) and no
// test of an article's age (which changes with the clock).
bool judges_each_article_alone(const CompiledFilters& compiled) {
    for (const CompiledFilter& f : compiled.filters) {
        if (f.whole_thread) return false;
        for (const ConditionTest& c : f.conditions) {
            if (auto* n = std::get_if<ConditionTest::Number>(&c.kind); n && n->field == Field::Age) return false;
        }
    }
    return std::none_of(compiled.bozos.begin(), compiled.bozos.end(),
                        [](const AuthorMatcher& b) { return b.whole_thread; });
}

// One filtering run: the whole group, or only the articles above the bound
// when `only_new` and the group's last run allows it. Records the run.
Step<std::vector<std::string>> run_filters(WorkerContext& ctx, std::string server, std::string group,
                                           std::int64_t group_id, std::optional<std::int64_t> bound, bool only_new) {
    const std::int64_t now = now_unix();
    WorkerContext* shared = &ctx;
    auto job = [server = std::move(server), group = std::move(group), group_id, bound, now, only_new,
                shared](Store& s) -> std::expected<std::vector<std::string>, StoreError> {
        // The filters in force when the run starts, under the message base's
        // lock: runs queued at about the same time may start in any order,
        // and the last to write must not be one holding older filters. A
        // change arriving during the run does not touch it.
        std::shared_ptr<const Filters> filters;
        {
            std::lock_guard lock(shared->filters_mutex);
            filters = shared->filters;
        }
        if (!filters) filters = std::make_shared<const Filters>();
        CompiledFilters compiled = filters->compile(server, group, now);
        // Read and recorded under the message base's lock, which every
        // filtering run holds, so two runs never cross here.
        bool alone = false;
        if (only_new && bound && judges_each_article_alone(compiled)) {
            std::lock_guard lock(shared->filtered_mutex);
            auto it = shared->filtered.find(group_id);
            alone = it != shared->filtered.end() && it->second.filters.lock() == filters &&
                    it->second.live_bozos == compiled.bozos.size();
        }
        {
            // Until this run has written all it found, the group counts as unjudged.
            std::lock_guard lock(shared->filtered_mutex);
            shared->filtered.erase(group_id);
        }
        auto done =
            alone ? judge_new_articles(s, compiled, group_id, *bound) : judge_whole_group(s, compiled, group_id, bound);
        if (!done) return std::unexpected(std::move(done.error()));
        {
            std::lock_guard lock(shared->filtered_mutex);
            shared->filtered[group_id] = WorkerContext::FilterPass{filters, compiled.bozos.size()};
        }
        return std::move(compiled.errors);
    };
    co_return co_await db(ctx, std::move(job));
}

}  // namespace

Step<std::vector<std::string>> filter_group(WorkerContext& ctx, std::string server, std::string group,
                                            std::int64_t group_id, std::optional<std::int64_t> bound) {
    co_return co_await run_filters(ctx, std::move(server), std::move(group), group_id, bound, false);
}

Step<std::vector<std::string>> filter_new_articles(WorkerContext& ctx, std::string server, std::string group,
                                                   std::int64_t group_id, std::int64_t bound) {
    co_return co_await run_filters(ctx, std::move(server), std::move(group), group_id, bound, true);
}

void forget_filter_pass(WorkerContext& ctx, std::int64_t group_id) {
    std::lock_guard lock(ctx.filtered_mutex);
    ctx.filtered.erase(group_id);
}

std::expected<std::vector<std::string>, StoreError> db_apply_filters(Store& store, const Filters& filters,
                                                                     std::string_view server, std::string_view group,
                                                                     std::int64_t group_id,
                                                                     std::optional<std::int64_t> bound,
                                                                     std::int64_t now) {
    CompiledFilters compiled = filters.compile(server, group, now);
    if (auto done = judge_whole_group(store, compiled, group_id, bound); !done)
        return std::unexpected(std::move(done.error()));
    return std::move(compiled.errors);
}

}  // namespace rv::worker
