// Opening an article for display: the stored text when there is one, else
// the article fetched from the server (and kept). A multi-part binary is
// gathered part by part, stored or fetched, then joined and parsed as one.
#include "core/worker.h"

#include <fmt/format.h>

namespace rv::worker {

namespace {

CoreError parsing_failed(const std::string& text) {
    return CoreError(CoreError::Message{fmt::format("parsing failed: {}", text)});
}

// The parsed article of one Message-ID; a status is shown only while the
// server is asked.
Step<Article> read_or_fetch(WorkerContext& ctx, const std::string& server, const std::string& message_id) {
    auto stored = co_await db_get_body(ctx, message_id);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (*stored) {
        auto parsed = co_await parse_article_step(ctx, std::move(**stored));
        if (!parsed) co_return std::unexpected(parsing_failed(parsed.error()));
        co_return std::move(parsed->second);
    }
    emit_status(ctx, server, "Fetching article\u2026");
    auto fetched = co_await fetch_article_step(ctx, server, message_id);
    emit_status(ctx, server, "");
    co_return fetched;
}

// The raw texts of the parts that could be had, in order. Only a part that
// is gone from the server is left out: any other failure ends the gathering,
// so a part never silently vanishes from the joined file.
Step<std::vector<std::string>> gather_parts(WorkerContext& ctx, const std::string& server,
                                           const std::vector<std::string>& message_ids) {
    std::vector<std::string> parts;
    parts.reserve(message_ids.size());
    bool fetched_any = false;
    auto fail = [&](CoreError error) -> std::expected<std::vector<std::string>, CoreError> {
        if (fetched_any) emit_status(ctx, server, "");
        return std::unexpected(std::move(error));
    };
    for (std::size_t i = 0; i < message_ids.size(); ++i) {
        auto stored = co_await db_get_body(ctx, message_ids[i]);
        if (!stored) co_return fail(std::move(stored.error()));
        if (*stored) {
            parts.push_back(std::move(**stored));
            continue;
        }
        fetched_any = true;
        emit_status(ctx, server, fmt::format("Fetching part {} of {}\u2026", i + 1, message_ids.size()));
        auto fetched = co_await fetch_article(ctx, server, message_ids[i]);
        if (fetched) {
            parts.push_back(std::move(fetched->first));
        } else if (!is_article_gone(fetched.error())) {
            co_return fail(std::move(fetched.error()));
        }
    }
    if (fetched_any) emit_status(ctx, server, "");
    co_return parts;
}

}  // namespace

asio::awaitable<void> open_article(WorkerContext& ctx, std::string server, std::string message_id) {
    auto article = co_await read_or_fetch(ctx, server, message_id);
    if (!article) {
        report_error(ctx, fmt::format("fetching article {}", message_id), article.error());
        co_return;
    }
    emit(ctx, CoreEvent::Article{std::move(server), std::move(message_id),
                                 std::make_unique<Article>(std::move(*article))});
}

asio::awaitable<void> fetch_binary(WorkerContext& ctx, std::string server, std::vector<std::string> message_ids) {
    static constexpr std::string_view context = "fetching the parts of a binary";
    auto parts = co_await gather_parts(ctx, server, message_ids);
    if (!parts) {
        report_error(ctx, context, parts.error());
        co_return;
    }
    if (parts->empty()) {
        report_error(ctx, context, CoreError(CoreError::Message{"the parts are no longer on the server"}));
        co_return;
    }
    auto article = co_await parse_parts_step(ctx, std::move(*parts));
    if (!article) {
        report_error(ctx, context, parsing_failed(article.error()));
        co_return;
    }
    // The event names the first part, also when that part was gone.
    emit(ctx, CoreEvent::Article{std::move(server), std::move(message_ids.front()),
                                 std::make_unique<Article>(std::move(*article))});
}

}  // namespace rv::worker
