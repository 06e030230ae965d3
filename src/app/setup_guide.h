// The setup guide's facts and the carrying out of its buttons: a checklist
// of what the program needs before it can be used, recomputed every frame
// from the settings, so its marks follow the windows it opens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace rv {

struct SetupGuideStatus {
    std::vector<std::string> server_names;  // in the settings' order
    bool xananews_installed = false;
    // The From of the first usable identity in list order.
    std::optional<std::string> identity_from;
    std::size_t subscribed_groups = 0;  // over all servers
    bool portable = false;
    bool location_can_change = false;
};

enum class SetupGuideAction : std::uint8_t {
    None,
    ImportSettings,
    AddServer,
    Identity,
    ChooseGroups,
    MoveFiles,
    Close,
};

namespace setup_guide {

inline constexpr std::string_view identity_needed = "You need an identity to be able to post.";

// The facts of this frame, with whether XanaNews is installed as given.
SetupGuideStatus status(const App& app, bool xananews_installed);
// The facts of this frame, asking the registry for XanaNews' key anew, so
// the import offer appears as soon as the key does.
SetupGuideStatus status(const App& app);

// "Not subscribed to any groups yet.", "Subscribed to 1 group." or
// "Subscribed to N groups."
std::string groups_text(std::size_t count);

// Opens the window a button asks for (the guide stays open), or closes the
// guide.
void carry_out(App& app, SetupGuideAction action);

}  // namespace setup_guide
}  // namespace rv
