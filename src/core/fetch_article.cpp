// Fetching one whole article by its Message-ID: ARTICLE on a pooled
// connection, then the raw text stored with its fetch time, parsed for
// display and added to the search index. The connection is held only for
// the exchange, never while storing, parsing or indexing.
#include "core/worker.h"

#include <fmt/format.h>

namespace rv::worker {

namespace {

// The raw article: every line of the reply followed by CR LF.
std::string join_lines(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const std::string& line : lines) total += line.size() + 2;
    std::string raw;
    raw.reserve(total);
    for (const std::string& line : lines) {
        raw += line;
        raw += "\r\n";
    }
    return raw;
}

// The ARTICLE exchange. After a missing article the connection goes back to
// the pool; after any other failure it is dropped (closed) with the loan.
Step<std::string> read_article(WorkerContext& ctx, const std::string& server, const std::string& message_id) {
    // The Message-ID comes from overview lines, stored articles and batch
    // files: one holding white space or control characters would go out as
    // a different command, so it is refused before a connection is taken.
    if (!safe_command_word(message_id))
        co_return std::unexpected(CoreError(CoreError::Message{std::string(invalid_message_id_text)}));
    auto conn = co_await Pool::get(ctx.pools, server);
    if (!conn) co_return std::unexpected(std::move(conn.error()));
    // (Named: g++ 12 destroys some temporaries of a co_await expression twice.)
    const std::string command = fmt::format("ARTICLE {}", message_id);
    auto reply = co_await conn->client.command(command);
    if (!reply) co_return std::unexpected(CoreError(std::move(reply.error())));
    if (reply->code == 430 || reply->code == 423) {
        co_await conn->release();
        co_return std::unexpected(CoreError(CoreError::Message{std::string(article_gone_text)}));
    }
    if (reply->code == 412) co_return std::unexpected(CoreError(NntpError::Protocol{"no group selected"}));
    if (reply->code != 220) {
        co_return std::unexpected(CoreError(NntpError::Server{reply->code, std::move(reply->text)}));
    }
    auto lines = co_await conn->client.read_multiline();
    if (!lines) co_return std::unexpected(CoreError(std::move(lines.error())));
    co_await conn->release();
    co_return join_lines(*lines);
}

}  // namespace

bool is_article_gone(const CoreError& error) {
    const auto* message = error.get<CoreError::Message>();
    return message && message->text == article_gone_text;
}

Step<std::pair<std::string, Article>> fetch_article(WorkerContext& ctx, std::string server, std::string message_id) {
    auto raw = co_await read_article(ctx, server, message_id);
    if (!raw) co_return std::unexpected(std::move(raw.error()));

    // Stored first, so the text stays even when a later step fails; the
    // search-indexing task picks up a body left unindexed.
    auto stored = co_await db_store_body(ctx, message_id, *raw, now_unix());
    if (!stored) co_return std::unexpected(std::move(stored.error()));

    auto parsed = co_await parse_article_step(ctx, std::move(*raw));
    if (!parsed) {
        co_return std::unexpected(CoreError(CoreError::Message{fmt::format("parsing failed: {}", parsed.error())}));
    }

    auto indexed = co_await db_index_body(ctx, std::move(message_id), parsed->second.body);
    if (!indexed) co_return std::unexpected(std::move(indexed.error()));
    co_return std::move(*parsed);
}

Step<Article> fetch_article_step(WorkerContext& ctx, std::string server, std::string message_id) {
    auto fetched = co_await fetch_article(ctx, std::move(server), std::move(message_id));
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    co_return std::move(fetched->second);
}

}  // namespace rv::worker
