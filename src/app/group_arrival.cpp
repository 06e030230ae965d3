// A loaded group's arrival: prepared on a background thread (or on the spot),
// then swapped in on the main thread with what changed meanwhile carried over.
#include "app/group_arrival.h"

#include <algorithm>

#include "app/app.h"

namespace rv {

// Does the slow part of an arrival using only its arguments and no App, which is what lets start
// run it on another thread. The order matters: hidden articles are dropped and binaries folded
// first, because the indexes, root keys, rows and marks worked out afterwards all refer to that
// final view.
PreparedGroup prepare_group(GroupView view, ArrivalInputs inputs) {
    PreparedGroup out;
    auto any_hidden = [&] {
        for (std::size_t i = 0; i < view.articles.size(); ++i)
            if (view.articles.hidden(i)) return true;
        return false;
    };
    // The scan for a hidden article is there so that a view with nothing to hide isn't passed
    // through the dropping step.
    if (!inputs.show_filtered && any_hidden()) view = threads::drop_hidden_articles(std::move(view));
    auto folded = threads::group_binaries(std::move(view));
    out.view = std::move(folded.first);
    out.binary_map = std::move(folded.second);
    // A remembered article may have been folded into a binary post, so its id is first exchanged
    // for the head's. If that isn't in the view either, the result stays empty and install has no
    // target.
    if (!out.view.last_viewed.empty())
        out.last_viewed = app::first_with_id(out.view, app::binary_head(out.binary_map, out.view.last_viewed));
    if (inputs.pending_id)
        out.pending_target = app::first_with_id(out.view, app::binary_head(out.binary_map, *inputs.pending_id));

    out.collapsed = std::move(inputs.collapsed);
    if (inputs.collapse_new_roots) {
        // Only roots that weren't in the old view are collapsed, so threads the user opened stay
        // open: with old roots a and b and new roots a, b and c, just c is added. Without old
        // roots every root counts as new. Keys really inserted are listed in added_collapsed, so
        // that install can take out exactly those if it turns the view down.
        auto keys = threads::root_keys(out.view);
        for (const auto& key : keys)
            if (!(inputs.old_roots && inputs.old_roots->contains(key)) && out.collapsed.insert(key).second)
                out.added_collapsed.push_back(key);
        out.root_keys = std::make_shared<const std::unordered_set<std::string>>(
            std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    }
    out.rows = threads::build_rows(out.view, out.collapsed, inputs.sort, out.basis);
    out.post_marks = threads::own_post_marks(out.view.articles, inputs.addresses);
    // Moved only after the marks were made from them; the addresses travel along with the marks
    // they belong to.
    out.mark_addresses = std::move(inputs.addresses);
    return out;
}

namespace app {
namespace {

bool is_open_group(const App& app, const GroupView& view) {
    return app.current_group && app.current_group->first == view.server && app.current_group->second == view.group;
}

// Gives an id and not an index, since an index means nothing in the next view. An index past the
// end of the view counts as no selection.
std::optional<std::string> selected_id(const App& app) {
    if (!app.selected || !app.group_view || *app.selected >= app.group_view->articles.size()) return std::nullopt;
    return std::string(app.group_view->articles.message_id(*app.selected));
}

// The root keys of the view on screen: the ones the last arrival kept when
// they belong to it, else worked out now.
std::shared_ptr<const std::unordered_set<std::string>> shown_roots(App& app) {
    if (!app.group_view) return nullptr;
    GroupArrival& a = app.arrival;
    if (!a.root_keys || a.root_keys_of != app.group_view->roots.data() ||
        a.root_keys_count != app.group_view->roots.size()) {
        auto keys = threads::root_keys(*app.group_view);
        a.root_keys = std::make_shared<const std::unordered_set<std::string>>(std::make_move_iterator(keys.begin()),
                                                                             std::make_move_iterator(keys.end()));
        a.root_keys_of = app.group_view->roots.data();
        a.root_keys_count = app.group_view->roots.size();
    }
    return a.root_keys;
}

// Declared ahead because start calls install, and install can come back to start through
// receive_group.
void install(App& app, PreparedGroup prepared);

// The changes noted while building, made again on the rows now shown.
void replay(App& app, const std::vector<GroupArrival::Change>& changes) {
    using Kind = GroupArrival::Change::Kind;
    for (const auto& change : changes) {
        switch (change.kind) {
        case Kind::Read:
        case Kind::Unread: set_read_flag(app, change.text, change.kind == Kind::Read); break;
        case Kind::Flagged:
        case Kind::Unflagged:
            if (app.group_view) {
                auto& articles = app.group_view->articles;
                // Goes on after a match, so every article with this id gets the flag.
                for (std::size_t i = 0; i < articles.size(); ++i)
                    if (articles.message_id(i) == change.text) articles.set_flagged(i, change.kind == Kind::Flagged);
            }
            break;
        case Kind::AllRead:
            if (app.group_view) {
                auto& articles = app.group_view->articles;
                for (std::size_t i = 0; i < articles.size(); ++i) articles.set_read(i, true);
            }
            // The loop sets the flags directly on the articles, so the rows are rebuilt once after
            // all of them.
            rebuild_rows(app);
            break;
        // `mode` depends on the kind: here it is a CollapseChange stored as a number, for
        // AllCollapsed 1 means collapse and any other value means open, and the remaining kinds
        // ignore it.
        case Kind::Collapse: set_thread_collapsed(app, change.text, static_cast<CollapseChange>(change.mode)); break;
        case Kind::AllCollapsed: set_all_threads_collapsed(app, change.mode == 1); break;
        case Kind::Select:
            // The article chosen meanwhile, shown with its thread open (and
            // asked for again when the arrival chose another one since).
            if (!app.group_view) break;
            // An id that isn't in the view now shown is passed over without any change to the
            // selection.
            if (auto index = first_with_id(*app.group_view, change.text)) reveal_article(app, *index);
            break;
        }
    }
}

void start(App& app, GroupView view) {
    GroupArrival& a = app.arrival;
    // Taking the choice out and leaving Keep behind makes it count for this arrival alone; one
    // made while the build runs is left for a later arrival.
    a.pending = std::make_unique<PendingSelection>(
        std::exchange(app.pending_selection, PendingSelection{PendingSelection::Keep{}}));
    ArrivalInputs inputs;
    inputs.show_filtered = app.config.ui.show_filtered;
    inputs.collapse_new_roots = app.config.ui.collapse_threads;
    inputs.sort = app.sort;
    // Must be asked while the old view is still in place, as these are the roots the new ones are
    // compared with.
    if (inputs.collapse_new_roots) inputs.old_roots = shown_roots(app);
    inputs.addresses = threads::user_addresses(app.config.identity);
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            // Only these two kinds name an article; for the others pending_id stays empty and no
            // target is looked up by id.
            if constexpr (std::is_same_v<P, PendingSelection::HistoryArticle> ||
                          std::is_same_v<P, PendingSelection::FromSearch>)
                inputs.pending_id = p.message_id;
        },
        a.pending->value);
    a.selected_id = selected_id(app);
    // The set moves to the build and comes back with its result; threads
    // opened or closed meanwhile are noted and changed then.
    inputs.collapsed = std::move(app.collapsed);
    // A moved-from set may hold anything, so it is emptied explicitly before code running during
    // the build can use it.
    app.collapsed.clear();
    if (!a.off_main_thread) {
        install(app, prepare_group(std::move(view), std::move(inputs)));
        return;
    }
    // Until install clears this, receive_group queues further views and note_change records what
    // the user does.
    a.building = true;
    app.background.submit(
        [view = std::move(view), inputs = std::move(inputs)]() mutable {
            return std::make_shared<PreparedGroup>(prepare_group(std::move(view), std::move(inputs)));
        },
        [&app](std::shared_ptr<PreparedGroup> prepared) { install(app, std::move(*prepared)); });
}

void install(App& app, PreparedGroup prepared) {
    GroupArrival& a = app.arrival;
    // Cleared before the replay, so that changes made again below aren't noted a second time.
    a.building = false;
    auto changes = std::exchange(a.changes, {});
    PendingSelection pending = a.pending ? std::move(*a.pending) : PendingSelection{PendingSelection::Keep{}};
    a.pending.reset();
    // The selection as it was when the group came: the changes made since
    // (a new choice among them) follow the arrival.
    const std::optional<std::string> selected_then = std::exchange(a.selected_id, std::nullopt);

    // What the old view held goes on a background thread: freeing a large
    // group's trees takes long.
    auto let_go = [&app](auto old) {
        // Assigning an empty value inside the task frees the contents there, not wherever the task
        // object itself is destroyed. Without background work, `old` is simply freed when this
        // lambda returns.
        if (app.arrival.off_main_thread) app.background.submit([old = std::move(old)]() mutable { old = {}; }, [] {});
    };

    if (!is_open_group(app, prepared.view)) {
        // Another group was opened meanwhile: this one is not taken, and the
        // collapsed set goes back as it was.
        for (const auto& key : prepared.added_collapsed) prepared.collapsed.erase(key);
        app.collapsed = std::move(prepared.collapsed);
        let_go(std::move(prepared));
        replay(app, changes);
    } else {
        std::optional<std::size_t> kept;
        if (selected_then) kept = first_with_id(prepared.view, *selected_then);
        std::optional<std::size_t> target;
        bool from_history = false;
        bool first_unread = false;
        std::visit(
            [&](auto& p) {
                using P = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<P, PendingSelection::LastViewed>) {
                    // An article that was selected and is still present wins over the last viewed
                    // one. The other kinds replace the selection whenever they find their target.
                    if (!kept) target = prepared.last_viewed;
                } else if constexpr (std::is_same_v<P, PendingSelection::FirstUnread>) {
                    first_unread = true;  // looked for in the rows, once they are in
                } else if constexpr (std::is_same_v<P, PendingSelection::HistoryArticle>) {
                    target = prepared.pending_target;
                    from_history = true;
                } else if constexpr (std::is_same_v<P, PendingSelection::FromSearch>) {
                    target = prepared.pending_target;
                }
            },
            pending.value);

        struct Old {
            std::optional<GroupView> view;
            BinaryMap map;
            std::vector<ListRow> rows;
        };
        let_go(Old{std::move(app.group_view), std::move(app.binary_map), std::move(app.rows)});
        // `kept` is already an index into the new view, and is empty when the selected article
        // isn't in it.
        app.selected = kept;
        app.group_view = std::move(prepared.view);
        app.binary_map = std::move(prepared.binary_map);
        app.collapsed = std::move(prepared.collapsed);
        app.rows = std::move(prepared.rows);
        app.rows_basis = std::move(prepared.basis);
        app.post_marks = std::move(prepared.post_marks);
        app.mark_addresses = std::move(prepared.mark_addresses);
        if (prepared.root_keys) {
            a.root_keys = std::move(prepared.root_keys);
            // Taken from app.group_view after the view has moved there, because shown_roots
            // compares the pointer and count with that view's roots.
            a.root_keys_of = app.group_view->roots.data();
            a.root_keys_count = app.group_view->roots.size();
        }
        // A sort chosen meanwhile.
        if (!app.rows_basis.fits(*app.group_view, app.sort, app.rows.size())) rebuild_rows(app);

        // Has to follow the possible rebuild above, since the search goes through app.rows in the
        // current sort. With nothing unread the target stays empty and the kept selection stands.
        if (first_unread)
            target = threads::next_unread(*app.group_view, app.sort, std::nullopt, true, app.rows, app.rows_basis);
        if (target) {
            // The flag is up only while the article is revealed, and only for a target that came
            // from the history.
            app.history.moving = from_history;
            reveal_article(app, *target);
            app.history.moving = false;
        }
        replay(app, changes);
    }

    if (!a.waiting.empty()) {
        GroupView next = std::move(a.waiting.front());
        a.waiting.pop_front();
        receive_group(app, std::move(next));
    }
}

}  // namespace

