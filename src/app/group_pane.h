// What the group pane shows and does, without drawing: the row texts, a
// group's retention as its menu offers it, and unsubscribing (which closes
// the group when it is the open one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace rv::app {

// "forever" for 0, "1 day", else "{days} days".
std::string retention_label(std::uint32_t days);

// The row of a group: its name, with " ({unread})" when it has unread articles.
std::string group_row_text(const GroupSummary& group);

// The subscribed groups the core last reported for a server; empty when
// it reported none (or nothing yet).
const std::vector<GroupSummary>& subscribed_groups(const App& app, std::string_view server);

// Whether (server, group) is the open group.
bool is_open_group(const App& app, std::string_view server, std::string_view group);

// A group's article age limit as its "Keep articles" menu works on it:
// whether the group has a limit of its own, and the limit in effect.
struct GroupRetention {
    bool custom = false;
    std::uint32_t days = 0;

    bool operator==(const GroupRetention&) const = default;
};
GroupRetention group_retention(const Config& config, std::string_view server, std::string_view group);
// "Keep articles: " and the label of the limit in effect.
std::string keep_articles_title(const GroupRetention& retention);
// "As set in Tools (" and the label of the default limit, then ")".
std::string default_retention_text(const Config& config);

// Asks the core to unsubscribe the group. When it is the open group, the
// group is closed as well (close_group), so the article list and view go
// back to their empty states and nothing of it arrives later.
void unsubscribe_group(App& app, const std::string& server, const std::string& group);
// Forgets the open group and everything shown or awaited of it.
void close_group(App& app);

}  // namespace rv::app
