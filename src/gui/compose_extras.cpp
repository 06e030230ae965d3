// The compose window's spelling and attachment pieces, kept apart from the
// window's drawing: the spelling decorations, the next-misspelling search,
// the suggestion popup, the attachments panel and dropped files.
#include "gui/compose_window.h"

#include "gui/widgets.h"

namespace rv::gui::compose {

void add_word_undo_points(WidgetMemory&, WidgetId) {}

void field_decorations(ComposeWindow&, UiHost&, const ComposeInputs&, ComposeField, const TextEditorResponse&) {}

void select_next_misspelling(ComposeWindow& window, UiHost&, const ComposeInputs&) { window.check_requested = true; }

void spelling_popup(ComposeWindow& window, UiHost&, const ComposeInputs&) { window.spelling_popup.reset(); }

}  // namespace rv::gui::compose
