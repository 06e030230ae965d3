/*
 * Loads Hunspell dictionaries, checks words against them and suggests corrections. On loading, the
 * SET label in the raw .aff bytes picks the encoding for both texts, which are decoded to UTF-8,
 * checked for faults and written to memory files that Hunspell reads while it is constructed. A
 * word is looked up with its typographic apostrophes folded to ASCII ones, and for English a table
 * of short words comes ahead of Hunspell. The checkers share one mutex, held while one is built or
 * deleted but not during lookups.
 */
#include "spell/checker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>

#include <hunspell/hunspell.hxx>

#include "base/charset.h"
#include "base/text.h"
#include "config/file_util.h"

namespace rv {

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view right_single_quote = "\xE2\x80\x99";  // U+2019

// With the mark left in place the first token of a file would not equal "SET", and the word count
// of a .dic file would not parse as a number.
std::string_view drop_bom(std::string_view bytes) {
    if (bytes.starts_with(utf8_bom)) bytes.remove_prefix(utf8_bom.size());
    return bytes;
}

// The white-space separated tokens of one line.
std::vector<std::string_view> tokens_of(std::string_view line) {
    // The tokens are views into `line` and are valid only as long as its text is.
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = pos;
        char32_t c = text::next_scalar(line, pos);
        if (text::is_white_space(c)) continue;
        // Stays behind the last character that is not white space, so the token ends there however
        // many bytes the white space after it has.
        std::size_t end = pos;
        while (pos < line.size()) {
            std::size_t here = pos;
            if (text::is_white_space(text::next_scalar(line, pos))) {
                pos = here;
                break;
            }
            end = pos;
        }
        out.push_back(line.substr(start, end - start));
    }
    return out;
}

// Calls `f(line_number, line)` for each LF-terminated line (the last piece
// too), the line without its CR LF; stops when f returns false.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // Lines count from 1, as the error messages show them. Empty text makes no call at all, and a
    // final LF does not produce an extra empty line: "a\nb\n" gives two calls.
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        std::size_t lf = text.find('\n');
        // Without an LF, `lf` is npos and substr takes all that is left.
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!f(line_number, line)) return;
    }
}

std::string parse_error(std::string_view kind, std::size_t line, std::string_view reason) {
    std::string out = "failed to parse ";
    out += kind;
    out += " file";
    if (line > 0) out += " on line " + std::to_string(line);
    out += ": ";
    out += reason;
    return out;
}

// The whole token must be a number that fits a long: "12a", "-3" and an overflowing number fail.
// Zero passes, so callers that need at least one entry test for it themselves.
bool parse_count(std::string_view token, long& out) {
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc{} && ptr == token.data() + token.size() && out >= 0;
}

// Hunspell reads the first line of a .dic file as the number of words and,
// when it is missing or bad, silently loads no words at all.
std::optional<std::string> check_dic(std::string_view dic) {
    // Points into `dic`, so it remains valid after the callback. It stays empty for an empty file,
    // which then fails for want of a token.
    std::string_view first;
    for_each_line(dic, [&](std::size_t, std::string_view line) {
        first = line;
        return false;
    });
    auto tokens = tokens_of(first);
    long count = 0;
    // Only the first token of the line must be a number; further text behind it is accepted.
    if (tokens.empty() || !parse_count(tokens.front(), count) || count == 0) {
        return parse_error(".dic", 1, "missing or bad word count");
    }
    return std::nullopt;
}

// The tables of an .aff file whose header line gives the number of entry
// lines that follow, with the fewest fields an entry has. Hunspell stops
// reading the file at a table that does not match its count and keeps what
// it had so far, without telling: those files are reported as malformed.
struct TableRule {
    std::string_view keyword;
    // Counts the keyword too: an entry "REP a b" has 3 fields.
    std::size_t entry_fields;
};
// PFX and SFX are missing here because their header has the count in another place and their
// entries are matched by flag.
constexpr TableRule counted_tables[] = {
    {"REP", 3},  {"ICONV", 3}, {"OCONV", 3}, {"PHONE", 3}, {"CHECKCOMPOUNDPATTERN", 3},
    {"MAP", 2},  {"BREAK", 2}, {"COMPOUNDRULE", 2}, {"AF", 2}, {"AM", 2},
};

