// The "Search" window: the words, where to look, the status line and the
// hits of the last search in a table of which only the visible rows are
// built. The host carries out what it reports (app/dialog_host.h).
#pragma once

#include "app/app.h"
#include "app/dialog_states.h"
#include "app/search_dialog.h"

namespace rv::gui::search_dialog {

// Draws the window for one frame; Close when its close button was pressed.
SearchAction show(UiHost& host, SearchDialog& dialog, const rv::search_dialog::GroupScope& group);

}  // namespace rv::gui::search_dialog
