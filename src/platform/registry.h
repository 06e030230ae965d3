// Reading the current user's registry (HKEY_CURRENT_USER): open a key, list
// its values and its subkeys, open a subkey. Nothing is ever written.
//
// On Linux the registry is that of a Wine prefix: the folder named by
// WINEPREFIX, else ~/.wine, whose file "user.reg" holds HKEY_CURRENT_USER in
// Wine's text form. Without that file every key counts as missing. The file
// is read once and kept while its size, time and inode stay the same, so
// asking whether a key exists in every frame costs one stat().
//
// Key names compare with the letters A to Z folded to a to z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rv {

// Why a registry read failed. `not_found` marks the "no such key" kind,
// which callers treat as "not installed" rather than as a fault.
struct RegistryError {
    bool not_found = false;
    std::string message;

    const std::string& text() const { return message; }
};

namespace registry {

// One value as the registry stores it: its name (UTF-8, empty for the
// default value), its type number and its data bytes.
struct RawValue {
    std::string name;
    std::uint32_t type = 0;
    std::string bytes;

    bool operator==(const RawValue&) const = default;
};

// A file holding the registry larger than this is refused (the same cap
// as a registry export file).
inline constexpr std::uintmax_t max_file_bytes = std::uintmax_t{64} << 20;

// A name under its owner (a key's index) with the letters A to Z folded:
// what the lookups by name use, so that reading and opening stay linear
// however many keys or values one key holds.
struct NameKey {
    std::size_t owner = 0;
    std::string folded;

    NameKey(std::size_t owner_index, std::string_view name);
    bool operator==(const NameKey&) const = default;
};
struct NameKeyHash {
    std::size_t operator()(const NameKey& key) const noexcept;
};
using NameIndex = std::unordered_map<NameKey, std::size_t, NameKeyHash>;

// A loaded registry: keys in one flat list, so no tree walk recurses.
struct Hive {
    struct Node {
        std::string name;
        std::vector<RawValue> values;
        std::vector<std::size_t> children;  // indexes into `nodes`
    };
    std::vector<Node> nodes;  // nodes[0] is the root (HKEY_CURRENT_USER)
    // (parent, subkey name) to the subkey's index in `nodes`.
    NameIndex children_by_name;
};

// An open key. It keeps the registry it came from alive; dropping it closes it.
class Key {
public:
    Key(std::shared_ptr<const Hive> hive, std::size_t node) : hive_(std::move(hive)), node_(node) {}

    // The value at `index` (0 upward), none past the last one.
    std::expected<std::optional<RawValue>, RegistryError> value_at(std::size_t index) const;
    // The name of the subkey at `index` (0 upward), none past the last one.
    std::expected<std::optional<std::string>, RegistryError> subkey_at(std::size_t index) const;
    // Opens the subkey of that name for reading.
    std::expected<Key, RegistryError> open(std::string_view name) const;

private:
    std::shared_ptr<const Hive> hive_;
    std::size_t node_;
};

// The parts of a key path: split at every backslash, empty parts dropped.
std::vector<std::string_view> split_path(std::string_view path);

// Opens HKEY_CURRENT_USER\<path> (parts separated by backslashes) for reading.
std::expected<Key, RegistryError> open_current_user(std::string_view path);

// The file that holds HKEY_CURRENT_USER here (user.reg of the Wine prefix),
// none when no prefix can be named.
std::optional<std::filesystem::path> current_user_file();

// Wine's registry text as a hive. Lines it cannot read are skipped, as Wine
// itself does; keys deeper than `max_depth` parts are left out.
Hive parse_wine_registry(std::string_view text, std::size_t max_depth = 512);

}  // namespace registry
}  // namespace rv
