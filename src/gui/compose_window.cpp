/*
 * Draws a compose window anew each frame and turns its clicks and keys into a ComposeAction, which
 * the caller carries out. Control enters at show, which settles close requests and hands over to
 * contents; that lays out the bottom panel first and then the header table and body editor above
 * it. The draft, the open questions and the send state live in ComposeWindow, while measured
 * sizes, box rectangles and editor states stay in the host's widget memory from one frame to the
 * next. Focus release and the spell check come before any widget, so the rows below work with this
 * frame's ranges.
 */
#include "gui/compose_window.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/fonts.h"
#include "base/text.h"
#include "gui/article_view.h"
#include "gui/fonts.h"
#include "gui/widgets.h"
#include "gui/window_host.h"

namespace rv::gui::compose {
namespace {

using rv::compose::group_list;

constexpr float window_width = 720;
constexpr float window_height = 560;
constexpr float window_min_width = 420;
constexpr float window_min_height = 300;
// Serves twice in groups_picker_button: as the space set aside for the button and as the least
// width of the text box beside it.
constexpr float picker_button_width = 80;
constexpr float picker_list_height = 320;

// The constants hashed with the window's id into its widget ids.
enum : std::uint64_t {
    // The names after this one count up by one, so kBottomHeight is 19. Two entries must not share
    // a value, or their widgets would share an id and whatever is kept under it.
    kFromCombo = 10,
    kNewsgroupsBox,
    kNewsgroupsPicker,
    kFollowupBox,
    kFollowupPicker,
    kSpellingCombo,
    kMisspellingRow,
    kDiscardRow,
    kSendRow,
    kBottomHeight,
};

// Mixing in the window's id keeps the same part of two open compose windows apart in the shared
// widget memory.
WidgetId part(const ComposeWindow& window, std::uint64_t constant) { return window.id.with(constant); }

// The ImGui id of a widget of this window (the same number as its memory id).
ImGuiID imgui_id(WidgetId id) { return static_cast<ImGuiID>(id.value ^ (id.value >> 32)); }

// Finds the font's position in the shared atlas by comparing pointers. A font that is not there,
// null included, gives 0, which is also the index of the first font.
editor::FontId atlas_index(const ImFont* font) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (int i = 0; i < atlas->Fonts.Size; ++i)
        if (atlas->Fonts[i] == font) return static_cast<editor::FontId>(i);
    return 0;
}

// Leaves the table in the value column, so whatever the caller draws next lands beside the label.
// The padding call lowers the text to the baseline of a framed widget in the same row.
void label_cell(const char* text) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableNextColumn();
}

// A one-line text box of the program's editor that fills `width`.
TextEditorResponse line_box(UiHost& host, WidgetId id, std::string& text, float width) {
    TextEditorOptions options;
    options.multiline = false;
    options.size = ImVec2(width, 0);
    return text_editor(host.memory(), id, text, options);
}

// Where a text box was drawn last, kept beside its state.
struct BoxRect {
    // Both corners are in screen coordinates, like the mouse position they are compared with.
    ImVec2 min, max;
};

// A derived id, because the box's own id already holds its TextEditorState.
WidgetId rect_id(WidgetId box) { return box.with("rect"); }

// Must follow the box directly: ImGui reports the rectangle of the last item drawn, so a widget in
// between would be remembered instead.
void remember_rect(UiHost& host, WidgetId box) {
    host.memory().insert(rect_id(box), BoxRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// A text box keeps the toolkit's active id while it has the focus, and the
// widgets drawn before it (the bottom bar, the header rows) would then miss
// the first click: a click outside the focused box takes its focus away
// before anything is drawn.
void release_focus_on_outside_click(const ComposeWindow& window, UiHost& host) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.MouseClicked[0]) return;
    for (ComposeField field : {ComposeField::Subject, ComposeField::Body}) {
        const WidgetId box = window.editor_id(field);
        const TextEditorState* state = text_editor_state(host.memory(), box);
        // This runs before the boxes are drawn, so the rectangle is the one from the last frame.
        const BoxRect* rect = host.memory().get<BoxRect>(rect_id(box));
        // A box that has not been drawn yet has no state or rectangle and is passed over.
        if (!state || !rect || !state->focused()) continue;
        if (!ImRect(rect->min, rect->max).Contains(io.MousePos)) ImGui::ClearActiveID();
    }
}

