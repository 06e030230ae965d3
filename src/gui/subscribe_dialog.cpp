/*
 * Draws the window as a filter row, a count and a scrolling list, all worked out afresh in each
 * frame. Drawing sends nothing itself: ticks and the refresh button add to one command list, which
 * goes to the dialog host with the close request after the window has ended. The filter row comes
 * before the list is computed, so typed text takes effect in the same frame.
 */
#include "gui/subscribe_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/widgets.h"

namespace rv {

namespace subscribe_dialog {

void filter_row(SubscribeDialog& dialog, std::vector<CoreCommand>& commands) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Filter");
    ImGui::SameLine();
    const char* refresh = "Refresh list from server";
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize(refresh).x + style.FramePadding.x * 2;
    // The field takes what the button and one gap leave, but at least six font sizes. With 400
    // available, a button of 180 and a gap of 8 it gets 212.
    ImGui::SetNextItemWidth(std::max(ImGui::GetFontSize() * 6,
                                     ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x));
    ImGui::InputText("##filter", &dialog.filter);
    ImGui::SameLine();
    if (ImGui::Button(refresh)) commands.push_back(CoreCommand::GetGroupList{dialog.server});
}

void group_rows(int first, int last, SubscribeDialog& dialog, const std::vector<std::size_t>& visible,
                std::vector<CoreCommand>& commands) {
    // Rows count positions in the filtered list, and visible maps them to groups: with visible {3,
    // 7}, row 1 is groups[7]. The last row is excluded.
    for (int row = first; row < last; ++row) {
        const std::size_t index = visible[static_cast<std::size_t>(row)];
        bool ticked = dialog.groups[index].subscribed;
        // The tick boxes share one label, so the row number is what keeps their ids apart.
        ImGui::PushID(row);
        // The group name is outside text: the tick box carries only the id.
        if (ImGui::Checkbox("##group", &ticked)) set_subscribed(dialog, index, ticked, commands);
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        const std::string label = row_label(dialog.groups[index]);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::PopID();
    }
}

void show(SubscribeDialog& dialog, std::vector<CoreCommand>& commands) {
    filter_row(dialog, commands);
    ask_once(dialog, commands);
    const std::vector<std::size_t> visible = visible_groups(dialog.groups, dialog.filter);
    const std::string count = count_label(visible.size());
    ImGui::TextUnformatted(count.data(), count.data() + count.size());
    if (!ImGui::BeginChild("groups", ImVec2(0, 0), true)) {
        // ImGui wants EndChild even when BeginChild returns false.
        ImGui::EndChild();
        return;
    }
    const float row_height = ImGui::GetTextLineHeight() + 6 + ImGui::GetStyle().ItemSpacing.y;
    ImGuiListClipper clipper;
    // Given a fixed height, the clipper finds the rows in view without measuring one, so the rows
    // must really be that tall for scrolling to match.
    clipper.Begin(static_cast<int>(visible.size()), row_height);
    while (clipper.Step()) group_rows(clipper.DisplayStart, clipper.DisplayEnd, dialog, visible, commands);
    clipper.End();
    ImGui::EndChild();
}

}  // namespace subscribe_dialog

namespace gui {

void show_subscribe_window(App& app, UiHost&) {
    auto& slot = app.dialogs.subscribe;
    if (!slot) return;
    std::vector<CoreCommand> commands;
    bool open = true;
    // The part from "###" on fixes the window's id, so its place and size hold when the server in
    // the title changes.
    const std::string title = safe_title(subscribe_dialog::title(slot->server)) + "###subscribe";
    ImGui::SetNextWindowSize(ImVec2(420, 480), ImGuiCond_FirstUseEver);
    // Begin returns false for a collapsed window; the body is skipped, but End is still due.
    if (ImGui::Begin(title.c_str(), &open)) subscribe_dialog::show(*slot, commands);
    ImGui::End();
    // Comes last, so the slot is no longer used once the result has been handed over.
    dialog_host::subscribe_result(app, std::move(commands), !open);
}

}  // namespace gui
}  // namespace rv
