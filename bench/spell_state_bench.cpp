// Speed of the compose window's misspelling scan over a 5,000-word body: a
// frame with nothing changed, a frame after typing one character (the text
// split into words again, the words already tested taken from the cache),
// and the worst frame, a scan with an empty cache (a new dictionary, a word
// just added to the personal list).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/spell_state.h"

namespace {

const rv::LoadedDictionary& dictionary() {
    static const rv::LoadedDictionary d =
        std::move(*rv::spell::load_dictionary(rv::DictionaryInfo{"en_US", rv::DictionaryInfo::BuiltIn{}}));
    return d;
}

// About 5,000 words of prose with misspellings, a quote, addresses and a signature.
const std::string& post() {
    static const std::string text = [] {
        const std::vector<std::string> vocabulary = {
            "the", "newsreader", "people", "would", "because", "through", "between", "something",
            "government", "information", "question", "different", "important", "children", "without",
            "another", "example", "writing", "server", "article", "thread", "recieve", "teh", "don't",
            "it's", "everybody's", "dogs'", "Usenet", "posting", "subscribed", "groups", "quickly",
            "definately", "seperate", "occured", "wierd", "threshhold", "accomodate", "neccessary",
        };
        std::mt19937 rng(11);
        std::string t = "Someone wrote:\n> a quoted line of the article\n> and another one\n\n";
        for (int words = 0; words < 5000;) {
            for (int i = 0; i < 12 && words < 5000; ++i, ++words) {
                t += vocabulary[rng() % vocabulary.size()];
                // Some words made unique, as names and rarer words are in real text.
                if (rng() % 8 == 0) t += static_cast<char>('a' + rng() % 26);
                t += i == 11 ? ".\n" : " ";
            }
            if (words % 600 == 0) t += "see https://example.com/page for more\n";
        }
        t += "\n-- \nA. Writer\n";
        return t;
    }();
    return text;
}

void BM_ScanUnchanged5000Words(benchmark::State& state) {
    rv::SpellState spell;
    rv::MisspellingScan scan;
    rv::spell::misspelled_ranges(scan, post(), dictionary(), spell, {}, true);
    for (auto _ : state) {
        rv::spell::misspelled_ranges(scan, post(), dictionary(), spell, {}, true);
        benchmark::DoNotOptimize(scan.ranges.data());
    }
}
BENCHMARK(BM_ScanUnchanged5000Words)->Unit(benchmark::kMicrosecond);

void BM_ScanAfterTyping5000Words(benchmark::State& state) {
    rv::SpellState spell;
    rv::MisspellingScan scan;
    std::string text = post();
    rv::spell::misspelled_ranges(scan, text, dictionary(), spell, {}, true);
    const std::string typed = "and here the writer goes on typing ";
    std::size_t i = 0;
    for (auto _ : state) {
        text.push_back(typed[i++ % typed.size()]);
        rv::spell::misspelled_ranges(scan, text, dictionary(), spell, {}, true);
        benchmark::DoNotOptimize(scan.ranges.data());
    }
}
BENCHMARK(BM_ScanAfterTyping5000Words)->Unit(benchmark::kMicrosecond);

void BM_ScanWithEmptyCache5000Words(benchmark::State& state) {
    rv::SpellState spell;
    rv::MisspellingScan scan;
    for (auto _ : state) {
        ++spell.generation;  // as after a word added to the personal list
        rv::spell::misspelled_ranges(scan, post(), dictionary(), spell, {}, true);
        benchmark::DoNotOptimize(scan.ranges.data());
    }
    state.counters["misspelled"] = static_cast<double>(scan.ranges.size());
    state.counters["distinct"] = static_cast<double>(scan.words.size());
}
BENCHMARK(BM_ScanWithEmptyCache5000Words)->Unit(benchmark::kMillisecond);

// The worst text for the cache: 5,000 different made-up words, none known.
void BM_ScanWithEmptyCache5000DistinctUnknownWords(benchmark::State& state) {
    std::string text;
    std::mt19937 rng(5);
    for (int i = 0; i < 5000; ++i) {
        for (int n = 0; n < 7; ++n) text += static_cast<char>('a' + rng() % 26);
        text += i % 12 == 11 ? ".\n" : " ";
    }
    rv::SpellState spell;
    rv::MisspellingScan scan;
    for (auto _ : state) {
        ++spell.generation;
        rv::spell::misspelled_ranges(scan, text, dictionary(), spell, {}, true);
        benchmark::DoNotOptimize(scan.ranges.data());
    }
    state.counters["misspelled"] = static_cast<double>(scan.ranges.size());
}
BENCHMARK(BM_ScanWithEmptyCache5000DistinctUnknownWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
