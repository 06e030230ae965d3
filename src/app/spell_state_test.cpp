/*
 * Drives spell checking end to end: loading dictionaries in background jobs, keeping suggestions,
 * and scanning text for misspelled words. A first start_checker call queues a loader and returns
 * null; the job wakes the host, and a later start_checker call takes in the result and raises the
 * state's generation. Adding a personal word raises the generation too. Scans compare that number
 * with their own, so a change in the shared SpellState reaches each scan at its next run. Several
 * tests plant a wrong answer in a cache to see whether it is kept or thrown away.
 */
#include "app/spell_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/fake_ui_host.h"
#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A small dictionary on disk whose name is not English, so every word goes
// to the checker.
DictionaryInfo small_dictionary(const fs::path& folder, const std::string& name,
                                std::string words = "hello\nworld\nbrown\nquick\nfox\n") {
    // The first line of a .dic file is its word count, so each word must end in a line feed to be
    // counted; the default list gives 5.
    const auto lines = static_cast<std::size_t>(std::count(words.begin(), words.end(), '\n'));
    write_file(folder / (name + ".aff"), "SET UTF-8\nTRY abcdefghijklmnopqrstuvwxyz\n");
    write_file(folder / (name + ".dic"), std::to_string(lines) + "\n" + words);
    return DictionaryInfo{name, DictionaryInfo::Found{folder / (name + ".aff"), folder / (name + ".dic")}};
}

// Loads on the calling thread and without a SpellState, so no generation changes and no wake has
// to be awaited.
std::shared_ptr<const LoadedDictionary> load_now(const DictionaryInfo& info) {
    auto loaded = spell::load_dictionary(info);
    EXPECT_TRUE(loaded) << loaded.error().text();
    return std::make_shared<const LoadedDictionary>(std::move(*loaded));
}

// Starts real background jobs and counts them.
struct CountingStarter {
    BackgroundWork work{"rv-test-spell"};
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    JobStarter starter() {
        // The lambda holds its own shared pointer to the counter, so copies of the starter all
        // raise the number the test reads.
        return [n = started, queue = queue_on(work)](std::function<void(std::stop_token)> body) {
            // Counted on the calling thread before the job is queued, so the number is exact as
            // soon as start_checker returns.
            n->fetch_add(1);
            queue(std::move(body));
        };
    }
};

// The count is a total since the host was made, not a number of further wakes, so wakes that came
// before the call count as well. Gives false after 60 seconds instead of hanging the test run.
bool wait_for_wakes(const FakeUiHost& host, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.wake_count() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Ranges are byte offsets with the end excluded: {6, 11} in "hello wrold" gives "wrold". substr
// throws when a start lies past the end of the text, so the ranges must belong to this very text.
std::vector<std::string> words_at(std::string_view text, const std::vector<tokenize::Range>& ranges) {
    std::vector<std::string> out;
    for (const auto& r : ranges) out.emplace_back(text.substr(r.start, r.end - r.start));
    return out;
}

using Words = std::vector<std::string>;

TEST(SpellStateNew, ListsTheDictionariesAndReadsThePersonalList) {
    TempDir dir;
    write_file(dir.path() / "user.dic", "# mine\nzorblax\n");
    SpellConfig config;
    config.dictionary_dirs = {dir.path() / "dicts"};
    // The files have to exist before the state is constructed, because the constructor is what
    // lists the folder.
    small_dictionary(dir.path() / "dicts", "xx_TEST");
    SpellState state(config, dir.path());
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.personal.file, dir.path() / "user.dic");
    EXPECT_TRUE(state.personal.contains("zorblax"));
    auto names = state.dictionary_names();
    // Fatal on failure, since the next check steps four names into the vector. Five is the four
    // English names plus xx_TEST.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(Words(names.begin(), names.begin() + 4), (Words{"en_US", "en_GB", "en_CA", "en_AU"}));
    EXPECT_EQ(names.back(), "xx_TEST");
    // Listing loads nothing: a dictionary gets a state only once start_checker is asked for it.
    EXPECT_TRUE(state.states.empty());
    EXPECT_EQ(state.generation, 0u);
    EXPECT_EQ(state.dictionary_state("en_US"), nullptr);
}

