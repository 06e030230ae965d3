// The core's database steps. Each store step is one short run on the
// blocking pool under the store's mutex (one hold for its whole sequence of
// operations); the pure steps parse or thread articles there without it.
#include "core/worker.h"

#include "message/thread.h"

namespace rv::worker {

// The pattern of every store step here: the arguments arrive by value and are moved into the job,
// so the job owns what it reads while it runs on another thread. The coroutine starts only when
// awaited, so ctx must still be alive then. A StoreError comes back wrapped in a CoreError, and an
// exception comes back as an error too.
Step<std::vector<GroupSummary>> db_list_subscribed_groups(WorkerContext& ctx, std::string server) {
    auto job = [server = std::move(server)](Store& s) { return s.list_subscribed_groups(server); };
    co_return co_await db(ctx, std::move(job));
}

Step<std::vector<GroupSummary>> db_search_groups(WorkerContext& ctx, std::string server, std::string pattern) {
    auto job = [server = std::move(server), pattern = std::move(pattern)](Store& s) {
        return s.search_groups(server, pattern);
    };
    co_return co_await db(ctx, std::move(job));
}

Step<std::vector<SearchHit>> db_search(WorkerContext& ctx, SearchQuery query) {
    auto job = [query = std::move(query)](Store& s) { return s.search(query); };
    co_return co_await db(ctx, std::move(job));
}

// Looks up the group and lists its missing bodies under one hold of the lock, so the id cannot go
// stale between the two calls.
Step<std::vector<std::string>> db_prefetch_list(WorkerContext& ctx, std::string server, std::string group) {
    auto job = [server = std::move(server), group = std::move(group)](
                                   Store& s) -> std::expected<std::vector<std::string>, StoreError> {
        auto row = s.get_group(server, group);
        if (!row) return std::unexpected(std::move(row.error()));
        // The outer test was for a failed read; this one is for a group the store does not hold.
        // That counts as success with nothing to fetch.
        if (!*row) return std::vector<std::string>{};
        return s.list_missing_bodies((*row)->id, 2000);
    };
    co_return co_await db(ctx, std::move(job));
}

// The pairs have the type parse_bodies_step takes, and its result is what db_index_bodies takes.
// Keeping these as three steps lets the parsing run without the store's mutex.
Step<std::vector<std::pair<std::string, std::string>>> db_unindexed_bodies(WorkerContext& ctx) {
    auto job = [](Store& s) { return s.list_unindexed_bodies(200); };
    co_return co_await db(ctx, std::move(job));
}

// Callers have three outcomes to tell apart: an error, success without a value, and success with
// the body.
Step<std::optional<std::string>> db_get_body(WorkerContext& ctx, std::string message_id) {
    auto job = [id = std::move(message_id)](Store& s) { return s.get_body(id); };
    co_return co_await db(ctx, std::move(job));
}

Step<std::optional<GroupSummary>> db_ensure_group(WorkerContext& ctx, std::string server, std::string group) {
    // Read, create and re-read under one hold of the lock, so no other step
    // sees the group half-made.
    auto job = [server = std::move(server), group = std::move(group)](
                                   Store& s) -> std::expected<std::optional<GroupSummary>, StoreError> {
        auto row = s.get_group(server, group);
        // One return serves two cases: a failed read is handed on as the error, and a group
        // already there is handed on as found. The order matters, since *row may only be read once
        // row is known to hold a value.
        if (!row || *row) return row;
        // Creates the row unsubscribed, so merely needing a group does not add it to the user's
        // subscriptions. The number the call gives is dropped; the summary comes from the second
        // read.
        if (auto made = s.set_subscribed(server, group, false); !made) return std::unexpected(std::move(made.error()));
        return s.get_group(server, group);
    };
    co_return co_await db(ctx, std::move(job));
}

// Row and articles are read under one hold of the lock, so no insert or purge can fall between
// them and the two describe the same state.
Step<std::optional<std::pair<GroupSummary, ArticleList>>> db_group_articles(WorkerContext& ctx, std::string server,
                                                                            std::string group) {
    using Result = std::optional<std::pair<GroupSummary, ArticleList>>;
    auto job = [server = std::move(server), group = std::move(group)](
                                   Store& s) -> std::expected<Result, StoreError> {
        // The view needs the group's id, last viewed article and posting
        // status only; counting its unread articles would cost as much as
        // a third of the reading.
        auto row = s.get_group(server, group, UnreadCount::Skipped);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return Result{};
        auto articles = s.list_articles_compact((*row)->id);
        if (!articles) return std::unexpected(std::move(articles.error()));
        // Moving out of the row is left to the end because its id is still needed for the article
        // list. The moves spare a copy of what may be a very long list.
        return Result{std::pair{std::move(**row), std::move(*articles)}};
    };
    co_return co_await db(ctx, std::move(job));
}

Step<std::int64_t> db_insert_articles(WorkerContext& ctx, std::int64_t group_id, std::vector<ArticleSummary> articles,
                                      std::int64_t fetched_high) {
    auto job = [group_id, articles = std::move(articles), fetched_high](Store& s) {
        return s.insert_articles(group_id, articles, fetched_high);
    };
    co_return co_await db(ctx, std::move(job));
}

// Passes cutoff and mask on as they are, without looking at the retention settings. A caller must
// therefore deal with 0 days, keep forever, before it works out a cutoff.
Step<std::int64_t> db_purge(WorkerContext& ctx, std::int64_t group_id, std::int64_t cutoff, std::int64_t keep_mask) {
    // Only the three integers are captured, by copy; ctx is not named inside the job and so is not
    // captured.
    auto job = [=](Store& s) { return s.purge(group_id, cutoff, keep_mask); };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_set_group_counts(WorkerContext& ctx, std::int64_t group_id, std::int64_t low, std::int64_t high,
                               std::int64_t count) {
    auto job = [=](Store& s) { return s.set_group_counts(group_id, low, high, count); };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_index_bodies(WorkerContext& ctx, std::vector<std::pair<std::string, std::string>> bodies) {
    // Each pair in its own transaction; the first failure ends the step and
    // leaves the rest unindexed.
    auto job = [bodies = std::move(bodies)](Store& s) -> std::expected<void, StoreError> {
        // With three pairs and a failure on the second, the first stays indexed, the third is not
        // tried and the second's error is returned. An empty list succeeds. The mutex is held for
        // the whole loop, so a long list keeps other store steps waiting.
        for (const auto& [id, text] : bodies) {
            if (auto done = s.index_body(id, text); !done) return done;
        }
        return {};
    };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_upsert_group_list(WorkerContext& ctx, std::string server, std::vector<GroupListEntry> entries) {
    auto job = [server = std::move(server), entries = std::move(entries)](Store& s) {
        return s.upsert_group_list(server, entries);
    };
    co_return co_await db(ctx, std::move(job));
}

// Stores the raw bytes only. Indexing is a separate step that takes the parsed text, so other
// steps may run in between and see a body that is stored but not yet indexed.
Step<void> db_store_body(WorkerContext& ctx, std::string message_id, std::string raw, std::int64_t fetched_at) {
    auto job = [id = std::move(message_id), raw = std::move(raw), fetched_at](Store& s) {
        return s.store_body(id, raw, fetched_at);
    };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_index_body(WorkerContext& ctx, std::string message_id, std::string text) {
    auto job = [id = std::move(message_id), text = std::move(text)](Store& s) {
        return s.index_body(id, text);
    };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_subscribe_configured(WorkerContext& ctx, std::string server, std::string group) {
    // A group the message base already holds keeps its stored subscription.
    auto job = [server = std::move(server), group = std::move(group)](
                                   Store& s) -> std::expected<void, StoreError> {
        auto row = s.get_group(server, group);
        if (!row) return std::unexpected(std::move(row.error()));
        // Holds for an unsubscribed row as well: a group the user has left stays left although the
        // configuration names it, and repeating the step changes nothing.
        if (*row) return {};
        if (auto made = s.set_subscribed(server, group, true); !made) return std::unexpected(std::move(made.error()));
        return {};
    };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_mark_read(WorkerContext& ctx, std::string message_id) {
    auto job = [id = std::move(message_id)](Store& s) { return s.set_read(id, true); };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_set_read(WorkerContext& ctx, std::string message_id, bool read) {
    auto job = [id = std::move(message_id), read](Store& s) { return s.set_read(id, read); };
    co_return co_await db(ctx, std::move(job));
}

// The whole list goes to the store in one step, which takes the lock once rather than once per
// article.
Step<void> db_mark_read_by_ids(WorkerContext& ctx, std::vector<std::string> message_ids) {
    auto job = [ids = std::move(message_ids)](Store& s) { return s.mark_read_by_ids(ids); };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_set_flagged(WorkerContext& ctx, std::string message_id, bool flagged) {
    auto job = [id = std::move(message_id), flagged](Store& s) { return s.set_flagged(id, flagged); };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_mark_group_read(WorkerContext& ctx, std::string server, std::string group) {
    auto job = [server = std::move(server), group = std::move(group)](
                                   Store& s) -> std::expected<void, StoreError> {
        auto row = s.get_group(server, group);
        if (!row) return std::unexpected(std::move(row.error()));
        // An unknown group has nothing to mark, so this is reported as success; the caller cannot
        // tell it from a group that was marked.
        if (!*row) return {};
        return s.mark_group_read((*row)->id);
    };
    co_return co_await db(ctx, std::move(job));
}

// Unlike db_mark_group_read, this hands the names straight to the store without looking up the id
// first, so the store decides what an unknown group means.
Step<void> db_mark_read_up_to(WorkerContext& ctx, std::string server, std::string group, std::int64_t artnum) {
    auto job = [server = std::move(server), group = std::move(group), artnum](Store& s) {
        return s.mark_read_up_to(server, group, artnum);
    };
    co_return co_await db(ctx, std::move(job));
}

Step<void> db_set_last_viewed(WorkerContext& ctx, std::string server, std::string group, std::string message_id) {
    auto job = [server = std::move(server), group = std::move(group), id = std::move(message_id)](
                                   Store& s) { return s.set_last_viewed(server, group, id); };
    co_return co_await db(ctx, std::move(job));
}

// Holds the store's mutex until the vacuum ends, so every other store step waits that long. Pure
// steps do not need the mutex, but one thread of the pool stays occupied.
Step<void> db_vacuum(WorkerContext& ctx) {
    auto job = [](Store& s) { return s.vacuum(); };
    co_return co_await db(ctx, std::move(job));
}

// Sets the subscription without first checking for a row, unlike db_subscribe_configured, and
// hands on the number which that step and db_ensure_group drop.
Step<std::int64_t> db_set_subscribed(WorkerContext& ctx, std::string server, std::string group, bool subscribed) {
    auto job = [server = std::move(server), group = std::move(group), subscribed](Store& s) {
        return s.set_subscribed(server, group, subscribed);
    };
    co_return co_await db(ctx, std::move(job));
}

// ---------------------------------------------------------------- pure steps

PureStep<GroupView> build_threads_step(WorkerContext& ctx, ArticleList articles, std::string server,
                                       std::string group, std::string last_viewed, PostingStatus posting) {
    // The job must be mutable: in a const closure the moves below would turn into copies. It also
    // means the job can run only once, as it leaves its captures emptied.
    auto job = [articles = std::move(articles), server = std::move(server), group = std::move(group),
                last_viewed = std::move(last_viewed), posting]() mutable {
        // Threading has to come first, because the next statement moves the article list into the
        // view.
        std::vector<ThreadNode> roots = thread_articles(articles);
        return GroupView{std::move(server), std::move(group), std::move(articles), std::move(roots),
                         std::move(last_viewed), posting};
    };
    co_return co_await pure_step(ctx, std::move(job));
}

PureStep<std::pair<std::string, Article>> parse_article_step(WorkerContext& ctx, std::string raw) {
    auto job = [raw = std::move(raw)]() mutable {
        // Parse before the move below; the other way round, the parser would be given a moved-from
        // string.
        Article article = article::parse_article(raw);
        return std::pair<std::string, Article>{std::move(raw), std::move(article)};
    };
    co_return co_await pure_step(ctx, std::move(job));
}

// Nothing here sorts the parts, so the caller must pass them in order. Of three parts, the first
// supplies the headers and the start of the body, and the second and third only add their bodies.
PureStep<Article> parse_parts_step(WorkerContext& ctx, std::vector<std::string> parts) {
    auto job = [parts = std::move(parts)]() {
        return article::parse_article(article::join_parts(parts));
    };
    co_return co_await pure_step(ctx, std::move(job));
}

PureStep<std::vector<std::pair<std::string, std::string>>> parse_bodies_step(
    WorkerContext& ctx, std::vector<std::pair<std::string, std::string>> bodies) {
    auto job = [bodies = std::move(bodies)]() mutable {
        // The body is returned by value, not as a reference into the parsed article, which is a
        // temporary and gone once the lambda returns. Headers are left out of the indexed text.
        return parse_bodies_for_index(std::move(bodies),
                                      [](std::string_view raw) { return article::parse_article(raw).body; });
    };
    co_return co_await pure_step(ctx, std::move(job));
}

}  // namespace rv::worker
