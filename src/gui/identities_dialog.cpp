/*
 * Edits the identities in place through the shared list editor, which calls back for the rows, the
 * buttons and the fields of the selected identity. Each frame show() first brings the dialog's
 * edits in line with the settings, then draws, and at the end remembers the identities as they now
 * stand. The edits and the identities are matched by position, and position 0 is the default
 * identity. What is typed goes into the settings at once, but a change is reported only while all
 * identities are valid.
 */
#include "gui/identities_dialog.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/identities_dialog.h"
#include "gui/list_editor.h"
#include "gui/widgets.h"

namespace rv::identities_dialog {
namespace {

constexpr float list_width = 170;
constexpr float upper_floor = 120;
constexpr float column_gap = 8;
constexpr float row_gap = 6;
constexpr int signature_min_lines = 4;

// A grid row whose control fills the second column.
void grid_label(const char* label) {
    // The gui:: is needed: without it this function would call itself. The width set next holds
    // for one item only, so the control has to follow directly.
    gui::grid_label(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
}

// A one-line text field over an optional text: empty when unset; what is
// typed is stored trimmed, or unset when blank.
bool optional_field(const char* id, std::optional<std::string>& field) {
    // The field edits a copy. Typing "Ada " stores "Ada", yet the space stays on screen, because
    // ImGui keeps its own buffer while the field is active. An untouched field returns early and
    // leaves the option as it was.
    std::string text = field.value_or("");
    if (!ImGui::InputTextWithHint(id, "optional", &text)) return false;
    set_optional_text(field, text);
    return true;
}

// The two-column grid of the identity's fields.
bool identity_grid(IdentitiesDialog& dialog, Config& config, std::size_t i, std::string_view name_before,
                   std::span<const std::string> dictionaries) {
    Identity& identity = config.identity[i];
    IdentityEdit& edit = dialog.edits[i];
    bool changed = false;
    // Padding applies on both sides of a cell, so half of each gap is set: 4 and 4 make the 8
    // between the columns, 3 and 3 the 6 between the rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(column_gap / 2, row_gap / 2));
    if (ImGui::BeginTable("identity_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);

        grid_label("Identity name");
        // This writes straight into the settings, so the caller takes the old name before the grid
        // is drawn.
        if (ImGui::InputTextWithHint("##identity_name", "e.g. Home", &identity.name)) changed = true;
        // The references this identity has as its name starts being edited
        // are the ones that follow the name.
        if (ImGui::IsItemActivated()) begin_rename(dialog, config, i, name_before);

        grid_label("Your name");
        if (ImGui::InputTextWithHint("##your_name", "as people will see it", &edit.display_name)) {
            // Name and address are edited apart from the identity, which takes them over when
            // either is typed in. The From row further down is drawn later in the same frame.
            set_from(identity, edit);
            changed = true;
        }
        grid_label("Email address");
        if (ImGui::InputTextWithHint("##email", "you@example.com", &edit.address)) {
            set_from(identity, edit);
            changed = true;
        }
        grid_label("Reply-To");
        if (optional_field("##reply_to", identity.reply_to)) changed = true;
        grid_label("Organization");
        if (optional_field("##organization", identity.organization)) changed = true;

        grid_label("Spelling");
        const std::string preview = identity.spell_language.value_or("Default");
        if (ImGui::BeginCombo("##identity_spelling", preview.c_str())) {
            const auto choices = spelling_choices(dictionaries);
            for (std::size_t k = 0; k < choices.size(); ++k) {
                // The choices all use the same widget label, so their position has to tell them
                // apart.
                ImGui::PushID(static_cast<int>(k));
                // Compares optional values, so the choice without a language is the current one
                // while nothing is set. Picking the current one again is no change.
                const bool current = choices[k].language == identity.spell_language;
                if (gui::selectable_text("##choice", choices[k].label, current) && !current) {
                    identity.spell_language = choices[k].language;
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }

        // This row is for reading only, so it does without the label helper, which would set a
        // width for a control.
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted("From");
        ImGui::TableSetColumnIndex(1);
        gui::weak_text(identity.from.empty() ? std::string_view("-") : std::string_view(identity.from));
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    return changed;
}

// The text above the list: the prompt while no identity can post, a word
// that the waiting post opens once one can.
void prompt_area(const IdentitiesDialog& dialog, const Config& config) {
    if (!dialog.prompt) return;
    // An empty list has no usable identity either, so the prompt shows there too.
    const bool usable =
        std::any_of(config.identity.begin(), config.identity.end(), [](const Identity& i) { return i.is_usable(); });
    if (!usable) {
        gui::warning_text_wrapped(*dialog.prompt);
        ImGui::Separator();
    } else if (dialog.post_waiting) {
        ImGui::TextUnformatted("All set: close this and your post opens.");
        ImGui::Separator();
    }
}

}  // namespace

bool edit_list(IdentitiesDialog& dialog, Config& config, std::size_t i, const std::filesystem::path& config_dir,
               std::span<const std::string> dictionaries, std::size_t& selected) {
    // The index has to be good for both lists, since the grid and the signature read the same
    // position in each.
    if (i >= config.identity.size() || i >= dialog.edits.size()) return false;
    // A copy and not a reference: the grid changes the name in place, and the comparison below
    // needs the old one.
    const std::string name_before = config.identity[i].name;
    bool changed = identity_grid(dialog, config, i, name_before, dictionaries);
    // References follow the name at every keystroke.
    if (config.identity[i].name != name_before) follow_rename(dialog, config, i, name_before);

    ImGui::TextUnformatted("Signature (the \"-- \" line above it is added for you)");
    IdentityEdit& edit = dialog.edits[i];
    // The lines are the line breaks plus one: two breaks make 3 lines and the box stays at the
    // minimum of 4, six breaks make it 7 high.
    const int lines = 1 + static_cast<int>(std::count(edit.signature.begin(), edit.signature.end(), '\n'));
    const float height = static_cast<float>(std::max(lines, signature_min_lines)) * ImGui::GetTextLineHeight() +
                         ImGui::GetStyle().FramePadding.y * 2;
    if (ImGui::InputTextMultiline("##signature", &edit.signature, ImVec2(-FLT_MIN, height))) {
        // The signature is written through its own function, which also gets the settings
        // directory, and not by assigning a field here.
        write_signature(config, i, edit.signature, config_dir);
        changed = true;
    }

    if (i != 0 && ImGui::Button("Make this the default")) {
        // The identity moves to the front, so both the selection and the local index go to 0;
        // otherwise the check below would look at a different identity.
        make_default(dialog, config, i);
        selected = 0;
        i = 0;
        changed = true;
    }

    // Runs after all the edits of this frame, so the message fits what the fields now hold.
    if (auto message = validate(config.identity, i)) gui::warning_text_wrapped(*message);
    return changed;
}

WindowResult show(UiHost& host, IdentitiesDialog& dialog, Config& config, const std::filesystem::path& config_dir,
                  std::span<const std::string> dictionaries) {
    // Has to come before any drawing, as the editor relies on an edit for each identity it shows.
    follow_settings(dialog, config.identity, config_dir);

    gui::ListEditorParams params;
    params.title = "Identities";
    params.default_size = ImVec2(640, 460);
    params.upper_floor = upper_floor;
    params.list_width = list_width;
    params.new_label = "Add";
    params.confirming_delete = true;
    params.footer_note = "Changes are kept as you make them.";
    params.space_before_buttons = 6;

    // A working copy for this frame. The editor callback changes the selection here and not in the
    // dialog, because the dialog's value is overwritten from this copy after the call.
    ListEditorState frame{dialog.selected, dialog.confirm_delete};
    gui::ListEditorModel model;
    // The callbacks hold references to this function's variables and read the settings at each
    // call, so they see an identity added or removed within the frame. They must not outlive this
    // call.
    model.size = [&] { return config.identity.size(); };
    model.name = [&](std::size_t i) { return config.identity[i].name; };
    model.label = [&](std::size_t i) {
        std::string label = gui::list_label(config.identity[i].name);
        // The mark is part of the row's text alone: "Home" in first place reads "Home (default)",
        // while the name callback still gives "Home".
        if (i == 0) label += " (default)";
        return label;
    };
    model.add = [&] {
        add_identity(dialog, config);
        return false;
    };
    model.remove = [&](std::size_t i) { delete_identity(dialog, config, i); };
    model.introduction = [&] { prompt_area(dialog, config); };
    model.empty_editor = [] { ImGui::TextUnformatted("No identities yet. Add one to post."); };
    model.editor = [&](std::size_t i) {
        return edit_list(dialog, config, i, config_dir, dictionaries, frame.selected);
    };

    WindowResult result = gui::list_editor(frame, params, model);
    dialog.selected = frame.selected;
    dialog.confirm_delete = frame.confirm_delete;
    // If one identity is not valid, an edit to another one is not reported either; both stay in
    // the settings in memory.
    result.changed = result.changed && all_valid(config.identity);
    // The list rows were drawn before the editor renamed, moved or removed
    // an identity: the next frame shows them as they are now.
    if (dialog.seen != config.identity) host.request_repaint();
    // Comes after the comparison above, which needs the identities as they were last remembered.
    remember_settings(dialog, config.identity);
    return result;
}

}  // namespace rv::identities_dialog
