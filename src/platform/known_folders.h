// The per-user folders the program keeps its files in, and its own path.
//
// The program knows two kinds of per-user application folders: roaming data
// (settings that travel with the user) and local data (the message base and
// logs of this machine). On Linux these are the XDG base directories:
//   roaming data  XDG_CONFIG_HOME, else $HOME/.config
//   local data    XDG_DATA_HOME,   else $HOME/.local/share
//   local state   XDG_STATE_HOME,  else $HOME/.local/state
// A variable that is unset, empty or not an absolute path counts as unset
// (as the XDG rules say). The environment is read on every call.
//
// The user's Downloads folder is the one xdg-user-dirs names in
// user-dirs.dirs of the roaming folder (XDG_DOWNLOAD_DIR), else
// $HOME/Downloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace rv::known_folders {

// Roaming application data; none when neither the variable nor a home
// folder is known.
std::optional<std::filesystem::path> roaming_app_data();

// Local application data; none when neither the variable nor a home folder
// is known.
std::optional<std::filesystem::path> local_app_data();

// Local state (history, logs of tools that keep them apart from data).
std::optional<std::filesystem::path> local_state();

// The user's Downloads folder (it may not exist); none when no home folder
// is known.
std::optional<std::filesystem::path> downloads();

// The folder a user-dirs.dirs text gives for a key such as
// "XDG_DOWNLOAD_DIR": the value of its last valid line, "$HOME" at its start
// read as the home folder, backslash escapes undone. Lines whose value is
// neither under "$HOME" nor absolute are skipped, as the desktop skips them.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

// The path of the running program's file (/proc/self/exe), none when the
// system does not tell.
std::optional<std::filesystem::path> executable_file();

}  // namespace rv::known_folders
