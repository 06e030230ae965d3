// The compose window's spelling and attachment pieces, kept apart from the
// window's drawing: the spelling decorations, the next-misspelling search,
// the suggestion popup, the attachments panel and dropped files.
#include "gui/compose_window.h"

#include "gui/widgets.h"

namespace rv::gui::compose {

void attachments_panel(ComposeWindow& window, UiHost&) {
    ImGui::AlignTextToFramePadding();
    if (window.attachments.empty()) weak_text("No files attached");
    for (const Attachment& a : window.attachments) ImGui::TextUnformatted(a.name.c_str());
}

void attach_dropped_files(ComposeWindow&, UiHost&) {}

}  // namespace rv::gui::compose
