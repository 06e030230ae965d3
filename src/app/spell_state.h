// The user interface's spelling state: the listed dictionaries, the personal
// word list, the dictionaries asked for (each parsed by a loader job of the
// application's background work and handed back over a channel), the
// suggestions already computed,
// and the per-text-box scans that find misspelled words and redo the work
// only when something that matters changed.
//
// Everything here belongs to the user-interface thread. A loader job
// shares nothing with it but a copy of one DictionaryInfo, the channel's
// sending end and the window's waker (which does nothing once the window
// has closed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui_host.h"
#include "base/background.h"
#include "base/channel.h"
#include "config/config.h"
#include "spell/checker.h"
#include "spell/dictionaries.h"
#include "spell/personal.h"
#include "spell/tokenize.h"

namespace rv {

// Where one asked-for dictionary stands.
struct DictionaryState {
    // A loader job is at work.
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // Parsed; shared read-only with every compose window that uses it.
    struct Ready {
        std::shared_ptr<const LoadedDictionary> dictionary;
        bool operator==(const Ready&) const = default;
    };
    // Could not be loaded ("not installed", or the loader's error text).
    struct Failed {
        std::string error;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Loading, Ready, Failed> value;

    bool operator==(const DictionaryState&) const = default;
    bool loading() const { return std::holds_alternative<Loading>(value); }
    const Ready* ready() const { return std::get_if<Ready>(&value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }
};

// What a loader job sends back: the dictionary's name and the parsed
// dictionary or the error text.
struct LoaderResult {
    std::string name;
    std::variant<std::shared_ptr<const LoadedDictionary>, std::string> result;
};

// Texts hashed for lookups by string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};

// The words a compose window was told to ignore, exactly as written.
using IgnoredWords = std::set<std::string, std::less<>>;

// A word's exact text and whether it is correct.
using WordCache = std::unordered_map<std::string, bool, TextHash, std::equal_to<>>;

class SpellState {
public:
    // An empty state: no dictionaries listed, an empty personal word list
    // that belongs to no file.
    SpellState();
    // The state at start-up: the personal word list from "user.dic" in the
    // settings folder (its failure kept in `error`, with an empty list that
    // is never written), the dictionaries listed from `dictionary_dirs`.
    SpellState(const SpellConfig& config, const std::filesystem::path& settings_dir);

    SpellState(SpellState&&) noexcept = default;
    SpellState& operator=(SpellState&&) noexcept = default;

    // The names of all listed dictionaries, in list order.
    std::vector<std::string> dictionary_names() const;
    // The state of a dictionary, when it was ever asked for.
    const DictionaryState* dictionary_state(std::string_view name) const;

    // The loader jobs' results: the sending end is copied into each.
    Sender<LoaderResult> results_sender;
    Receiver<LoaderResult> results;

    std::vector<DictionaryInfo> dictionaries;
    PersonalWordList personal;
    // The last failure of the personal word list (loading it, adding a word).
    std::optional<std::string> error;
    std::map<std::string, DictionaryState, std::less<>> states;
    // (dictionary name, word) to its suggestions; never emptied.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> suggestion_cache;
    // Raised for every loader result received and every word added.
    std::uint64_t generation = 0;

    // How loader jobs are started: on the application's background work
    // (tests count or refuse them). Without one no dictionary loads.
    JobStarter start_thread;

private:
    explicit SpellState(std::pair<Sender<LoaderResult>, Receiver<LoaderResult>> channel);
};

// The misspelled words of one checked text box, redone only when the text,
// the dictionary, the state's generation, the number of ignored words or the
// all-capitals switch changed.
struct MisspellingScan {
    // The misspelled words of the last scan, in text order.
    std::vector<tokenize::Range> ranges;
    // The dictionary and generation the word cache was filled with.
    std::string dictionary;
    std::uint64_t generation = 0;
    WordCache words;
    // The hash of the last scan's inputs; none before the first scan.
    std::optional<std::uint64_t> key;
};

namespace spell {

// The file name of the personal word list in the settings folder.
inline constexpr std::string_view personal_list_file = "user.dic";

// The dictionary of that name once it is loaded; none while it is loading,
// failed or not listed. Takes the loader jobs' results first; asking for
// a listed dictionary the first time starts its loader job, which wakes
// the window when it is done.
std::shared_ptr<const LoadedDictionary> start_checker(SpellState& state, std::string_view name, const Waker& wake);

// The body of a loader job: loads the dictionary, sends the result
// (dropped when nobody listens any more) and wakes the window.
void load_in_background(const DictionaryInfo& info, const Sender<LoaderResult>& results, const Waker& wake);

// Up to 8 replacements for a word, computed once per dictionary and word.
std::vector<std::string> suggestions(SpellState& state, const LoadedDictionary& dictionary, std::string_view word);

// Adds the word to the personal word list; a failed write is kept in
// `error`. Every scan tests its words afresh afterwards.
void add_to_dictionary(SpellState& state, std::string_view word);

// The hash of a scan's inputs.
std::uint64_t scan_key(std::string_view text, std::string_view dictionary, std::uint64_t generation,
                       std::size_t ignored_count, bool skip_all_caps);

// Brings the scan's misspelled ranges up to date for the text.
void misspelled_ranges(MisspellingScan& scan, std::string_view text, const LoadedDictionary& dictionary,
                       const SpellState& state, const IgnoredWords& ignored, bool skip_all_caps);

// The words of the text worth checking that `is_correct_word` rejects.
std::vector<tokenize::Range> misspellings(std::string_view text, bool skip_all_caps,
                                          const std::function<bool(std::string_view)>& is_correct_word);

// The test of one word in a scan: an ignored word is correct; else the word
// cache answers, and on a miss the personal word list or the dictionary
// decide and the answer is kept.
bool is_correct(std::string_view word, const IgnoredWords& ignored, WordCache& cache,
                const PersonalWordList& personal, const LoadedDictionary& dictionary);

// Lists the dictionaries again over new extra folders; those already asked
// for keep their states.
void relist_dictionaries(SpellState& state, const std::vector<std::filesystem::path>& dictionary_dirs);

}  // namespace spell
}  // namespace rv
