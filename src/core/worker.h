// The core's jobs, one source file each, and its main loop; what they run
// on is in core/runtime.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/runtime.h"

namespace rv {
namespace worker {

// ---------------------------------------------------------------- header fetch, filtering, purging

// The stored record of one overview line: encoded words decoded, From split,
// every reference kept, the date parsed (0 when it does not parse).
ArticleSummary summary_from_overview(OverviewLine line);

// True when `word` may be sent as one argument of an NNTP command: not
// empty, no white space and no control characters.
bool safe_command_word(std::string_view word);

// Brings one group of one server up to date: the first fetch walks back from
// the newest article to the date cut-off, later fetches walk forward from the
// stored mark. Filters the new articles, purges old ones, reports progress,
// the result or the failure, and the server's subscriptions. Never fails:
// the number of articles added, 0 when skipped or failed.
asio::awaitable<std::uint64_t> fetch_headers(WorkerContext& ctx, std::string server, std::string group);

// Removes the group's articles past its retention (flagged ones kept when the
// settings say so) and the stored texts nobody refers to any more.
Step<std::uint64_t> purge_group(WorkerContext& ctx, std::string server, std::string group, std::int64_t group_id);

// Runs the filters in force over the whole group. Filter bits are recomputed
// for every article; read and flagged marks are only ever set, and only on
// articles numbered above `bound` (all of them without one). The result holds
// the problems found while compiling the filters.
Step<std::vector<std::string>> filter_group(WorkerContext& ctx, std::string server, std::string group,
                                            std::int64_t group_id, std::optional<std::int64_t> bound);

// After a header fetch: the filters in force over the articles numbered
// above `bound` only, when no other article's verdict can have changed since
// the group was last judged (same filters, no whole-thread rule, no rule on
// an article's age, no bozo expired since); otherwise filter_group's whole
// pass. The same verdicts either way.
Step<std::vector<std::string>> filter_new_articles(WorkerContext& ctx, std::string server, std::string group,
                                                   std::int64_t group_id, std::int64_t bound);
// Forgets what the group was last judged with, so that its next filtering
// judges it whole (after a fetch stored articles it did not filter).
void forget_filter_pass(WorkerContext& ctx, std::int64_t group_id);

// The filtering step itself, with the message base already locked.
std::expected<std::vector<std::string>, StoreError> db_apply_filters(Store& store, const Filters& filters,
                                                                     std::string_view server, std::string_view group,
                                                                     std::int64_t group_id,
                                                                     std::optional<std::int64_t> bound,
                                                                     std::int64_t now);

// ---------------------------------------------------------------- articles, groups, checks and batches

// The message of a fetch whose article the server no longer has (430, 423).
inline constexpr std::string_view article_gone_text = "the article is no longer on the server";
// The error of a fetch whose Message-ID cannot be sent as a command word.
inline constexpr std::string_view invalid_message_id_text = "invalid Message-ID (white space or control characters)";
bool is_article_gone(const CoreError& error);

// ARTICLE by Message-ID on a pooled connection; the raw text (each line
// followed by CR LF) is stored with its fetch time, parsed and indexed.
// Gives the raw bytes with the parsed article. Sends no events.
Step<std::pair<std::string, Article>> fetch_article(WorkerContext& ctx, std::string server, std::string message_id);
// The same, handing on only the parsed article.
Step<Article> fetch_article_step(WorkerContext& ctx, std::string server, std::string message_id);

// The group's stored articles, threaded, sent as GroupLoaded.
Step<void> load_group(WorkerContext& ctx, std::string server, std::string group);

// OpenArticle and FetchBinary: one Article event, or one reported error.
asio::awaitable<void> open_article(WorkerContext& ctx, std::string server, std::string message_id);
asio::awaitable<void> fetch_binary(WorkerContext& ctx, std::string server, std::vector<std::string> message_ids);

// The header fetch of each of the server's subscribed groups in turn, then
// the server's status cleared. Runs as a task of its own per server.
asio::awaitable<void> check_server(std::shared_ptr<WorkerContext> ctx, std::string server,
                                   std::vector<GroupSummary> groups);
// One server's part of a batch: each group's header fetch and, with
// `download`, the texts of its unread articles (at most 2000 per group,
// newest first). Gives (new articles, downloaded texts).
asio::awaitable<std::pair<std::uint64_t, std::uint64_t>> run_batch_for_server(std::shared_ptr<WorkerContext> ctx,
                                                                             std::string server,
                                                                             std::vector<std::string> groups,
                                                                             bool download);
// RunBatch: one task per server side by side, then BatchDone with the totals.
asio::awaitable<void> run_batch(std::shared_ptr<WorkerContext> ctx, std::string name,
                                std::vector<std::pair<std::string, std::string>> groups, bool download);

// ---------------------------------------------------------------- posting, group list, marks, filters, purge, search index

// GetGroupList: LIST ACTIVE stored, the stored list sent back.
asio::awaitable<void> get_group_list(WorkerContext& ctx, std::string server);
// SetSubscribed: the subscription stored and reported; subscribing fetches headers.
asio::awaitable<void> set_subscribed(WorkerContext& ctx, std::string server, std::string group, bool subscribed);
// Post: the POST exchange, Posted or PostFailed, then the subscribed targets fetched.
asio::awaitable<void> post(WorkerContext& ctx, CoreCommand::Post command);
// The sentence PostFailed carries for a failed post.
std::string post_failure_text(const CoreError& error);
// MarkExistingRead: each group's high mark on the server becomes its read position.
asio::awaitable<void> mark_existing_read(WorkerContext& ctx, std::string server, std::vector<std::string> groups);
// SetFilters, as the main loop receives it: the filters put in force. The
// loop does this itself, in the order the commands came, because the
// command tasks may start in any order and an earlier document must never
// replace a later one.
void put_filters_in_force(WorkerContext& ctx, std::shared_ptr<const Filters> filters);
// SetFilters, its task: every subscribed group filtered again by the
// filters in force.
asio::awaitable<void> set_filters(WorkerContext& ctx);
// PurgeOldArticles: every subscribed group purged, compaction when asked.
asio::awaitable<void> purge_old_articles(WorkerContext& ctx, bool compact);

// Raw article in, the text to index out.
using BodyParser = std::function<std::string(std::string_view raw)>;
// (Message-ID, text to index) per (Message-ID, raw bytes), same order; a raw
// text the parser throws on gets an empty text and a warning.
std::vector<std::pair<std::string, std::string>> parse_bodies_for_index(
    std::vector<std::pair<std::string, std::string>> bodies, const BodyParser& body_of);
// The search-indexing task: started once by the main loop, never waited for.
asio::awaitable<void> index_bodies(std::shared_ptr<WorkerContext> ctx);

// ---------------------------------------------------------------- the loop

// The configured servers' names (every server with a pool), in byte order.
std::vector<std::string> server_names(const WorkerContext& ctx);

// One command's task. Never fails as a whole.
asio::awaitable<void> handle_command(std::shared_ptr<WorkerContext> ctx, CoreCommand command);

// The core's main loop, on the core thread. `observed` receives the context
// so that the thread can close the pools when it winds down.
asio::awaitable<void> run(EventSender events, CoreArgs args, Store store, std::shared_ptr<CommandQueue> commands,
                          Runtime runtime, std::weak_ptr<WorkerContext>* observed);

// The body of the core thread.
void thread_main(EventSender events, CoreArgs args, Store store, std::shared_ptr<CommandQueue> commands);

}  // namespace worker
}  // namespace rv
