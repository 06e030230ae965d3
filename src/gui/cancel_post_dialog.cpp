/*
 * Asks whether a post is to be withdrawn. The window function starts from no answer, lets the
 * button row and then the Escape key set one, and passes the result on.
 */
#include "gui/cancel_post_dialog.h"

#include <imgui.h>

#include "gui/widgets.h"

namespace rv {

namespace cancel_post_dialog {

// Without a click the answer is left untouched, so the caller has to set it to None first.
void answer_row(CancelAnswer& answer) {
    if (ImGui::Button("Cancel the post")) answer = CancelAnswer::Cancel;
    ImGui::SameLine();
    if (ImGui::Button("Keep it")) answer = CancelAnswer::Keep;
}

void show(std::string_view subject, std::span<const std::string> newsgroups, CancelAnswer& answer) {
    const std::string q = question(subject, newsgroups);
    ImGui::TextUnformatted(q.data(), q.data() + q.size());
    gui::weak_text(explanation);
    answer_row(answer);
}

}  // namespace cancel_post_dialog

namespace gui {

void show_cancel_post_window(App& app, UiHost&) {
    if (!app.dialogs.cancel_post) return;
    CancelAnswer answer = CancelAnswer::None;
    const auto& article = app.dialogs.cancel_post->article;
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("Cancel your post", nullptr, flags))
        cancel_post_dialog::show(article.subject, article.newsgroups, answer);
    // End is due even when Begin gives false.
    ImGui::End();
    // Escape keeps the post, whatever was clicked in the same frame.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) answer = CancelAnswer::Keep;
    // Also called with None, in the frames where the question is still open.
    dialog_host::cancel_post_result(app, answer);
}

}  // namespace gui
}  // namespace rv
