// The spelling dictionaries the program knows: four English ones built into
// the program, and the Hunspell .aff/.dic pairs found on the machine and in
// the folders the user names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rv {

// One listed dictionary.
struct DictionaryInfo {
    // The text lives in the program.
    struct BuiltIn {
        bool operator==(const BuiltIn&) const = default;
    };
    // An .aff/.dic pair on disk.
    struct Found {
        std::filesystem::path aff;
        std::filesystem::path dic;
        bool operator==(const Found&) const = default;
    };

    std::string name;  // "en_US"; for a found pair the .dic file's name without extension
    using Location = std::variant<BuiltIn, Found>;
    Location location;

    bool operator==(const DictionaryInfo&) const = default;

    bool is_built_in() const { return std::holds_alternative<BuiltIn>(location); }

    // "en_US (built in)", or "de_DE (/usr/share/hunspell/de_DE.dic)".
    std::string label() const;
};

namespace spell {

// One built-in dictionary's files, as the program holds them.
struct BuiltInTexts {
    std::string_view name;
    std::string_view aff;
    std::string_view dic;
};

// The built-in dictionaries in their fixed order: en_US, en_GB, en_CA, en_AU.
const std::vector<BuiltInTexts>& built_in_dictionaries();

// The built-in entries, then every dictionary found in the search roots and
// then in `extra_folders`; the first entry of a name wins. Never fails.
std::vector<DictionaryInfo> list_dictionaries(const std::vector<std::filesystem::path>& extra_folders);

// The folders searched on this machine, in order: the system's hunspell and
// myspell folders, the "dict-" extension folders of an installed LibreOffice,
// and the extension folders of the user's LibreOffice profile.
std::vector<std::filesystem::path> search_roots();

// Appends the .aff/.dic pairs of `folder` and of its "dict-" subfolders
// (recursively, never through a symbolic link), in path order. Unreadable
// folders and entries contribute nothing.
void scan_folder(const std::filesystem::path& folder, std::vector<DictionaryInfo>& found);

}  // namespace spell
}  // namespace rv
