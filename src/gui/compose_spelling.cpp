/*
 * Draws the spelling side of a compose window's text boxes and turns clicks there into changes of
 * the text. body_editor works on a box's response after the box is drawn: it fits the last scan to
 * the current text, paints the underlines, and lets a search request, a hovering pointer or a
 * right click open the popup or the menu. What is open is kept in the window, while editor states
 * and small per-box values live in the widget memory under ids derived from the box's.
 * spelling_popup draws the open popup, then applies its choice or closes it. add_word_undo_points
 * has to run before the box's frame, because body_editor picks up the selection it stores.
 */
#include "gui/compose_spelling.h"

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/colors.h"
#include "app/fonts.h"
#include "gui/compose_window.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "gui/text_editor.h"
#include "gui/text_menu.h"
#include "gui/widgets.h"

namespace rv::gui::compose {

namespace {

// A button captioned in the bold face; the caption is outside text, so it
// is drawn over an id-only button rather than used as the label.
bool bold_button(int index, const std::string& caption) {
    // Pushed before measuring, so that the button is sized for the bold glyphs.
    ImGui::PushFont(fonts::text_style_font(fonts::kBoldStyle));
    const ImVec2 size = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // All these buttons share the label "##suggestion"; the index is what gives each its own id.
    ImGui::PushID(index);
    // Taken before the button is drawn, since the button moves the layout cursor on and the
    // caption has to go back over it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Button("##suggestion", ImVec2(size.x + pad.x * 2, size.y + pad.y * 2));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y), ImGui::GetColorU32(ImGuiCol_Text),
                                        caption.data(), caption.data() + caption.size());
    ImGui::PopID();
    ImGui::PopFont();
    return clicked;
}

void suggestion_buttons(const std::vector<std::string>& suggestions, std::optional<SpellingChoice>& choice) {
    if (suggestions.empty()) {
        ImGui::TextUnformatted("No suggestions");
        return;
    }
    // The loop goes on after a click so that the remaining buttons are still drawn in this frame.
    // `choice` is written only on a click and otherwise keeps what the caller put in it.
    for (std::size_t i = 0; i < suggestions.size(); ++i)
        if (bold_button(static_cast<int>(i), suggestions[i]))
            choice = SpellingChoice{SpellingChoice::Replace{suggestions[i]}};
}

std::string& field_text(ComposeWindow& window, ComposeField field) {
    return field == ComposeField::Subject ? window.subject : window.body;
}

const MisspellingScan& field_scan(const ComposeWindow& window, ComposeField field) {
    return field == ComposeField::Subject ? window.subject_scan : window.body_scan;
}

// The post's dictionary when it is loaded; asked for without starting a load
// (the window's spell check did that already this frame).
std::shared_ptr<const LoadedDictionary> ready_dictionary(const ComposeWindow& window, const ComposeInputs& inputs) {
    // Null stands for no dictionary named, no spell service or one that is not ready; body_editor
    // then paints nothing and opens no popup. The shared pointer keeps the dictionary alive while
    // the caller uses it.
    if (!window.dictionary || !inputs.spell) return nullptr;
    const DictionaryState* state = inputs.spell->dictionary_state(*window.dictionary);
    if (!state || !state->ready()) return nullptr;
    return state->ready()->dictionary;
}

// Ranges are half-open: {0, 3} of "teh cat" gives "teh". substr throws when the start lies past
// the end, so the range must have been checked against this same text.
std::string word_of(std::string_view text, tokenize::Range r) {
    return std::string(text.substr(r.start, r.end - r.start));
}

// Whether the box's text menu is open (the menu keeps its popup under the
// box's id).
bool text_menu_open(WidgetId box) {
    // IsPopupOpen hashes the name with the current ID stack, so this must be asked in the same
    // window and at the same stack level as the menu uses, with the id folded to 32 bits in the
    // same way.
    ImGui::PushID(static_cast<int>(box.value ^ (box.value >> 32)));
    const bool open = ImGui::IsPopupOpen("##text_menu");
    ImGui::PopID();
    return open;
}

// ImGui gives huge negative coordinates when there is no pointer; those must not reach a hit test.
bool pointer_valid() { return ImGui::IsMousePosValid(); }

}  // namespace

// Holds only ids and a reference to `memory`, so it is cheap to make where needed but must not
// outlive the memory.
EditorBoxes boxes_of(ComposeWindow& window, WidgetMemory& memory) {
    return EditorBoxes(memory, window.editor_id(ComposeField::Subject), window.editor_id(ComposeField::Body));
}

// Where the box's selection from before its frame is kept for its text menu.
WidgetId selection_before_id(WidgetId box) { return box.with("ravlo_selection_before"); }

