// The "Identities" window: who the user posts as. A list-and-editor window
// over the settings' identities, edited in place; each identity's
// signature is kept in a file of its own, written as it is typed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "app/dialog_states.h"
#include "app/ui_host.h"
#include "config/config.h"

namespace rv::identities_dialog {

// The editor of identity i: the grid of fields, the signature box, "Make
// this the default" and the identity's problem, if any. Gives whether it
// changed the settings; `selected` follows the identity when it moves.
bool edit_list(IdentitiesDialog& dialog, Config& config, std::size_t i, const std::filesystem::path& config_dir,
               std::span<const std::string> dictionaries, std::size_t& selected);

// One frame of the window. `changed` only when something changed and every
// identity is valid; `closed` by the title bar's close button or "Close".
WindowResult show(UiHost& host, IdentitiesDialog& dialog, Config& config, const std::filesystem::path& config_dir,
                  std::span<const std::string> dictionaries);

}  // namespace rv::identities_dialog
