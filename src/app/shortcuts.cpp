/*
 * Matches a frame's key presses against the shortcut table and answers them on the App. The small
 * readers fill structs of flags through pressed, which looks up the key and modifiers a shortcut
 * needs. handle_shortcuts reads those flags first and then acts on them in a fixed order, so an
 * action can change the state that a later condition in the same frame looks at.
 */
#include "app/shortcuts.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/article_actions.h"
#include "app/article_list.h"
#include "app/batch_runs.h"
#include "app/menus.h"
#include "app/replies.h"

namespace rv::app {
namespace {

// Ctrl ignores the other modifiers, so Ctrl+Shift+N still starts a new post. None refuses all
// four, which keeps plain N and Ctrl+N apart although they share a key.
bool modifiers_match(Modifiers m, const KeyPress& p) {
    switch (m) {
        case Modifiers::Any: return true;
        case Modifiers::Ctrl: return p.ctrl;
        case Modifiers::CtrlShift: return p.ctrl && p.shift;
        case Modifiers::Alt: return p.alt;
        case Modifiers::None: return !p.ctrl && !p.shift && !p.alt && !p.super;
        case Modifiers::WithoutAlt: return !p.alt;
    }
    return false;
}

}  // namespace

bool pressed(const FrameKeys& keys, Shortcut shortcut) {
    const auto entry = std::ranges::find(main_window_shortcuts, shortcut, &ShortcutEntry::shortcut);
    if (entry == main_window_shortcuts.end()) return false;
    // Answers yes or no, so two presses of a key in one frame act once.
    return std::ranges::any_of(keys.presses, [&](const KeyPress& p) {
        return p.key == entry->key && modifiers_match(entry->modifiers, p);
    });
}

std::string shortcut_tables_markdown() {
    std::string out = "| Keys | What they do |\n|---|---|\n";
    for (const auto& e : main_window_shortcuts) out += fmt::format("| {} | {} |\n", e.keys, e.action);
    out += "\n| Keys | Where | What they do |\n|---|---|---|\n";
    for (const auto& e : other_shortcuts) out += fmt::format("| {} | {} | {} |\n", e.keys, e.where, e.action);
    return out;
}

MainKeys main_keys(const FrameKeys& keys) {
    MainKeys k;
    k.down = pressed(keys, Shortcut::Down);
    k.up = pressed(keys, Shortcut::Up);
    k.space = pressed(keys, Shortcut::Space);
    k.n = pressed(keys, Shortcut::NextUnread);
    k.left = pressed(keys, Shortcut::Collapse);
    k.right = pressed(keys, Shortcut::Expand);
    k.ctrl_j = pressed(keys, Shortcut::GoTo);
    k.f5 = pressed(keys, Shortcut::CheckAll);
    // Digits come from the typed text, not from the presses. The size is tested first, so an empty
    // text is not indexed, and "77" gives no digit.
    if (keys.typed.size() == 1 && keys.typed[0] >= '0' && keys.typed[0] <= '9') k.digit = keys.typed[0];
    return k;
}

HistoryKeys history_keys(const FrameKeys& keys) {
    return {pressed(keys, Shortcut::Back), pressed(keys, Shortcut::Forward), pressed(keys, Shortcut::ToggleInteresting)};
}

ComposeKeys compose_keys(const FrameKeys& keys) {
    return {pressed(keys, Shortcut::Reply), pressed(keys, Shortcut::NewPost)};
}

bool raw_message_key(const FrameKeys& keys) { return pressed(keys, Shortcut::RawMessage); }
bool search_key(const FrameKeys& keys) { return pressed(keys, Shortcut::Search); }

void select_next_row(App& app, int step) {
    if (app.rows.empty()) return;
    const std::size_t last = app.rows.size() - 1;
    std::size_t start = 0;
    if (auto row = selected_row(app)) {
        // Both directions are clamped to the list, so on the last row a step down starts on that
        // same row.
        if (step > 0) start = std::min(*row + 1, last);
        else start = *row > 0 ? *row - 1 : 0;
    }
    // The index is unsigned, so the end test must come before the next step: at row 0 going up the
    // function returns before i - 1 could wrap around.
    for (std::size_t i = start;; i = step > 0 ? i + 1 : i - 1) {
        if (app.rows[i].article) {
            select_article(app, *app.rows[i].article);
            return;
        }
        if ((step > 0 && i == last) || (step < 0 && i == 0)) return;
    }
}

void handle_shortcuts(App& app, const FrameKeys& keys, bool has_keyboard_focus, App::Clock::time_point now) {
    // Tested once, before the actions, so a prompt opened by Ctrl+J further down does not hold
    // back F5 in the same frame.
    if (has_keyboard_focus || app.dialogs.go_to_article) return;
    const HistoryKeys history = history_keys(keys);
    const ComposeKeys compose = compose_keys(keys);
    const MainKeys main = main_keys(keys);

    if (history.toggle_interesting && app.group_view && app.selected &&
        *app.selected < app.group_view->articles.size())
        article_action(app, *app.selected, ArticleAction::ToggleInteresting);
    if (compose.reply) start_reply(app);
    if (raw_message_key(keys) && app.open_article) show_raw_message(app);
    if (search_key(keys)) menus::open_search(app);
    if (compose.new_post) start_new_post(app);
    if (history.back) move_in_history(app, -1);
    if (history.forward) move_in_history(app, 1);
    if (main.down) select_next_row(app, 1);
    if (main.up) select_next_row(app, -1);
    if (main.n) next_unread(app);
    if (main.space) {
        // With no article open there is nothing to scroll, so Space acts like N.
        if (!app.open_article || app.article_end_visible) next_unread(app);
        else app.article_scroll_request = 0.9f;
    }
    // Left wins when both are pressed.
    if (main.left) collapse_thread_of_selection(app, true);
    else if (main.right) collapse_thread_of_selection(app, false);
    // An empty string still counts as an open prompt. Ctrl+J is tested first, so a digit typed in
    // the same frame is dropped.
    if (main.ctrl_j) app.dialogs.go_to_article = std::string();
    else if (main.digit && app.group_view) app.dialogs.go_to_article = std::string(1, *main.digit);
    if (main.f5) check_all_groups(app, now);
}

}  // namespace rv::app