TEST(SpellStateNew, AnUnreadablePersonalListIsKeptAsAnErrorAndNeverWritten) {
    TempDir dir;
    // The bytes ff and fe never occur in valid UTF-8, so the list cannot be read as text although
    // its first line is fine.
    write_file(dir.path() / "user.dic", "ok\n\xff\xfe not text\n");
    SpellState state(SpellConfig{}, dir.path());
    ASSERT_TRUE(state.error);
    EXPECT_TRUE(state.error->starts_with("could not read ")) << *state.error;
    // Without a file, a later add has nowhere to write, and so the user's unreadable list is not
    // overwritten.
    EXPECT_FALSE(state.personal.file);
    // Added words count for the rest of the run; the file stays as it was.
    auto dictionary = load_now(small_dictionary(dir.path(), "xx_TEST"));
    spell::add_to_dictionary(state, "zorblax");
    EXPECT_EQ(read_file(dir.path() / "user.dic"), "ok\n\xff\xfe not text\n");
    MisspellingScan scan;
    // "hello" comes from the dictionary and "zorblax" only from the words in memory, so an empty
    // result needs both sources.
    spell::misspelled_ranges(scan, "hello zorblax", *dictionary, state, {}, true);
    EXPECT_TRUE(scan.ranges.empty());
}

TEST(StartChecker, FirstCallStartsOneLoaderAndTheResultArrivesInALaterFrame) {
    FakeUiHost host;
    SpellState state;
    state.dictionaries = spell::list_dictionaries({});
    CountingStarter threads;
    state.start_thread = threads.starter();
    // The first call can only give null, however fast the loader is, because the result is taken
    // in by a later call.
    EXPECT_EQ(spell::start_checker(state, "en_GB", host.waker()), nullptr);
    EXPECT_EQ(threads.started->load(), 1);
    ASSERT_NE(state.dictionary_state("en_GB"), nullptr);
    EXPECT_TRUE(state.dictionary_state("en_GB")->loading());
    // Frames while it loads start nothing more.
    EXPECT_EQ(spell::start_checker(state, "en_GB", host.waker()), nullptr);
    EXPECT_EQ(threads.started->load(), 1);
    // The loader sends its result before it wakes the host, so once the wake is counted the next
    // start_checker call finds the result waiting.
    ASSERT_TRUE(wait_for_wakes(host, 1));
    auto dictionary = spell::start_checker(state, "en_GB", host.waker());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->name(), "en_GB");
    // The generation rises when a frame takes the result in, not when the loader sends it.
    EXPECT_EQ(state.generation, 1u);
    // The British spelling shows that the words really come from en_GB.
    EXPECT_TRUE(spell::check_word(*dictionary, "colour"));
    // Later calls share the same dictionary and count nothing more.
    EXPECT_EQ(spell::start_checker(state, "en_GB", host.waker()), dictionary);
    EXPECT_EQ(state.generation, 1u);
    EXPECT_EQ(threads.started->load(), 1);
}

// An unlisted name is marked failed at once on the calling thread. No result is received, so the
// generation stays at 0 and word caches remain valid.
TEST(StartChecker, ANameNotListedIsNotInstalledWithoutALogLineOrThread) {
    testing::LogCapture log("ravlo::spell");
    FakeUiHost host;
    SpellState state;
    state.dictionaries = spell::list_dictionaries({});
    CountingStarter threads;
    state.start_thread = threads.starter();
    EXPECT_EQ(spell::start_checker(state, "xx_NOPE", host.waker()), nullptr);
    EXPECT_EQ(spell::start_checker(state, "xx_NOPE", host.waker()), nullptr);
    EXPECT_EQ(threads.started->load(), 0);
    ASSERT_NE(state.dictionary_state("xx_NOPE"), nullptr);
    EXPECT_EQ(*state.dictionary_state("xx_NOPE"), DictionaryState{DictionaryState::Failed{"not installed"}});
    EXPECT_EQ(state.generation, 0u);
    EXPECT_EQ(log.text(), "");
}

