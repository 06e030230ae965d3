// The main window's keyboard shortcuts, headless: the window package reads
// the frame's key presses into a FrameKeys and the frame hands them here.
// Reading never takes a press away from other widgets.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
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

// Which modifiers a press may have. Any: not looked at. Ctrl: Ctrl held,
// whatever else is. CtrlShift: both held. Alt: Alt held. None: no Ctrl,
// Shift, Alt or Super. WithoutAlt: Alt not held.
enum class Modifiers { Any, Ctrl, CtrlShift, Alt, None, WithoutAlt };

enum class Shortcut {
    ToggleInteresting,
    Reply,
    RawMessage,
    Search,
    NewPost,
    Back,
    Forward,
    Down,
    Up,
    NextUnread,
    Space,
    Collapse,
    Expand,
    GoTo,
    CheckAll,
};

// One key of the main window: the press that counts, how the user manual
// names it, and what it does in the manual's words.
struct ShortcutEntry {
    Shortcut shortcut;
    ShortcutKey key;
    Modifiers modifiers;
    std::string_view keys;
    std::string_view action;
};

// Every key of the main window, in the order a frame answers them. The
// presses are read from this table and the manual's table is checked
// against it, so the two cannot tell different stories.
inline constexpr std::array<ShortcutEntry, 15> main_window_shortcuts{{
    {Shortcut::ToggleInteresting, ShortcutKey::I, Modifiers::Ctrl, "Ctrl+I",
     "Mark the selected article interesting, or take the mark away."},
    {Shortcut::Reply, ShortcutKey::R, Modifiers::Ctrl, "Ctrl+R", "Reply to the open article in its group."},
    {Shortcut::RawMessage, ShortcutKey::U, Modifiers::Ctrl, "Ctrl+U",
     "Show the open article as it came from the server, headers and all."},
    {Shortcut::Search, ShortcutKey::F, Modifiers::CtrlShift, "Ctrl+Shift+F",
     "Open the Search window with the cursor in its query field."},
    {Shortcut::NewPost, ShortcutKey::N, Modifiers::Ctrl, "Ctrl+N", "Start a new post."},
    {Shortcut::Back, ShortcutKey::Left, Modifiers::Alt, "Alt+Left", "Go back to the article you read before."},
    {Shortcut::Forward, ShortcutKey::Right, Modifiers::Alt, "Alt+Right", "Go forward again."},
    {Shortcut::Down, ShortcutKey::Down, Modifiers::Any, "Down", "Select the next article down the list."},
    {Shortcut::Up, ShortcutKey::Up, Modifiers::Any, "Up", "Select the next article up the list."},
    {Shortcut::NextUnread, ShortcutKey::N, Modifiers::None, "N", "Go to the next unread article."},
    {Shortcut::Space, ShortcutKey::Space, Modifiers::Any, "Space",
     "Scroll the open article down a page; at its end, go to the next unread article."},
    {Shortcut::Collapse, ShortcutKey::Left, Modifiers::WithoutAlt, "Left",
     "Close the selected article's thread and select its first article."},
    {Shortcut::Expand, ShortcutKey::Right, Modifiers::WithoutAlt, "Right", "Open the selected article's thread."},
    {Shortcut::GoTo, ShortcutKey::J, Modifiers::Ctrl, "Ctrl+J", "Go to an article by its number."},
    {Shortcut::CheckAll, ShortcutKey::F5, Modifiers::Any, "F5", "Check all groups for new articles now."},
}};

// The keys other windows read for themselves, for the manual: where they
// work and what they do.
struct OtherShortcut {
    std::string_view keys;
    std::string_view where;
    std::string_view action;
};
inline constexpr std::array<OtherShortcut, 11> other_shortcuts{{
    {"0 to 9", "main window, a group open", "Go to an article by its number, starting with that digit."},
    {"Escape", "prompts and dialogs", "Cancel and close."},
    {"Enter", "prompts, the Search window's query, the font finder", "Confirm, run the search, or take the entry."},
    {"Ctrl+Enter", "compose window", "Send the post."},
    {"F7", "compose window", "Select the next word that may be misspelled."},
    {"Shift+F10 or Menu", "article text, raw message, compose text", "Open the text menu at the cursor."},
    {"Escape", "a compose window's spelling suggestions", "Close the suggestions."},
    {"Ctrl+C, Ctrl+A", "article text, raw message, compose text", "Copy, select all."},
    {"Ctrl+X, Ctrl+V", "compose text", "Cut, paste."},
    {"Ctrl+Z, Ctrl+Y", "compose text", "Undo, redo."},
    {"Ctrl+click", "the article list's Date header", "Sort by when the thread started instead of by date."},
}};

// How the table names the shortcut's keys ("Ctrl+R"), for menu entries; a
// literal of the table, so its data() ends in a NUL.
constexpr std::string_view shortcut_keys(Shortcut shortcut) {
    for (const auto& e : main_window_shortcuts)
        if (e.shortcut == shortcut) return e.keys;
    return {};
}

// Whether the frame holds a press of the shortcut's key with its modifiers.
bool pressed(const FrameKeys& keys, Shortcut shortcut);

// The manual's shortcut tables (main window, then the other windows) as
// Markdown lines, made from the two tables above.
std::string shortcut_tables_markdown();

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
