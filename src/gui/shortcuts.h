// Reading the frame's keys from the GUI toolkit for the main window's
// shortcuts (their meaning lives in app/shortcuts.h), and the key that
// opens a text area's menu from the keyboard.
#pragma once

#include "app/shortcuts.h"

namespace rv::gui {

// The presses of this frame of the keys the main window answers, each with
// the modifiers held, and the text typed. Nothing is taken away from other
// widgets.
FrameKeys read_frame_keys();
// Whether a widget has the keyboard focus (a text field, a held control).
bool has_keyboard_focus();
// Shift+F10 or the Menu key pressed in this frame; the press is taken, so
// that nothing else answers it.
bool take_text_menu_key();

}  // namespace rv::gui
