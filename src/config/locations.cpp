/*
 * Works out where settings, data and logs live and tidies up after a switch between the portable
 * and the installed folders. Locations::detect() collects the standard folders and the program's
 * folder, and resolve() picks the first that applies: a given settings file, ravlo.toml beside the
 * program, the standard folders. On the way StandardDirs::detect() may move an old data folder
 * from roaming to local and leave a note, guarded by a mutex, for migration_note().
 */
#include "config/locations.h"

#include <mutex>

#include "config/fs_ops.h"
#include "config/paths.h"
#include "platform/known_folders.h"

namespace rv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProject = "ravlo";
constexpr const char* kSettingsFile = "ravlo.toml";
constexpr const char* kUiState = "ui-state.ron";

// The set-once note of the one-time data folder move.
struct MigrationNote {
    std::mutex mutex;
    std::optional<std::pair<fs::path, fs::path>> value;
};

// The static is created on first use, and the language makes that step thread-safe.
MigrationNote& migration() {
    static MigrationNote note;
    return note;
}

// Moves the entries of the roaming data folder into the local one, each by a
// rename, leaving any entry whose name the local folder already has. False
// when the move could not be completed (what moved stays moved).
bool move_old_data(const fs::path& roaming, const fs::path& local) {
    std::error_code ec;
    fs::create_directories(local, ec);
    if (ec) return false;
    // List first, then move: renaming while reading the folder could skip
    // or repeat entries.
    std::vector<fs::path> entries;
    fs::directory_iterator it(roaming, ec);
    if (ec) return false;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        entries.push_back(it->path());
    }
    // A failed increment turns the iterator into the end, so the loop stops and the error is seen
    // here.
    if (ec) return false;
    for (const auto& entry : entries) {
        if (!fs_ops::entry_exists(entry)) continue;  // can't be read: skipped
        fs::path target = local / entry.filename();
        if (fs_ops::entry_exists(target)) continue;  // the local folder wins
        // Also fails when the two folders are on different file systems, or when the name was
        // taken since the check above.
        if (fs_ops::rename_no_replace(entry, target)) return false;
    }
    return true;
}

}  // namespace

// Used for the portable and --config modes, where logs lie beside data; the standard folders keep
// logs inside data.
Locations::Locations(LocationMode m, fs::path file, const fs::path& base)
    : config_file(std::move(file)), config_dir(base), data_dir(base / "data"), logs_dir(base / "logs"), mode(m) {}

std::optional<StandardDirs> StandardDirs::detect() {
    auto roaming = known_folders::roaming_app_data();
    auto local = known_folders::local_app_data();
    if (!roaming || !local) return std::nullopt;
    const fs::path roaming_data = *roaming / kProject / "data";
    const fs::path local_data = *local / kProject / "data";

    fs::path data = local_data;
    // The move is tried only while the old folder has a database and the new one has none, so it
    // isn't repeated once the database is across.
    if (!paths::same_path(roaming_data, local_data) && locations::has_database(roaming_data) &&
        !locations::has_database(local_data)) {
        if (move_old_data(roaming_data, local_data)) {
            std::error_code ec;
            fs::remove(roaming_data, ec);  // only when empty; a failure is ignored
            auto& note = migration();
            std::lock_guard lock(note.mutex);
            if (!note.value) note.value.emplace(roaming_data, local_data);
        } else if (!locations::has_database(local_data)) {
            // The move stopped before ravlo.db got across, so the old folder stays in use. Had the
            // database moved already, local would be right even with other entries left behind.
            data = roaming_data;
        }
    }
    return StandardDirs{*roaming / kProject / "config", data, *local / kProject / "data" / "logs"};
}

std::optional<std::pair<fs::path, fs::path>> StandardDirs::migration_note() {
    auto& note = migration();
    std::lock_guard lock(note.mutex);
    return note.value;
}