// Walks the lines in one of two states. While `remaining` is above zero, each line must be an
// entry of the open table, so a blank line or a comment inside a table is malformed as well.
// Otherwise the line may open a table or be the SET line, and other lines pass. After "REP 1" with
// two entries, the second is read as a header and reported, because its second field is not a
// count. The first error ends the walk.
std::optional<std::string> check_aff(std::string_view aff) {
    std::optional<std::string> error;
    // A view into `aff`, which outlives the callback, so it still holds for the message after the
    // last line.
    std::string_view keyword;        // the table being read
    std::string_view affix_flag;     // for PFX/SFX: the flag every entry repeats
    std::size_t entry_fields = 0;
    long remaining = 0;
    bool seen_set = false;
    for_each_line(aff, [&](std::size_t n, std::string_view line) {
        auto tokens = tokens_of(line);
        if (remaining > 0) {
            --remaining;
            // Must come first, since the tests below read the first and, for affixes, the second
            // token.
            bool ok = tokens.size() >= entry_fields;
            if (ok && affix_flag.empty()) ok = tokens.front().starts_with(keyword);
            if (ok && !affix_flag.empty()) ok = tokens[1] == affix_flag;
            if (!ok) {
                error = parse_error(".aff", n, std::string(keyword) + " table entry is malformed");
                return false;
            }
            return true;
        }
        if (tokens.empty()) return true;
        std::string_view first = tokens.front();
        if (first == "SET") {
            // aff_for_checker rewrites only the first SET line, so a second one would go on naming
            // another encoding for text that is UTF-8 by then.
            if (seen_set) {
                error = parse_error(".aff", n, "more than one SET line");
                return false;
            }
            seen_set = true;
            return true;
        }
        if (first == "PFX" || first == "SFX") {
            long count = 0;
            // In "SFX A Y 2" the count is the fourth field. The next two lines must then have at
            // least four fields and "A" as their second.
            if (tokens.size() < 4 || !parse_count(tokens[3], count) || count == 0) {
                error = parse_error(".aff", n, std::string(first) + " header needs a flag, Y or N and an entry count");
                return false;
            }
            keyword = first;
            affix_flag = tokens[1];
            entry_fields = 4;
            remaining = count;
            return true;
        }
        for (const TableRule& rule : counted_tables) {
            if (first != rule.keyword) continue;
            long count = 0;
            // A count of 0 is accepted here: no entries are expected and the next line is read as
            // a new one.
            if (tokens.size() < 2 || !parse_count(tokens[1], count)) {
                error = parse_error(".aff", n, std::string(first) + " header needs an entry count");
                return false;
            }
            keyword = first;
            // Cleared, because the flag of an earlier affix table would otherwise be looked for in
            // the entries of this one.
            affix_flag = {};
            entry_fields = rule.entry_fields;
            remaining = count;
            return true;
        }
        return true;
    });
    // The file ended inside a table: "REP 3" with two entries leaves one over.
    if (!error && remaining > 0) {
        error = parse_error(".aff", 0, std::string(keyword) + " table ends before its last entry");
    }
    return error;
}

// Works on the raw bytes, since the encoding is not known before the label has been found. The
// first SET line settles it: without a value it yields no label, and later lines are not looked
// at.
std::optional<std::string> find_set_label(std::string_view aff) {
    std::optional<std::string> label;
    for_each_line(drop_bom(aff), [&](std::size_t, std::string_view line) {
        // Lives only for this call, so the label is copied out of it below.
        std::string decoded = text::to_utf8_lossy(line);
        auto tokens = tokens_of(decoded);
        if (tokens.empty() || tokens.front() != "SET") return true;
        if (tokens.size() > 1) label = std::string(tokens[1]);
        return false;
    });
    return label;
}