// The editor core makes the word-by-word undo points itself, inside the
// box's frame, from the events it is handed and before it applies them.
// What is left to do before the box is drawn is to keep its selection for
// the text menu, which acts on what was selected before a right press.
void add_word_undo_points(WidgetMemory& memory, WidgetId box) {
    memory.insert(selection_before_id(box), text_menu::editor_selection(memory, box));
}

// Takes the response of the box's own frame and does nothing until the box has a stored state. The
// order counts: typing is noted before the typed word is worked out, the ranges are settled before
// painting and hit tests, and a right click is recorded before the menu is shown, so its entries
// are there at once.
void body_editor(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeField field,
                 const TextEditorResponse& response) {
    WidgetMemory& memory = host.memory();
    const WidgetId box_id = window.editor_id(field);
    TextEditorState* state = text_editor_state(memory, box_id);
    if (!state) return;
    editor::Editor& ed = state->editor;
    std::string& text = field_text(window, field);
    // When nothing was kept for this box, the selection as it is after the frame stands in.
    const auto before = memory.take<text_menu::Selection>(selection_before_id(box_id));
    text_menu::remember_selection(host, response, box_id, before ? *before : ed.cursor(), false);
    // The text menu opens on the same release of the right button.
    const bool right_clicked = response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);

    rv::compose::note_typing(window, field, response.changed, ed.cursor(), response.focused);
    // A changed text has no scan yet: the last one belongs to the old text.
    const std::vector<tokenize::Range> ranges =
        response.changed ? std::vector<tokenize::Range>{} : rv::compose::fitting_ranges(text, field_scan(window, field).ranges);
    // The same range is left out of the painting and of both hit tests, so a word without a line
    // does not react to the pointer either.
    const auto excluded = rv::compose::typed_range(window, field, text, ranges);
    const auto dictionary = ready_dictionary(window, inputs);
    // Lines, hovering and the menu entries need both conditions; a search request further down
    // needs only the dictionary, so it still opens its popup while underlines are switched off.
    const bool marking = dictionary && window.show_underlines;
    const editor::Layout& layout = ed.layout();
    const editor::TextBuffer& buffer = ed.buffer();
    const ImVec2 origin = response.text_origin;

    if (marking && response.draw_list) {
        const ImU32 colour = inputs.palette ? to_imu32(inputs.palette->base_color(BaseColor::Error))
                                            : IM_COL32(255, 0, 0, 255);
        // The layout covers the whole text, scrolled-out lines included, so the waves are cut to
        // the visible part of the box.
        response.draw_list->PushClipRect(response.clip_min, response.clip_max, true);
        paint_misspelling_underlines(response.draw_list, layout, buffer, origin, ranges, excluded, colour);
        response.draw_list->PopClipRect();
    }

    // To be called only with a dictionary, since it reads `dictionary` and `inputs.spell`
    // unchecked; ready_dictionary gives one only when the service is set. A popup that is already
    // open is replaced.
    const auto open_popup = [&](tokenize::Range r, bool from_search) {
        SpellingPopup popup;
        popup.word = word_of(text, r);
        popup.suggestions = spell::suggestions(*inputs.spell, *dictionary, popup.word);
        popup.start = r.start;
        popup.end = r.end;
        rv::compose::set_popup_rect(popup, rv::compose::range_rect(layout, buffer, origin.x, origin.y, r));
        popup.field = field;
        popup.from_search = from_search;
        window.spelling_popup = std::move(popup);
    };

    if (dictionary) {
        if (auto r = rv::compose::take_popup_request(window, field, text)) {
            // A word out of view is scrolled to first (the view moves in the
            // box's next frame), so the popup opens under it: one frame's wait.
            const auto rect = rv::compose::range_rect(layout, buffer, origin.x, origin.y, *r);
            // One pixel of slack keeps rounding from counting as out of view: with the clip ending
            // at 200, a bottom edge of 200.6 passes and 202 does not.
            const bool in_view = rect.top >= response.clip_min.y - 1 && rect.bottom <= response.clip_max.y + 1;
            const WidgetId wait_id = box_id.with("spelling_request_wait");
            const auto waited = memory.take<std::pair<std::size_t, std::size_t>>(wait_id);
            // Each range waits once at most. For {15, 18} out of view, the first pass finds no
            // matching pair, stores it and puts the request back; the next pass finds the same
            // pair and opens the popup wherever the word is. Without the stored pair, a word that
            // cannot be brought fully into view would be asked for again on every frame.
            if (!in_view && waited != std::pair{r->start, r->end}) {
                memory.insert(wait_id, std::pair{r->start, r->end});
                window.popup_request = std::tuple{field, r->start, r->end};
                state->scroll_to_cursor = true;
                host.request_repaint();
            } else {
                open_popup(*r, true);
            }
        }
    }

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // Matches whatever popup is open at this level, the text menu included. The suggestion popup
    // is an ordinary window and does not count.
    const bool menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (!menu_open && marking && response.hovered) {
        const auto hit = rv::compose::range_under(layout, buffer, origin.x, origin.y, ranges, pointer.x, pointer.y,
                                                  excluded);
        // Misses are passed on too, as an empty hit. OpenPopup must come only with a hit, because
        // `*hit` is read unchecked.
        switch (rv::compose::hover_step(window, field, hit, host.input_time())) {
            case rv::compose::HoverStep::OpenPopup:
                open_popup(*hit, false);
                break;
            case rv::compose::HoverStep::RepaintSoon:
                // A pointer at rest brings no input, so a later frame is asked for to have
                // hover_step called again.
                host.request_repaint_after(rv::compose::hover_recheck);
                break;
            case rv::compose::HoverStep::Nothing:
                break;
        }
    }

    if (right_clicked) {
        // Both are cleared before the hit test, so a right click beside the marked words shows the
        // menu without the entries of an earlier word.
        window.spelling_popup.reset();
        window.spelling_menu.reset();
        if (marking && pointer_valid()) {
            if (auto hit = rv::compose::range_under(layout, buffer, origin.x, origin.y, ranges, pointer.x, pointer.y,
                                                    excluded)) {
                SpellingMenuTarget target;
                target.word = word_of(text, *hit);
                target.suggestions = spell::suggestions(*inputs.spell, *dictionary, target.word);
                target.start = hit->start;
                target.end = hit->end;
                target.field = field;
                window.spelling_menu = std::move(target);
            }
        }
    }

    // The target is taken out of the window while the menu is drawn and put back only if the menu
    // stays open without a choice. One that belongs to the other box is left for that box's call.
    std::optional<SpellingMenuTarget> target;
    if (window.spelling_menu && window.spelling_menu->field == field) {
        target = std::move(window.spelling_menu);
        // Moving from an optional leaves it engaged with a moved-from value, so it has to be
        // emptied explicitly.
        window.spelling_menu.reset();
    }
    std::optional<SpellingChoice> choice;
    text_menu::show(host, response, box_id, true, [&]() -> std::optional<std::string> {
        spelling_menu(target, choice);
        if (!choice) return std::nullopt;
        return rv::compose::describe(*choice);
    });
    if (target && choice) {
        // A target is made only while a dictionary is ready, and `inputs.spell` is used here
        // unchecked, so the service has to stay set as long as the menu is open.
        EditorBoxes boxes = boxes_of(window, memory);
        window.apply_spelling_choice(boxes, *inputs.spell, target->field, target->start, target->end, target->word,
                                     *choice);
    } else if (target && (right_clicked || text_menu_open(box_id))) {
        // The right click counts by itself, so the target survives the frame of the release even
        // if the popup is not reported open yet. Once the menu closes without a choice, the target
        // is dropped.
        window.spelling_menu = std::move(target);
    }
}