std::expected<Locations, ConfigError> Locations::resolve(const std::optional<fs::path>& config_path,
                                                         const std::optional<fs::path>& exe_dir,
                                                         const std::optional<StandardDirs>& standard) {
    if (config_path) {
        fs::path base = config_path->parent_path();
        // A bare file name has no parent: "my.toml" gives the base "." and so "./data" and
        // "./logs".
        if (base.empty()) base = ".";
        return Locations(LocationMode::CommandLine, *config_path, base);
    }
    if (exe_dir) {
        std::error_code ec;
        // With the error code, a folder that can't be read counts as having no settings file
        // instead of throwing.
        if (fs::is_regular_file(*exe_dir / kSettingsFile, ec)) return portable(*exe_dir);
    }
    if (standard) {
        Locations l;
        l.config_file = standard->config_dir / kSettingsFile;
        l.config_dir = standard->config_dir;
        l.data_dir = standard->data_dir;
        l.logs_dir = standard->logs_dir;
        l.mode = LocationMode::Platform;
        return l;
    }
    return std::unexpected(ConfigError(ConfigError::NoConfigDir{}));
}

std::expected<Locations, ConfigError> Locations::detect(const std::optional<fs::path>& config_path) {
    // Runs before the choice is made, so the old data move can happen whichever mode wins.
    auto standard = StandardDirs::detect();
    return resolve(config_path, exe_dir(), standard);
}

std::optional<fs::path> Locations::exe_dir() {
    auto exe = known_folders::executable_file();
    if (!exe) return std::nullopt;
    fs::path dir = exe->parent_path();
    if (dir.empty()) return std::nullopt;
    return dir;
}

Locations Locations::portable(const fs::path& folder) {
    return Locations(LocationMode::Portable, folder / kSettingsFile, folder);
}

std::optional<Locations> Locations::installed() {
    auto standard = StandardDirs::detect();
    if (!standard) return std::nullopt;
    // The program's folder is left out on purpose, or a ravlo.toml there would make this return
    // the portable folders.
    auto l = resolve(std::nullopt, std::nullopt, standard);
    if (!l) return std::nullopt;
    return *l;
}

std::optional<Locations> Locations::other_mode() const {
    switch (mode) {
        case LocationMode::Portable:
            return installed();
        case LocationMode::Platform:
            // Where a portable copy would keep its files, whether or not it has any yet.
            if (auto dir = exe_dir()) return portable(*dir);
            return std::nullopt;
        case LocationMode::CommandLine:
            return std::nullopt;
    }
    return std::nullopt;
}

void Locations::adopt_ui_state(const Locations& other) const {
    if (fs_ops::entry_exists(other.config_file)) return;  // the other mode is still in use
    if (paths::same_path(other.data_dir, data_dir)) return;
    const fs::path from = other.data_dir / kUiState;
    std::error_code ec;
    // Checks the entry itself, so a link is not adopted; a missing file also ends here.
    if (!fs::is_regular_file(fs::symlink_status(from, ec))) return;
    fs::create_directories(data_dir, ec);
    if (ec) return;
    const fs::path to = data_dir / kUiState;
    // The leftover file is the newer one (written after a move made during
    // the run), so it replaces a file already here.
    fs::rename(from, to, ec);
    // A rename can't cross file systems, so copy and then delete; if the copy fails, the leftover
    // stays where it is.
    if (ec) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return;
        fs::remove(from, ec);
        if (ec) return;
    }
    fs::remove(other.data_dir, ec);  // only when empty
    // The installed data folder is local/ravlo/data, so its parent is the program's own and may go
    // when empty. The parent of a portable data folder is the program's folder, which is left
    // alone.
    if (other.mode == LocationMode::Platform) fs::remove(other.data_dir.parent_path(), ec);
}

namespace locations {

// Anything of that name counts, even a dangling link, so no old data is moved in beside it.
bool has_database(const fs::path& folder) { return fs_ops::entry_exists(folder / "ravlo.db"); }

}  // namespace locations
}  // namespace rv
