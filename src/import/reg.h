// Registry key trees for the settings import: one in-memory shape for keys
// read from the live registry and for keys parsed from a registry export
// file (".reg", in the "REGEDIT4" or the "Windows Registry Editor" form).
//
// Key and value names compare with the letters A to Z folded to a to z and
// nothing else folded, so "Accounts" finds "ACCOUNTS" but "Ä" does not find
// "ä".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/registry.h"

namespace rv {

// The typed data of one registry value. Texts are UTF-8; raw bytes are held
// in std::string.
struct RegData {
    struct Str {
        std::string text;
        bool operator==(const Str&) const = default;
    };
    struct Dword {
        std::uint32_t value = 0;
        bool operator==(const Dword&) const = default;
    };
    struct Qword {
        std::uint64_t value = 0;
        bool operator==(const Qword&) const = default;
    };
    // None of the texts is empty.
    struct MultiStr {
        std::vector<std::string> texts;
        bool operator==(const MultiStr&) const = default;
    };
    // Every registry type that is none of the above, or data that does not
    // fit its declared type (a REG_DWORD that is not 4 bytes long).
    struct Raw {
        std::uint32_t type = 0;
        std::string bytes;
        bool operator==(const Raw&) const = default;
    };

    std::variant<Str, Dword, Qword, MultiStr, Raw> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<Str, Dword, Qword, MultiStr, Raw>, V&&>
    RegData(V&& v) : kind(std::forward<V>(v)) {}

    // The data of a registry type number and its bytes (REG_SZ and
    // REG_EXPAND_SZ as UTF-16LE text without trailing NULs, REG_MULTI_SZ split
    // at NULs, REG_DWORD and REG_QWORD little-endian when of the right size).
    static RegData from_raw(std::uint32_t type, std::string bytes);

    bool operator==(const RegData&) const = default;
};

struct RegValue {
    std::string name;  // empty: the key's default value ("@" in an export)
    RegData data;

    bool operator==(const RegValue&) const = default;
};

// One key with its values and subkeys, in the order read. A tree owns all
// of it; dropping a tree of any depth does not recurse.
struct RegKey {
    std::string name;
    std::vector<RegValue> values;
    std::vector<RegKey> subkeys;

    RegKey() = default;
    explicit RegKey(std::string key_name) : name(std::move(key_name)) {}
    RegKey(const RegKey&) = default;
    RegKey(RegKey&&) noexcept = default;
    RegKey& operator=(const RegKey&) = default;
    RegKey& operator=(RegKey&&) noexcept = default;
    ~RegKey();

    bool operator==(const RegKey&) const = default;

    // The first subkey of that name, or nullptr.
    const RegKey* child(std::string_view key_name) const;
    // The first subkey of that name; a new empty one appended when missing.
    RegKey& child_or_insert(std::string_view key_name);
    // Descends along the backslash-separated parts (empty parts skipped);
    // the key itself for a path without parts, nullptr when a part is missing.
    const RegKey* find_path(std::string_view path) const;
    // The first value of that name, or nullptr.
    const RegValue* value(std::string_view value_name) const;

    // Str as stored, Dword and Qword as unsigned decimal; else none.
    std::optional<std::string> string_value(std::string_view value_name) const;
    // Str as a trimmed decimal number, Dword as signed 32 bits, Qword as
    // signed 64 bits; else none.
    std::optional<std::int64_t> int_value(std::string_view value_name) const;
    // Whether int_value is not 0; none when int_value is none.
    std::optional<bool> bool_value(std::string_view value_name) const;
    // string_value unless that is empty or only white space (untrimmed).
    std::optional<std::string> nonblank_string(std::string_view value_name) const;
};

// The export parser's error: "line {}: {}".
struct RegParseError {
    std::string message;
    std::uint64_t line = 0;  // the first line is 1

    bool operator==(const RegParseError&) const = default;
    std::string text() const;
};

namespace reg {

// Key paths deeper than this are refused (parsed files) or left out (live
// reads), which bounds every walk down a tree.
inline constexpr std::size_t max_depth = 512;

// The names of two keys or values are the same (letters A to Z folded).
bool same_name(std::string_view a, std::string_view b);

// Data as RegKey::string_value reads it: Str as stored, Dword and Qword as
// unsigned decimal; else none.
std::optional<std::string> string_of(const RegData& data);

// UTF-16LE bytes as text: an odd last byte ignored, unpaired surrogates as
// U+FFFD, no byte-order mark looked for.
std::string utf16le_text(std::string_view bytes);

// The text of a file's bytes: UTF-16LE after FF FE; else UTF-8 (a leading
// EF BB BF dropped) when valid; else windows-1252 unless a byte-order mark
// says otherwise. Never fails.
std::string decode_text(std::string_view bytes);

// The tree of an export file's text: the root has an empty name and the
// file's top-level keys (HKEY_CURRENT_USER, ...) as subkeys. The first
// fault ends the parse.
std::expected<RegKey, RegParseError> parse(std::string_view text);

// The tree of HKEY_CURRENT_USER\<path> in the live registry, named after the
// last part of the path. Any failure at any depth fails the whole read.
std::expected<RegKey, RegistryError> read_key_tree(std::string_view path);

// One open key and everything below it, the result named `name`.
std::expected<RegKey, RegistryError> read_key(const registry::Key& key, std::string_view name);

}  // namespace reg
}  // namespace rv
