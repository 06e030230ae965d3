// Posting an article (and cancel messages, which are articles too): the POST
// exchange on a connection of its own, then, on success, the new headers of
// the subscribed target groups with the own post marked read.
#include "core/worker.h"

#include <algorithm>

#include <fmt/format.h>

#include "nntp/reply.h"

namespace rv::worker {

namespace {

bool server_has_login(const WorkerContext& ctx, const std::string& server) {
    auto it = ctx.pools.find(server);
    return it != ctx.pools.end() && it->second->server().auth != Auth::None;
}

// POST, the article, the final reply. The connection is never given back to
// the pool: it closes when this returns, whatever the outcome.
asio::awaitable<std::expected<void, CoreError>> post_exchange(WorkerContext& ctx, const std::string& server,
                                                              const std::string& article) {
    auto conn = co_await Pool::get(ctx.pools, server);
    if (!conn) co_return std::unexpected(std::move(conn.error()));
    Client& client = conn->client;

    // A 480 is answered inside the client (login, the group again, POST again).
    auto reply = co_await client.command("POST");
    if (!reply) co_return std::unexpected(CoreError(std::move(reply.error())));
    // Some servers refuse posting with 440 until the reader logs in.
    if (reply->code == 440 && !client.logged_in() && server_has_login(ctx, server)) {
        auto login = co_await client.authenticate();
        if (!login) co_return std::unexpected(CoreError(std::move(login.error())));
        reply = co_await client.send_command("POST");
        if (!reply) co_return std::unexpected(CoreError(std::move(reply.error())));
    }
    if (reply->code == 440) {
        co_return std::unexpected(CoreError(NntpError::PostingNotPermitted{std::move(reply->text)}));
    }
    if (reply->code != 340) {
        co_return std::unexpected(CoreError(NntpError::Server{reply->code, std::move(reply->text)}));
    }

    std::string data = client::dot_stuff(article);
    auto sent = co_await client.send_data(data);
    if (!sent) co_return std::unexpected(CoreError(std::move(sent.error())));
    auto final_reply = co_await client.read_status();
    if (!final_reply) co_return std::unexpected(CoreError(std::move(final_reply.error())));
    if (final_reply->code != 240) {
        co_return std::unexpected(CoreError(NntpError::Server{final_reply->code, std::move(final_reply->text)}));
    }
    co_return std::expected<void, CoreError>{};
}

}  // namespace

std::string post_failure_text(const CoreError& error) {
    if (const auto* nntp = error.get<CoreError::Nntp>()) {
        if (nntp->error.is<NntpError::Timeout>()) return post_timeout_text();
        if (const auto* refused = nntp->error.get<NntpError::PostingNotPermitted>()) {
            return fmt::format(
                "The server didn't allow this post ({}). If it needs a login, set your password or passphrase "
                "from the Server menu; some groups are read-only.",
                refused->text);
        }
    }
    return error.text();
}

asio::awaitable<void> post(WorkerContext& ctx, CoreCommand::Post command) {
    std::string server = std::move(command.server);
    emit_status(ctx, server, "Posting\u2026");
    auto posted = co_await post_exchange(ctx, server, command.article);
    emit_status(ctx, server, std::string());
    if (!posted) {
        // The sentence is the only report: no log line, no error event.
        std::string text = post_failure_text(posted.error());
        emit(ctx, CoreEvent::PostFailed{std::move(server), std::move(command.message_id), std::move(text)});
        co_return;
    }
    emit(ctx, CoreEvent::Posted{server, command.message_id});

    // The subscribed target groups, in the order of the Newsgroups header
    // (a group named twice is fetched twice). A list that cannot be read
    // counts as empty.
    std::vector<std::string> targets;
    auto subscribed = co_await db_list_subscribed_groups(ctx, server);
    if (subscribed) {
        for (std::string& group : command.newsgroups) {
            bool known = std::any_of(subscribed->begin(), subscribed->end(),
                                     [&](const GroupSummary& g) { return g.name == group; });
            if (known) targets.push_back(std::move(group));
        }
    }
    for (const std::string& group : targets) co_await fetch_headers(ctx, server, group);

    auto marked = co_await db_set_read(ctx, command.message_id, true);
    if (!marked) report_error(ctx, "marking your post read", marked.error());
    co_await send_subscriptions(ctx, server);
    for (std::string& group : targets) emit(ctx, CoreEvent::HeadersFetched{server, std::move(group), 0});
}

}  // namespace rv::worker