TEST(StartChecker, AFileGoneSinceListingFailsWithItsReadErrorAndAWarning) {
    testing::LogCapture log("ravlo::spell");
    TempDir dir;
    FakeUiHost host;
    BackgroundWork work;
    SpellState state;
    state.start_thread = queue_on(work);
    state.dictionaries = {small_dictionary(dir.path(), "xx_GONE")};
    // Removed only after the entry was made, so the entry still names both files and the failure
    // appears in the loader, not as "not installed".
    fs::remove(dir.path() / "xx_GONE.aff");
    EXPECT_EQ(spell::start_checker(state, "xx_GONE", host.waker()), nullptr);
    ASSERT_TRUE(wait_for_wakes(host, 1));
    EXPECT_EQ(spell::start_checker(state, "xx_GONE", host.waker()), nullptr);
    const auto* failed = state.dictionary_state("xx_GONE")->failed();
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->error.starts_with("could not read ")) << failed->error;
    // A failed load is a received result too and raises the generation just as a successful one
    // does.
    EXPECT_EQ(state.generation, 1u);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning dictionary xx_GONE: could not read ")) << lines[0];
    // A failed dictionary is not tried again.
    EXPECT_EQ(spell::start_checker(state, "xx_GONE", host.waker()), nullptr);
    EXPECT_EQ(state.generation, 1u);
}

TEST(StartChecker, ALoaderThreadThatCannotStartLeavesTheDictionaryFailed) {
    TempDir dir;
    FakeUiHost host;
    SpellState state;
    state.dictionaries = {small_dictionary(dir.path(), "xx_TEST")};
    int attempts = 0;
    // Throws on the calling thread, the way std::thread does when the system has no thread to
    // give. start_checker has to catch it and record the failure, or the exception would end the
    // frame.
    state.start_thread = [&](auto) {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_EQ(spell::start_checker(state, "xx_TEST", host.waker()), nullptr);
    const auto* failed = state.dictionary_state("xx_TEST")->failed();
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->error.starts_with("could not start a loader thread: ")) << failed->error;
    // The system's wording differs between platforms, so the test asks only that some reason
    // follows the prefix.
    EXPECT_GT(failed->error.size(), std::string_view("could not start a loader thread: ").size());
    EXPECT_EQ(spell::start_checker(state, "xx_TEST", host.waker()), nullptr);
    // The failure is final: the second call does not try to start a thread again.
    EXPECT_EQ(attempts, 1);
}

TEST(StartChecker, SeveralDictionariesLoadAtOnce) {
    TempDir dir;
    FakeUiHost host;
    SpellState state;
    state.dictionaries = spell::list_dictionaries({});
    // Each dictionary gets a word of its own, such as "xx_TWOword", so a result stored under the
    // wrong name would be noticed.
    for (const char* name : {"xx_ONE", "xx_TWO", "xx_THREE"})
        state.dictionaries.push_back(small_dictionary(dir.path(), name, std::string(name) + "word\nhello\n"));
    CountingStarter threads;
    state.start_thread = threads.starter();
    const std::vector<std::string> names = {"en_AU", "xx_ONE", "en_CA", "xx_TWO", "xx_THREE"};
    // An early loader may finish during this loop and be taken in by a call for another name. Each
    // name's own first call still gives null, and the total of five holds.
    for (const auto& name : names) EXPECT_EQ(spell::start_checker(state, name, host.waker()), nullptr);
    EXPECT_EQ(threads.started->load(), 5);
    ASSERT_TRUE(wait_for_wakes(host, 5));
    // One frame takes every result, whatever order they came in.
    ASSERT_NE(spell::start_checker(state, "xx_ONE", host.waker()), nullptr);
    EXPECT_EQ(state.generation, 5u);
    for (const auto& name : names) {
        auto dictionary = spell::start_checker(state, name, host.waker());
        ASSERT_NE(dictionary, nullptr) << name;
        EXPECT_EQ(dictionary->name(), name);
        EXPECT_TRUE(spell::check_word(*dictionary, "hello")) << name;
    }
    EXPECT_TRUE(spell::check_word(*spell::start_checker(state, "xx_TWO", host.waker()), "xx_TWOword"));
    EXPECT_EQ(threads.started->load(), 5);
}

