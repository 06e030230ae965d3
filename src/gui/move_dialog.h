// Drawing of the folder move window (state and the move's steps:
// app/move_dialog.h; the dialog host carries out what it reports).
#pragma once

#include "app/app.h"
#include "app/move_dialog.h"

namespace rv::move_dialog {

// Draws the window for this frame and gives what the user pressed.
MoveAction show(MoveDialog& dialog, UiHost& host, const Locations& current);

// One row per planned item: its label in bold, then from and to.
void item_grid(const MoveDialog& dialog);

// "Move" and "Cancel".
MoveAction confirm_buttons();

}  // namespace rv::move_dialog
