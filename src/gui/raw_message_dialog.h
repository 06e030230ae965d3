// The raw-message window: the open article exactly as received, headers
// included, as read-only text to select from, with "Copy all".
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "app/small_dialogs.h"

namespace rv {

namespace raw_message_dialog {

// The window's title, "##" runs removed from the subject, with the fixed
// id that keeps its place and size from one article to the next.
std::string window_title(std::string_view subject);

// The tool row, the separator and the text.
void show(UiHost& host, std::string& text);
// "Copy all" and the hint.
void toolbar(const std::string& text);

}  // namespace raw_message_dialog

namespace app {

// The window's body: the whole raw article as read-only text to select and
// copy, with the common text menu and no entries of its own.
void show_raw_message_text(UiHost& host, std::string& text);

}  // namespace app

namespace gui {

// Draws the window while its slot is filled; its close button empties the
// slot (the host does the same on Escape).
void show_raw_message_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
