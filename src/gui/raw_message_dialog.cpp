/*
 * Draws one received article as read-only text in a window of its own. While the raw-message slot
 * is filled, each frame builds the title, draws the tool row and hands the slot's text to the
 * shared editor and its context menu. The slot is both the data and the open flag, so emptying it
 * closes the window.
 */
#include "gui/raw_message_dialog.h"

#include <imgui.h>

#include "gui/text_editor.h"
#include "gui/text_menu.h"
#include "gui/widgets.h"

namespace rv {

namespace raw_message_dialog {

std::string window_title(std::string_view subject) {
    // Only the subject can hold "##"; the id after "###" is ours.
    return gui::safe_title(title(subject)) + "###ravlo_raw_message";
}

void toolbar(const std::string& text) {
    if (ImGui::Button("Copy all")) ImGui::SetClipboardText(text.c_str());
    ImGui::SameLine();
    gui::weak_text(hint);
}

void show(UiHost& host, std::string& text) {
    toolbar(text);
    ImGui::Separator();
    app::show_raw_message_text(host, text);
}

}  // namespace raw_message_dialog

namespace app {

void show_raw_message_text(UiHost& host, std::string& text) {
    WidgetMemory& memory = host.memory();
    gui::TextEditorOptions options;
    options.read_only = true;
    options.wrap = false;
    const WidgetId id = WidgetId::named("ravlo_raw_message_text");
    // Read before the editor runs, as drawing it may change the selection; remember_selection gets
    // this earlier state along with the editor's output.
    const auto before = text_menu::editor_selection(memory, id);
    const auto output = gui::text_editor(memory, id, text, options);
    text_menu::remember_selection(host, output, id, before, true);
    text_menu::show_plain(host, output, id, false);
}

}  // namespace app

namespace gui {

void show_raw_message_window(App& app, UiHost& host) {
    auto& slot = app.dialogs.raw_message;
    if (!slot) return;
    bool open = true;
    const std::string title = raw_message_dialog::window_title(slot->subject);
    ImGui::SetNextWindowSize(ImVec2(720, 520), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open))
        raw_message_dialog::show(host, slot->raw);
    ImGui::End();
    // Emptied only after End, because the body draws straight from the slot's text.
    if (!open) slot.reset();
}

}  // namespace gui
}  // namespace rv