// Refreshes the misspelled ranges of subject and body before they are counted, underlined or
// stepped through. inputs.spell_config must be set once a dictionary is in use, as it is read
// without a null check.
void spell_check(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    auto clear = [&] {
        window.subject_scan.ranges.clear();
        window.body_scan.ranges.clear();
    };
    // With spelling off, ranges from an earlier frame must go, or they would still be counted and
    // could hold back a send.
    if (!window.dictionary || !inputs.spell) return clear();
    auto dictionary = spell::start_checker(*inputs.spell, *window.dictionary, host.waker());
    // Without a checker there are no results to show, so the lists stay empty until a later frame
    // obtains one.
    if (!dictionary) return clear();
    const bool skip_caps = inputs.spell_config->skip_all_caps;
    spell::misspelled_ranges(window.body_scan, window.body, *dictionary, *inputs.spell, window.ignored_words, skip_caps);
    if (inputs.spell_config->check_subject)
        spell::misspelled_ranges(window.subject_scan, window.subject, *dictionary, *inputs.spell, window.ignored_words,
                                 skip_caps);
    else
        window.subject_scan.ranges.clear();
}

// Supplies both the "to check" hint and the question before sending, so the two agree on the
// number.
std::size_t misspelled_count(const ComposeWindow& window) {
    return window.subject_scan.ranges.size() + window.body_scan.ranges.size();
}

}  // namespace

ComposeAction show(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    ViewportOptions options;
    options.title = rv::compose::window_title(window);
    options.width = window_width;
    options.height = window_height;
    options.min_width = window_min_width;
    options.min_height = window_min_height;
    // The lambda below writes this by reference and it is returned right after show_viewport, so
    // None stands if the callback does not run.
    ComposeAction action = ComposeAction::None;
    if (auto* windows = dynamic_cast<WindowHost*>(&host)) {
        windows->show_viewport(window.id, options, [&](ViewportFrame& frame) {
            action = viewport_frame(window, host, inputs, frame);
        });
        return action;
    }
    // A host without further windows (headless tests): a window inside this one.
    ImGui::SetNextWindowSize(ImVec2(options.width, options.height), ImGuiCond_FirstUseEver);
    // ImGui takes the id from the "###" part alone, so the title may change while the window keeps
    // its position and state.
    const std::string title = safe_title(options.title) + fmt::format("###compose{:x}", window.id.value);
    bool open = true;
    ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings);
    // An unchanged draft closes without a question, and so does one whose post is being sent. End
    // is called on this path too, since ImGui needs one for each Begin.
    if (!open && (!window.is_dirty() || window.send_state.sending())) {
        ImGui::End();
        return ComposeAction::Close;
    }
    // open is a fresh local set to true each frame, so the window stays up while the question is
    // shown.
    if (!open) window.asking_to_discard = true;
    action = contents(window, host, inputs);
    ImGui::End();
    return action;
}

// Applies the same close rule as the fallback window in show. For a changed draft the request is
// cancelled first, then the content is drawn with the discard question already in it.
ComposeAction viewport_frame(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ViewportFrame& frame) {
    if (frame.close_requested()) {
        if (!window.is_dirty() || window.send_state.sending()) return ComposeAction::Close;
        frame.cancel_close();
        window.asking_to_discard = true;
    }
    return contents(window, host, inputs);
}

