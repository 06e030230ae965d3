// Opening groups, selecting articles and moving between them.
#include <algorithm>

#include "app/app.h"

namespace rv::app {
namespace {

bool is_open(const App& app, std::string_view server, std::string_view group) {
    return app.current_group && app.current_group->first == server && app.current_group->second == group;
}

}  // namespace

// Drops everything that belonged to the former group. There is no view until the group has been
// loaded, so select_article() does nothing for now and pending_selection keeps the wish for later.
void open_group(App& app, const std::string& server, const std::string& group) {
    app.current_group = std::pair{server, group};
    app.group_view.reset();
    app.rows.clear();
    app.selected.reset();
    // The default wish. Callers that want another article, such as next_unread() and
    // move_in_history(), set theirs after this call; set before it, the wish would be lost.
    app.pending_selection = PendingSelection{PendingSelection::LastViewed{}};
    app.open_article.reset();
    app.quote_text.reset();
    app.awaited_article.reset();
    send_command(app, CoreCommand::LoadGroup{server, group});
    send_command(app, CoreCommand::FetchHeaders{server, group});
}

void select_article(App& app, std::size_t index) {
    if (!app.current_group || !app.group_view || index >= app.group_view->articles.size()) return;
    const auto& [server, group] = *app.current_group;
    const std::string message_id(app.group_view->articles.message_id(index));
    // Noted and also carried out at once, unlike the collapse changes below, which are only noted
    // while an arrival is pending.
    note_change(app, GroupArrival::Change::Kind::Select, message_id);
    app.pending_selection = PendingSelection{PendingSelection::Keep{}};
    if (app.selected != index) {
        send_command(app, CoreCommand::RememberArticle{server, group, message_id});
        HistoryEntry entry{server, group, message_id};
        auto& h = app.history;
        // True if the history already stands on this article, so choosing it doesn't add it a
        // second time.
        bool same = h.position < h.entries.size() && h.entries[h.position] == entry;
        if (!h.moving && !same) {
            // A new choice after going back drops the entries ahead: with five entries and
            // position 2, three are kept and the new one becomes index 3.
            if (!h.entries.empty()) h.entries.resize(std::min(h.entries.size(), h.position + 1));
            h.entries.push_back(std::move(entry));
            if (h.entries.size() > history_limit) h.entries.erase(h.entries.begin());
            // Set after the oldest entry may have been dropped, so it's the last index in either
            // case.
            h.position = h.entries.size() - 1;
        }
    }
    app.selected = index;
    app.scroll_to_selection = true;
    // An article that is already open isn't asked for again. Selecting one that failed clears the
    // failure and tries again.
    if (!app.open_article || app.open_article->message_id != message_id) {
        app.awaited_article = message_id;
        app.failed_article.reset();
        auto parts = app.binary_map.find(message_id);
        // A post known to have two or more parts is fetched whole; with one part or none known,
        // the message is opened by itself.
        if (parts != app.binary_map.end() && parts->second.size() >= 2)
            send_command(app, CoreCommand::FetchBinary{server, parts->second});
        else
            send_command(app, CoreCommand::OpenArticle{server, message_id});
    }
}

void reveal_article(App& app, std::size_t index) {
    // Only the collapsed threads above the article change the rows: rows
    // built for the view and the sort stay as they are when none is, and
    // change in place for each one that opens, outermost first.
    std::vector<std::string> opened;
    if (app.group_view && !app.collapsed.empty())
        for (auto& key : threads::ancestors_of(*app.group_view, app.sort, index, app.rows, app.rows_basis))
            if (app.collapsed.erase(key)) opened.push_back(std::move(key));
    bool in_place = app.group_view && app.rows_basis.fits(*app.group_view, app.sort, app.rows.size());
    // The first update that can't be done in place stops the rest, and all rows are built once
    // instead. With nothing opened and rows that still fit, they stay untouched.
    for (const auto& key : opened)
        in_place = in_place && threads::update_collapsed_rows(*app.group_view, app.collapsed, app.sort,
                                                              app.rows_basis, app.rows, key);
    if (!in_place) rebuild_rows(app);
    select_article(app, index);
}

// Searches in three steps: the open group from the selection, then the other groups in order, and
// last the open group again with the flag set to true. Only when all three find nothing does the
// status text say so.
void next_unread(App& app) {
    if (app.current_group && app.group_view) {
        if (auto found = threads::next_unread(*app.group_view, app.sort, app.selected, false, app.rows,
                                              app.rows_basis)) {
            reveal_article(app, *found);
            return;
        }
    }
    struct Place {
        const std::string* server;
        const GroupSummary* group;
    };
    // In the order of the configured servers; a server without a group list yet adds nothing. The
    // pointers lead into app.group_lists.
    std::vector<Place> places;
    for (const auto& server : app.config.server)
        if (auto list = app.group_lists.find(server.name); list != app.group_lists.end())
            for (const auto& g : list->second) places.push_back({&list->first, &g});
    std::size_t start = 0;
    if (app.current_group)
        for (std::size_t i = 0; i < places.size(); ++i)
            if (is_open(app, *places[i].server, places[i].group->name)) {
                start = i + 1;
                break;
            }
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Starts after the open group and goes round: with four places and index 2 open, the order
        // is 3, 0, 1, 2. If the last is open, start is 4 and wraps to 0. Without places the loop
        // doesn't run, so there is no division by zero.
        const auto& place = places[(start + i) % places.size()];
        if (place.group->unread > 0 && !is_open(app, *place.server, place.group->name)) {
            // Copies, since place only points into the App that open_group() is about to change.
            std::string server = *place.server, group = place.group->name;
            open_group(app, server, group);
            // Replaces the last viewed article that open_group() has just asked for.
            app.pending_selection = PendingSelection{PendingSelection::FirstUnread{}};
            return;
        }
    }
    if (app.current_group && app.group_view) {
        if (auto found =
                threads::next_unread(*app.group_view, app.sort, app.selected, true, app.rows, app.rows_basis)) {
            reveal_article(app, *found);
            return;
        }
    }
    app.status_texts[""] = "No unread articles";
}

