// Loading a listed dictionary into the Hunspell checker, checking one word,
// suggestions, and the package's error.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "spell/dictionaries.h"

class Hunspell;

namespace rv {

struct SpellError {
    // A file could not be read (or, with `writing`, written).
    struct Io {
        std::filesystem::path path;
        std::error_code error;
        bool writing = false;
        bool operator==(const Io&) const = default;
    };
    // The dictionary's files are malformed.
    struct Dictionary {
        std::string name;
        std::string message;
        bool operator==(const Dictionary&) const = default;
    };
    // A built-in entry whose name is none of the built-in dictionaries.
    struct NoDictionary {
        std::string name;
        bool operator==(const NoDictionary&) const = default;
    };

    std::variant<Io, Dictionary, NoDictionary> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<Io, Dictionary, NoDictionary>, V&&>
    SpellError(V&& v) : kind(std::forward<V>(v)) {}

    bool operator==(const SpellError&) const = default;

    // "could not read {path}: {error}", "dictionary {name}: {message}",
    // "no dictionary called {name}".
    std::string text() const;
};

// Hunspell keeps a process-wide character table that its dictionaries set up
// and release without a lock: every checker is made and destroyed under one
// lock of ours, so that loader threads can run side by side.
struct HunspellDeleter {
    void operator()(Hunspell* checker) const;
};

// A parsed dictionary. Immutable once built and shared by its users; checking
// runs on one thread (Hunspell's lookups are not safe to run concurrently on
// one checker).
class LoadedDictionary {
public:
    LoadedDictionary(std::string name, std::unique_ptr<Hunspell, HunspellDeleter> checker)
        : name_(std::move(name)), checker_(std::move(checker)) {}

    const std::string& name() const { return name_; }
    Hunspell& checker() const { return *checker_; }

private:
    std::string name_;
    std::unique_ptr<Hunspell, HunspellDeleter> checker_;
};

namespace spell {

// The words of one or two characters that English dictionaries accept without
// asking the checker (case matters).
extern const std::array<std::string_view, 84> english_short_words;

// Loads a listed dictionary: the built-in texts, or the two files of a found
// pair. Slow for large dictionaries: run it off the user-interface thread.
std::expected<LoadedDictionary, SpellError> load_dictionary(const DictionaryInfo& info);

// Builds a dictionary from the bytes of its .aff and .dic files, decoded by the
// .aff's SET line. Malformed files give SpellError::Dictionary.
std::expected<LoadedDictionary, SpellError> parse_dictionary(std::string_view name, std::string_view aff,
                                                             std::string_view dic);

// The label of an .aff file's SET line: the second token of the first line
// whose first token is "SET" (a leading byte-order mark ignored); none
// without such a line or token.
std::optional<std::string> set_label(std::string_view aff);

// What Hunspell would silently get wrong in decoded .aff and .dic texts: a
// missing word count on the .dic's first line, a second SET line, affix and
// other counted tables whose entries do not match their header. The text is
// the checker's parse error ("failed to parse .aff file on line 3: ..."),
// none for sound files.
std::optional<std::string> dictionary_fault(std::string_view aff_text, std::string_view dic_text);

// Decodes dictionary bytes by a SET label (none means UTF-8): a leading UTF-8
// byte-order mark dropped, labels as the Encoding Standard knows them after
// the Hunspell spellings microsoft-cpNNNN and ISO8859-N are mended, unknown
// labels read as UTF-8. Never fails.
std::string aff_encoding(std::string_view bytes, std::optional<std::string_view> label);

// The word with every U+2019 replaced by an apostrophe.
std::string fold_apostrophes(std::string_view word);

// Whether the dictionary accepts the word (apostrophes folded, English short
// words from the table, possessive 's and s' accepted on a known stem).
bool check_word(const LoadedDictionary& dictionary, std::string_view word);

// At most 8 replacements, best first; none for words of 361 bytes or more.
// A word written with U+2019 gets suggestions written with U+2019.
std::vector<std::string> suggest(const LoadedDictionary& dictionary, std::string_view word);

}  // namespace spell
}  // namespace rv