TEST(StartChecker, ALoaderFinishingAfterTheStateIsGoneIsHarmless) {
    FakeUiHost host;
    // Outlives the inner scope, so the loader can still be running when the state is destroyed.
    BackgroundWork work;
    {
        SpellState state;
        state.start_thread = queue_on(work);
        state.dictionaries = spell::list_dictionaries({});
        EXPECT_EQ(spell::start_checker(state, "en_CA", host.waker()), nullptr);
    }
    // The loader sends into a channel nobody reads, then wakes the host.
    ASSERT_TRUE(wait_for_wakes(host, 1));
}

// The stored list is replaced by a made-up one to tell a cached answer from a fresh one. Adding a
// word leaves this cache alone, unlike the scans' word caches, which a new generation empties.
TEST(Suggestions, ComputedOncePerDictionaryAndWord) {
    TempDir dir;
    SpellState state;
    auto dictionary = load_now(small_dictionary(dir.path(), "xx_TEST"));
    auto first = spell::suggestions(state, *dictionary, "helo");
    EXPECT_FALSE(first.empty());
    EXPECT_LE(first.size(), 8u);
    EXPECT_EQ(first.front(), "hello");
    ASSERT_EQ(state.suggestion_cache.size(), 1u);
    // The cached answer is given back; the checker is not asked again.
    state.suggestion_cache.begin()->second = {"cached"};
    EXPECT_EQ(spell::suggestions(state, *dictionary, "helo"), Words{"cached"});
    spell::add_to_dictionary(state, "helo");
    EXPECT_EQ(spell::suggestions(state, *dictionary, "helo"), Words{"cached"});
}

// Holds one scan, one state and two dictionaries that disagree: xx_ONE knows "brown" but not
// "brwn", xx_TWO the reverse. Successive runs share the scan, so a later run sees the cache an
// earlier one left, including answers a test has planted.
struct ScanFixture {
    TempDir dir;
    SpellState state;
    std::shared_ptr<const LoadedDictionary> dictionary;
    std::shared_ptr<const LoadedDictionary> other;
    MisspellingScan scan;
    IgnoredWords ignored;

    ScanFixture() {
        // Set by hand because a default-constructed state has read no folder; added words are
        // written here.
        state.personal.file = dir.path() / "user.dic";
        dictionary = load_now(small_dictionary(dir.path(), "xx_ONE"));
        other = load_now(small_dictionary(dir.path(), "xx_TWO", "hello\nworld\nbrwn\n"));
    }
    Words run(std::string_view text, bool skip_all_caps = true, const LoadedDictionary* with = nullptr) {
        spell::misspelled_ranges(scan, text, with ? *with : *dictionary, state, ignored, skip_all_caps);
        return words_at(text, scan.ranges);
    }
};

TEST(MisspellingScan, FindsTheMisspelledWordsInTextOrder) {
    ScanFixture f;
    const std::string text = "hello wrold, the brown fox\n> quoted wrold\nteh end\n-- \nsignature wrold\n";
    // The quoted line and everything after the signature mark are skipped, so "wrold" is reported
    // once. "the" and "end" are listed because the five-word dictionary lacks them.
    EXPECT_EQ(f.run(text), (Words{"wrold", "the", "teh", "end"}));
    EXPECT_EQ(f.scan.dictionary, "xx_ONE");
    EXPECT_EQ(f.scan.generation, 0u);
    EXPECT_EQ(f.scan.words.size(), 7u);  // hello wrold the brown fox teh end
    EXPECT_TRUE(f.scan.words.at("hello"));
    EXPECT_FALSE(f.scan.words.at("wrold"));
}

