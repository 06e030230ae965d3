/*
 * Draws plain and bold labels and keeps windows fitted to their contents. note_contents_height
 * stores a height in the window's own storage, and keep_contents_visible reads it back before the
 * next Begin.
 */
#include "gui/dialog_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

#include "gui/fonts.h"

namespace rv::gui {
namespace {

void wrapped(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

}  // namespace

void label(std::string_view text) { wrapped(text); }

void bold_label(std::string_view text) { fonts::bold_text(text); }

void settle_window_size(UiHost& host) {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (window != nullptr && (window->Appearing || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0))
        host.request_repaint();
}

namespace {
// Hashed without the window's ID stack, so the key is the same inside the window and before its
// Begin.
ImGuiID height_key() { return ImHashStr("ravlo_contents_height"); }
}  // namespace

void keep_contents_visible(const char* window_name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    // Before its first frame the window doesn't exist, so no limit is set.
    if (window == nullptr) return;
    const float height = window->StateStorage.GetFloat(height_key(), 0.0f);
    if (height > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(0, height), ImVec2(FLT_MAX, FLT_MAX));
}

void note_contents_height(UiHost& host) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float height = ImGui::GetCursorPosY() + ImGui::GetScrollY() + ImGui::GetStyle().WindowPadding.y;
    const float before = window->StateStorage.GetFloat(height_key(), 0.0f);
    // Differences up to half a pixel are ignored, so rounding can't keep asking for frames.
    if (std::abs(height - before) > 0.5f) {
        window->StateStorage.SetFloat(height_key(), height);
        host.request_repaint();
    }
}

}  // namespace rv::gui
