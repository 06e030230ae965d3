#include "gui/text_menu.h"

#include <imgui.h>

#include "app/app.h"
#include "base/text.h"
#include "gui/text_editor.h"

namespace rv::text_menu {
namespace {

std::size_t chars_in(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) text::next_scalar(text, pos);
    return n;
}

void paste_clipboard(editor::Editor& editor) {
    // The window host hands the clipboard through the App's paste filter,
    // which takes the quote flag.
    const char* clip = ImGui::GetClipboardText();
    const std::string text = text::to_utf8_lossy(clip ? clip : "");
    if (!text.empty()) editor.paste(text);
}

}  // namespace

std::optional<std::string> default_none() { return std::nullopt; }

std::string shortcut_text(char key) { return std::string("Ctrl+") + key; }

std::optional<std::string> show_entries(WidgetMemory& memory, editor::Editor& editor, bool editable,
                                        const ExtraEntries& extra) {
    if (auto chosen = extra ? extra() : std::nullopt) {
        ImGui::CloseCurrentPopup();
        return chosen;
    }
    const bool has_selection = editor.cursor() && !editor.cursor()->empty();
    std::optional<std::string> result;
    if (editable && ImGui::MenuItem("Cut", shortcut_text('X').c_str(), false, has_selection)) {
        const std::size_t n = chars_in(editor.selected_text());
        if (auto cut = editor.cut()) ImGui::SetClipboardText(cut->c_str());
        result = "menu: Cut " + std::to_string(n) + " chars";
    }
    if (ImGui::MenuItem("Copy", shortcut_text('C').c_str(), false, has_selection)) {
        const std::string selected = editor.selected_text();
        ImGui::SetClipboardText(selected.c_str());
        result = "menu: Copy " + std::to_string(chars_in(selected)) + " chars";
    }
    if (editable) {
        if (ImGui::MenuItem("Paste", shortcut_text('V').c_str())) {
            paste_clipboard(editor);
            result = "menu: Paste";
        }
        if (ImGui::MenuItem("Paste as Quotation")) {
            set_quote_next_paste(memory, true);
            paste_clipboard(editor);
            // Without a host to take it (no paste came through), the flag
            // must not quote a later ordinary paste.
            (void)take_quote_next_paste(memory);
            result = "menu: Paste as Quotation";
        }
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Select All", shortcut_text('A').c_str())) {
        editor.select_all();
        result = "menu: Select All";
    }
    return result;
}

std::optional<std::string> show(WidgetMemory& memory, WidgetId id, bool editable, const ExtraEntries& extra) {
    gui::TextEditorState* state = gui::text_editor_state(memory, id);
    if (!state) return std::nullopt;
    ImGui::PushID(static_cast<int>(id.value ^ (id.value >> 32)));
    // The box's own clicks use the primary button only, so its selection
    // is still the one shown when the menu opens. A focused box holds the
    // toolkit's active item, which must not keep the menu shut.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("##text_menu");
    std::optional<std::string> result;
    if (ImGui::BeginPopup("##text_menu")) {
        result = show_entries(memory, state->editor, editable, extra);
        ImGui::EndPopup();
        if (result) state->request_focus();
    }
    ImGui::PopID();
    return result;
}

std::optional<std::string> show_plain(WidgetMemory& memory, WidgetId id, bool editable) {
    return show(memory, id, editable, default_none);
}

}  // namespace rv::text_menu
