/*
 * Draws the form for adding a news server and reports its buttons. While app.dialogs.new_server is
 * filled, show_new_server_window opens the window, and show and its helpers edit the server and
 * the secret in that slot directly. The import and add buttons just set Flags, which go to
 * dialog_host::new_server_result with the state of the close button once the window has ended.
 */
#include "gui/new_server_dialog.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/widgets.h"

namespace rv {

namespace new_server_dialog {
namespace {

// One row of the form: the label, then the field at the same place in
// every row.
void label_cell(const char* label, float field_x) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    // The offset counts from the window's left edge, not from the label's end. The width set next
    // holds for one widget only, so the field has to follow the call at once.
    ImGui::SameLine(field_x);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 18);
}

// `face` is the text of the closed box, made by the caller before a pick, so a new choice shows
// there from the next frame.
template <class Choices, class Value>
void choice_combo(const char* id, const std::string& face, const Choices& choices, Value& value) {
    if (!ImGui::BeginCombo(id, face.c_str())) return;
    for (const auto& choice : choices)
        if (ImGui::Selectable(choice.label.c_str(), choice.value == value)) value = choice.value;
    ImGui::EndCombo();
}

}  // namespace

void presets_row(NewServerDialog& dialog) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Presets:");
    ImGui::SameLine();
    if (ImGui::Button(plain_preset_label().c_str())) use_preset(dialog, Server::preset_plain());
    ImGui::SameLine();
    if (ImGui::Button(tls_preset_label().c_str())) use_preset(dialog, Server::preset_tls());
    ImGui::SameLine();
    if (ImGui::Button("Other")) use_preset(dialog, blank_server());
}

void server_grid(Server& server, std::string& secret) {
    float field_x = 0;
    // The widest label sets the column. All are measured, even those the chosen login leaves out,
    // so the fields don't shift sideways when another login is picked.
    for (const char* label : {"Name", "Host", "Port", "Encryption", "Login", "Username", "Passphrase", "Password"})
        field_x = std::max(field_x, ImGui::CalcTextSize(label).x);
    field_x += ImGui::GetStyle().WindowPadding.x + ImGui::GetStyle().ItemSpacing.x * 2;

    label_cell("Name", field_x);
    ImGui::InputText("##name", &server.name);
    label_cell("Host", field_x);
    ImGui::InputText("##host", &server.host);
    label_cell("Port", field_x);
    int port = server.port;
    // The port changes only on an edit and is clamped before it is narrowed to 16 bits, where
    // 70000 would turn into 4464.
    if (ImGui::DragInt("##port", &port, 1.0f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp))
        server.port = static_cast<std::uint16_t>(std::clamp(port, 1, 65535));
    label_cell("Encryption", field_x);
    choice_combo("##tls", tls_label(server.tls), tls_choices(), server.tls);
    label_cell("Login", field_x);
    choice_combo("##auth", auth_label(server.auth), auth_choices(), server.auth);
    // Tested after the Login list was drawn, so a pick there adds or drops the rows below in the
    // same frame.
    if (server.auth == Auth::UserPass) {
        label_cell("Username", field_x);
        // A missing username is edited as an empty text and stays missing until the field changes.
        // Once typed and cleared again it is an empty text, no longer a missing one.
        std::string username = server.username.value_or("");
        if (ImGui::InputText("##username", &username)) server.username = std::move(username);
    }
    if (server.auth != Auth::None) {
        label_cell(std::string(secret_label(server.auth)).c_str(), field_x);
        ImGui::InputText("##secret", &secret, ImGuiInputTextFlags_Password);
    }
}

void show(Flags& flags, NewServerDialog& dialog) {
    if (ImGui::Button("Import from XanaNews\u2026")) flags.import = true;
    presets_row(dialog);
    ImGui::Separator();
    server_grid(dialog.server, dialog.secret);
    if (dialog.server.auth == Auth::Passphrase) gui::weak_text(passphrase_note());
    if (dialog.error) gui::warning_text(*dialog.error);
    if (ImGui::Button("Add server")) flags.add = true;
}

}  // namespace new_server_dialog

namespace gui {

void show_new_server_window(App& app, UiHost&) {
    auto& slot = app.dialogs.new_server;
    if (!slot) return;
    new_server_dialog::Flags pressed;
    bool open = true;
    const std::string title(new_server_dialog::title);
    // The window follows its content: the error line and the notes come and
    // go, and "Add server" must stay in view.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin(title.c_str(), &open, flags)) new_server_dialog::show(pressed, *slot);
    ImGui::End();
    // Comes after End, when nothing draws from the slot any more, so the handler is free to empty
    // it.
    dialog_host::new_server_result(app, pressed, !open);
}

}  // namespace gui
}  // namespace rv
