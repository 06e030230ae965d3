// The "Add a news server" window: presets, the server form and the masked
// secret; the dialog host (app/server_dialogs.h) carries out its buttons.
#pragma once

#include <string>

#include "app/app.h"
#include "app/server_dialogs.h"

namespace rv {

namespace new_server_dialog {

// The body: import button, presets, form, notes, error and "Add server".
void show(Flags& flags, NewServerDialog& dialog);
void presets_row(NewServerDialog& dialog);
void server_grid(Server& server, std::string& secret);

}  // namespace new_server_dialog

namespace gui {

// Draws the window while its slot is filled and carries out its result.
void show_new_server_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
