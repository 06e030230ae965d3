// "Go to article #": a small centred window that reads an article number,
// optionally after a group name and a colon, and jumps there.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "app/small_dialogs.h"

namespace rv {

namespace go_to_article_dialog {

// The label and the text field, which keeps the keyboard focus. Enter
// gives the field's text as the result, Escape an empty text.
void show(WidgetMemory& memory, std::string& text, std::optional<std::string>& result);

}  // namespace go_to_article_dialog

namespace gui {

// Draws the window while its slot is filled and carries out the result.
void show_go_to_article_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