TEST(MisspellingScan, UnchangedInputsDoNoWork) {
    ScanFixture f;
    f.run("hello wrold");
    // Ranges the scan would never make stay as they are: nothing was redone.
    f.scan.ranges = {{100, 200}};
    // Called directly, since run would pass the planted range to words_at, where substr throws for
    // a start of 100 in an 11-byte text.
    spell::misspelled_ranges(f.scan, "hello wrold", *f.dictionary, f.state, f.ignored, true);
    EXPECT_EQ(f.scan.ranges, (std::vector<tokenize::Range>{{100, 200}}));
    // Each input of the key counts.
    f.run("hello wrold", false);
    // Only the capitals setting differs, and the text has no capitals, so the right range can come
    // only from a scan that was redone.
    EXPECT_EQ(f.scan.ranges, (std::vector<tokenize::Range>{{6, 11}}));
}

TEST(MisspellingScan, TypingRetestsOnlyNewWords) {
    ScanFixture f;
    f.run("hello wrold");
    // A wrong answer planted in the cache is believed: the word is not tested again.
    f.scan.words["hello"] = false;
    EXPECT_EQ(f.run("hello wrold b"), (Words{"hello", "wrold"}));  // "b" is too short to check
    EXPECT_EQ(f.run("hello wrold brown"), (Words{"hello", "wrold"}));
    // "hello", "wrold" and "brown"; the one-letter "b" never reaches the cache.
    EXPECT_EQ(f.scan.words.size(), 3u);
    EXPECT_TRUE(f.scan.words.at("brown"));
}

TEST(MisspellingScan, IgnoringAWordRescansButKeepsTheCache) {
    ScanFixture f;
    f.run("hello wrold brown");
    f.scan.words["brown"] = false;
    f.ignored.insert("wrold");
    // "wrold" is gone, so the ranges were made anew; "brown" is still wrong, so the planted answer
    // was kept. An emptied cache would give no words here.
    EXPECT_EQ(f.run("hello wrold brown"), (Words{"brown"}));
    EXPECT_FALSE(f.scan.words.at("wrold"));  // an ignored word keeps its own answer in the cache
}

TEST(MisspellingScan, AddingAWordRetestsEveryWordOfEveryScan) {
    ScanFixture f;
    // A second scan over the same state. Nobody tells it of the added word; it has to notice the
    // new generation itself.
    MisspellingScan subject;
    f.run("hello zorblax brown");
    spell::misspelled_ranges(subject, "zorblax", *f.dictionary, f.state, f.ignored, true);
    ASSERT_EQ(subject.ranges.size(), 1u);
    f.scan.words["brown"] = false;
    spell::add_to_dictionary(f.state, "zorblax");
    EXPECT_EQ(f.state.generation, 1u);
    EXPECT_FALSE(f.state.error);
    EXPECT_EQ(read_file(f.dir.path() / "user.dic"), "zorblax\n");
    // The planted answer is gone with the rest of the cache.
    EXPECT_EQ(f.run("hello zorblax brown"), Words{});
    // The scan records the generation its cache belongs to, so the next run can keep the answers.
    EXPECT_EQ(f.scan.generation, 1u);
    spell::misspelled_ranges(subject, "zorblax", *f.dictionary, f.state, f.ignored, true);
    EXPECT_TRUE(subject.ranges.empty());
}

TEST(MisspellingScan, AnAddedNameDoesNotCoverItsPossessive) {
    ScanFixture f;
    spell::add_to_dictionary(f.state, "Zorblax");
    // The possessive is one word to the tokenizer and is looked up whole, so it needs an entry of
    // its own. "met" is simply not in the dictionary.
    EXPECT_EQ(f.run("Zorblax met Zorblax's fox"), (Words{"met", "Zorblax's"}));
}

