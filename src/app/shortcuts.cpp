#include "app/shortcuts.h"

#include <algorithm>

#include "app/article_actions.h"
#include "app/article_list.h"
#include "app/batch_runs.h"
#include "app/menus.h"
#include "app/replies.h"

namespace rv::app {
namespace {

bool any_press(const FrameKeys& keys, ShortcutKey key, bool (*modifiers)(const KeyPress&)) {
    return std::ranges::any_of(keys.presses, [&](const KeyPress& p) { return p.key == key && modifiers(p); });
}

bool any_mods(const KeyPress&) { return true; }
bool ctrl(const KeyPress& p) { return p.ctrl; }
bool ctrl_shift(const KeyPress& p) { return p.ctrl && p.shift; }
bool alt(const KeyPress& p) { return p.alt; }
bool without_alt(const KeyPress& p) { return !p.alt; }
bool no_modifier(const KeyPress& p) { return !p.ctrl && !p.shift && !p.alt && !p.super; }

}  // namespace

MainKeys main_keys(const FrameKeys& keys) {
    MainKeys k;
    k.down = any_press(keys, ShortcutKey::Down, any_mods);
    k.up = any_press(keys, ShortcutKey::Up, any_mods);
    k.space = any_press(keys, ShortcutKey::Space, any_mods);
    k.n = any_press(keys, ShortcutKey::N, no_modifier);
    k.left = any_press(keys, ShortcutKey::Left, without_alt);
    k.right = any_press(keys, ShortcutKey::Right, without_alt);
    k.ctrl_j = any_press(keys, ShortcutKey::J, ctrl);
    k.f5 = any_press(keys, ShortcutKey::F5, any_mods);
    if (keys.typed.size() == 1 && keys.typed[0] >= '0' && keys.typed[0] <= '9') k.digit = keys.typed[0];
    return k;
}

HistoryKeys history_keys(const FrameKeys& keys) {
    return {any_press(keys, ShortcutKey::Left, alt), any_press(keys, ShortcutKey::Right, alt),
            any_press(keys, ShortcutKey::I, ctrl)};
}

ComposeKeys compose_keys(const FrameKeys& keys) {
    return {any_press(keys, ShortcutKey::R, ctrl), any_press(keys, ShortcutKey::N, ctrl)};
}

bool raw_message_key(const FrameKeys& keys) { return any_press(keys, ShortcutKey::U, ctrl); }
bool search_key(const FrameKeys& keys) { return any_press(keys, ShortcutKey::F, ctrl_shift); }

void select_next_row(App& app, int step) {
    if (app.rows.empty()) return;
    const std::size_t last = app.rows.size() - 1;
    std::size_t start = 0;
    if (auto row = selected_row(app)) {
        if (step > 0) start = std::min(*row + 1, last);
        else start = *row > 0 ? *row - 1 : 0;
    }
    for (std::size_t i = start;; i = step > 0 ? i + 1 : i - 1) {
        if (app.rows[i].article) {
            select_article(app, *app.rows[i].article);
            return;
        }
        if ((step > 0 && i == last) || (step < 0 && i == 0)) return;
    }
}

void handle_shortcuts(App& app, const FrameKeys& keys, bool has_keyboard_focus, App::Clock::time_point now) {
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
        if (!app.open_article || app.article_end_visible) next_unread(app);
        else app.article_scroll_request = 0.9f;
    }
    // Left wins when both are pressed.
    if (main.left) collapse_thread_of_selection(app, true);
    else if (main.right) collapse_thread_of_selection(app, false);
    if (main.ctrl_j) app.dialogs.go_to_article = std::string();
    else if (main.digit && app.group_view) app.dialogs.go_to_article = std::string(1, *main.digit);
    if (main.f5) check_all_groups(app, now);
}

}  // namespace rv::app