ComposeAction contents(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    ComposeAction action = ComposeAction::None;
    const bool sending = window.send_state.sending();
    // Scopes the fixed "##" labels below to this window, so two windows drawn in one ImGui context
    // do not clash.
    ImGui::PushID(static_cast<int>(imgui_id(window.id)));
    release_focus_on_outside_click(window, host);
    spell_check(window, host, inputs);
    // Comes after spell_check, so the jump works on ranges found for the current text. The false
    // turns off key repeat: holding F7 moves one word.
    if (!sending && ImGui::IsKeyPressed(GLFW_KEY_F7, false)) select_next_misspelling(window, host, inputs);
    window.show_underlines = inputs.spell_config->as_you_type || window.check_requested;
    if (!sending) attach_dropped_files(window, host);

    // The bottom panel is drawn first, at the bottom, with its height from
    // the last frame; the central area takes the rest.
    const ImVec2 top = ImGui::GetCursorPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const WidgetId height_id = part(window, kBottomHeight);
    const float* kept = host.memory().get<float>(height_id);
    // With no measured height yet, two rows of widgets are the first guess; the measurement below
    // replaces it.
    const float bottom_height = kept ? *kept : ImGui::GetFrameHeightWithSpacing() * 2;
    // With 540 pixels available and a panel of 60, the panel starts 480 below the top. In a window
    // too short for it, the offset stops at 0 instead of going negative.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + std::max(avail.y - bottom_height, 0.0f)));
    ImGui::BeginGroup();
    bottom_panel(window, host, inputs, action);
    ImGui::EndGroup();
    const float measured = ImGui::GetItemRectSize().y;
    // A frame laid out with the wrong height is discarded and drawn again. The half-pixel
    // tolerance keeps rounding differences from asking for that over and over.
    if (!kept || std::fabs(measured - *kept) > 0.5f) {
        host.memory().insert(height_id, measured);
        host.request_discard("compose bottom panel resized");
    }
    ImGui::SetCursorPos(top);
    // With 540 available, a panel of 60 and spacing of 8, this gives 472. The floor of 1 matters
    // because BeginChild reads 0 as "use the remaining space" and a negative height as a margin
    // from the bottom.
    const float central_height = std::max(avail.y - bottom_height - ImGui::GetStyle().ItemSpacing.y, 1.0f);
    ImGui::BeginChild("##central", ImVec2(0, central_height), false, ImGuiWindowFlags_NoScrollbar);
    central_panel(window, host, inputs);
    ImGui::EndChild();

    if (window.spelling_popup) spelling_popup(window, host, inputs);
    ImGui::PopID();
    return action;
}

// The action goes by reference because the question rows and the send bar further down can each
// set it.
void bottom_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action) {
    ImGui::Dummy(ImVec2(0, 4));
    if (window.notice) warning_text_wrapped(*window.notice);
    if (window.send_state.sending()) {
        spinner(host);
        ImGui::SameLine();
        ImGui::TextUnformatted("Sending\u2026");
    } else if (auto* failed = window.send_state.failed()) {
        warning_text_wrapped(failed->message);
    }
    // This question is drawn above the spelling row and does not replace it, so the send bar stays
    // usable meanwhile.
    if (window.asking_about_misspellings) misspelling_confirm_row(window, host, inputs, action);
    dictionary_row(window, host, inputs, action);
    ImGui::Dummy(ImVec2(0, 4));
}

