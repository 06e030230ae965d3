/*
 * Draws the folder move window for whichever state the dialog holds: the question with the planned
 * items, the finished move or the failure. show reports the pressed button as a MoveAction and
 * leaves moving and closing to its caller.
 */
#include "gui/move_dialog.h"

#include <imgui.h>

#include "gui/dialog_text.h"
#include "gui/widgets.h"

namespace rv::move_dialog {
namespace {

void gap() { ImGui::Dummy(ImVec2(0, 4)); }

}  // namespace

void item_grid(const MoveDialog& dialog) {
    // With an empty plan there is no table, and show puts the nothing-saved text in its place.
    if (dialog.plan.empty()) return;
    // Cell padding of half the spacing on each side: 8 points across, 2 down.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 1));
    if (ImGui::BeginTable("##move_items", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##paths", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& item : dialog.plan) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            gui::bold_label(item.label);
            ImGui::TableNextColumn();
            gui::label(item_text(item));
        }
        ImGui::EndTable();
    }
    // Outside the if, because the padding was pushed whether or not the table began.
    ImGui::PopStyleVar();
}

MoveAction confirm_buttons() {
    MoveAction action = MoveAction::None;
    if (ImGui::Button("Move")) action = MoveAction::Move;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) action = MoveAction::Close;
    return action;
}

MoveAction show(MoveDialog& dialog, UiHost& host, const Locations& current) {
    MoveAction action = MoveAction::None;
    bool open = true;
    // The part from "###" on is the window's id, so its place and size survive a change of the
    // title.
    const std::string window_title = title(dialog) + "###ravlo_folder_move";
    // A height of 0 lets ImGui fit the window to its contents.
    ImGui::SetNextWindowSize(ImVec2(560, 0), ImGuiCond_FirstUseEver);
    gui::keep_contents_visible("###ravlo_folder_move");
    const bool visible = ImGui::Begin(window_title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar);
    gui::settle_window_size(host);
    if (!visible) {
        // End is due even after a Begin that gave false. The close button still counts in such a
        // frame.
        ImGui::End();
        return open ? action : MoveAction::Close;
    }
    if (std::holds_alternative<MoveDialog::Confirm>(dialog.state)) {
        gui::label(mode_text(dialog));
        gap();
        item_grid(dialog);
        if (dialog.plan.empty()) gui::weak_text_wrapped(nothing_saved_text(dialog));
        gui::weak_text_wrapped(logs_text(current, dialog));
        gap();
        action = confirm_buttons();
    } else if (const auto* done = std::get_if<MoveDialog::Done>(&dialog.state)) {
        gui::bold_label("Done. Ravlo is using its new location now.");
        for (const auto& line : done->lines) gui::label(line);
        gui::weak_text_wrapped(done_logs_text(dialog));
        if (ImGui::Button("Close")) action = MoveAction::Close;
    } else if (const auto* failed = std::get_if<MoveDialog::Failed>(&dialog.state)) {
        gui::warning_text_wrapped(failed->text);
        if (ImGui::Button("Close")) action = MoveAction::Close;
    }
    gui::note_contents_height(host);
    ImGui::End();
    // Read last so that the title bar's close button wins: together with "Move" in one frame it
    // gives Close, and nothing is moved.
    if (!open) action = MoveAction::Close;
    return action;
}

}  // namespace rv::move_dialog
