/*
 * Takes each compose window through its part of a frame: its group list is refreshed, the caller's
 * callback draws it, and the returned action is carried out. With no action the draft is
 * autosaved. Sending saves it first, then either marks the window Failed or passes a built article
 * to the core and marks it Sending. The message id kept in that state connects the core's later
 * answer to the post, also after the window was closed, through app.closed_sends. Windows live in
 * a vector, so references to them end when one is erased.
 */
#include "app/compose_send.h"

#include <ctime>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/unix_time.h"
#include "message/compose.h"

namespace rv::app {
namespace {

// The autosave's view of a compose window.
class DraftWindow final : public drafts::Window {
public:
    // Keeps only a reference, so it must not outlive the window. autosave_compose_draft makes one
    // on its stack for each call.
    explicit DraftWindow(ComposeWindow& window) : window_(window) {}
    bool is_dirty() const override { return window_.is_dirty(); }
    Draft to_draft() const override { return window_.to_draft(); }
    // This is how the autosave reaches the window's draft path and last written text to update
    // them.
    drafts::DraftFileRef draft_file() override { return {window_.draft_path, window_.saved_draft_text}; }

private:
    ComposeWindow& window_;
};

}  // namespace

void refresh_compose_groups(const App& app, ComposeWindow& window) {
    auto it = app.group_lists.find(window.server);
    // Without a list for the server, the groups offered so far stay.
    if (it == app.group_lists.end()) return;
    std::vector<std::string> names;
    names.reserve(it->second.size());
    for (const auto& g : it->second)
        if (g.subscribed) names.push_back(g.name);
    if (names != window.subscribed_groups) window.subscribed_groups = std::move(names);
}

void autosave_compose_draft(App& app, UiHost& host, ComposeWindow& window, double now) {
    if (window.draft_retry_at) {
        // Waiting holds back only the forced rewrite. The autosave below still runs, so changed
        // text is tried at once. With a retry due at 140 and now at 139, a repaint is requested
        // after 1 second.
        if (now < *window.draft_retry_at) {
            host.request_repaint_after(*window.draft_retry_at - now);
        } else {
            // Forgetting the text last written makes the autosave write again.
            window.saved_draft_text.reset();
            window.draft_retry_at.reset();
        }
    }
    DraftWindow view(window);
    if (auto ec = autosave_drafts(view, drafts::drafts_dir(app.locations))) {
        if (!window.draft_failure_noticed) {
            add_notice(app, fmt::format(fmt::runtime(draft_failed_text), ec.message()));
            window.draft_failure_noticed = true;
        }
        // Counted from the latest failure: one at 110 moves a retry that was due at 130 to 140.
        window.draft_retry_at = now + draft_retry_seconds;
        host.request_repaint_after(draft_retry_seconds);
    } else if (window.saved_draft_text || !window.is_dirty()) {
        window.draft_failure_noticed = false;
        if (!window.is_dirty()) window.draft_retry_at.reset();
    }
}

std::optional<std::uint32_t> post_size_limit(const Config& config, std::string_view server) {
    auto it = std::find_if(config.server.begin(), config.server.end(), [&](const Server& s) { return s.name == server; });
    if (it == config.server.end()) return std::nullopt;
    // The server's own setting wins over a preset for the same host.
    if (it->max_post_bytes) return it->max_post_bytes;
    // The first preset with this host decides, even when it has no limit itself.
    for (const Server& preset : Server::presets())
        if (text::iequals_ascii(preset.host, it->host)) return preset.max_post_bytes;
    return std::nullopt;
}

void send_post(App& app, UiHost& host, ComposeWindow& window, double now) {
    // Saved before the checks, so the text is on disk whether the post is rejected here or later
    // by the server.
    autosave_compose_draft(app, host, window, now);
    auto prepared = window.prepare_post(app.config.identity);
    if (!prepared) {
        window.send_state = SendState{SendState::Failed{std::move(prepared.error())}};
        return;
    }
    PostDraft& post = *prepared;
    // Has to be set before build_article, which takes the post as it stands.
    post.quote_wrap_column = app.config.ui.quote_wrap_column;
    // Read once, so the message id and the article carry the same time.
    const auto time = static_cast<std::uint64_t>(unix_now());
    std::string message_id = compose::make_message_id(post.from, time);
    std::string article = compose::build_article(post, message_id, time, compose::user_agent);
    // Measures the finished article, so headers and encoded attachments count too. A size equal to
    // the limit passes.
    if (auto limit = post_size_limit(app.config, window.server); limit && article.size() > *limit) {
        window.send_state = SendState{
            SendState::Failed{compose::too_large_text(article.size(), window.server, *limit, !post.attachments.empty())}};
        return;
    }
    // Copies the id before the next line moves it away. In the other order the window would lose
    // the id its answer is matched by.
    window.send_state = SendState{SendState::Sending{message_id}};
    send_command(app, CoreCommand::Post{window.server, post.newsgroups, std::move(message_id), std::move(article)});
}

bool apply_compose_action(App& app, UiHost& host, std::size_t index, ComposeAction action) {
    ComposeWindow& window = app.compose_windows[index];
    const double now = host.input_time();
    switch (action) {
    case ComposeAction::None: autosave_compose_draft(app, host, window, now); return false;
    case ComposeAction::Send: send_post(app, host, window, now); return false;
    case ComposeAction::Close:
        if (auto* sending = window.send_state.as_sending()) {
            // The post is on its way: its draft stays until the server's
            // answer, which deletes it (posted) or reopens it (refused).
            app.closed_sends[sending->message_id] = ClosedSend{window.to_draft(), window.draft_path};
        } else {
            // No answer is pending, so the draft goes together with the window.
            drafts::delete_draft({window.draft_path, window.saved_draft_text});
        }
        app.compose_windows.erase(app.compose_windows.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    return false;
}

void run_compose_windows(App& app, UiHost& host, const std::function<ComposeAction(ComposeWindow&)>& show) {
    for (std::size_t i = 0; i < app.compose_windows.size();) {
        ComposeWindow& window = app.compose_windows[i];
        refresh_compose_groups(app, window);
        const ComposeAction action = show(window);
        // Erasing moves the next window into slot i, so i advances only when nothing was removed.
        // With windows 1, 2, 3 and the second closed, i stays 1 and the next turn shows the third.
        if (!apply_compose_action(app, host, i, action)) ++i;
    }
}

}  // namespace rv::app