// Compares ids exactly and takes the first of any duplicates; an empty result means the id isn't
// in the view.
std::optional<std::size_t> first_with_id(const GroupView& view, std::string_view message_id) {
    for (std::size_t i = 0; i < view.articles.size(); ++i)
        if (view.articles.message_id(i) == message_id) return i;
    return std::nullopt;
}

// With head h and parts p1 and p2, asking for p2 gives h. An id found in no parts list comes back
// unchanged, so callers can use the result without checking whether the article was folded.
std::string binary_head(const BinaryMap& map, std::string_view message_id) {
    for (const auto& [head, parts] : map)
        if (std::find(parts.begin(), parts.end(), message_id) != parts.end()) return head;
    return std::string(message_id);
}

void receive_group(App& app, GroupView view) {
    if (!is_open_group(app, view)) return;
    // Two builds can't overlap: start has moved app.collapsed into the running one, and the
    // arrival state has room for just one pending choice and one selected id.
    if (app.arrival.building) {
        app.arrival.waiting.push_back(std::move(view));
        return;
    }
    start(app, std::move(view));
}

bool arrival_pending(const App& app) { return app.arrival.building; }

// Does nothing when no build is running, as there is then no later swap to carry the change
// across. The text is copied because the caller's string may be gone by the time of the replay.
void note_change(App& app, GroupArrival::Change::Kind kind, std::string_view text, int mode) {
    if (app.arrival.building) app.arrival.changes.push_back({kind, std::string(text), mode});
}

}  // namespace app
}  // namespace rv