void dictionary_row(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action) {
    // The discard question takes the place of the whole row. As send_bar is then not called,
    // Ctrl+Enter does nothing until the question is answered.
    if (window.asking_to_discard) {
        right_aligned_row(host, part(window, kDiscardRow), [&] { discard_confirm(action, window.asking_to_discard); });
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Spelling");
    ImGui::SameLine();
    // The combo edits a copy; comparing it with the window's value afterwards shows whether the
    // choice changed.
    std::optional<std::string> choice = window.dictionary;
    const std::string preview = choice ? *choice : std::string("Off");
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 9);
    ImGui::PushID(static_cast<int>(imgui_id(part(window, kSpellingCombo))));
    if (ImGui::BeginCombo("##spelling", preview.c_str())) {
        if (inputs.spell) show_dictionary_combo(*inputs.spell, choice);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    hover_text("Spelling dictionary for this message");
    if (choice != window.dictionary) {
        window.dictionary = std::move(choice);
        // An open suggestion popup or menu belongs to the previous dictionary, so it is closed
        // with the switch.
        window.spelling_popup.reset();
        window.spelling_menu.reset();
    }
    if (window.dictionary) {
        ImGui::SameLine();
        // A missing spell state or an unknown dictionary gives null here and ends up in the
        // "loading" branch.
        const DictionaryState* state = inputs.spell ? inputs.spell->dictionary_state(*window.dictionary) : nullptr;
        if (state && state->ready()) {
            if (std::size_t n = misspelled_count(window); n > 0) weak_text(fmt::format("{} to check (F7)", n));
            else ImGui::Dummy(ImVec2(0, 0));
        } else if (state && state->failed()) {
            warning_text("dictionary failed");
            hover_text(state->failed()->error);
        } else {
            ImGui::TextUnformatted("loading\u2026");
        }
    }
    ImGui::SameLine();
    const bool sending = window.send_state.sending();
    right_aligned_row(host, part(window, kSendRow),
                      [&] { send_bar(sending, window, action, *inputs.spell_config); });
}

bool show_dictionary_combo(const SpellState& spell, std::optional<std::string>& choice) {
    bool changed = false;
    // Clicking the entry that is already chosen is no change; the same holds for the names below.
    if (ImGui::Selectable("Off", !choice.has_value()) && choice) {
        choice.reset();
        changed = true;
    }
    for (std::size_t i = 0; i < spell.dictionaries.size(); ++i) {
        const std::string& name = spell.dictionaries[i].name;
        const bool selected = choice == name;
        // The entries share one label, so the index tells them apart.
        ImGui::PushID(static_cast<int>(i));
        if (selectable_text("##dictionary", name, selected) && !selected) {
            choice = name;
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

void misspelling_confirm_row(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action) {
    bool check = false;
    right_aligned_row(host, part(window, kMisspellingRow), [&] { check = misspelling_confirm(window, action); });
    // Runs after the row is finished, so the selection and its popup are not set up inside the
    // row's measured group.
    if (check) select_next_misspelling(window, host, inputs);
}

// Sets at most one outcome per frame: close, send, or a question raised in the window.
void send_bar(bool sending, ComposeWindow& window, ComposeAction& action, const SpellConfig& spell_config) {
    // Disabling affects the buttons but not the key test below, which is why sending is checked
    // again before anything is sent.
    ImGui::BeginDisabled(sending);
    if (ImGui::Button("Cancel")) {
        if (window.is_dirty()) window.asking_to_discard = true;
        else action = ComposeAction::Close;
    }
    ImGui::SameLine();
    const bool clicked = ImGui::Button("Send   Ctrl+Enter###send");
    ImGui::EndDisabled();
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl_enter = io.KeyCtrl && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    if (sending || !(clicked || ctrl_enter)) return;
    // If check_before_send is on and the subject has one marked word, Send raises the question and
    // leaves the action at None. Pressing Ctrl+Enter again with the word still marked just raises
    // it again; "Send anyway" is the way past it.
    const bool misspelled = !window.subject_scan.ranges.empty() || !window.body_scan.ranges.empty();
    if (spell_config.check_before_send && misspelled) window.asking_about_misspellings = true;
    else action = ComposeAction::Send;
}

// Either button ends the question. "Send anyway" sets the action itself and so skips the range
// test in send_bar.
bool misspelling_confirm(ComposeWindow& window, ComposeAction& action) {
    ImGui::AlignTextToFramePadding();
    warning_text(rv::compose::misspelled_count_text(misspelled_count(window)));
    ImGui::SameLine();
    if (ImGui::Button("Send anyway")) {
        window.asking_about_misspellings = false;
        action = ComposeAction::Send;
    }
    ImGui::SameLine();
    if (ImGui::Button("Check (F7)")) {
        window.asking_about_misspellings = false;
        return true;
    }
    return false;
}

// "Discard" merely reports Close and leaves the flag set; "Keep writing" clears it, which brings
// the spelling row and send bar back in the next frame.
void discard_confirm(ComposeAction& action, bool& asking_to_discard) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Discard this post?");
    ImGui::SameLine();
    if (ImGui::Button("Discard")) action = ComposeAction::Close;
    ImGui::SameLine();
    if (ImGui::Button("Keep writing")) asking_to_discard = false;
}

void right_aligned_row(UiHost& host, WidgetId id, const std::function<void()>& content) {
    WidgetMemory& memory = host.memory();
    const float* remembered = memory.get<float>(id);
    // Without a remembered width the row is drawn at the left, measured, and the frame discarded,
    // so the next pass can place it.
    if (remembered) {
        // A row wider than the space left starts at the cursor and runs over to the right.
        const float space = std::max(ImGui::GetContentRegionAvail().x - *remembered, 0.0f);
        // Snaps the gap to steps of 1/32 pixel: 100.02 becomes 3201/32, or 100.03125.
        const float rounded = std::round(space * 32.0f) / 32.0f;
        if (rounded > 0) {
            ImGui::Dummy(ImVec2(rounded, 0));
            // Zero spacing, because the usual item gap would push the row past the right edge by
            // that amount.
            ImGui::SameLine(0, 0);
        }
    }
    // The group turns everything content draws into one item, whose width can then be read.
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    const float width = ImGui::GetItemRectSize().x;
    if (!remembered || std::fabs(width - *remembered) > 0.5f) {
        memory.insert(id, width);
        host.request_discard("right-aligned row resized");
    }
}

void central_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    // Header and body cannot be edited while a post is being sent. The bottom panel lies outside
    // this and keeps its own checks.
    ImGui::BeginDisabled(window.send_state.sending());
    editor_area(window, host, inputs);
    ImGui::EndDisabled();
}

void editor_area(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    header_grid(window, host, inputs);
    ImGui::Separator();
    const WidgetId body_id = window.editor_id(ComposeField::Body);
    // The cursor can be asked for before the body box was ever drawn. An editor state is then
    // created from the body text, so there is something to place the cursor in.
    if (window.pending_cursor) {
        WidgetMemory& memory = host.memory();
        TextEditorState* state = text_editor_state(memory, body_id);
        if (!state) {
            memory.insert(body_id, TextEditorState{editor::Editor(window.body, {true, false, {}})});
            state = text_editor_state(memory, body_id);
        }
        // Copied before the reset, which would destroy the value. Clearing the request makes it
        // apply once; otherwise the cursor would jump back every frame.
        const std::size_t at = *window.pending_cursor;
        window.pending_cursor.reset();
        state->editor.set_cursor(editor::CharRange{at, at});
        state->scroll_to_cursor = true;
    }
    // The flag stays up until the box reports that it has the focus, since a request made now
    // takes effect when the box is drawn. Each frame until then asks for another repaint, so this
    // does not wait for user input.
    if (window.focus_body) {
        TextEditorState* state = text_editor_state(host.memory(), body_id);
        if (state && state->focused()) {
            window.focus_body = false;
        } else {
            if (state) state->request_focus();
            host.request_repaint();
        }
    }
    const ImVec2 size = ImGui::GetContentRegionAvail();
    auto response = body_text_box(window, host, inputs, size);
    (void)response;
}

void header_grid(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 2));
    // The style variable is popped on this path as well, to keep ImGui's style stack balanced.
    if (!ImGui::BeginTable("##header_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    const std::vector<Identity>& identities = *inputs.identities;

    // From.
    label_cell("From");
    if (identities.empty()) {
        ImGui::AlignTextToFramePadding();
        warning_text("No identity: set one up in Tools > Identities");
    } else {
        // The stored index may lie past the end of the current list. The combo then shows an empty
        // preview and marks no entry, and picking one sets a valid index.
        const bool known = window.identity && *window.identity < identities.size();
        const std::string preview = known ? identities[*window.identity].from : std::string();
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        ImGui::PushID(static_cast<int>(imgui_id(part(window, kFromCombo))));
        if (ImGui::BeginCombo("##from", preview.c_str())) {
            for (std::size_t i = 0; i < identities.size(); ++i) {
                const bool selected = known && *window.identity == i;
                ImGui::PushID(static_cast<int>(i));
                if (selectable_text("##identity", fmt::format("{} ({})", identities[i].from, identities[i].name),
                                    selected) &&
                    !selected)
                    window.identity = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }

    // Newsgroups, Followup-To and the crosspost note.
    label_cell("Newsgroups");
    groups_picker_button(host, window.newsgroups, "Newsgroups", part(window, kNewsgroupsPicker),
                         "Groups\u2026###groups", window.subscribed_groups);
    // Read after the Newsgroups box is drawn, so groups typed or ticked in this frame already
    // decide whether the next rows appear.
    const auto groups = window.newsgroup_list();
    if (rv::compose::shows_followup_row(window)) {
        label_cell("Followup-To");
        // Offers the post's own newsgroups here, where the Newsgroups picker offers the subscribed
        // ones.
        groups_picker_button(host, window.followup_to, "Followup-To", part(window, kFollowupPicker),
                             "Choose\u2026###choose", groups);
    }
    if (rv::compose::shows_crosspost_note(window)) {
        // The first call passes over the label column, so the note sits under the values.
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        crosspost_note(groups, window.followup_to);
    }

    // Subject.
    label_cell("Subject");
    const WidgetId subject_id = window.editor_id(ComposeField::Subject);
    // The order counts: undo points before the box handles input, its rectangle straight after
    // drawing, then the spelling decorations, which need the response.
    add_word_undo_points(host.memory(), subject_id);
    auto subject = line_box(host, subject_id, window.subject, ImGui::GetContentRegionAvail().x);
    remember_rect(host, subject_id);
    body_editor(window, host, inputs, ComposeField::Subject, subject);

    // Attach.
    label_cell("Attach");
    attachments_panel(window, host, inputs);

    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void groups_picker_button(UiHost& host, std::string& text, const char* label_id, WidgetId picker_id,
                          const char* caption, const std::vector<std::string>& offered) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // With 600 available and spacing of 8, the box gets 512. With 100 available, 12 would remain,
    // so it takes the minimum of 80.
    const float width = std::max(ImGui::GetContentRegionAvail().x - picker_button_width - spacing, picker_button_width);
    line_box(host, picker_id.with(label_id), text, width);
    ImGui::SameLine();
    // Both pickers use the popup name "##picker"; this scope separates them, and OpenPopup and
    // BeginPopup must both be inside it to find the same popup.
    ImGui::PushID(static_cast<int>(imgui_id(picker_id)));
    if (ImGui::Button(caption)) ImGui::OpenPopup("##picker");
    if (ImGui::BeginPopup("##picker")) {
        group_picker_list(text, offered);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Shows the offered groups together with those already in the text, so a typed group that is not
// offered can still be unticked. For "x.y z.w" with "g" offered, the rows are g, x.y and z.w.
void group_picker_list(std::string& text, const std::vector<std::string>& offered) {
    const auto list = rv::compose::picker_groups(text, offered);
    if (list.empty()) {
        ImGui::TextUnformatted("No subscribed groups on this server");
        return;
    }
    const auto chosen = group_list(text);
    const float row = ImGui::GetFrameHeightWithSpacing();
    // Five rows of 23 pixels need 115 and get it; twenty would need 460, so the list stops at 320
    // and scrolls.
    const float height = std::min(picker_list_height, row * static_cast<float>(list.size()));
    ImGui::BeginChild("##groups", ImVec2(ImGui::GetFontSize() * 18, height), false);
    // Edits gather here and reach the text after the loop, so the rows and ticks of this frame all
    // come from the same text. A second change in the frame would build on the first.
    std::optional<std::string> changed;
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool ticked = std::find(chosen.begin(), chosen.end(), list[i]) != chosen.end();
        ImGui::PushID(static_cast<int>(i));
        if (checkbox_text("##group", list[i], ticked))
            changed = rv::compose::pick_group(changed ? *changed : text, list[i], ticked);
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (changed) text = *changed;
}

// groups must not be empty, as front() is read without a check.
void crosspost_note(const std::vector<std::string>& groups, std::string& followup_to) {
    warning_text_wrapped(fmt::format("Crossposted to {} groups: replies go to all of them.", groups.size()));
    // The caption changes with the group's name; the fixed part after "###" keeps the button's id
    // the same.
    const std::string caption = safe_title(fmt::format("Replies to {} only", groups.front())) + "###replies_to_first";
    if (ImGui::Button(caption.c_str())) followup_to = groups.front();
    hover_text("Set Followup-To to this group");
}

TextEditorResponse body_text_box(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ImVec2 min_size) {
    const WidgetId id = window.editor_id(ComposeField::Body);
    add_word_undo_points(host.memory(), id);
    ImFont* font = fonts::text_style_font("rv-compose");
    TextEditorOptions options;
    options.multiline = true;
    // Keeps room for at least three lines: with a 16-pixel font, 40 pixels of free height become
    // 48. The size is taken before PushFont, so it follows the surrounding font.
    options.size = ImVec2(std::max(min_size.x, 1.0f), std::max(min_size.y, ImGui::GetFontSize() * 3));
    // The layouter gets the font's atlas index, not its pointer. Without a palette none is set and
    // the options keep their default.
    if (inputs.palette) options.layouter = app::message_layouter(atlas_index(font), *inputs.palette);
    options.layout_key = inputs.layout_key;
    ImGui::PushFont(font);
    auto response = text_editor(host.memory(), id, window.body, options);
    // Has to come before body_editor, which may draw items of its own and change ImGui's last
    // item.
    remember_rect(host, id);
    ImGui::PopFont();
    body_editor(window, host, inputs, ComposeField::Body, response);
    return response;
}

}  // namespace rv::gui::compose
