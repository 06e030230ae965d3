/*
 * Turns the App's settings, group lists and locations into the facts the setup guide shows, and
 * turns its buttons into changes on the App. Nothing is kept between calls: status builds a fresh
 * value from a const App, while carry_out opens windows or hides the guide, so what a button
 * changed shows in the next status.
 */
#include "app/setup_guide.h"

#include <fmt/format.h>

#include "app/menus.h"
#include "app/replies.h"
#include "app/settings_changes.h"
#include "import/xananews.h"

namespace rv::setup_guide {

SetupGuideStatus status(const App& app, bool xananews_installed) {
    SetupGuideStatus s;
    for (const auto& server : app.config.server) s.server_names.push_back(server.name);
    s.xananews_installed = xananews_installed;
    // Stops at the first usable identity; with none, identity_from stays empty.
    for (const auto& identity : app.config.identity)
        if (identity.is_usable()) {
            s.identity_from = identity.from;
            break;
        }
    for (const auto& [server, groups] : app.group_lists) s.subscribed_groups += groups.size();
    s.portable = app.locations.mode == LocationMode::Portable;
    s.location_can_change = app.locations.mode != LocationMode::CommandLine;
    return s;
}

SetupGuideStatus status(const App& app) { return status(app, xananews::is_installed()); }

std::string groups_text(std::size_t count) {
    if (count == 0) return "Not subscribed to any groups yet.";
    if (count == 1) return "Subscribed to 1 group.";
    return fmt::format("Subscribed to {} groups.", count);
}

void carry_out(App& app, SetupGuideAction action) {
    switch (action) {
    case SetupGuideAction::None: break;
    case SetupGuideAction::ImportSettings: import_dialog::open(app); break;
    case SetupGuideAction::AddServer: menus::open_add_server(app); break;
    case SetupGuideAction::Identity: {
        bool usable = false;
        // One usable identity anywhere in the list is enough to skip the prompt.
        for (const auto& identity : app.config.identity) usable = usable || identity.is_usable();
        if (usable) menus::open_identities(app);
        else app::open_identity_prompt(app, std::string(identity_needed));
        break;
    }
    case SetupGuideAction::ChooseGroups:
        // The open group's server goes before the first configured one. With neither, nothing
        // opens, and front() is not reached on an empty list.
        if (app.current_group) app::open_subscribe_list(app, app.current_group->first);
        else if (!app.config.server.empty()) app::open_subscribe_list(app, app.config.server.front().name);
        break;
    case SetupGuideAction::MoveFiles: app.dialogs.folder_move = MoveDialog::create(app.locations); break;
    case SetupGuideAction::Close: app.show_setup_guide = false; break;
    }
}

}  // namespace rv::setup_guide
