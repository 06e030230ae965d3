// The main window's menu bar: File, Server, View, Article, Navigate, Tools
// and Help. Every click takes effect in the frame it happens (through
// app/menus and app/article_menus).
#pragma once

#include "app/app.h"
#include "app/ui_host.h"

namespace rv::gui {

// Draws the menus inside the main window's menu bar (between
// BeginMenuBar and EndMenuBar).
void show_menu_bar(App& app, UiHost& host);

void show_file_menu(App& app, UiHost& host);
void show_server_menu(App& app);
void show_view_menu(App& app);
void show_sort_menu(App& app);
void show_tools_menu(App& app, UiHost& host);
void show_help_menu(App& app);

}  // namespace rv::gui
