// The right-click menu of the text boxes that show or edit message text
// (the article text, the raw message, a compose body): the caller's own
// entries on top, then Cut, Copy, Paste, "Paste as Quotation" and Select
// All. It opens on a right click over the box or, while the box has the
// keyboard focus, on Shift+F10 or the Menu key just below the text cursor.
//
// A menu takes the keyboard focus away from its box, so the selection the
// box showed when the menu opened is kept in the widget memory; the entries
// act on it, and once the menu is done the box gets that selection (or the
// one an entry asked for) and its focus back.
//
// Use, each frame, right after the box:
//     const auto before = text_menu::editor_selection(host.memory(), id);
//     const auto out = gui::text_editor(host.memory(), id, text, options);
//     text_menu::remember_selection(host, out, id, before, middle_too);
//     if (auto chosen = text_menu::show(host, out, id, editable, extra)) …
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui_host.h"
#include "editor/editor.h"
#include "gui/text_editor.h"

namespace rv::text_menu {

// Two character positions in either order; none when the box has no cursor.
using Selection = std::optional<editor::CharRange>;

// Draws the caller's entries; gives the chosen entry's description, if any.
using ExtraEntries = std::function<std::optional<std::string>()>;
// Draws nothing and reports nothing.
std::optional<std::string> default_none();

// The selection held in the box's editor state, when any.
Selection editor_selection(WidgetMemory& memory, WidgetId id);

// A right press over the box (or a middle press, with `middle_too`) puts
// back the non-empty selection the box had before this frame.
void remember_selection(UiHost& host, const gui::TextEditorResponse& output, WidgetId id, const Selection& before,
                        bool middle_too);

// Opens the box's menu (right click, or Shift+F10 / Menu while focused),
// shows it, gives the box back its selection and focus when done, and
// returns the chosen entry's description ("menu: Copy 5 chars", …).
std::optional<std::string> show(UiHost& host, const gui::TextEditorResponse& output, WidgetId id, bool editable,
                                const ExtraEntries& extra = default_none);
std::optional<std::string> show_plain(UiHost& host, const gui::TextEditorResponse& output, WidgetId id,
                                      bool editable);

// The selection the open menu of the box acts on: the one kept when it
// opened, else the box's own.
Selection menu_selection(WidgetMemory& memory, WidgetId id);

// What the menu's body chose.
struct EntriesResult {
    std::optional<std::string> description;
    // The selection the box is to get, when an entry asked for one.
    Selection selection;
    bool selection_asked = false;
};
// The menu's body for the box's editor, acting on `acted_on`.
EntriesResult show_entries(WidgetMemory& memory, gui::TextEditorState& box, bool editable, const Selection& acted_on,
                           const ExtraEntries& extra);

// The part of `text` between the selection's ends (character positions);
// none without a selection or when it is empty.
std::optional<std::string> selected_text(std::string_view text, const Selection& selection);
// Replaces the part between the selection's ends by `text` (without a
// selection, appends it) as one undo step; the character position just
// after the inserted text.
std::size_t replace_range(editor::Editor& editor, const Selection& selection, std::string_view text);

// The command modifier and the key, as shown beside an entry ("Ctrl+X").
std::string shortcut_text(char key);

}  // namespace rv::text_menu
