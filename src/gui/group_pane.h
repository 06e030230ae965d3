// The group pane: a collapsible heading per configured server with its
// subscribed groups and their unread counts, and the right-click menus of
// servers and groups. It keeps nothing of its own: the headings' open state
// lives in the toolkit's per-widget storage.
#pragma once

#include <string>

#include "app/app.h"
#include "app/group_pane.h"
#include "app/ui_host.h"

namespace rv::app {

// The body of the pane: the group-list font, rows cut at the pane's edge,
// the tree in a scrolling area.
void show_group_pane(App& app, UiHost& host);
void show_group_tree(App& app, UiHost& host);
// The server's name in bold and the `server` colour, with its menu.
void show_server_header(const std::string& server, App& app);
// The groups under one heading, or the link to subscribe to some.
void show_server_groups(const std::string& server, App& app, UiHost& host);
void show_group_row_menu(App& app, const std::string& server, const GroupSummary& group, UiHost& host);
// The body of "Keep articles: "; true when the choice changed this frame.
bool show_keep_articles_menu(const Config& config, GroupRetention& retention, WidgetMemory& memory);
bool show_group_retention_row(GroupRetention& retention, WidgetMemory& memory);
void show_server_row_menu(App& app, const std::string& server);

}  // namespace rv::app
