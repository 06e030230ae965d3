/*
 * Draws the batches window and edits the batch list in place. The main function fills a list
 * editor model with callbacks and hands it over; the callback for the chosen entry runs the row
 * helpers from top to bottom. A helper writes its input straight into the batch and gives back
 * whether it did, and these flags are joined on the way up into the outcome's changed flag. A
 * click on the run button takes a path of its own: it is reported as the index of the batch, and
 * starting the run is left to the caller.
 */
#include "gui/batches_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/list_editor.h"
#include "gui/widgets.h"

namespace rv::batches_dialog {
namespace {

// Shared by the list editor's footer and footer_kept, so both places say the same.
constexpr const char* kept_note = "Changes are kept as you make them.";

// A checkbox labelled with outside text: the box carries the id, the text
// is drawn beside it and toggles the box when clicked as well.
bool checkbox_text(const char* id, std::string_view text, bool& value) {
    // The box and the text lie side by side, so one click hits one of them and the value flips
    // once.
    bool changed = ImGui::Checkbox(id, &value);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (ImGui::IsItemClicked()) {
        value = !value;
        changed = true;
    }
    return changed;
}

}  // namespace

bool action_choices(BatchAction& action) { return gui::choices(action, actions, action_label); }

// Zero minutes means the schedule is off. The field is then drawn greyed with the number from
// shown_minutes, and nothing is written back, so the zero that marks "off" survives. Otherwise the
// fraction is cut off when storing: 15.9 becomes 15.
bool minutes_field(WidgetMemory& memory, Batch& batch) {
    const bool off = batch.every_minutes == 0;
    double value = shown_minutes(batch);
    gui::NumberFieldOptions options;
    options.min = min_every_minutes;
    options.max = max_every_minutes;
    options.speed = 0.2f;
    options.width = 70;
    ImGui::BeginDisabled(off);
    const bool moved = gui::number_field(memory, "every_minutes", value, options);
    ImGui::EndDisabled();
    if (!moved || off) return false;
    batch.every_minutes = static_cast<std::uint32_t>(value);
    return true;
}

bool every_row(WidgetMemory& memory, Batch& batch) {
    bool changed = false;
    // The tick is not stored: it is worked out from the minutes, and a click goes through
    // set_every. The field drawn after it already reads the new minutes, so it is greyed or
    // enabled in the same frame.
    bool every = batch.every_minutes != 0;
    if (ImGui::Checkbox("Every", &every)) {
        set_every(batch, every);
        changed = true;
    }
    ImGui::SameLine();
    if (minutes_field(memory, batch)) changed = true;
    ImGui::SameLine();
    ImGui::TextUnformatted("minutes while Ravlo is open");
    return changed;
}

bool run_options(WidgetMemory& memory, Batch& batch) {
    bool changed = every_row(memory, batch);
    if (ImGui::Checkbox("When Ravlo starts", &batch.at_startup)) changed = true;
    return changed;
}

bool batch_grid(WidgetMemory& memory, Batch& batch) {
    bool changed = false;
    // Pushed before BeginTable, which takes the padding over for the table. The pop stands outside
    // the branch, because the push happened even if the table is not drawn; EndTable belongs
    // inside it.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 3));
    if (ImGui::BeginTable("batch", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);

        gui::grid_label("Name");
        ImGui::SetNextItemWidth(240);
        if (ImGui::InputText("##name", &batch.name)) changed = true;

        gui::grid_label("Action");
        ImGui::SetNextItemWidth(240);
        const std::string shown(action_label(batch.action));
        if (ImGui::BeginCombo("##batch_action", shown.c_str())) {
            if (action_choices(batch.action)) changed = true;
            ImGui::EndCombo();
        }

        gui::grid_label("Run");
        if (run_options(memory, batch)) changed = true;
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    return changed;
}

bool stale_group_row(Batch& batch, const GroupPair& pair) {
    ImGui::AlignTextToFramePadding();
    gui::weak_text(stale_text(pair));
    ImGui::SameLine();
    if (!ImGui::Button("Remove")) return false;
    remove_pair(batch, pair);
    return true;
}

bool groups_row(Batch& batch, const SubscribedGroups& subscribed) {
    bool changed = false;
    ImGui::AlignTextToFramePadding();
    gui::strong_text("Groups");
    ImGui::SameLine();
    if (ImGui::Button("All")) {
        tick_all(batch, subscribed);
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("None")) {
        tick_none(batch);
        changed = true;
    }
    return changed;
}

bool edit_batch(WidgetMemory& memory, Batch& batch, const SubscribedGroups& subscribed) {
    bool changed = batch_grid(memory, batch);
    ImGui::Dummy(ImVec2(0, 4));
    if (groups_row(batch, subscribed)) changed = true;
    if (!any_subscribed(subscribed)) ImGui::TextUnformatted("You aren't subscribed to any groups yet.");

    // One counter runs through the ticks and the stale rows, since "##tick" and "Remove" repeat
    // and a group name can occur on two servers. With two servers of 2 and 3 groups the ticks get
    // 0 to 4 and the first stale row gets 5.
    int id = 0;
    for (const auto& [server, groups] : subscribed) {
        if (groups.empty()) continue;
        gui::weak_text(server);
        for (const GroupSummary& g : groups) {
            ImGui::PushID(id++);
            bool on = is_ticked(batch, server, g.name);
            if (checkbox_text("##tick", g.name, on)) {
                set_ticked(batch, server, g.name, on);
                changed = true;
            }
            ImGui::PopID();
        }
    }
    // Worked out after the ticks and buttons above, so it reflects this frame's edits, and held in
    // a local so that a removal does not change the number of rows being drawn.
    const auto stale = stale_pairs(batch, subscribed);
    for (std::size_t i = 0; i < stale.size(); ++i) {
        ImGui::PushID(id++);
        if (stale_group_row(batch, stale[i])) changed = true;
        ImGui::PopID();
    }
    return changed;
}

bool run_row(const Batch& batch, const std::set<std::string>& running) {
    ImGui::BeginDisabled(!can_run(batch, running));
    const bool clicked = ImGui::Button("Run now");
    ImGui::EndDisabled();
    if (is_running(batch, running)) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        gui::weak_text("Running…");
    }
    // The rule is asked again for the result, so a click counts only for a batch that can run,
    // whatever the button reported.
    return clicked && can_run(batch, running);
}

bool footer_kept() { return gui::footer_row(kept_note); }

BatchesOutcome show(BatchesDialog& state, WidgetMemory& memory, Batches& batches, const SubscribedGroups& subscribed,
                    const std::set<std::string>& running) {
    BatchesOutcome outcome;
    gui::ListEditorParams params;
    params.title = "Batches";
    params.default_size = ImVec2(640, 440);
    params.upper_floor = 200;
    params.list_width = 150;
    params.new_label = "New batch";
    params.confirming_delete = false;
    params.footer_note = kept_note;

    auto& list = batches.batch;
    // The callbacks capture locals and parameters of this function by reference, so the model must
    // not be kept beyond this call.
    gui::ListEditorModel model;
    gui::edit_list(model, list, [&batches] { return new_batch(batches); });
    model.introduction = [] {
        gui::weak_text_wrapped(
            "A batch checks a set of groups together: when you run it (Server > Run batch), every so many minutes, "
            "or when Ravlo starts. It can also download the text of new articles, so you can read them offline "
            "and search them.");
        ImGui::Dummy(ImVec2(0, 4));
    };
    model.empty_editor = [] { ImGui::TextUnformatted("No batches yet: New batch makes one."); };
    model.editor = [&](std::size_t i) {
        const bool changed = edit_batch(memory, list[i], subscribed);
        // The run row comes after the editor, so can_run judges the batch as edited in this frame.
        // The click goes into the outcome and not into the returned flag: running a batch is no
        // change to it.
        if (run_row(list[i], running)) outcome.run = i;
        return changed;
    };

    // Only the selection is carried from frame to frame; the other member starts as false each
    // time.
    ListEditorState frame{state.selected, false};
    const WindowResult result = gui::list_editor(frame, params, model);
    state.selected = frame.selected;
    outcome.changed = result.changed;
    outcome.closed = result.closed;
    return outcome;
}

}  // namespace rv::batches_dialog
