// Labels the import and folder move windows share (outside text is always
// drawn as it is, never read as a format string), and their sizing. Weak
// and warning texts are in gui/widgets.h.
#pragma once

#include <string_view>

#include "app/ui_host.h"

namespace rv::gui {

// A label wrapped at the window's right edge.
void label(std::string_view text);
// A label drawn heavier than the text around it.
void bold_label(std::string_view text);

// Inside a window: asks for further frames while ImGui is still fitting
// the window to its contents, since frames are drawn only on demand.
void settle_window_size(UiHost& host);

// Before a window's Begin: keeps the window at least as tall as its
// contents were in its last frame (the user may still make it larger).
void keep_contents_visible(const char* window_name);
// At the end of that window's contents: notes their height, and asks for
// one more frame when it changed.
void note_contents_height(UiHost& host);

}  // namespace rv::gui
