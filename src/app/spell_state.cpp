/*
 * Loads spelling dictionaries in background jobs and finds the misspelled words of a text with
 * them. `start_checker` takes finished results from the channel, then returns a ready dictionary
 * or starts its job, so callers ask again after being woken. `misspelled_ranges` hashes its inputs
 * and rescans only when the hash changed. The state's generation links the two: a received result
 * or an added word raises it, which changes the hash and empties the scan's word cache.
 */
#include "app/spell_state.h"

#include <system_error>

#include "base/log.h"
#include "base/quick_hash.h"

namespace rv {

namespace {

constexpr std::string_view log_target = "ravlo::spell";

// Folds one value into a running hash. The result depends on the order of the calls, so swapping
// two inputs gives a different key in general.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
}

// Replaces whatever state the name had, normally `Loading`. The log line comes first because the
// error text is moved into the state afterwards.
void set_failed(SpellState& state, std::string_view name, std::string error) {
    log::get(log_target)->warn("dictionary {}: {}", log::escape_for_log(name), log::escape_for_log(error));
    state.states.insert_or_assign(std::string(name), DictionaryState{DictionaryState::Failed{std::move(error)}});
}

// Takes every result the loader threads have sent so far.
void drain_results(SpellState& state) {
    while (auto message = state.results.try_receive()) {
        if (auto* loaded = std::get_if<std::shared_ptr<const LoadedDictionary>>(&message->result)) {
            state.states.insert_or_assign(message->name, DictionaryState{DictionaryState::Ready{std::move(*loaded)}});
        } else {
            set_failed(state, message->name, std::move(std::get<std::string>(message->result)));
        }
        // Failures count too, so any result makes the next scan run again.
        ++state.generation;
    }
}

}  // namespace

std::size_t TextHash::operator()(std::string_view s) const noexcept { return quick_hash::hash(s); }

SpellState::SpellState() : SpellState(make_channel<LoaderResult>()) {}

// Exists so that both ends come from one `make_channel` call; two calls would give ends that are
// not connected.
SpellState::SpellState(std::pair<Sender<LoaderResult>, Receiver<LoaderResult>> channel)
    : results_sender(std::move(channel.first)), results(std::move(channel.second)) {}

// Delegates first, so the channel is in place before anything is loaded. A failure to read the
// personal list does not stop the start.
SpellState::SpellState(const SpellConfig& config, const std::filesystem::path& settings_dir) : SpellState() {
    auto loaded = spell::load_personal_list(settings_dir / spell::personal_list_file);
    if (loaded) {
        personal = std::move(*loaded);
    } else {
        error = loaded.error().text();
        personal = PersonalWordList{};
    }
    dictionaries = spell::list_dictionaries(config.dictionary_dirs);
}

std::vector<std::string> SpellState::dictionary_names() const {
    std::vector<std::string> names;
    names.reserve(dictionaries.size());
    for (const auto& d : dictionaries) names.push_back(d.name);
    return names;
}

const DictionaryState* SpellState::dictionary_state(std::string_view name) const {
    auto it = states.find(name);
    // Null means never asked for, which differs from a stored failure.
    return it == states.end() ? nullptr : &it->second;
}

