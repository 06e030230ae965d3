// Where the program keeps its files: the settings folder, the data folder
// and the logs folder, chosen by a settings file given on the command line,
// a portable copy (a "ravlo.toml" beside the program) or the standard
// per-user folders; and moving those files between the portable and the
// installed folders.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config/error.h"
#include "config/folder_move.h"

namespace rv {

enum class LocationMode {
    CommandLine,  // the settings file was given with "--config"
    Portable,     // a settings file "ravlo.toml" lies beside the program
    Platform,     // the standard per-user folders
};

// The installed mode's folders.
struct StandardDirs {
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
    std::filesystem::path logs_dir;

    // The standard folders (roaming R and local L application data:
    // R/ravlo/config, L/ravlo/data or R/ravlo/data, L/ravlo/data/logs), or
    // none when either known folder can't be got. Moves a message base left
    // in R/ravlo/data to L/ravlo/data once (see migration_note).
    static std::optional<StandardDirs> detect();

    // (old folder, new folder) of the one-time data folder move made in this
    // process, or none. Set once; a later move leaves the first note.
    static std::optional<std::pair<std::filesystem::path, std::filesystem::path>> migration_note();

    bool operator==(const StandardDirs&) const = default;
};

struct Locations {
    std::filesystem::path config_file;
    std::filesystem::path config_dir;
    std::filesystem::path data_dir;
    std::filesystem::path logs_dir;
    LocationMode mode = LocationMode::Platform;

    Locations() = default;
    // config_dir = base, data_dir = base/data, logs_dir = base/logs.
    Locations(LocationMode mode, std::filesystem::path config_file, const std::filesystem::path& base);

    bool operator==(const Locations&) const = default;

    // First match wins: the settings path given (CommandLine, base = its
    // folder part or "."), a "ravlo.toml" file beside the program (Portable),
    // the standard folders (Platform), else ConfigError NoConfigDir.
    static std::expected<Locations, ConfigError> resolve(const std::optional<std::filesystem::path>& config_path,
                                                         const std::optional<std::filesystem::path>& exe_dir,
                                                         const std::optional<StandardDirs>& standard);

    // StandardDirs::detect (always, so the one-time move can happen on any
    // start), the program folder, then resolve.
    static std::expected<Locations, ConfigError> detect(const std::optional<std::filesystem::path>& config_path);

    // The folder of the running program's file, or none.
    static std::optional<std::filesystem::path> exe_dir();

    // The portable locations at a folder.
    static Locations portable(const std::filesystem::path& folder);

    // The installed (Platform) locations, none without standard folders.
    static std::optional<Locations> installed();

    // The locations of the opposite mode: installed for Portable, portable at
    // the program folder for Platform, none for CommandLine.
    std::optional<Locations> other_mode() const;

    // Brings a window-state file ("ui-state.ron") left in the other mode's data
    // folder into this data folder, when the other mode has no settings file.
    // Reports nothing; a file that was not moved is tried again next time.
    void adopt_ui_state(const Locations& other) const;

    // What a move from these locations to the target would move, in order,
    // each item only when its source exists. Changes nothing.
    std::vector<MoveItem> move_plan(const Locations& target) const;

    // Moves the files to the target: checks, write tests, copies (taken back
    // when one fails), then deletes the old copies. Gives the report lines.
    std::expected<std::vector<std::string>, MoveError> move_to(const Locations& target) const;

    // Copies one file, symbolic link (as a link) or folder tree. A file or
    // link already at a target is never overwritten: it is renamed aside
    // first (name + ".before-move", numbered when taken) and kept.
    static std::expected<void, std::error_code> copy_item(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

    // "{label}: moved from {from} to {to}" per item.
    static std::vector<std::string> describe_moves(const std::vector<MoveItem>& plan);
};

namespace locations {

// True when an entry folder/ravlo.db exists, of any kind.
bool has_database(const std::filesystem::path& folder);

}  // namespace locations
}  // namespace rv
