/*
 * Derives button states and status texts from App without changing it, while the three actions
 * update App first and then, for headers and marking read, hand the remaining work to the core
 * with send_command. A group can be current before it has loaded: app.current_group says which one
 * is chosen and app.group_view holds its articles once there, so both are tested separately.
 */
#include "app/toolbar.h"

#include <algorithm>

#include <fmt/format.h>

namespace rv::app {

bool read_only_group(const App& app) {
    return app.group_view && app.group_view->posting == PostingStatus::No;
}

Toolbar toolbar_state(const App& app) {
    constexpr const char* read_only_text = "This group is read-only: it doesn't take posts";
    Toolbar t;
    const auto& h = app.history;
    t.back = {!h.entries.empty() && h.position > 0, "The article you were on before (Alt+Left)", ""};
    // Adding to position rather than subtracting from size() keeps an empty history from wrapping
    // around zero. With 3 entries and position 2, back is enabled and forward is not, as 2 + 1 < 3
    // fails.
    t.forward = {h.position + 1 < h.entries.size(), "Alt+Right", ""};
    t.next_unread = {has_unread(app), "Next unread article, in this group or the next one (N or Space)",
                     "No unread articles"};
    // A group still loading may take posts: only a loaded read-only one refuses.
    const bool can_post = app.current_group && !read_only_group(app);
    t.new_post = {can_post, "Start a new thread in this group (Ctrl+N)", read_only_text};
    t.reply = {app.open_article && can_post,
               "Reply to this article in the group (Ctrl+R). Select part of the message first to quote just that part.",
               app.open_article ? read_only_text : "Open an article to reply to it"};
    t.get_new_headers = {true, "All subscribed groups (F5)", ""};
    t.mark_group_read = {app.current_group.has_value(), "", ""};
    return t;
}

void get_new_headers(App& app) {
    // Stamped when the check is asked for, not when its answers arrive.
    app.last_check = App::Clock::now();
    send_command(app, CoreCommand::FetchAllHeaders{});
}

void mark_group_read(App& app) {
    if (!app.current_group) return;
    if (app.group_view) {
        auto& articles = app.group_view->articles;
        for (std::size_t i = 0; i < articles.size(); ++i) articles.set_read(i, true);
    }
    note_change(app, GroupArrival::Change::Kind::AllRead);
    // No group loaded yet: the rows are emptied, as rebuilding gives then.
    rebuild_rows(app);
    // Sent even when no view has loaded, since the loop above reaches loaded articles only.
    send_command(app, CoreCommand::MarkGroupRead{app.current_group->first, app.current_group->second});
}

// One article loses the plural: (1, 0) gives "1 article, 0 unread".
std::string article_counts(std::size_t articles, std::size_t unread) {
    return fmt::format("{}, {} unread", articles == 1 ? std::string("1 article") : fmt::format("{} articles", articles),
                       unread);
}

StatusLine status_line(const App& app) {
    StatusLine line;
    for (const auto& [server, text] : app.status_texts) {
        if (text.empty()) continue;
        line.servers.push_back(server.empty() ? text : fmt::format("{}: {}", server, text));
    }
    // Without a loaded group, counts stays empty and read_only false.
    if (app.group_view) {
        const auto& articles = app.group_view->articles;
        line.counts = article_counts(articles.size(), articles.unread_count());
        line.read_only = read_only_group(app);
    }
    return line;
}

void dismiss_notice(App& app, std::size_t index) {
    // Later notices move down by one, so indexes taken before the call no longer fit.
    if (index < app.notices.size()) app.notices.erase(app.notices.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace rv::app
