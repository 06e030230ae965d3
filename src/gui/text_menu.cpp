#include "gui/text_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "base/text.h"
#include "gui/shortcuts.h"

namespace rv::text_menu {
namespace {

// The selection a box showed when its menu opened (none: it had no cursor).
struct StoredSelection {
    Selection selection;
};

WidgetId selection_key(WidgetId id) { return WidgetId::named("ravlo_menu_selection").with(id); }
WidgetId keyboard_pos_key(WidgetId id) { return WidgetId::named("ravlo_menu_keyboard_pos").with(id); }

// The byte offset of character number `n` (the end when the text is shorter).
std::size_t byte_of_char(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) text::next_scalar(text, pos);
    return pos;
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Where a menu opened from the keyboard goes: at `at`, moved back into the
// display when its last known size would reach past an edge (a cursor on the
// bottom row would otherwise put most of it out of sight).
ImVec2 fitted(ImVec2 at, const char* popup) {
    char name[32];
    std::snprintf(name, sizeof name, "##Popup_%08x", ImGui::GetID(popup));
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window) return at;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    return ImVec2(std::max(0.0f, std::min(at.x, display.x - window->Size.x)),
                  std::max(0.0f, std::min(at.y, display.y - window->Size.y)));
}

}  // namespace

std::optional<std::string> default_none() { return std::nullopt; }

std::string shortcut_text(char key) { return std::string("Ctrl+") + key; }

Selection editor_selection(WidgetMemory& memory, WidgetId id) {
    const gui::TextEditorState* state = gui::text_editor_state(memory, id);
    return state ? state->editor.cursor() : std::nullopt;
}

Selection menu_selection(WidgetMemory& memory, WidgetId id) {
    if (const auto* stored = memory.get<StoredSelection>(selection_key(id))) return stored->selection;
    return editor_selection(memory, id);
}

std::optional<std::string> selected_text(std::string_view text, const Selection& selection) {
    if (!selection || selection->empty()) return std::nullopt;
    const std::size_t start = byte_of_char(text, selection->min());
    const std::size_t end = byte_of_char(text, selection->max());
    if (start >= end) return std::nullopt;
    return std::string(text.substr(start, end - start));
}

std::size_t replace_range(editor::Editor& editor, const Selection& selection, std::string_view text) {
    const std::size_t count = editor.buffer().char_count();
    editor::CharRange range{count, count};
    if (selection) range = {std::min(selection->min(), count), std::min(selection->max(), count)};
    editor.remember_for_undo();
    return editor.replace(range, text);
}

void remember_selection(UiHost& host, const gui::TextEditorResponse& output, WidgetId id, const Selection& before,
                        bool middle_too) {
    if (!output.hovered || !before || before->empty()) return;
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                         (middle_too && ImGui::IsMouseClicked(ImGuiMouseButton_Middle));
    if (!pressed) return;
    // The press may have moved the cursor; the menu is to act on what was
    // selected before it.
    gui::TextEditorState* state = gui::text_editor_state(host.memory(), id);
    if (state && state->editor.cursor() != before) {
        state->editor.set_cursor(before);
        host.request_repaint();
    }
}

EntriesResult show_entries(WidgetMemory& memory, gui::TextEditorState& box, bool editable, const Selection& acted_on,
                           const ExtraEntries& extra) {
    EntriesResult out;
    if (extra) {
        if (auto chosen = extra()) {
            out.description = std::move(chosen);
            return out;
        }
    }
    editor::Editor& editor = box.editor;
    const std::optional<std::string> selected = selected_text(editor.text(), acted_on);
    const auto ask = [&](Selection selection, std::string description) {
        out.selection = selection;
        out.selection_asked = true;
        out.description = std::move(description);
    };
    if (editable && ImGui::MenuItem("Cut", shortcut_text('X').c_str(), false, selected.has_value())) {
        ImGui::SetClipboardText(selected->c_str());
        const std::size_t start = acted_on->min();
        replace_range(editor, acted_on, "");
        ask(editor::CharRange{start, start}, "menu: Cut " + std::to_string(text::char_count(*selected)) + " chars");
    }
    if (ImGui::MenuItem("Copy", shortcut_text('C').c_str(), false, selected.has_value())) {
        ImGui::SetClipboardText(selected->c_str());
        out.description = "menu: Copy " + std::to_string(text::char_count(*selected)) + " chars";
    }
    if (editable) {
        const bool plain = ImGui::MenuItem("Paste", shortcut_text('V').c_str());
        const bool quoted = ImGui::MenuItem("Paste as Quotation");
        if (plain || quoted) {
            // The box pastes in its next frame over the selection given back;
            // the window's paste filter takes the flag and quotes that paste.
            if (quoted) set_quote_next_paste(memory, true);
            box.request_paste();
            ask(acted_on, quoted ? "menu: Paste as Quotation" : "menu: Paste");
        }
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Select All", shortcut_text('A').c_str()))
        ask(editor::CharRange{0, editor.buffer().char_count()}, "menu: Select All");
    return out;
}

std::optional<std::string> show(UiHost& host, const gui::TextEditorResponse& output, WidgetId id, bool editable,
                                const ExtraEntries& extra) {
    WidgetMemory& memory = host.memory();
    gui::TextEditorState* state = gui::text_editor_state(memory, id);
    if (!state) return std::nullopt;
    const WidgetId stored_key = selection_key(id);
    const WidgetId pos_key = keyboard_pos_key(id);
    ImGui::PushID(static_cast<int>(id.value ^ (id.value >> 32)));

    // The key is taken only from the focused box, so that nothing else
    // answers it; the menu then opens just below the text cursor.
    const bool by_keyboard = output.focused && gui::take_text_menu_key();
    if (by_keyboard) memory.insert(pos_key, output.below_cursor);
    // A right click opens it where the pointer is, as the toolkit's context
    // menus do: on the release, since the press closes open menus.
    const bool by_pointer = !by_keyboard && output.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (by_pointer) memory.remove(pos_key);
    if (by_keyboard || by_pointer) {
        memory.insert(stored_key, StoredSelection{state->editor.cursor()});
        ImGui::OpenPopup("##text_menu");
    }

    const Selection acted_on = menu_selection(memory, id);
    if (const ImVec2* at = memory.get<ImVec2>(pos_key)) ImGui::SetNextWindowPos(fitted(*at, "##text_menu"));
    EntriesResult chosen;
    if (ImGui::BeginPopup("##text_menu")) {
        chosen = show_entries(memory, *state, editable, acted_on, extra);
        // Escape closes it as a click elsewhere does.
        if (chosen.description || key_pressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    const bool open = ImGui::IsPopupOpen("##text_menu");
    if (!open && !by_keyboard) memory.remove(pos_key);

    // Done: the box gets back the selection the menu acted on (or the one
    // an entry asked for) and the keyboard focus.
    const bool stored = memory.contains(stored_key);
    if (open ? chosen.description.has_value() : (stored || chosen.description.has_value())) {
        memory.remove(stored_key);
        state->editor.set_cursor(chosen.selection_asked ? chosen.selection : acted_on);
        // The box takes them (and pastes) in a frame of its own.
        state->request_focus();
        host.request_repaint();
    }
    ImGui::PopID();
    return chosen.description;
}

std::optional<std::string> show_plain(UiHost& host, const gui::TextEditorResponse& output, WidgetId id,
                                      bool editable) {
    return show(host, output, id, editable, default_none);
}

}  // namespace rv::text_menu
