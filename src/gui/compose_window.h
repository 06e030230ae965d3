// The compose windows on screen: each in an operating-system window of its
// own, drawn from its ComposeWindow every frame: the bottom panel (notice,
// send state, confirmations, the Spelling choice and the send bar), then the
// header grid and the body text box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/compose_window.h"
#include "app/colors.h"
#include "app/ui_host.h"
#include "gui/text_editor.h"
#include "platform/file_dialogs.h"

namespace rv::gui {

class WindowHost;
class ViewportFrame;

namespace compose {

// What one frame of a compose window reads besides the window itself.
struct ComposeInputs {
    const std::vector<Identity>* identities = nullptr;
    SpellState* spell = nullptr;
    const SpellConfig* spell_config = nullptr;
    const Palette* palette = nullptr;
    // Changes when the palette or the fonts change.
    std::uint64_t layout_key = 0;
    // The attach button's file dialog; none offers no dialog.
    FileDialogs* file_dialogs = nullptr;
};

// Shows the window in its own OS window (inside the main window when none
// can be opened) and gives what its frame asks for.
ComposeAction show(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);

// One frame of the window's OS window: the close request, then the content.
ComposeAction viewport_frame(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ViewportFrame& frame);

// One frame of the window's content.
ComposeAction contents(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);

void bottom_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action);
void dictionary_row(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action);
// The dictionary entries; gives true when the choice changed.
bool show_dictionary_combo(const SpellState& spell, std::optional<std::string>& choice);
void misspelling_confirm_row(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeAction& action);

void send_bar(bool sending, ComposeWindow& window, ComposeAction& action, const SpellConfig& spell_config);
// Gives true when "Check (F7)" was clicked.
bool misspelling_confirm(ComposeWindow& window, ComposeAction& action);
void discard_confirm(ComposeAction& action, bool& asking_to_discard);

void central_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
void editor_area(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
void header_grid(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
void groups_picker_button(UiHost& host, std::string& text, const char* label_id, WidgetId picker_id,
                          const char* caption, const std::vector<std::string>& offered);
void group_picker_list(std::string& text, const std::vector<std::string>& offered);
void crosspost_note(const std::vector<std::string>& groups, std::string& followup_to);
TextEditorResponse body_text_box(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ImVec2 min_size);

// A row drawn at the right edge: its width from the last frame is kept
// under `id`, and a frame whose width changed is laid out again.
void right_aligned_row(UiHost& host, WidgetId id, const std::function<void()>& content);

// ---- Places the spelling and attachment parts fill in ---------------------

// Word-by-word undo points of a text box, made before it is drawn.
void add_word_undo_points(WidgetMemory& memory, WidgetId box);
// The spelling decorations of a drawn text box (the Subject box or the
// body): underlines, hover popups and menus.
void body_editor(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs, ComposeField field,
                 const TextEditorResponse& response);
// The next misspelled word (F7): selects it and opens its suggestions.
void select_next_misspelling(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
// The suggestion popup of `spelling_popup`.
void spelling_popup(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
// The Attach row's content.
void attachments_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs);
// Files dropped on the window in this frame.
void attach_dropped_files(ComposeWindow& window, UiHost& host);

}  // namespace compose
}  // namespace rv::gui
