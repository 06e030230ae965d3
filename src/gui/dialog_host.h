// The dialog host: once per frame it draws every open dialog window in a
// fixed order and carries out what each reports in the same frame, before
// the next window is drawn (app/dialog_host.h does the carrying out).
//
// Each window is one entry of DialogWindows, and one row of the host's table
// says when it is open and how its result is carried out. A window that
// reports a small result gets the state of its slot and what it edits, and
// the host acts on the result; a window whose results its own code carries
// out gets the application. An entry left empty is a window not built yet:
// its slot is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/dialog_states.h"

namespace rv::gui {

using GroupScope = std::optional<std::pair<std::string, std::string>>;
using SubscribedGroups = std::map<std::string, std::vector<GroupSummary>>;

struct DialogWindows {
    using SelfContained = std::function<void(App&, UiHost&)>;

    std::function<WindowResult(UiHost&, FiltersDialog&, Filters&, std::span<const std::string> servers)> filters;
    std::function<WindowResult(UiHost&, PeopleDialog&, Filters&, std::int64_t now)> bozo_bin;
    SelfContained setup_guide;
    std::function<BatchesOutcome(UiHost&, BatchesDialog&, Batches&, const SubscribedGroups&,
                                 const std::set<std::string>& running)>
        batches;
    std::function<SearchAction(UiHost&, SearchDialog&, const GroupScope&)> search;
    std::function<WindowResult(UiHost&, PeopleDialog&, Filters&, std::int64_t now)> notable_posters;
    SelfContained dictionaries;
    SelfContained cancel_post;
    std::function<WindowResult(UiHost&, IdentitiesDialog&, Config&, const std::filesystem::path& config_dir,
                               std::span<const std::string> dictionaries)>
        identities;
    SelfContained raw_message;
    std::function<WindowResult(UiHost&, ColorsDialog&, ColorsConfig&)> colors;
    SelfContained fonts;
    SelfContained go_to_article;
    SelfContained subscribe;
    SelfContained password;
    SelfContained new_server;
    std::function<MoveAction(UiHost&, MoveDialog&, const Locations&)> folder_move;
    SelfContained import;
    SelfContained about;
};

// The windows built so far.
const DialogWindows& built_dialog_windows();

// Draws the open windows and carries out their results. Called once per
// frame, after the main window's panels and before the compose windows.
void show_dialogs(App& app, UiHost& host, const DialogWindows& windows = built_dialog_windows());

}  // namespace rv::gui