void select_next_misspelling(ComposeWindow& window, UiHost& host, const ComposeInputs&) {
    EditorBoxes boxes = boxes_of(window, host.memory());
    window.select_next_misspelling(boxes);
    host.request_repaint();
}

// The popup is an ordinary ImGui window, so the library does not close it on a click elsewhere;
// popup_stays decides that on each frame, after any choice has been applied.
void spelling_popup(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    if (!window.spelling_popup) return;
    // The stored range belongs to the text as it was when the popup opened. After an edit it may
    // cover other characters, so it is checked before anything is drawn or replaced.
    if (!rv::compose::popup_still_fits(*window.spelling_popup, field_text(window, window.spelling_popup->field))) {
        window.spelling_popup.reset();
        return;
    }
    // A copy, because window.spelling_popup is reset below and the popup's origin and field are
    // still read after that.
    const SpellingPopup popup = *window.spelling_popup;
    const editor::Rect word = rv::compose::popup_rect(popup);
    ImGui::SetNextWindowPos(ImVec2(word.left, word.bottom + 3));
    // ImGui tells windows apart by name, so the compose window's id is part of it: 0x2a gives
    // "##spelling_popup2a". With a fixed name, two compose windows would share one popup.
    const std::string name = fmt::format("##spelling_popup{:x}", window.id.value);
    std::optional<SpellingChoice> choice;
    editor::Rect drawn;
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    // Above the window's content, without taking the keyboard from the box.
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    ImGuiContext& g = *GImGui;
    // ImGui raises a window when it is focused, which this one avoids on appearing, so it is
    // raised by hand. The list runs from back to front, and nothing is done when the popup is
    // already last.
    if (g.WindowsFocusOrder.Size > 0 && g.Windows.back() != area) ImGui::BringWindowToDisplayFront(area);
    spelling_popup(popup, choice);
    drawn = {area->Pos.x, area->Pos.y, area->Pos.x + area->Size.x, area->Pos.y + area->Size.y};
    ImGui::End();

    if (choice) {
        EditorBoxes boxes = boxes_of(window, host.memory());
        window.apply_spelling_choice(boxes, *inputs.spell, popup.field, popup.start, popup.end, popup.word, *choice);
        host.request_repaint();
        return;
    }
    rv::compose::PopupFrame frame;
    // Key repeat is off, so holding Escape down counts once.
    frame.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Without a valid pointer the field stays unset, so popup_stays does not see a made-up
    // position.
    if (pointer_valid()) frame.pointer = rv::compose::Point{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
    frame.popup_rect = drawn;
    if (rv::compose::popup_stays(popup, frame)) return;
    window.spelling_popup.reset();
    // Escape also left the box; after F7 the user goes on writing there.
    if (frame.escape && popup.from_search) boxes_of(window, host.memory()).focus(popup.field);
}

// Null until the box has a stored state, whether from its own first frame or from get.
editor::Editor* EditorBoxes::find(ComposeField field) {
    auto* state = text_editor_state(memory_, id(field));
    return state ? &state->editor : nullptr;
}

// `text` is used only to make a missing state; an existing editor keeps its own contents. The
// state is looked up again after the insert, so the reference is to the stored editor and not to
// the temporary.
editor::Editor& EditorBoxes::get(ComposeField field, std::string_view text) {
    if (auto* state = text_editor_state(memory_, id(field))) return state->editor;
    memory_.insert(id(field),
                   TextEditorState{editor::Editor(text, {field == ComposeField::Body, false, editor::UndoSettings{}})});
    return text_editor_state(memory_, id(field))->editor;
}

bool EditorBoxes::focused(ComposeField field) {
    auto* state = text_editor_state(memory_, id(field));
    return state && state->focused();
}

// Unlike get, this makes no state: a request for a box without one is lost.
void EditorBoxes::focus(ComposeField field) {
    if (auto* state = text_editor_state(memory_, id(field))) {
        state->request_focus();
        state->scroll_to_cursor = true;
    }
}

void paint_misspelling_underlines(ImDrawList* painter, const editor::Layout& layout, const editor::TextBuffer& text,
                                  ImVec2 origin, const std::vector<tokenize::Range>& ranges,
                                  std::optional<tokenize::Range> leave_out, ImU32 colour) {
    std::vector<ImVec2> points;
    for (const auto& r : ranges) {
        // Compares whole ranges, not overlap: only a range with exactly the same start and end is
        // skipped.
        if (leave_out && *leave_out == r) continue;
        const auto rect = rv::compose::range_rect(layout, text, origin.x, origin.y, r);
        const auto wave = rv::compose::wave_points(rect);
        // A line needs two points, so a word whose rectangle gives fewer gets none.
        if (wave.size() < 2) continue;
        points.clear();
        for (const auto& p : wave) points.emplace_back(p.x, p.y);
        painter->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, 1.0f);
    }
}

