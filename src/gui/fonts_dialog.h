// The Fonts window: a family chooser with search, a size field and
// "Default" per text area, previews in the installed text styles, notes,
// and "Undo all changes". It edits the `ui` settings in place; whoever holds
// the window saves the settings when a frame reports `changed` and drops
// the state when it reports `closed`.
#pragma once

#include <array>
#include <functional>

#include "app/dialog_states.h"
#include "app/font_loader.h"
#include "app/fonts_dialog.h"
#include "app/ui_host.h"

namespace rv {
class App;
}

namespace rv::fonts_dialog {

// Where a frame drew each role's chooser and size field (window
// coordinates: x, y, width, height), for tools that drive the window.
struct RowPlaces {
    std::array<std::array<float, 4>, 5> chooser{};
    std::array<std::array<float, 4>, 5> size{};
};

// Draws the window for one frame: `changed` when a setting was changed in
// this frame and should be saved, `closed` when the window is to be closed.
// The family lists and notes come from `library` once its scan has ended.
WindowResult open(FontsDialog& dialog, UiHost& host, UiConfig& ui, fonts::FontLibrary& library,
                  RowPlaces* places = nullptr);

// The window in the application's fonts slot, its result carried out as
// for every settings window (a change saves the settings, a closing empties
// the slot). The dialog host's entry for the Fonts window.
void show(App& app, UiHost& host);

// A settings window's footer: "Close" (sets `close`), then the weak hint
// "Changes are kept as you make them.".
void show_close_row(bool& close);
// Lays `row` out as one left-to-right row in the space that is left.
void show_footer(const std::function<void()>& row);

}  // namespace rv::fonts_dialog
