// Drawing of the folder move window (state and the move's steps:
// app/move_dialog.h).
#pragma once

#include "app/app.h"
#include "app/move_dialog.h"

namespace rv::move_dialog {

// Draws the window for this frame and gives what the user pressed.
MoveAction show(MoveDialog& dialog, UiHost& host, const ColorContext& colors, const Locations& current);

// One row per planned item: its label in bold, then from and to.
void item_grid(const MoveDialog& dialog);

// "Move" and "Cancel".
MoveAction confirm_buttons();

// The dialog host's share for this window: draws it while its slot is
// filled and carries out what it reports (Close empties the slot, Move runs
// the move; the window then shows the outcome).
void show_window(App& app, UiHost& host);

}  // namespace rv::move_dialog
