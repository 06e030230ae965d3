// Drawing of the "Import from XanaNews" window (state and import steps:
// app/import_dialog.h).
#pragma once

#include "app/app.h"
#include "app/import_dialog.h"

namespace rv::import_dialog {

// Draws the window for this frame and gives what the user pressed.
ImportAction show(ImportDialog& dialog, UiHost& host);

// The row with the export-file box and its "Read" button (which sets
// `action` to ReadFile).
void file_row(ImportDialog& dialog, ImportAction& action);

// What a reading holds, before anything is imported.
void preview(const ImportedSettings& imported);

// The dialog host's share for this window: draws it while its slot is
// filled and carries out what it reports (Close empties the slot, Import
// runs the import and shows the report, the read buttons start a reading
// off the main thread).
void show_window(App& app, UiHost& host);

}  // namespace rv::import_dialog