void spelling_menu(const std::optional<SpellingMenuTarget>& target, std::optional<SpellingChoice>& choice) {
    if (!target) return;
    suggestion_buttons(target->suggestions, choice);
    if (ImGui::Button("Add to dictionary")) choice = SpellingChoice{SpellingChoice::Add{}};
    if (ImGui::Button("Ignore")) choice = SpellingChoice{SpellingChoice::Ignore{}};
    // Belongs to the button just before it, so nothing may be drawn in between.
    hover_text("Don't mark this word again in this message");
    ImGui::Separator();
}

// Only the content: the window around it and the handling of the choice are left to the overload
// that takes the compose window. `choice` is untouched without a click, so it has to come in
// empty.
void spelling_popup(const SpellingPopup& popup, std::optional<SpellingChoice>& choice) {
    if (popup.from_search) {
        suggestion_buttons(popup.suggestions, choice);
        ImGui::Separator();
        if (ImGui::Button("Add to dictionary")) choice = SpellingChoice{SpellingChoice::Add{}};
        ImGui::SameLine();
        if (ImGui::Button("Ignore")) choice = SpellingChoice{SpellingChoice::Ignore{}};
        ImGui::TextUnformatted("F7: next   Esc: close");
    } else {
        if (popup.suggestions.empty()) {
            ImGui::TextUnformatted("No suggestions");
        } else {
            const std::string& first = popup.suggestions.front();
            if (bold_button(0, first)) choice = SpellingChoice{SpellingChoice::Replace{first}};
            hover_text("Click to use \"" + first + "\"");
        }
        ImGui::TextUnformatted("Right-click for more");
    }
}

}  // namespace rv::gui::compose
