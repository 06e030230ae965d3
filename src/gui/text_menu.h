// The right-click menu of the text boxes that show or edit message text:
// the caller's own entries on top, then Cut, Copy, Paste, "Paste as
// Quotation" and Select All. It acts on the box's editor state, so the
// selection it acts on is the one the box showed when the menu opened, and
// it gives the box its keyboard focus back when an entry was chosen.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/ui_host.h"
#include "editor/editor.h"

namespace rv::text_menu {

// Draws the caller's entries; gives the chosen entry's description, if any.
using ExtraEntries = std::function<std::optional<std::string>()>;
// Draws nothing and reports nothing.
std::optional<std::string> default_none();

// Called right after the text box `id` is drawn: opens its menu on a right
// click, shows it, and gives the chosen entry's description ("menu: Copy 5
// chars", …), or nothing.
std::optional<std::string> show(WidgetMemory& memory, WidgetId id, bool editable,
                                const ExtraEntries& extra = default_none);
std::optional<std::string> show_plain(WidgetMemory& memory, WidgetId id, bool editable);
// The menu's body for the box's editor.
std::optional<std::string> show_entries(WidgetMemory& memory, editor::Editor& editor, bool editable,
                                        const ExtraEntries& extra);
// "Ctrl+" and the key.
std::string shortcut_text(char key);

}  // namespace rv::text_menu
