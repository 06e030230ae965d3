// The header fetch of one group: GROUP, then OVER in batches of 500 article
// numbers, each batch stored in one transaction; filtering and purging after.
//
// The first fetch (or one after the server expired everything past our mark)
// walks backwards from the newest article and stops at a date cut-off, so a
// large group does not flood the message base; later fetches walk forwards
// from the stored mark and take everything new, whatever its date.
#include <algorithm>
#include <limits>


#include "base/log.h"
#include "base/text.h"
#include "core/worker.h"
#include "message/date.h"
#include "message/header.h"

namespace rv::worker {

namespace {

constexpr std::uint64_t batch_size = 500;
constexpr std::int64_t seconds_per_day = 86'400;

std::int64_t to_i64(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

std::vector<ArticleSummary> summaries_of(std::vector<OverviewLine>&& lines) {
    std::vector<ArticleSummary> out;
    out.reserve(lines.size());
    for (OverviewLine& line : lines) out.push_back(summary_from_overview(std::move(line)));
    return out;
}

// True when the field is one Message-ID and nothing else, so that it is its
// own first Message-ID.
bool is_lone_message_id(std::string_view field) {
    if (field.size() < 3 || field.front() != '<' || field.back() != '>') return false;
    for (std::size_t k = 1; k + 1 < field.size(); ++k) {
        const char c = field[k];
        if (c == ' ' || c == '<' || c == '>') return false;
    }
    return text::is_valid_utf8(field);
}

// One batch's summaries waiting to be stored, with the fetched-up-to mark
// that storing it sets.
struct Pending {
    std::vector<ArticleSummary> rows;
    std::int64_t mark = 0;
};

// Stores one batch in one transaction; the number of rows added.
asio::awaitable<std::expected<std::uint64_t, CoreError>> store_batch(WorkerContext& ctx, std::int64_t group_id,
                                                                    Pending batch) {
    auto added = co_await db_insert_articles(ctx, group_id, std::move(batch.rows), batch.mark);
    if (!added) co_return std::unexpected(std::move(added.error()));
    co_return static_cast<std::uint64_t>(std::max<std::int64_t>(*added, 0));
}

// The overview lines of one range, already turned into summaries: that work
// then overlaps the storing of the batch before, as the OVER does.
asio::awaitable<std::expected<std::vector<ArticleSummary>, CoreError>> over_only(Client& client, std::uint64_t first,
                                                                                std::uint64_t last) {
    auto lines = co_await client.over(first, last);
    if (!lines) co_return std::unexpected(CoreError(std::move(lines.error())));
    co_return summaries_of(std::move(*lines));
}

// A batch being stored while the next OVER runs. The store task is spawned
// on its own (it holds its own share of the message base), and its result
// waits here until the fetch asks for it.
struct InFlight {
    explicit InFlight(const asio::any_io_executor& ex) : done(ex, 1) {}
    asio::experimental::concurrent_channel<void(asio::error_code, int)> done;
    std::expected<std::uint64_t, CoreError> result{0};
};

std::shared_ptr<InFlight> start_store(WorkerContext& ctx, std::int64_t group_id, Pending batch) {
    auto flight = std::make_shared<InFlight>(ctx.runtime.workers);
    asio::co_spawn(ctx.runtime.workers, store_batch(ctx, group_id, std::move(batch)),
                   [flight](std::exception_ptr error, std::expected<std::uint64_t, CoreError> added) {
                       if (error) {
                           flight->result = std::unexpected(CoreError(CoreError::Message{
                               fmt::format("store task failed: {}", exception_text(error))}));
                       } else {
                           flight->result = std::move(added);
                       }
                       flight->done.try_send(asio::error_code{}, 0);
                   });
    return flight;
}

asio::awaitable<std::expected<std::uint64_t, CoreError>> finish_store(std::shared_ptr<InFlight> flight) {
    co_await flight->done.async_receive(asio::use_awaitable);
    co_return std::move(flight->result);
}

// The OVER of one range while the batch read before it (if any) is stored:
// the server's reply and the message base's transaction overlap, and the
// batches still reach the message base one after another, in order. The
// store is always waited for, so a batch stored while the OVER failed stays
// stored and counted; a failed store wins over a failed OVER, being the
// earlier step.
asio::awaitable<std::expected<std::vector<ArticleSummary>, CoreError>> over_while_storing(
    WorkerContext& ctx, Client& client, std::uint64_t first, std::uint64_t last, std::int64_t group_id,
    std::optional<Pending>& pending, std::uint64_t& new_articles) {
    if (!pending) co_return co_await over_only(client, first, last);
    auto flight = start_store(ctx, group_id, std::move(*pending));
    pending.reset();
    auto lines = co_await over_only(client, first, last);
    auto added = co_await finish_store(std::move(flight));
    if (!added) co_return std::unexpected(std::move(added.error()));
    new_articles += *added;
    co_return lines;
}

// Holds the (server, group) claim; gives it back on every way out, also when
// the task is destroyed at a suspension point.
class Claim {
public:
    Claim(WorkerContext& ctx, std::pair<std::string, std::string> key) : ctx_(&ctx), key_(std::move(key)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { release(); }

    void release() {
        if (!ctx_) return;
        std::lock_guard lock(ctx_->fetching_mutex);
        ctx_->fetching.erase(key_);
        ctx_ = nullptr;
    }

private:
    WorkerContext* ctx_;
    std::pair<std::string, std::string> key_;
};

// Steps 2 to 13 of the fetch; the count of new articles or the first failure.
asio::awaitable<std::expected<std::uint64_t, CoreError>> fetch_steps(WorkerContext& ctx, const std::string& server,
                                                                    const std::string& group) {
    using Result = std::expected<std::uint64_t, CoreError>;
    // The name goes into a GROUP command: one word, no control characters.
    if (!safe_command_word(group)) co_return Result(std::unexpected(CoreError(CoreError::Message{"invalid group name"})));

    auto row = co_await db_ensure_group(ctx, server, group);
    if (!row) co_return Result(std::unexpected(std::move(row.error())));
    if (!*row) co_return Result(std::unexpected(CoreError(CoreError::Message{fmt::format("group {} vanished", group)})));
    const std::int64_t group_id = (*row)->id;
    const std::int64_t fetched_high = std::max<std::int64_t>((*row)->fetched_high, 0);
    // A fetch that ends early may leave stored articles unjudged: the next
    // filtering of the group then judges it whole.
    struct ForgetUnlessDone {
        WorkerContext& ctx;
        std::int64_t group_id;
        bool done = false;
        ~ForgetUnlessDone() {
            if (!done) forget_filter_pass(ctx, group_id);
        }
    } forget{ctx, group_id};

    emit_status(ctx, server, fmt::format("{}: checking for new articles\u2026", group));

    auto borrowed = co_await Pool::get(ctx.pools, server);
    if (!borrowed) co_return Result(std::unexpected(std::move(borrowed.error())));
    // From here a failure drops the connection (it closes) instead of giving it back.
    PooledConnection conn = std::move(*borrowed);

    auto info = co_await conn.client.group(group);
    if (!info) co_return Result(std::unexpected(CoreError(std::move(info.error()))));
    const std::uint64_t low = info->low, high = info->high, count = info->count;

    if (auto done = co_await db_set_group_counts(ctx, group_id, to_i64(low), to_i64(high), to_i64(count)); !done) {
        co_return Result(std::unexpected(std::move(done.error())));
    }

    std::uint32_t days = 0;
    {
        std::lock_guard lock(ctx.retention_mutex);
        days = ctx.retention.days_for(server, group);
    }
    const std::uint32_t initial = ctx.args.config.storage.initial_fetch_days;
    const std::int64_t cut_days = days == 0 ? initial : std::min(days, initial);
    const std::int64_t cutoff = now_unix() - cut_days * seconds_per_day;

    // A fetch covers at most this many article numbers, backwards or
    // forwards: a server may report any high mark, and a forward walk that
    // stops here goes on from its mark at the next fetch.
    const std::uint64_t walk_limit = std::max<std::uint64_t>(ctx.header_walk_limit, 1);
    std::uint64_t new_articles = 0;
    std::optional<Pending> pending;  // the batch read last, not yet stored
    const auto mark = static_cast<std::uint64_t>(fetched_high);
    if (count == 0 || high < low) {
        // Nothing on the server.
    } else if (mark != 0 && mark + 1 >= low) {
        if (mark > high) {
            // Renumbered, or another host under the same name: the stored mark
            // stays, and nothing is fetched until the server passes it.
            log::get("rv_core::worker")
                ->warn("server's high mark is below the fetched mark server={} group={} high={} fetched={}",
                       log::escape_for_log(server), log::escape_for_log(group), high, mark);
        }
        const std::uint64_t last = high > mark && high - mark > walk_limit ? mark + walk_limit : high;
        for (std::uint64_t start = mark + 1; start <= last;) {
            const std::uint64_t end = std::min(start + (batch_size - 1), last);
            emit_status(ctx, server, fmt::format("{}: fetching headers {}\u2013{}\u2026", group, start, end));
            auto lines = co_await over_while_storing(ctx, conn.client, start, end, group_id, pending, new_articles);
            if (!lines) co_return Result(std::unexpected(std::move(lines.error())));
            pending = Pending{std::move(*lines), to_i64(end)};
            start = end + 1;
        }
    } else {
        std::uint64_t top = high, covered = 0;
        for (;;) {
            const std::uint64_t bottom = std::max(top >= batch_size - 1 ? top - (batch_size - 1) : 0, low);
            emit_status(ctx, server, fmt::format("{}: fetching headers {}\u2013{} (of {})\u2026", group, bottom, top, high));
            auto lines = co_await over_while_storing(ctx, conn.client, bottom, top, group_id, pending, new_articles);
            if (!lines) co_return Result(std::unexpected(std::move(lines.error())));
            covered += top - bottom + 1;
            std::vector<ArticleSummary> batch = std::move(*lines);
            std::optional<std::int64_t> oldest;
            for (const ArticleSummary& a : batch) {
                if (a.date > 0 && (!oldest || a.date < *oldest)) oldest = a.date;
            }
            std::erase_if(batch, [cutoff](const ArticleSummary& a) { return a.date != 0 && a.date < cutoff; });
            pending = Pending{std::move(batch), to_i64(high)};
            if (oldest && *oldest < cutoff) break;
            if (bottom <= low) break;
            if (covered > walk_limit - 1) break;
            top = bottom - 1;
        }
    }
    if (pending) {
        auto added = co_await store_batch(ctx, group_id, std::move(*pending));
        pending.reset();
        if (!added) co_return Result(std::unexpected(std::move(added.error())));
        new_articles += *added;
    }

    co_await conn.release();

    if (new_articles > 0) {
        // The one-way actions reach only the articles above the mark we started from.
        std::expected<std::vector<std::string>, CoreError> problems;
        if (fetched_high != 0) {
            problems = co_await filter_new_articles(ctx, server, group, group_id, fetched_high);
        } else {
            problems = co_await filter_group(ctx, server, group, group_id, std::nullopt);
        }
        if (!problems) co_return Result(std::unexpected(std::move(problems.error())));
    }

    auto purged = co_await purge_group(ctx, server, group, group_id);
    if (!purged) co_return Result(std::unexpected(std::move(purged.error())));
    forget.done = true;
    co_return Result(new_articles);
}

}  // namespace

ArticleSummary summary_from_overview(OverviewLine line) {
    // Fields that come out as they went in are moved, not copied: most
    // subjects are plain text and most Message-ID fields hold just the one.
    ArticleSummary a;
    a.message_id = is_lone_message_id(line.message_id) ? std::move(line.message_id)
                                                       : header::first_message_id(line.message_id);
    a.subject = header::is_plain_text(line.subject) ? std::move(line.subject)
                                                    : header::decode_encoded_words(line.subject);
    auto [name, addr] = header::parse_from(line.from);
    a.from_name = std::move(name);
    a.from_addr = std::move(addr);
    a.references = header::parse_message_ids(line.references);
    a.artnum = to_i64(line.number);
    // A date that is UTF-8 already is its own text.
    a.date = (text::is_valid_utf8(line.date) ? date::parse_date(line.date)
                                             : date::parse_date(header::decode_text(line.date)))
                 .value_or(0);
    a.bytes = to_i64(line.bytes);
    a.lines = to_i64(line.lines);
    return a;
}

bool safe_command_word(std::string_view word) {
    if (word.empty()) return false;
    for (unsigned char c : word) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    // White space beyond ASCII (U+0085, U+00A0, U+2000.., U+3000, ...) and the
    // C1 controls, where the name is UTF-8.
    if (!text::is_valid_utf8(word)) return true;
    for (std::size_t pos = 0; pos < word.size();) {
        char32_t c = text::next_scalar(word, pos);
        if ((c >= 0x80 && c <= 0x9F) || text::is_white_space(c)) return false;
    }
    return true;
}

asio::awaitable<std::uint64_t> fetch_headers(WorkerContext& ctx, std::string server, std::string group) {
    {
        std::lock_guard lock(ctx.fetching_mutex);
        if (!ctx.fetching.emplace(server, group).second) co_return 0;
    }
    Claim claim(ctx, {server, group});

    auto result = co_await fetch_steps(ctx, server, group);
    claim.release();

    if (result) emit(ctx, CoreEvent::HeadersFetched{server, group, *result});
    else report_error(ctx, fmt::format("getting headers for {}", group), result.error());
    // A failed fetch ends too: its progress text must not stand beside the error.
    emit_status(ctx, server, std::string());
    co_await send_subscriptions(ctx, server);
    co_return result ? *result : 0;
}

}  // namespace rv::worker
