// Speed of the spell checker: loading the built-in en_US dictionary, checking
// one word, and checking a whole 5,000-word post the way the compose window
// does (split into words, each word tested).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "spell/checker.h"
#include "spell/tokenize.h"

namespace {

// Both the load bench and the shared dictionary below load this one entry, so every figure here is
// for the same dictionary.
const rv::DictionaryInfo en_us{"en_US", rv::DictionaryInfo::BuiltIn{}};

// Loaded on the first call and kept until the program ends. The benches call it before their timed
// loop, so the load never counts towards the checking of words.
const rv::LoadedDictionary& dictionary() {
    static const rv::LoadedDictionary d = std::move(*rv::spell::load_dictionary(en_us));
    return d;
}

const std::vector<std::string> common_words = {
    "the", "people", "would", "because", "through", "between", "something", "government",
    "information", "question", "different", "important", "children", "without", "another", "example",
};

// A post of about 5,000 words: prose with some misspellings, quoted lines,
// a web address, a signature.
const std::string& post() {
    // The lambda runs once, on the first call, so each bench reads the same bytes and the views
    // taken into the text stay valid.
    static const std::string text = [] {
        const std::vector<std::string> vocabulary = {
            "the", "newsreader", "people", "would", "because", "through", "between", "something",
            "government", "information", "question", "different", "important", "children", "without",
            "another", "example", "writing", "server", "article", "thread", "recieve", "teh", "don't",
            "it's", "everybody's", "dogs'", "Usenet", "posting", "subscribed", "groups", "quickly",
        };
        // The fixed seed and the plain remainder give the same post in every run. A standard
        // distribution could pick other words with another library.
        std::mt19937 rng(7);
        std::string t = "Someone wrote:\n> a quoted line of the article\n> and another one\n\n";
        int words = 0;
        while (words < 5000) {
            // Both loops stop at 5000. That is 416 full lines of 12 words and one line of 8, which
            // ends in a space instead of a full stop.
            for (int i = 0; i < 12 && words < 5000; ++i, ++words) {
                t += vocabulary[rng() % vocabulary.size()];
                t += i == 11 ? ".\n" : " ";
            }
            // The count only rises by whole lines of 12, so it meets a multiple of 600 after every
            // 50 lines: eight addresses, at 600 to 4800.
            if (words % 600 == 0) t += "see https://example.com/page for more\n";
        }
        t += "\n-- \nA. Writer\n";
        return t;
    }();
    return text;
}

void BM_LoadEnUs(benchmark::State& state) {
    for (auto _ : state) {
        auto d = rv::spell::load_dictionary(en_us);
        benchmark::DoNotOptimize(d);
        // Freeing the dictionary is not part of loading it.
        state.PauseTiming();
        // Assigning an error destroys the dictionary held in d while the clock is stopped. Left
        // alone, it would be freed at the end of the loop body, with the clock running.
        d = std::unexpected(rv::SpellError{rv::SpellError::NoDictionary{}});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadEnUs)->Unit(benchmark::kMillisecond);

void BM_CheckCommonWord(benchmark::State& state) {
    const auto& d = dictionary();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index goes round the 16 words, so the time is an average over short and long ones.
        benchmark::DoNotOptimize(rv::spell::check_word(d, common_words[i++ % common_words.size()]));
    }
}
BENCHMARK(BM_CheckCommonWord);

void BM_CheckMisspelledWord(benchmark::State& state) {
    const auto& d = dictionary();
    for (auto _ : state) benchmark::DoNotOptimize(rv::spell::check_word(d, "recieve"));
}
BENCHMARK(BM_CheckMisspelledWord);

void BM_Tokenize5000WordPost(benchmark::State& state) {
    const std::string& text = post();
    // The list of words is built and freed within each pass, so both are in the time.
    for (auto _ : state) benchmark::DoNotOptimize(rv::tokenize::words(text, true));
}
BENCHMARK(BM_Tokenize5000WordPost)->Unit(benchmark::kMicrosecond);

// Every word handed to the checker, no cache: the worst case.
void BM_Check5000WordPostEveryWord(benchmark::State& state) {
    const auto& d = dictionary();
    const std::string& text = post();
    for (auto _ : state) {
        std::size_t wrong = 0;
        for (const auto& r : rv::tokenize::words(text, true)) {
            // The ranges are offsets into the post, so each word is a view and nothing is copied.
            // A word that fails the check adds 1.
            wrong += !rv::spell::check_word(d, std::string_view(text).substr(r.start, r.end - r.start));
        }
        benchmark::DoNotOptimize(wrong);
    }
}
BENCHMARK(BM_Check5000WordPostEveryWord)->Unit(benchmark::kMillisecond);

// Each distinct word checked once, as the compose window's word cache does.
void BM_Check5000WordPostDistinctWords(benchmark::State& state) {
    const auto& d = dictionary();
    const std::string& text = post();
    for (auto _ : state) {
        // A new cache in each pass, or later passes would find every word already tested. Its keys
        // are views into the post, which outlives it.
        std::unordered_map<std::string_view, bool> cache;
        std::size_t wrong = 0;
        for (const auto& r : rv::tokenize::words(text, true)) {
            std::string_view w = std::string_view(text).substr(r.start, r.end - r.start);
            // One lookup both finds and inserts. A word seen for the first time gets false as a
            // placeholder, replaced at once by the checker's answer; a repeat only reads it.
            // Repeats still add to the count, so it equals that of the bench without a cache.
            auto [it, fresh] = cache.try_emplace(w, false);
            if (fresh) it->second = rv::spell::check_word(d, w);
            wrong += !it->second;
        }
        benchmark::DoNotOptimize(wrong);
    }
}
BENCHMARK(BM_Check5000WordPostDistinctWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
