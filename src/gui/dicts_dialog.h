// The "Dictionaries" window: the extra folders searched for Hunspell
// dictionaries (added through the desktop's folder dialog, removed with a
// button) and every dictionary the program knows.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/dicts_dialog.h"
#include "app/ui_host.h"
#include "platform/file_dialogs.h"
#include "spell/dictionaries.h"

namespace rv {

class App;

namespace dicts_dialog {

// What the window draws and works with besides the current ImGui context.
struct Context {
    UiHost& host;
    // The colour of headings ("strong" text).
    ImVec4 strong_text;
    std::shared_ptr<FileDialogs> file_dialogs;
    // Adds a line to the notices.
    std::function<void(std::string)> notice;
    // How the folder dialog's job is started (the application's background work).
    JobStarter start_thread;
};

// What the content did in one frame.
struct ContentResult {
    bool changed = false;  // a folder was removed
    bool close = false;    // "Close" was clicked
};

// One frame of the window, while `choice` is not closed: takes the folder
// dialog's answer, draws the window and tells what happened.
DictsResult show(DictsFolderChoice& choice, Context& ctx, std::vector<std::filesystem::path>& dirs,
                 const std::vector<DictionaryInfo>& dictionaries);

// The window's content.
ContentResult contents(DictsFolderChoice& choice, Context& ctx, std::vector<std::filesystem::path>& dirs,
                       const std::vector<DictionaryInfo>& dictionaries);

}  // namespace dicts_dialog

namespace gui {

// The Dictionaries window of the application, drawn while it is open, with
// what it reports carried out at once (the one call the dialog host makes).
void show_dictionaries_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