// The label as the Encoding Standard spells it: ASCII lower case, the
// "microsoft-" prefix of Hunspell's microsoft-cp1251 dropped, ISO8859-N
// written iso-8859-N.
std::string mend_label(std::string_view label) {
    std::string out = text::ascii_lower(label);
    if (out.size() >= 10 && out.starts_with("microsoft-")) out.erase(0, 10);
    // Steps over the nine characters just written: "ISO8859-1", in lower case by now, becomes
    // "iso-8859-1". A label that already has the hyphen does not match and stays as it is.
    for (std::size_t at = out.find("iso8859-"); at != std::string::npos; at = out.find("iso8859-", at + 9)) {
        out.replace(at, 8, "iso-8859-");
    }
    return out;
}

// The encoding a label selects; none means UTF-8 (no label, an unknown one,
// or UTF-8 itself).
std::optional<charset::Encoding> label_encoding(std::optional<std::string_view> label) {
    if (!label) return std::nullopt;
    auto enc = charset::lookup(mend_label(*label));
    // UTF-8 and an unknown label give the same answer, so callers have a single case to test for
    // text read as UTF-8.
    if (!enc || *enc == charset::Encoding::Utf8) return std::nullopt;
    return enc;
}

// The decoded .aff text as Hunspell gets it: its SET line says UTF-8, since
// the text now is UTF-8. A dictionary that was in a single-byte or other
// encoding and uses one-character flags gets "FLAG UTF-8", so that a
// non-ASCII flag stays one flag after decoding.
std::string aff_for_checker(std::string_view aff, bool was_utf8) {
    std::string out;
    out.reserve(aff.size() + 32);
    bool replaced = false;
    bool has_flag = false;
    for_each_line(aff, [&](std::size_t, std::string_view line) {
        auto tokens = tokens_of(line);
        // Any FLAG line counts, also one that asks for numbers or pairs, since the dictionary has
        // then chosen its kind of flag itself.
        if (!tokens.empty() && tokens.front() == "FLAG") has_flag = true;
        if (!replaced && !tokens.empty() && tokens.front() == "SET") {
            out += "SET UTF-8\n";
            replaced = true;
        } else {
            out += line;
            out += '\n';
        }
        return true;
    });
    // Missing lines go ahead of all the others. A file with "SET ISO8859-1" and no FLAG line
    // begins with "FLAG UTF-8" and has its SET line changed in place.
    std::string head;
    if (!replaced) head += "SET UTF-8\n";
    if (!was_utf8 && !has_flag) head += "FLAG UTF-8\n";
    return head + out;
}

