// "About Ravlo": the program's name and version, its taglines, and where
// it keeps its settings file, its data and its logs.
#pragma once

#include <filesystem>

#include "app/app.h"
#include "app/small_dialogs.h"

namespace rv {

namespace about_dialog {

void show(const std::filesystem::path& settings_file, const std::filesystem::path& data_dir,
          const std::filesystem::path& logs_dir);

}  // namespace about_dialog

namespace gui {

// Draws the window while the About flag is set, with the application's
// current locations; its close button clears the flag.
void show_about_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
