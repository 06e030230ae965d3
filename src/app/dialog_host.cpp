/*
 * Turns what a window reports for one frame into effects on App: saves, commands to the core,
 * batch runs and emptied dialog slots. A change is handled before a closing, so a frame that
 * reports both loses nothing. Filter edits only set a deadline in App, which outlives the window
 * that caused it, while settings and batches are written at once. The identities window has the
 * longest path: save, drop blank entries with their references, save again, then decide whether a
 * waiting post may start.
 */
#include "app/dialog_host.h"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "app/batch_runs.h"
#include "app/settings_changes.h"
#include "base/log.h"
#include "base/text.h"

namespace rv::dialog_host {
namespace {

// White space alone counts as blank, so a name of two spaces is treated like an empty one.
bool blank(std::string_view s) { return text::trim(s).empty(); }

void people_result(App& app, WindowResult result, double now, std::optional<PeopleDialog>& slot) {
    if (result.changed) schedule_filters_save(app, now);
    if (result.closed) slot.reset();
}

}  // namespace

std::vector<std::string> server_names(const Config& config) {
    std::vector<std::string> names;
    names.reserve(config.server.size());
    for (const auto& s : config.server) names.push_back(s.name);
    return names;
}

std::vector<std::string> dictionary_names(const App& app) { return app.spell.dictionary_names(); }

std::optional<std::pair<std::string, std::string>> search_scope(const App& app) { return app.current_group; }

bool save_settings(App& app) { return app::save_config(app); }

// There is one deadline for all three windows, and a new change overwrites it: changes at 10.0 and
// 10.4 leave 11.0, not 10.6.
double schedule_filters_save(App& app, double now) {
    const double due = now + filters_save_delay;
    app.filters_save_due = due;
    return due;
}

void filters_result(App& app, WindowResult result, double now) {
    if (result.changed) schedule_filters_save(app, now);
    if (result.closed) app.dialogs.filters.reset();
}

void bozo_bin_result(App& app, WindowResult result, double now) { people_result(app, result, now, app.dialogs.bozo_bin); }

void notable_posters_result(App& app, WindowResult result, double now) {
    people_result(app, result, now, app.dialogs.notable_posters);
}

void batches_result(App& app, const BatchesOutcome& outcome) {
    // A failed save only adds a notice; the run and the closing below still go ahead.
    if (outcome.changed)
        if (auto saved = app.batches.save(app.locations.config_dir / app::batches_file); !saved)
            app::add_notice(app, fmt::format("Could not save your batches: {}", saved.error()));
    if (outcome.run) run_batch(app, *outcome.run);
    // This state is not an optional slot, so closing clears the flag and keeps the selected entry
    // for the next opening.
    if (outcome.closed) app.dialogs.batches.open = false;
}

void search_result(App& app, SearchAction action) {
    // The action was taken by value, so the visitor may move the query out of it. None matches no
    // branch and changes nothing.
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, SearchAction::Run>) {
                app::send_command(app, CoreCommand::Search{std::make_unique<SearchQuery>(std::move(a.query))});
            } else if constexpr (std::is_same_v<A, SearchAction::Open>) {
                // Both server and group must match, since two servers can carry a group of the
                // same name.
                const bool in_open_group = app.current_group && app.current_group->first == a.server &&
                                           app.current_group->second == a.group;
                if (!in_open_group) {
                    app::open_group(app, a.server, a.group);
                    app.pending_selection = PendingSelection{PendingSelection::FromSearch{a.message_id}};
                } else if (auto index = app::find_article_row(app, a.message_id)) {
                    app::reveal_article(app, *index);
                    app.scroll_to_selection = true;
                } else {
                    app::set_status(app, std::string(hidden_by_filter_status));
                }
            } else if constexpr (std::is_same_v<A, SearchAction::Close>) {
                app.dialogs.search.reset();
            }
        },
        action.value);
}

bool remove_blank_identities(Config& config) {
    // The names are copied out before the entries go, because the references are compared with
    // them afterwards.
    std::vector<std::string> removed;
    std::erase_if(config.identity, [&](const Identity& id) {
        // One blank field is enough: "Work" with an empty From is removed.
        if (!blank(id.name) && !blank(id.from)) return false;
        removed.push_back(id.name);
        return true;
    });
    if (removed.empty()) return false;
    // A reference to a removed name falls back to the default identity, as
    // when the window deletes one; a kept identity of the same name keeps
    // its references.
    auto gone = [&](const std::optional<std::string>& ref) {
        if (!ref) return false;
        // Survivors are asked first. With two identities called "Home" and one removed, the name
        // is in both lists and the reference stays.
        for (const auto& id : config.identity)
            if (id.name == *ref) return false;
        for (const auto& name : removed)
            if (name == *ref) return true;
        // A reference to a name that was in neither list was already dangling and is left alone.
        return false;
    };
    for (auto& server : config.server) {
        if (gone(server.identity)) server.identity.reset();
        for (auto& [name, group] : server.group)
            if (gone(group.identity)) group.identity.reset();
    }
    return true;
}

WaitingPost identities_result(App& app, WindowResult result) {
    if (result.changed) save_settings(app);
    if (!result.closed) return WaitingPost::None;
    app.dialogs.identities.reset();
    if (remove_blank_identities(app.config)) {
        // Settings that fail validation are neither saved nor reported.
        if (app.config.validate()) save_settings(app);
    }
    // The record is cleared before the check, so a post refused now does not start at a later
    // closing.
    const WaitingPost waiting = std::exchange(app.waiting_post, WaitingPost::None);
    if (waiting == WaitingPost::None) return WaitingPost::None;
    for (const auto& id : app.config.identity)
        if (id.is_usable()) return waiting;
    return WaitingPost::None;
}

std::string move_error_text(const MoveError& error) { return move_dialog::error_text(error); }

void folder_move_result(App& app, MoveAction action) {
    if (action == MoveAction::Close) {
        app.dialogs.folder_move.reset();
        return;
    }
    // run_move is given the dialog itself, so the slot must be filled; it stays filled to show how
    // the move ended.
    if (action != MoveAction::Move || !app.dialogs.folder_move) return;
    move_dialog::run_move(app, *app.dialogs.folder_move);
}

void run_batch(App& app, std::size_t index) { app::run_batch(app, index); }

}  // namespace rv::dialog_host