// A file in memory that Hunspell, which only opens paths, can read through
// /proc/self/fd.
class MemoryFile {
public:
    // Close-on-exec keeps the descriptor out of programs started meanwhile. When creation fails,
    // fd_ is negative and write_all returns false.
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Writes the whole text; false with errno set on failure.
    bool write_all(std::string_view text) {
        if (fd_ < 0) return false;
        while (!text.empty()) {
            ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0) {
                // Interrupted before a byte was written, so the same piece is tried again. A short
                // write needs no case of its own: the loop goes on with the rest.
                if (errno == EINTR) continue;
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Good only in this process and while the object lives. Opening the path gives a new file
    // position, so the reader starts at the first byte although writing has left fd_ at the end.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

std::string SpellError::text() const {
    struct Visitor {
        std::string operator()(const Io& e) const {
            return std::string(e.writing ? "could not write " : "could not read ") +
                   text::to_utf8_lossy(e.path.native()) + ": " + e.error.message();
        }
        std::string operator()(const Dictionary& e) const { return "dictionary " + e.name + ": " + e.message; }
        std::string operator()(const NoDictionary& e) const { return "no dictionary called " + e.name; }
    };
    return std::visit(Visitor{}, kind);
}

namespace {
// One lock for all checkers: no two are built or deleted at the same time, whichever threads load
// or drop dictionaries.
std::mutex checker_lifetime;
}  // namespace

// The mutex is not recursive, so a checker must not be deleted by a thread that already holds it.
void HunspellDeleter::operator()(Hunspell* checker) const {
    std::lock_guard lock(checker_lifetime);
    delete checker;
}

namespace spell {

// Case matters: check_word accepts an exact match outright. The size must equal the number of
// entries, since spare places would hold empty views and the empty word would then match in
// English. The order is free, as the search is linear.
const std::array<std::string_view, 84> english_short_words = {
    "a",  "I",  "ad", "ah", "am", "an", "as", "at", "aw", "ax", "be", "by", "do", "eh", "ex", "go", "ha",
    "he", "hi", "hm", "ho", "id", "if", "in", "is", "it", "lo", "ma", "me", "mu", "my", "no", "nu",
    "of", "oh", "oi", "ok", "on", "or", "ow", "ox", "pa", "pi", "re", "so", "to", "uh", "um", "up",
    "us", "vs", "we", "xi", "ya", "ye", "yo", "cc", "cm", "ft", "gb", "kb", "kg", "km", "lb", "mb",
    "mg", "ml", "mm", "mp", "oz", "pc", "pm", "tb", "tv", "Co", "Dr", "Ft", "Jr", "Lt", "Mr", "Ms",
    "Mt", "Sr", "St",
};

std::optional<std::string> set_label(std::string_view aff) { return find_set_label(aff); }

std::optional<std::string> dictionary_fault(std::string_view aff_text, std::string_view dic_text) {
    if (auto e = check_aff(aff_text)) return e;
    return check_dic(dic_text);
}

// The label is passed in because a .dic file carries none of its own and is decoded with that of
// its .aff file.
std::string aff_encoding(std::string_view bytes, std::optional<std::string_view> label) {
    bytes = drop_bom(bytes);
    if (auto enc = label_encoding(label)) return charset::decode(*enc, bytes);
    return text::to_utf8_lossy(bytes);
}

std::expected<LoadedDictionary, SpellError> parse_dictionary(std::string_view name, std::string_view aff,
                                                             std::string_view dic) {
    std::optional<std::string> label = set_label(aff);
    // Uses the same choice as aff_encoding, so it is also true for an unknown label, whose text is
    // read as UTF-8.
    bool was_utf8 = !label_encoding(label).has_value();
    std::string aff_text = aff_encoding(aff, label);
    std::string dic_text = aff_encoding(dic, label);

    auto fail = [&](std::string message) {
        return std::unexpected(SpellError{SpellError::Dictionary{std::string(name), std::move(message)}});
    };
    // Checked before aff_for_checker adds or changes lines, so the line numbers in the messages
    // are those of the dictionary's own file.
    if (auto e = dictionary_fault(aff_text, dic_text)) return fail(*e);

    MemoryFile aff_file("rv-dictionary-aff");
    MemoryFile dic_file("rv-dictionary-dic");
    if (!aff_file.write_all(aff_for_checker(aff_text, was_utf8)) || !dic_file.write_all(dic_text)) {
        return fail("could not hand the dictionary to the spell checker: " +
                    std::error_code(errno, std::system_category()).message());
    }
    // Hunspell reads both files completely while it is constructed.
    std::unique_ptr<Hunspell, HunspellDeleter> checker;
    {
        std::lock_guard lock(checker_lifetime);
        // `checker` is still empty, so reset does not run the deleter, which would wait for the
        // lock held here.
        checker.reset(new Hunspell(aff_file.path().c_str(), dic_file.path().c_str()));
    }
    return LoadedDictionary(std::string(name), std::move(checker));
}

std::expected<LoadedDictionary, SpellError> load_dictionary(const DictionaryInfo& info) {
    // Files on disk are read whole, and an error names the one that failed. For any other location
    // the name must match a built-in dictionary exactly. Both ways end in parse_dictionary, so
    // built-in texts pass the same checks.
    if (const auto* found = std::get_if<DictionaryInfo::Found>(&info.location)) {
        std::string aff;
        std::string dic;
        if (auto ec = file_util::read_file(found->aff, aff)) return std::unexpected(SpellError{SpellError::Io{found->aff, ec}});
        if (auto ec = file_util::read_file(found->dic, dic)) return std::unexpected(SpellError{SpellError::Io{found->dic, ec}});
        return parse_dictionary(info.name, aff, dic);
    }
    for (const BuiltInTexts& b : built_in_dictionaries()) {
        if (b.name == info.name) return parse_dictionary(info.name, b.aff, b.dic);
    }
    return std::unexpected(SpellError{SpellError::NoDictionary{info.name}});
}

// Shortens the text: U+2019 has three bytes and its replacement one, so "don’t" goes from 7 bytes
// to 5. Positions in the result do not fit the original word.
std::string fold_apostrophes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    std::size_t pos = 0;
    while (pos < word.size()) {
        std::size_t at = word.find(right_single_quote, pos);
        if (at == std::string_view::npos) {
            out.append(word.substr(pos));
            break;
        }
        out.append(word.substr(pos, at - pos));
        out += '\'';
        pos = at + right_single_quote.size();
    }
    return out;
}

namespace {

bool checker_accepts(const LoadedDictionary& dictionary, const std::string& word) {
    return dictionary.checker().spell(word);
}

// Up to two scalar values?
bool at_most_two_chars(std::string_view word) {
    std::size_t pos = 0;
    int count = 0;
    // Stops at the third character, so a long word is not read to its end.
    while (pos < word.size() && count <= 2) {
        text::next_scalar(word, pos);
        ++count;
    }
    return count <= 2;
}

}  // namespace

// In an English dictionary a word of one or two characters is settled by the table: "Mr" is right
// at once, "xq" is wrong whatever Hunspell says, and "IT" goes to Hunspell because "it" is in the
// table. Other words go to Hunspell as they are, and only when refused are they tried again
// without a possessive ending.
bool check_word(const LoadedDictionary& dictionary, std::string_view word) {
    std::string folded = fold_apostrophes(word);
    const std::string& name = dictionary.name();
    if (name.size() >= 2 && name.starts_with("en") && at_most_two_chars(folded)) {
        auto in_table = [](std::string_view w) {
            return std::find(english_short_words.begin(), english_short_words.end(), w) != english_short_words.end();
        };
        if (in_table(folded)) return true;
        // Hunspell gets the word as written, not in lower case, so it judges the capitals.
        if (in_table(text::to_lower(folded))) return checker_accepts(dictionary, folded);
        return false;
    }
    if (checker_accepts(dictionary, folded)) return true;
    // "Anna's" is right when "Anna" is. A bare "'s" leaves no stem and is refused.
    if (folded.ends_with("'s") || folded.ends_with("'S")) {
        std::string stem = folded.substr(0, folded.size() - 2);
        return !stem.empty() && checker_accepts(dictionary, stem);
    }
    // The plural possessive: "dogs'" is looked up as "dogs", while "dog'" stays wrong because no
    // "s" comes before the apostrophe. The length test protects the look at the last character but
    // one.
    if (folded.size() >= 2 && folded.back() == '\'' && (folded[folded.size() - 2] == 's' || folded[folded.size() - 2] == 'S')) {
        return checker_accepts(dictionary, folded.substr(0, folded.size() - 1));
    }
    return false;
}

std::vector<std::string> suggest(const LoadedDictionary& dictionary, std::string_view word) {
    std::string folded = fold_apostrophes(word);
    // Counts bytes after folding; a longer word gets no suggestions and Hunspell is not asked.
    if (folded.size() >= 361) return {};
    std::vector<std::string> out = dictionary.checker().suggest(folded);
    // Only ever shortens; resizing a shorter list would fill it up with empty suggestions.
    if (out.size() > 8) out.resize(8);
    // Answers in the user's own style: if the word had a typographic apostrophe, a suggested
    // "don't" is returned as "don’t". Going byte by byte is enough, as the ASCII apostrophe does
    // not occur inside a multi-byte UTF-8 character.
    if (word.find(right_single_quote) != std::string_view::npos) {
        for (std::string& s : out) {
            std::string typographic;
            for (char c : s) {
                if (c == '\'') typographic += right_single_quote;
                else typographic += c;
            }
            s = std::move(typographic);
        }
    }
    return out;
}

}  // namespace spell
}  // namespace rv
