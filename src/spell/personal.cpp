/*
 * Loads, queries and extends the user's word list, held in memory as a sorted set. Words get their
 * apostrophes folded both when stored and when looked up, so either spelling of "it's" matches.
 * The file is read once by load_personal_list; add_word then writes the complete set back, which
 * drops comments and blank lines.
 */
#include "spell/personal.h"

#include <unicode/uchar.h>

#include "base/text.h"
#include "config/file_util.h"

namespace rv {

namespace fs = std::filesystem;

bool PersonalWordList::contains(std::string_view word) const {
    std::string folded = spell::fold_apostrophes(word);
    if (words.contains(folded)) return true;
    // An empty word has no first character to decode below.
    if (folded.empty()) return false;
    std::size_t pos = 0;
    char32_t first = text::next_scalar(folded, pos);
    // Only an upper-case first letter is lowered: a stored "zebu" covers
    // "Zebu", a stored "Zebu" does not cover "zebu".
    if (!u_isupper(static_cast<UChar32>(first))) return false;
    // next_scalar has moved pos past the first character, so pos is its length in bytes: 1 for
    // "Zebu", 2 for "Été". Only that slice is lowered, so "ZEBU" is looked up as "zEBU" and not
    // found.
    return words.contains(text::to_lower(folded.substr(0, pos)) + folded.substr(pos));
}

namespace spell {

std::set<std::string> parse_personal_list(std::string_view file_text) {
    std::set<std::string> out;
    while (!file_text.empty()) {
        std::size_t lf = file_text.find('\n');
        std::string_view line = file_text.substr(0, lf);
        file_text = lf == std::string_view::npos ? std::string_view{} : file_text.substr(lf + 1);
        line = text::trim(line);
        // Tested after trimming, so an indented '#' also starts a comment.
        if (line.empty() || line.front() == '#') continue;
        out.insert(fold_apostrophes(line));
    }
    return out;
}

std::expected<PersonalWordList, SpellError> load_personal_list(const fs::path& path) {
    std::string bytes;
    if (std::error_code ec = file_util::read_file(path, bytes)) {
        // The path is kept so that the first add_word can create the file.
        if (ec == std::errc::no_such_file_or_directory) return PersonalWordList{path, {}};
        return std::unexpected(SpellError{SpellError::Io{path, ec}});
    }
    if (!text::is_valid_utf8(bytes)) {
        return std::unexpected(SpellError{SpellError::Io{path, std::make_error_code(std::errc::illegal_byte_sequence)}});
    }
    return PersonalWordList{path, parse_personal_list(bytes)};
}

std::expected<void, SpellError> add_word(PersonalWordList& list, std::string_view word) {
    list.words.insert(fold_apostrophes(word));
    if (!list.file) return {};
    std::string out;
    for (const std::string& w : list.words) {
        out += w;
        out += '\n';
    }
    fs::path temporary = *list.file;
    temporary += ".tmp";
    if (std::error_code ec = file_util::write_file_replacing(*list.file, out, temporary)) {
        return std::unexpected(SpellError{SpellError::Io{*list.file, ec, true}});
    }
    return {};
}

}  // namespace spell
}  // namespace rv
