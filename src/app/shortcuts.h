// The main window's keyboard shortcuts, headless: the window package reads
// the frame's key presses into a FrameKeys and the frame hands them here.
// Reading never takes a press away from other widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace rv {

// The keys the main window gives a meaning to.
enum class ShortcutKey { Down, Up, Left, Right, Space, N, I, J, R, U, F, F5 };

// One press in this frame (a repeated press of a held key counts as one),
// with the modifiers held at the time.
struct KeyPress {
    ShortcutKey key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

struct FrameKeys {
    std::vector<KeyPress> presses;
    // The text typed in this frame.
    std::string typed;
};

namespace app {

struct MainKeys {
    bool down = false, up = false, space = false, n = false;
    bool left = false, right = false, ctrl_j = false, f5 = false;
    // The digit typed in this frame: a typed text of exactly one decimal digit.
    std::optional<char> digit;
};
struct HistoryKeys {
    bool back = false, forward = false, toggle_interesting = false;
};
struct ComposeKeys {
    bool reply = false, new_post = false;
};

MainKeys main_keys(const FrameKeys& keys);
HistoryKeys history_keys(const FrameKeys& keys);
ComposeKeys compose_keys(const FrameKeys& keys);
bool raw_message_key(const FrameKeys& keys);
bool search_key(const FrameKeys& keys);

// Selects the next article down (`step` 1) or up (-1) the list, skipping
// rows that stand for missing articles; on the last (first) row the same
// article is selected again.
void select_next_row(App& app, int step);

// Answers the frame's keys in their fixed order. Nothing happens while a
// widget of the main window has the keyboard focus or the "Go to article #"
// prompt is open.
void handle_shortcuts(App& app, const FrameKeys& keys, bool has_keyboard_focus, App::Clock::time_point now);

}  // namespace app
}  // namespace rv