TEST(MisspellingScan, AFailedWriteIsKeptAsTheErrorAndTheWordStillCounts) {
    ScanFixture f;
    write_file(f.dir.path() / "blocker", "a file where a folder should be");
    // The parent is a regular file, so the write fails whatever rights the user running the tests
    // has.
    f.state.personal.file = f.dir.path() / "blocker" / "user.dic";
    spell::add_to_dictionary(f.state, "zorblax");
    ASSERT_TRUE(f.state.error);
    // Raised despite the failed write, otherwise scans would keep their old answer for the word.
    EXPECT_EQ(f.state.generation, 1u);
    EXPECT_EQ(f.run("zorblax"), Words{});
}

TEST(MisspellingScan, AnotherDictionaryEmptiesTheCache) {
    ScanFixture f;
    f.run("hello brown brwn");
    f.scan.words["hello"] = false;
    EXPECT_EQ(f.run("hello brown brwn", true, f.other.get()), (Words{"brown"}));
    EXPECT_EQ(f.scan.dictionary, "xx_TWO");
    // A scan keeps one cache, not one per dictionary, so going back to xx_ONE tests all the words
    // again.
    EXPECT_EQ(f.run("hello brown brwn"), (Words{"brwn"}));
}

TEST(MisspellingScan, AReceivedDictionaryEmptiesTheCache) {
    ScanFixture f;
    FakeUiHost host;
    BackgroundWork work;
    f.state.start_thread = queue_on(work);
    f.state.dictionaries = {small_dictionary(f.dir.path(), "xx_NEW")};
    f.run("hello");
    f.scan.words["hello"] = false;
    // The first call starts the loader and the one after the wake takes the result. The scan uses
    // xx_ONE throughout, so the generation alone is what empties its cache.
    spell::start_checker(f.state, "xx_NEW", host.waker());
    ASSERT_TRUE(wait_for_wakes(host, 1));
    spell::start_checker(f.state, "xx_NEW", host.waker());
    EXPECT_EQ(f.state.generation, 1u);
    EXPECT_EQ(f.run("hello"), Words{});
}

TEST(Misspellings, FiltersTheTokenizersWordsByTheTest) {
    const std::string text = "alpha beta gamma HTTP delta";
    // The test answers true for a correct word; the words it answers false for are reported.
    auto wrong = spell::misspellings(text, true, [](std::string_view w) { return w != "beta" && w != "delta"; });
    EXPECT_EQ(words_at(text, wrong), (Words{"beta", "delta"}));
    wrong = spell::misspellings(text, false, [](std::string_view w) { return w != "HTTP"; });
    EXPECT_EQ(words_at(text, wrong), (Words{"HTTP"}));
    // This test rejects every word, so the empty result shows that empty text yields none.
    EXPECT_TRUE(spell::misspellings("", true, [](std::string_view) { return false; }).empty());
}

TEST(IsCorrect, IgnoredThenCacheThenPersonalListOrDictionary) {
    TempDir dir;
    auto dictionary = load_now(small_dictionary(dir.path(), "xx_TEST"));
    PersonalWordList personal;
    personal.words = {"zebu"};
    IgnoredWords ignored = {"qqq"};
    WordCache cache;
    struct Case {
        std::string_view word;
        bool correct;
    };
    // The lower-case entry "zebu" covers "Zebu" but not "ZEBU". All the cases share one cache.
    for (const Case& c : {Case{"qqq", true}, Case{"hello", true}, Case{"Zebu", true}, Case{"ZEBU", false},
                          Case{"helo", false}, Case{"Hello", true}}) {
        EXPECT_EQ(spell::is_correct(c.word, ignored, cache, personal, *dictionary), c.correct) << c.word;
    }
    EXPECT_FALSE(cache.contains("qqq"));
    // Six cases less the ignored "qqq", which is answered before the cache is touched. "hello" and
    // "Hello" are separate keys.
    EXPECT_EQ(cache.size(), 5u);
}

}  // namespace
}  // namespace rv
