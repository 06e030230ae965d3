// The list-and-editor window shared by the Filters, Batches and Identities
// windows: the entries on the left with a button row under them, the
// editor of the selected entry on the right, and a footer with "Close" and
// a note on when changes take effect. The window edits a list the
// application owns, through the callbacks of ListEditorModel.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/dialog_states.h"

namespace rv::gui {

struct ListEditorParams {
    const char* title = "";  // a fixed text: the toolkit identifies the window by it
    ImVec2 default_size{640, 440};
    float upper_floor = 160;  // least height of the upper area
    float list_width = 200;
    bool list_scrolls = false;    // the rows in a scroll area of their own
    bool editor_scrolls = false;  // the editor in a scroll area of its own
    // That scroll area also scrolls across when the editor is wider.
    bool editor_scrolls_across = false;
    const char* new_label = "Add";
    // Confirming: "Delete" shown only with entries, asks first. Immediate:
    // always shown, disabled without entries, removes at once.
    bool confirming_delete = true;
    const char* footer_note = "";
    // Space between the rows and the button row.
    float space_before_buttons = 0;
};

struct ListEditorModel {
    std::function<std::size_t()> size;
    std::function<std::string(std::size_t)> name;
    // The row's label when it differs from list_label(name) (" (default)").
    std::function<std::string(std::size_t)> label;
    // Appends the new entry; gives whether that counts as a change.
    std::function<bool()> add;
    std::function<void(std::size_t)> remove;
    // Drawn before the row's label (a checkbox); gives whether it changed the entry.
    std::function<bool(std::size_t)> row_prefix;
    // The text above the upper area, if any.
    std::function<void()> introduction;
    // What the list column shows without entries (before the buttons).
    std::function<void()> empty_list;
    // The editor column without entries.
    std::function<void()> empty_editor;
    // The editor of the selected entry; gives whether it changed anything.
    std::function<bool(std::size_t)> editor;
};

// The list row's text: the name, or "(no name)" when it is empty or only
// white space.
std::string list_label(std::string_view name);
// The confirmation row's text: Delete "name"? with the name as stored.
std::string delete_question(std::string_view name);

// One frame of the window. The title-bar close button and "Close" give
// closed; the window is still drawn in that frame.
WindowResult list_editor(ListEditorState& state, const ListEditorParams& params, const ListEditorModel& model);

// The footer row: "Close" and the note in weak text. Gives true on "Close".
bool footer_row(std::string_view note);

// Starts a row of an editor's two-column grid: `text` as the label in the
// first column, the second column current for the control.
void grid_label(const char* text);

// The entries of an open drop-down list over `values`, each shown by
// `label(value)`, the current one marked and focused; gives true when
// another one was picked into `current`.
template <class Value, class Range, class Label>
bool choices(Value& current, const Range& values, Label label) {
    bool changed = false;
    for (Value v : values) {
        const std::string text(label(v));
        if (ImGui::Selectable(text.c_str(), v == current) && v != current) {
            current = v;
            changed = true;
        }
        if (v == current) ImGui::SetItemDefaultFocus();
    }
    return changed;
}

// The model's list callbacks over a list of entries with a `name`: new
// entries come from `make` and are appended, which counts as a change.
template <class Entry, class Make>
void edit_list(ListEditorModel& model, std::vector<Entry>& list, Make make) {
    model.size = [&list] { return list.size(); };
    model.name = [&list](std::size_t i) { return list[i].name; };
    model.add = [&list, make] {
        list.push_back(make());
        return true;
    };
    model.remove = [&list](std::size_t i) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); };
}

}  // namespace rv::gui