namespace spell {

void load_in_background(const DictionaryInfo& info, const Sender<LoaderResult>& results, const Waker& wake) {
    LoaderResult message{info.name, std::string()};
    if (auto loaded = load_dictionary(info))
        message.result = std::make_shared<const LoadedDictionary>(std::move(*loaded));
    else
        message.result = loaded.error().text();
    // Sent before waking, so that the woken thread finds the result when it empties the channel.
    results.send(std::move(message));
    if (wake) wake();
}

std::shared_ptr<const LoadedDictionary> start_checker(SpellState& state, std::string_view name, const Waker& wake) {
    // Must come first: a load that has just finished is then returned by this very call instead of
    // still looking like `Loading`.
    drain_results(state);
    if (const auto* known = state.dictionary_state(name)) {
        if (const auto* ready = known->ready()) return ready->dictionary;
        // Loading and failed both end here, so repeated calls start no second job and a failed
        // load is not retried.
        return nullptr;
    }
    const DictionaryInfo* entry = nullptr;
    for (const auto& d : state.dictionaries)
        if (d.name == name) {
            entry = &d;
            break;
        }
    if (!entry) {
        // Stored so that later calls are answered from `states` without searching the list again.
        state.states.emplace(std::string(name), DictionaryState{DictionaryState::Failed{"not installed"}});
        return nullptr;
    }
    // Set before the job starts, so a start that throws can overwrite it with the failure.
    state.states.emplace(std::string(name), DictionaryState{DictionaryState::Loading{}});
    try {
        // A missing starter takes the same path as a thread that can't be created, and ends as a
        // failed state.
        if (!state.start_thread) throw std::system_error(std::make_error_code(std::errc::operation_not_supported));
        // The job gets its own copy of the entry, because relisting may replace the vector that
        // `entry` points into while the job runs.
        state.start_thread([info = *entry, results = state.results_sender, wake](std::stop_token) {
            load_in_background(info, results, wake);
        });
    } catch (const std::system_error& e) {
        set_failed(state, name, std::string("could not start a loader thread: ") + e.what());
    }
    return nullptr;
}

std::vector<std::string> suggestions(SpellState& state, const LoadedDictionary& dictionary, std::string_view word) {
    auto key = std::make_pair(dictionary.name(), std::string(word));
    auto it = state.suggestion_cache.find(key);
    // The dictionary name is part of the key, so the same word is computed separately for each
    // dictionary.
    if (it == state.suggestion_cache.end())
        it = state.suggestion_cache.emplace(std::move(key), suggest(dictionary, word)).first;
    return it->second;
}

void add_to_dictionary(SpellState& state, std::string_view word) {
    if (auto added = add_word(state.personal, word); !added) state.error = added.error().text();
    // Raised even when the add reported an error, so the word is tested again either way.
    ++state.generation;
}

std::uint64_t scan_key(std::string_view text, std::string_view dictionary, std::uint64_t generation,
                       std::size_t ignored_count, bool skip_all_caps) {
    std::uint64_t h = quick_hash::hash(text);
    h = mix(h, quick_hash::hash(dictionary));
    h = mix(h, generation);
    // Only the number of ignored words goes in, so a change to the set is noticed when its size
    // changes.
    h = mix(h, ignored_count);
    return mix(h, skip_all_caps ? 1 : 0);
}

bool is_correct(std::string_view word, const IgnoredWords& ignored, WordCache& cache,
                const PersonalWordList& personal, const LoadedDictionary& dictionary) {
    // Asked before the cache and not stored in it. A word cached as wrong therefore becomes
    // correct as soon as it is ignored, without emptying the cache.
    if (ignored.contains(word)) return true;
    if (auto it = cache.find(word); it != cache.end()) return it->second;
    const bool correct = personal.contains(word) || check_word(dictionary, word);
    cache.emplace(std::string(word), correct);
    return correct;
}

std::vector<tokenize::Range> misspellings(std::string_view text, bool skip_all_caps,
                                          const std::function<bool(std::string_view)>& is_correct_word) {
    auto words = tokenize::words(text, skip_all_caps);
    // Ranges are half-open: start 4 and end 9 cover five bytes. Erasing keeps the remaining ranges
    // in text order.
    std::erase_if(words, [&](const tokenize::Range& r) { return is_correct_word(text.substr(r.start, r.end - r.start)); });
    return words;
}

void misspelled_ranges(MisspellingScan& scan, std::string_view text, const LoadedDictionary& dictionary,
                       const SpellState& state, const IgnoredWords& ignored, bool skip_all_caps) {
    const auto key = scan_key(text, dictionary.name(), state.generation, ignored.size(), skip_all_caps);
    // An empty key equals no hash, so the first scan always runs.
    if (scan.key == key) return;
    scan.key = key;
    // Editing the text changes the key but keeps the word cache, so unchanged words are answered
    // from it and only new ones reach the dictionary. Another dictionary or generation can change
    // the answers themselves, so then the cache must go.
    if (scan.dictionary != dictionary.name() || scan.generation != state.generation) {
        scan.words.clear();
        scan.dictionary = dictionary.name();
        scan.generation = state.generation;
    }
    scan.ranges = misspellings(text, skip_all_caps, [&](std::string_view word) {
        return is_correct(word, ignored, scan.words, state.personal, dictionary);
    });
}

void relist_dictionaries(SpellState& state, const std::vector<std::filesystem::path>& dictionary_dirs) {
    // Only the list is replaced. Loaded dictionaries stay usable, since `states` holds them by
    // shared pointer.
    state.dictionaries = list_dictionaries(dictionary_dirs);
}

}  // namespace spell
}  // namespace rv
