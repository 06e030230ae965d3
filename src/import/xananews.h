// Bringing XanaNews' setup over: its accounts, identities, filters and bozo
// bin, read from the live registry (HKEY_CURRENT_USER\Software\Woozle\XanaNews)
// or from a registry export file, turned into our own records with a plain
// note for everything that can't be carried over, and merged into the
// settings without overwriting anything the user already has.
//
// Reading changes nothing: no file is written and no setting is touched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.h"
#include "filters/filters.h"
#include "import/reg.h"
#include "platform/registry.h"

namespace rv {

// A signature text to write to a file; `path` is relative to the settings
// folder ("signatures/Name.txt").
struct ImportedSignature {
    std::filesystem::path path;
    std::string text;

    bool operator==(const ImportedSignature&) const = default;
};

// A login secret to put in the credential store under a server's name.
struct ImportedPassword {
    std::string server;
    std::string password;

    bool operator==(const ImportedPassword&) const = default;
};

// One reading of XanaNews' settings.
struct ImportedSettings {
    std::vector<Server> servers;        // in the order of the accounts' sort index
    std::vector<Identity> identities;   // the default ones first, then by name
    std::vector<ImportedSignature> signatures;
    std::vector<ImportedPassword> passwords;
    Filters filters;                    // filters and bozo bin only
    std::vector<std::string> notes;     // in the order they arose
    std::optional<std::filesystem::path> messagebase_dir;
};

// Why a reading failed; text() is shown to the user unchanged.
struct ImportError {
    struct Read {
        std::filesystem::path path;
        std::string error;
    };
    struct Parse {
        RegParseError error;
    };
    struct NotFound {};
    struct Registry {
        RegistryError error;
    };

    std::variant<Read, Parse, NotFound, Registry> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<Read, Parse, NotFound, Registry>, V&&>
    ImportError(V&& v) : kind(std::forward<V>(v)) {}

    std::string text() const;
};

namespace xananews {

// Where XanaNews keeps its settings, below HKEY_CURRENT_USER.
inline constexpr std::string_view key_path = "Software\\Woozle\\XanaNews";

// An export file larger than this is refused, as is a larger Wine user.reg.
inline constexpr std::uintmax_t max_export_bytes = registry::max_file_bytes;
// A bozo-bin file larger than this counts as unreadable.
inline constexpr std::uintmax_t max_bozo_bytes = 4u << 20;

// True when this computer's XanaNews key can be opened for reading.
bool is_installed();

// Reads this computer's XanaNews settings and its bozo bin.
std::expected<ImportedSettings, ImportError> import_registry();

// Reads an export file of the XanaNews key; the bozo bin is looked for
// beside it first.
std::expected<ImportedSettings, ImportError> import_reg_file(const std::filesystem::path& path);

// The settings below the XanaNews key, without the bozo bin. Never fails.
ImportedSettings map_settings(const RegKey& root);

// The folders to look for "bozos.txt" in after the caller's own.
std::vector<std::filesystem::path> bozo_dirs(const ImportedSettings& settings);

// Searches the folders for the bozo bin, fills the bozo list and adds a note.
void read_bozo_bin(ImportedSettings& settings, const std::vector<std::filesystem::path>& folders);

// The search step: the path of the file read, or none.
std::optional<std::filesystem::path> load_bozo_bin(ImportedSettings& settings,
                                                   const std::vector<std::filesystem::path>& folders,
                                                   std::int64_t now);

// The identity a key's "Identity" value names, or none (with a note when
// it names one that wasn't imported).
std::optional<std::string> identity_ref(const std::vector<std::string>& identity_names, const RegKey& key,
                                        std::string_view context, std::vector<std::string>& notes);

// Adds the filters a key's "Display Filters" and "Active Filters" name.
void import_filters(const RegKey& root, const RegKey& key, const std::optional<std::string>& server,
                    const std::optional<std::string>& group, ImportedSettings& settings);

// Whether `list` holds a filter equal to `filter` in every field.
bool filters_equal(const Filter& filter, const std::vector<Filter>& list);
bool conditions_equal(const std::vector<Condition>& a, const std::vector<Condition>& b);

// Merges the imported servers and identities into `settings` without
// changing anything that is already there; one report line per decision.
std::vector<std::string> merge_into(Config& settings, const ImportedSettings& imported);

}  // namespace xananews
}  // namespace rv
