// The user's personal word list: words added with "Add to dictionary", kept in
// "user.dic" in the settings folder, one word per line.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "spell/checker.h"

namespace rv {

struct PersonalWordList {
    // The file the list is written to; none for a list that is never written
    // (the file existed but could not be read).
    std::optional<std::filesystem::path> file;
    // The words, apostrophes folded, in byte order.
    std::set<std::string> words;

    // Whether the list covers the word: the word itself, or, for a word that
    // starts with a capital, the word with that letter in lower case.
    bool contains(std::string_view word) const;
};

namespace spell {

// Reads a personal word list file. A missing file gives an empty list that
// belongs to that path; an unreadable file or one that is not UTF-8 gives
// SpellError::Io.
std::expected<PersonalWordList, SpellError> load_personal_list(const std::filesystem::path& path);

// The words of a personal word list file's text: lines ending in LF or CR LF,
// trimmed; empty lines and '#' comments skipped; apostrophes folded.
std::set<std::string> parse_personal_list(std::string_view text);

// Adds the word and, when the list belongs to a file, rewrites the file
// through a temporary file beside it and a rename, so a crash leaves either
// the old or the new list. The word stays in the list even when the write
// fails.
std::expected<void, SpellError> add_word(PersonalWordList& list, std::string_view word);

}  // namespace spell
}  // namespace rv
