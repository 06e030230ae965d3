/*
 * Draws a window with a list of entries on the left and the selected entry's editor on the right,
 * for whatever the model's callbacks supply. The caller keeps ListEditorState between frames: the
 * selected index and whether a delete question is pending. Within a frame the list column comes
 * first and may add, select or remove, so the editor column asks for the size again before using
 * the index. Changes and closing are gathered in the WindowResult for the caller to act on.
 */
#include "gui/list_editor.h"

#include <algorithm>

#include <imgui_internal.h>

#include "base/text.h"
#include "gui/widgets.h"

namespace rv::gui {
namespace {

// The index is unsigned, so 0 stays 0 instead of wrapping. Deleting row 3 selects row 2; deleting
// row 0 selects the entry that moves up into its place.
std::size_t previous(std::size_t i) { return i == 0 ? 0 : i - 1; }

}  // namespace

// A name of nothing but blanks would leave a row with no visible text. Other names are shown
// untrimmed.
std::string list_label(std::string_view name) {
    if (text::trim(name).empty()) return "(no name)";
    return std::string(name);
}

std::string delete_question(std::string_view name) {
    std::string out = "Delete \"";
    out += name;
    out += "\"?";
    return out;
}

// Needs an open table with at least two columns. It leaves the cursor in column 1, so the field
// drawn next lands beside its label.
void grid_label(const char* text) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableSetColumnIndex(1);
}

bool footer_row(std::string_view note) {
    const bool close = ImGui::Button("Close");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    weak_text(note);
    return close;
}

