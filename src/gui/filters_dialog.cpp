/*
 * Draws the Filters window: a list of rules beside an editor for the chosen one. show describes
 * the window to gui::list_editor through callbacks, and for the chosen rule edit_filter draws
 * scope, match mode, conditions and action in turn. The pieces edit the Filter in place and pass
 * up whether anything changed, either as a return value or through a `changed` flag that they set
 * but never clear.
 */
#include "gui/filters_dialog.h"

#include <algorithm>
#include <array>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/filters_dialog.h"
#include "gui/list_editor.h"
#include "gui/widgets.h"

namespace rv::filters_dialog {
namespace {

// Shared by the window's footer note and footer_applied_later, so the two show the same words.
constexpr const char* applied_later_note = "Changes apply a moment after you make them.";

// A drop-down list's width: `points`, or more when the longest entry
// would not fit beside the arrow.
template <class Range, class Label>
float combo_width(float points, const Range& entries, Label label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (auto e : entries) {
        // The copy gives CalcTextSize a terminated string, whatever string type `label` returns.
        const std::string text(label(e));
        widest = std::max(widest, ImGui::CalcTextSize(text.c_str()).x);
    }
    // Besides the text, the box needs padding on both sides, a square arrow button as wide as the
    // frame is high, and a gap. With a widest label of 110, padding 4, frame height 19 and spacing
    // 4 that is 141, which wins over a `points` of 130.
    return std::max(points, widest + style.FramePadding.x * 2 + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
}

// Measured on each call, so the width follows the current font. conditions_grid reserves room with
// this same function, which keeps its sum in step with the boxes drawn.
float field_width() { return combo_width(130, fields, field_label); }
// Measures all the operators in the list rather than those offered for one field, so the box is
// equally wide in every row.
float op_width() {
    constexpr std::array<Op, 7> all = {Op::Contains, Op::NotContains, Op::Is,     Op::IsNot,
                                       Op::Regex,    Op::Less,        Op::Greater};
    return combo_width(120, all, op_label);
}

constexpr float value_width = 220;
constexpr float least_value_width = 100;

void plain_text_wrapped(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

}  // namespace

// An empty `server` stands for every server. Returns true only when the value really changes;
// clicking the entry already chosen reports nothing, so it causes no needless change.
bool server_choices(std::optional<std::string>& server, std::span<const std::string> servers) {
    bool changed = false;
    if (gui::selectable_text("##every", "Every server", !server.has_value()) && server) {
        server.reset();
        changed = true;
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // All entries share the ID "##server", and the index tells them apart even if two names
        // are equal.
        ImGui::PushID(static_cast<int>(i));
        const bool current = server && *server == servers[i];
        if (gui::selectable_text("##server", servers[i], current) && !current) {
            server = servers[i];
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

bool scope_grid(Filter& filter, std::span<const std::string> servers) {
    bool changed = false;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
    if (ImGui::BeginTable("scope", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);

        gui::grid_label("Name");
        // A tiny negative width stretches the box to the right edge of its column.
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::InputText("##name", &filter.name)) changed = true;

        gui::grid_label("Server");
        ImGui::SetNextItemWidth(-FLT_MIN);
        // Taken from the filter itself, so a server that isn't in `servers` is still shown by its
        // name.
        const std::string shown = filter.server ? *filter.server : std::string("Every server");
        if (ImGui::BeginCombo("##filter_server", shown.c_str())) {
            if (server_choices(filter.server, servers)) changed = true;
            ImGui::EndCombo();
        }

        gui::grid_label("Groups");
        ImGui::SetNextItemWidth(-FLT_MIN);
        // While the box has the focus it keeps the text as typed, so that a
        // comma can be followed by the next pattern; every edit replaces the
        // patterns at once, and the box shows them joined again afterwards.
        std::string text = join_groups(filter.groups);
        if (ImGui::InputTextWithHint("##groups", std::string(groups_hint).c_str(), &text)) {
            filter.groups = split_groups(text);
            changed = true;
        }
        gui::hover_text("Separate with commas. * matches anything, ? one character.");
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    return changed;
}

// RadioButton also returns true for a click on the button already set, so the comparison with
// `match` keeps such a click from counting as a change.
bool match_row(Match& match) {
    bool changed = false;
    // Lowers the text to line up with the framed controls that follow on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Articles where");
    ImGui::SameLine();
    if (ImGui::RadioButton("all of these", match == Match::All) && match != Match::All) {
        match = Match::All;
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton("any of these", match == Match::Any) && match != Match::Any) {
        match = Match::Any;
        changed = true;
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("hold:");
    return changed;
}

// `changed` is only ever set to true here, so a caller can pass one flag through several calls.
void pick_condition_field(bool& changed, Field& field) {
    if (gui::choices(field, fields, field_label)) changed = true;
}

void pick_condition_op(std::span<const Op> offered, bool& changed, Op& op) {
    if (gui::choices(op, offered, op_label)) changed = true;
}

// Fills the first four of the grid's five columns; conditions_grid adds the Remove button in the
// last. The caller must have started the table row.
bool condition_row(std::size_t row, Condition& condition, float value_points) {
    bool changed = false;
    const std::string n = std::to_string(row);

    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(field_width());
    const std::string field_shown(field_label(condition.field));
    if (ImGui::BeginCombo(("##cond_field" + n).c_str(), field_shown.c_str())) {
        // The pick lands in a copy and goes to the condition through set_field, not by a direct
        // write. The row counts as changed only when set_field returns true as well.
        Field picked = condition.field;
        bool field_changed = false;
        pick_condition_field(field_changed, picked);
        if (field_changed && set_field(condition, picked)) changed = true;
        ImGui::EndCombo();
    }

    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(op_width());
    const std::string op_shown(op_label(condition.op));
    if (ImGui::BeginCombo(("##cond_op" + n).c_str(), op_shown.c_str())) {
        // The operators on offer depend on the row's field, and the pick is written straight into
        // the condition.
        pick_condition_op(offered_ops(condition.field), changed, condition.op);
        ImGui::EndCombo();
    }

    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(value_points);
    const std::string hint(value_hint(condition));
    if (ImGui::InputTextWithHint(("##cond_value" + n).c_str(), hint.c_str(), &condition.value)) changed = true;

    ImGui::TableNextColumn();
    if (filters::is_number_field(condition.field)) {
        // The case box has no meaning for numbers; its value is kept.
        ImGui::TextUnformatted("");
    } else {
        // Only "Aa" is drawn; what follows the ## belongs to the ID alone.
        if (ImGui::Checkbox(("Aa##cond_case" + n).c_str(), &condition.case_sensitive)) changed = true;
        gui::hover_text("Match upper / lower case exactly");
    }
    return changed;
}

void conditions_grid(std::vector<Condition>& conditions, bool& changed, std::optional<std::size_t>& remove) {
    // The value box gives up width, down to a floor, so that a row fits
    // the editor column at the window's first size.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width of the "Aa" checkbox: a square as wide as the frame is high, the gap, then its
    // text.
    const float case_w = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Aa").x;
    const float remove_w = ImGui::CalcTextSize("Remove").x + style.FramePadding.x * 2;
    // The last term is the cell padding: five columns with 3 on both sides, 30 in all. It has to
    // change together with the CellPadding pushed below and with the number of columns.
    const float fixed = field_width() + op_width() + case_w + remove_w + 5 * 6.0f;
    // What the other columns leave, held between 100 and 220. If they need 450, then 600 available
    // gives 150, 500 gives 100 and 700 gives 220.
    const float value_points = std::clamp(ImGui::GetContentRegionAvail().x - fixed, least_value_width, value_width);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3, 2));
    if (ImGui::BeginTable("filter_conditions", 5, ImGuiTableFlags_SizingFixedFit)) {
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(static_cast<int>(i));
            if (condition_row(i, conditions[i], value_points)) changed = true;
            ImGui::TableNextColumn();
            // Only the index is noted here; erasing inside the loop would shift the rows still to
            // be drawn.
            if (ImGui::Button("Remove")) remove = i;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // `remove` belongs to the caller and isn't cleared here, so the index is checked against the
    // size before it is used.
    if (remove && *remove < conditions.size()) {
        conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
}

bool action_choices(Action& action) { return gui::choices(action, actions, action_label); }

bool action_row(Filter& filter) {
    bool changed = false;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Then");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    const std::string shown(action_label(filter.action));
    if (ImGui::BeginCombo("##filter_action", shown.c_str())) {
        if (action_choices(filter.action)) changed = true;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Checkbox("and the replies below it", &filter.whole_thread)) changed = true;
    return changed;
}

// Draws the whole editor for one filter and returns true if any part of it changed the filter in
// this frame.
bool edit_filter(FiltersDialog& state, Filter& filter, std::span<const std::string> servers) {
    bool changed = scope_grid(filter, servers);
    ImGui::Dummy(ImVec2(0, 6));
    if (match_row(filter.match)) changed = true;
    // Starts empty every frame. conditions_grid does the erasing itself, so nothing is left to do
    // with it here.
    std::optional<std::size_t> remove;
    conditions_grid(filter.conditions, changed, remove);
    if (ImGui::Button("Add a condition")) {
        // The grid is already drawn by now, so the new condition first appears in the next frame.
        filter.conditions.push_back(new_condition());
        changed = true;
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (action_row(filter)) changed = true;
    // Comes after all the controls, so the problems are asked for with this frame's edits already
    // in the filter.
    for (const std::string& line : cached_problems(state.problems, filter)) gui::warning_text_wrapped(line);
    return changed;
}

bool footer_applied_later() { return gui::footer_row(applied_later_note); }

WindowResult show(FiltersDialog& state, Filters& filters, std::span<const std::string> servers) {
    gui::ListEditorParams params;
    params.title = "Filters";
    params.default_size = ImVec2(760, 460);
    params.upper_floor = 160;
    params.list_width = 200;
    params.list_scrolls = true;
    params.editor_scrolls = true;
    params.editor_scrolls_across = true;
    params.new_label = "Add";
    params.confirming_delete = true;
    params.footer_note = applied_later_note;

    auto& rules = filters.filter;
    // The callbacks below capture local variables and parameters by reference, so the model must
    // not be used after this function returns.
    gui::ListEditorModel model;
    // A new filter is made from the number of rules there are: with three in the list the call is
    // new_filter(3).
    gui::edit_list(model, rules, [&rules] { return new_filter(rules.size()); });
    // Returns whether the box was flipped, the same kind of answer the editor callback gives for
    // its edits.
    model.row_prefix = [&](std::size_t i) {
        const bool flipped = ImGui::Checkbox("##on", &rules[i].enabled);
        gui::hover_text("On / off");
        return flipped;
    };
    model.empty_list = [] { gui::weak_text("No filters yet."); };
    model.empty_editor = [] {
        plain_text_wrapped(
            "A filter hides, highlights, flags or marks read the articles that match it. Click Add to make one.");
    };
    // Looks the rule up by index on each call; a kept reference would dangle once adding a rule
    // made the vector reallocate.
    model.editor = [&](std::size_t i) { return edit_filter(state, rules[i], servers); };
    return gui::list_editor(state, params, model);
}

}  // namespace rv::filters_dialog