bool has_unread(const App& app) {
    // Asked every frame by the toolbar: the read marks counted a word at a time.
    if (app.group_view && app.group_view->articles.unread_count() != 0) return true;
    // The open group is left out here, as in next_unread(): its loaded view was counted above, and
    // the list may hold another number.
    for (const auto& [server, groups] : app.group_lists)
        for (const auto& g : groups)
            if (g.unread > 0 && !is_open(app, server, g.name)) return true;
    return false;
}

void move_in_history(App& app, int step) {
    auto& h = app.history;
    // Signed, so a step back from the first entry gives -1 and is refused instead of wrapping to a
    // huge index.
    auto target = static_cast<std::ptrdiff_t>(h.position) + step;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(h.entries.size())) return;
    h.position = static_cast<std::size_t>(target);
    // Keeps select_article() from cutting off the entries ahead and adding a new one while the
    // history is only being walked.
    h.moving = true;
    HistoryEntry entry = h.entries[h.position];
    if (!is_open(app, entry.server, entry.group)) {
        open_group(app, entry.server, entry.group);
        // The article can be selected only once the group has loaded, when moving is false again.
        // The position already stands on this entry, so select_article() then finds it the same
        // and adds nothing.
        app.pending_selection = PendingSelection{PendingSelection::HistoryArticle{entry.message_id}};
    } else if (app.group_view) {
        const auto& articles = app.group_view->articles;
        // Looked up by message id, because the history keeps no index. If the article is no longer
        // in the view, the position has moved but the selection stays.
        for (std::size_t i = 0; i < articles.size(); ++i)
            if (articles.message_id(i) == entry.message_id) {
                reveal_article(app, i);
                break;
            }
    }
    h.moving = false;
}

void rebuild_rows(App& app) {
    // The rows being built meanwhile are checked against the sort and the
    // marks when they come in; the collapsed set is with them.
    if (arrival_pending(app)) return;
    if (app.group_view) {
        app.rows = threads::build_rows(*app.group_view, app.collapsed, app.sort, app.rows_basis);
    } else {
        app.rows.clear();
        // Cleared along with the rows, so the basis doesn't describe rows that are gone.
        app.rows_basis = {};
    }
}

void set_thread_collapsed(App& app, std::string_view key_text, CollapseChange change) {
    // A copy: the text may be a row's key, and the rows change below.
    std::string key(key_text);
    if (arrival_pending(app)) {
        // Only noted, and the collapsed set stays as it is: the rows being built were started with
        // that set.
        note_change(app, GroupArrival::Change::Kind::Collapse, key, static_cast<int>(change));
        return;
    }
    switch (change) {
    case CollapseChange::Expand: app.collapsed.erase(key); break;
    case CollapseChange::Collapse: app.collapsed.insert(key); break;
    case CollapseChange::Toggle:
        // erase() gives 0 if the thread wasn't collapsed, and only then is it inserted.
        if (!app.collapsed.erase(key)) app.collapsed.insert(key);
        break;
    }
    // Only the node's own rows change, unless the rows were built otherwise.
    if (app.group_view &&
        threads::update_collapsed_rows(*app.group_view, app.collapsed, app.sort, app.rows_basis, app.rows, key))
        return;
    rebuild_rows(app);
}

void set_all_threads_collapsed(App& app, bool collapse) {
    if (arrival_pending(app)) {
        note_change(app, GroupArrival::Change::Kind::AllCollapsed, {}, collapse ? 1 : 0);
        return;
    }
    // Starting from an empty set is all that expanding needs.
    app.collapsed.clear();
    if (collapse && app.group_view) {
        // Closing the top of each thread is enough to hide everything below it.
        for (auto& key : threads::root_keys(*app.group_view)) app.collapsed.insert(std::move(key));
        // The threads above the selected article are opened again, or its row would be hidden and
        // there would be nothing to scroll to.
        if (app.selected)
            for (const auto& key : threads::ancestors_of(*app.group_view, app.sort, *app.selected))
                app.collapsed.erase(key);
    }
    rebuild_rows(app);
    app.scroll_to_selection = true;
}

void restore_last_group(App& app, std::optional<std::pair<std::string, std::string>> last) {
    // Only remembers the group; nothing is opened here. With the setting off, last is dropped.
    if (app.config.ui.reopen_last_group) app.group_to_reopen = std::move(last);
}

// The text goes to the open group's server, or to the first configured one if no group is open.
// Without any server it is dropped.
void set_status(App& app, std::string text) {
    const std::string* server = app.current_group ? &app.current_group->first
                                : app.config.server.empty() ? nullptr
                                                            : &app.config.server.front().name;
    if (server) app.status_texts[*server] = std::move(text);
}

}  // namespace rv::app
