/*
 * Turns the config, the reported group lists and the open group into the texts and answers the
 * group pane needs, and clears the open group from the App. For retention, group_retention picks
 * the limit and keep_articles_title words it, with retention_label shared by both menu texts.
 * unsubscribe_group compares its arguments with the open group through is_open_group and leaves
 * the clearing to close_group.
 */
#include "app/group_pane.h"

#include <algorithm>

#include <fmt/format.h>

namespace rv::app {

std::string retention_label(std::uint32_t days) {
    if (days == 0) return "forever";
    if (days == 1) return "1 day";
    return fmt::format("{} days", days);
}

std::string group_row_text(const GroupSummary& group) {
    if (group.unread > 0) return fmt::format("{} ({})", group.name, group.unread);
    return group.name;
}

const std::vector<GroupSummary>& subscribed_groups(const App& app, std::string_view server) {
    // Static, because the function returns a reference, which must outlive the call also when the
    // server has no entry.
    static const std::vector<GroupSummary> none;
    auto it = app.group_lists.find(std::string(server));
    return it == app.group_lists.end() ? none : it->second;
}

bool is_open_group(const App& app, std::string_view server, std::string_view group) {
    return app.current_group && app.current_group->first == server && app.current_group->second == group;
}

GroupRetention group_retention(const Config& config, std::string_view server, std::string_view group) {
    // The group's own limit counts when it is set at all, so a set 0 gives {true, 0} (forever) and
    // doesn't fall back to the storage default.
    auto s = std::find_if(config.server.begin(), config.server.end(),
                          [&](const Server& candidate) { return candidate.name == server; });
    if (s != config.server.end())
        if (auto g = s->group.find(std::string(group)); g != s->group.end() && g->second.purge_after_days)
            return {true, *g->second.purge_after_days};
    return {false, config.storage.purge_after_days};
}

std::string keep_articles_title(const GroupRetention& retention) {
    return "Keep articles: " + retention_label(retention.days);
}

std::string default_retention_text(const Config& config) {
    return fmt::format("As set in Tools ({})", retention_label(config.storage.purge_after_days));
}

void unsubscribe_group(App& app, const std::string& server, const std::string& group) {
    const bool open = is_open_group(app, server, group);
    send_command(app, CoreCommand::SetSubscribed{server, group, false});
    // Comes last: a caller may pass the strings held in current_group, which close_group destroys.
    if (open) close_group(app);
}

void close_group(App& app) {
    app.current_group.reset();
    // The selection and the rows hold indexes into this view, so they have to go together with it.
    app.group_view.reset();
    app.rows.clear();
    app.selected.reset();
    app.pending_selection = PendingSelection{PendingSelection::Keep{}};
    app.binary_map.clear();
    app.post_marks.clear();
    app.open_article.reset();
    app.awaited_article.reset();
    app.quote_text.reset();
    app.pending_reply.reset();
    app.skip_quotes_article.reset();
    app.dialogs.raw_message.reset();
}

}  // namespace rv::app