// The model's size, add and remove are called unchecked, and so is name when label is unset or a
// delete is being confirmed; the other callbacks may be left empty.
WindowResult list_editor(ListEditorState& state, const ListEditorParams& params, const ListEditorModel& model) {
    WindowResult result;
    ImGui::SetNextWindowSize(params.default_size, ImGuiCond_FirstUseEver);
    bool open = true;
    if (!ImGui::Begin(params.title, &open)) {
        ImGui::End();
        result.closed = !open;
        return result;
    }
    if (!open) result.closed = true;

    if (model.introduction) model.introduction();

    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves 40 pixels below for the separator and footer: 400 available give 360. In a very low
    // window upper_floor wins and the footer is pushed down.
    const float limit = std::max(ImGui::GetContentRegionAvail().y - 40.0f, params.upper_floor);
    ImGui::BeginChild("upper", ImVec2(0, limit), false);

    // The list column.
    ImGui::BeginGroup();
    {
        const bool own_scroll = params.list_scrolls;
        // The row loop runs to this count, so row_prefix and label must not add or remove entries.
        const std::size_t n = model.size();
        const float column_x = ImGui::GetCursorPosX();
        if (own_scroll) {
            // As high as the rows, up to the limit; rows have a fixed height.
            const float row = (model.row_prefix ? ImGui::GetFrameHeight() : ImGui::GetTextLineHeight()) +
                              style.ItemSpacing.y;
            const float rows = n == 0 ? ImGui::GetTextLineHeight() : static_cast<float>(n) * row;
            // The inner max keeps the upper bound at 1 or more, as std::clamp needs. With a limit
            // of 360, 5 rows of 24 give 120, while 20 rows would give 480 and are cut to 310.
            ImGui::BeginChild("rows", ImVec2(params.list_width, std::clamp(rows, 1.0f, std::max(limit - 50.0f, 1.0f))),
                              false);
        }
        if (n == 0 && model.empty_list) model.empty_list();
        for (std::size_t i = 0; i < n; ++i) {
            // Every row uses the label "##row", so the index is what tells their ImGui IDs apart.
            ImGui::PushID(static_cast<int>(i));
            float width = params.list_width;
            if (model.row_prefix) {
                ImGui::AlignTextToFramePadding();
                if (model.row_prefix(i)) result.changed = true;
                ImGui::SameLine();
                // What the prefix leaves of the column: 200 less 28 gives 172. Inside the
                // scrolling child the cursor has another origin than column_x, so the room left is
                // asked for instead.
                width = std::max(1.0f, params.list_width - (ImGui::GetCursorPosX() - column_x));
                if (own_scroll) width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
            }
            const std::string label = model.label ? model.label(i) : list_label(model.name(i));
            if (selectable_text("##row", label, i == state.selected, width)) {
                state.selected = i;
                // A pending question would otherwise go on to name the newly selected entry.
                state.confirm_delete = false;
            }
            ImGui::PopID();
        }
        if (own_scroll) ImGui::EndChild();
        if (params.space_before_buttons > 0) ImGui::Dummy(ImVec2(0, params.space_before_buttons));

        if (ImGui::Button(params.new_label)) {
            if (model.add()) result.changed = true;
            // Selects the last entry, so add is expected to append.
            state.selected = model.size() == 0 ? 0 : model.size() - 1;
            state.confirm_delete = false;
        }
        if (params.confirming_delete) {
            // Counted after an entry added in this frame.
            if (model.size() > 0) {
                ImGui::SameLine();
                // Only raises the question; the removal happens in the editor column once it is
                // confirmed.
                if (ImGui::Button("Delete")) state.confirm_delete = true;
            }
        } else {
            ImGui::SameLine();
            const bool empty = model.size() == 0;
            ImGui::BeginDisabled(empty);
            if (ImGui::Button("Delete") && !empty && state.selected < model.size()) {
                model.remove(state.selected);
                state.selected = previous(state.selected);
                result.changed = true;
            }
            ImGui::EndDisabled();
        }
        // Keeps the column exactly as wide as asked.
        ImGui::Dummy(ImVec2(params.list_width, 0));
    }
    ImGui::EndGroup();

    // The vertical separator line.
    ImGui::SameLine();
    {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The current window here is the "upper" child, so the line stops above the footer.
        const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(top.x, top.y), ImVec2(top.x, bottom),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        // Drawing a line doesn't move the cursor; this gives it a width in the layout.
        ImGui::Dummy(ImVec2(1, 0));
    }
    ImGui::SameLine();

    // The editor column.
    ImGui::BeginGroup();
    // Without confirmation an index past the end shows the empty editor; with it, the index is
    // clamped below.
    if (model.size() == 0 || (!params.confirming_delete && state.selected >= model.size())) {
        if (model.empty_editor) model.empty_editor();
    } else {
        bool drawn_out = false;
        if (params.confirming_delete) {
            state.selected = std::min(state.selected, model.size() - 1);
            if (state.confirm_delete) {
                ImGui::AlignTextToFramePadding();
                const std::string question = delete_question(model.name(state.selected));
                ImGui::TextUnformatted(question.c_str());
                ImGui::SameLine();
                // The part after ## isn't shown but gives this button another ID than the list
                // column's "Delete".
                if (ImGui::Button("Delete##confirm")) {
                    model.remove(state.selected);
                    state.selected = previous(state.selected);
                    state.confirm_delete = false;
                    result.changed = true;
                    drawn_out = model.size() == 0;
                }
                ImGui::SameLine();
                if (ImGui::Button("Cancel")) state.confirm_delete = false;
            }
        }
        // After a confirmed delete the previous entry's editor is drawn in this same frame, unless
        // nothing is left.
        if (!drawn_out && state.selected < model.size() && model.editor) {
            if (params.editor_scrolls) ImGui::BeginChild("editor", ImVec2(0, std::max(limit - 10.0f, 1.0f)), false,
                                  params.editor_scrolls_across ? ImGuiWindowFlags_HorizontalScrollbar : 0);
            if (model.editor(state.selected)) result.changed = true;
            if (params.editor_scrolls) ImGui::EndChild();
        }
    }
    ImGui::EndGroup();
    ImGui::EndChild();

    ImGui::Separator();
    if (footer_row(params.footer_note)) result.closed = true;
    ImGui::End();
    return result;
}

}  // namespace rv::gui
