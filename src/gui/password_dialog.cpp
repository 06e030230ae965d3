#include "gui/password_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/widgets.h"

namespace rv {

namespace password_dialog {

void show(PasswordDialog& dialog, CredentialStore& store, bool& done) {
    if (dialog.passphrase) ImGui::TextUnformatted(passphrase_explanation.data(), passphrase_explanation.data() + passphrase_explanation.size());
    ImGui::SetNextItemWidth(300);
    ImGui::InputText("##secret", &dialog.secret, ImGuiInputTextFlags_Password);
    if (auto note = length_note(dialog)) ImGui::TextUnformatted(note->c_str());
    gui::weak_text(stored_hint);
    if (dialog.error) gui::warning_text_wrapped(*dialog.error);
    if (ImGui::Button("Save")) done = save(dialog, store);
}

}  // namespace password_dialog

namespace gui {

void show_password_window(App& app, UiHost&) {
    auto& slot = app.dialogs.password;
    if (!slot || !app.credentials) return;
    bool done = false;
    bool open = true;
    const std::string title = safe_title(password_dialog::title(*slot)) + "###password";
    // The length note comes and goes as the user types: the window follows
    // its content so that "Save" stays in view.
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
        password_dialog::show(*slot, *app.credentials, done);
    ImGui::End();
    dialog_host::password_result(app, done, !open);
}

}  // namespace gui
}  // namespace rv
