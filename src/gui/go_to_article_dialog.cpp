/*
 * Reads an article number in a small window and passes the outcome on in the same frame. The field
 * edits the string in the application's slot directly, and the result stays unset until Enter or
 * Escape fills it. Focus asked for in one frame arrives in a later one, so show() leaves a mark in
 * the widget memory that the field's callback picks up once the field is active.
 */
#include "gui/go_to_article_dialog.h"

#include <imgui.h>

#include "app/dialog_host.h"
#include "gui/widgets.h"

namespace rv {

namespace go_to_article_dialog {
namespace {

const WidgetId cursor_to_end_key = WidgetId::named("ravlo_go_to_article_cursor_to_end");

struct FieldData {
    std::string* text;
    WidgetMemory* memory;
};

// Grows the string as the user types, and puts the cursor after the text
// once the field has taken the focus (the user keeps typing after a digit
// that opened the window).
int field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldData*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // Resizing can move the string's storage, so Buf has to be pointed at the new place.
        field->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = field->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && field->memory->contains(cursor_to_end_key)) {
        // This event comes in every frame while the field is active; without removing the mark the
        // cursor would be stuck at the end.
        field->memory->remove(cursor_to_end_key);
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    }
    return 0;
}

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

}  // namespace

void show(WidgetMemory& memory, std::string& text, std::optional<std::string>& result) {
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    FieldData data{&text, &memory};
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 16);
    ImGui::InputText("##number", text.data(), text.capacity() + 1,
                     ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways, field_callback, &data);
    const bool lost_focus = ImGui::IsItemDeactivated();
    // The frame in which the field loses focus is left out, so that Enter can be seen below before
    // the focus is taken back. The -1 means the item just drawn.
    if (!ImGui::IsItemActive() && !lost_focus) {
        ImGui::SetKeyboardFocusHere(-1);
        memory.insert(cursor_to_end_key, true);
    }
    if (lost_focus && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))) result = text;
    if (pressed(ImGuiKey_Escape)) result = std::string();
}

}  // namespace go_to_article_dialog

namespace gui {

void show_go_to_article_window(App& app, UiHost& host) {
    auto& slot = app.dialogs.go_to_article;
    if (!slot) return;
    std::optional<std::string> result;
    bool open = true;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("Go to article #", &open, flags)) go_to_article_dialog::show(host.memory(), *slot, result);
    ImGui::End();
    dialog_host::go_to_article_result(app, result, !open);
}

}  // namespace gui
}  // namespace rv
