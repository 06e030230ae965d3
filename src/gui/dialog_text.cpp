#include "gui/dialog_text.h"

#include <imgui.h>

#include "gui/style.h"

namespace rv::gui {
namespace {

void wrapped(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

}  // namespace

void label(std::string_view text) { wrapped(text); }

void weak_label(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrapped(text);
    ImGui::PopStyleColor();
}

void bold_label(std::string_view text) {
    // The interface font has no bold face of its own yet: the text is drawn
    // a second time one pixel to the right.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(ImVec2(pos.x + 1, pos.y), ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size());
}

void warning_label(std::string_view text, const ColorContext& colors) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colors::current_visuals(colors).warn_fg_color));
    wrapped(text);
    ImGui::PopStyleColor();
}

}  // namespace rv::gui
