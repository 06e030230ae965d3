// Decoding throughput of the charset module (MB/s in the bytes_per_second column).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/charset.h"

namespace {

constexpr std::size_t k_size = 1 << 20;

// Mixed-script UTF-8 text: mostly ASCII with accented Latin, Cyrillic, CJK and emoji.
std::string utf8_text() {
    const std::string pieces[] = {"The quick brown fox jumps over the lazy dog. ", "Caf\xC3\xA9 cr\xC3\xA8me ",
                                  "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
                                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ", "\xF0\x9F\x98\x80 "};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < k_size) s += pieces[rng() % 8 < 4 ? 0 : 1 + rng() % 4];
    return s;
}

// Western European text in windows-1252: about one byte in eight above 0x7F.
std::string windows1252_text() {
    std::mt19937 rng(2);
    std::string s;
    s.reserve(k_size);
    while (s.size() < k_size) {
        const auto r = rng() % 64;
        s.push_back(r < 8 ? static_cast<char>(0x80 + rng() % 128) : static_cast<char>('a' + r % 26));
    }
    return s;
}

// Chinese text in gb18030: two-byte characters with some ASCII between them.
std::string gb18030_text() {
    std::mt19937 rng(3);
    std::string s;
    s.reserve(k_size);
    while (s.size() < k_size) {
        if (rng() % 8 == 0) {
            s.push_back(' ');
        } else {
            s.push_back(static_cast<char>(0xB0 + rng() % 0x48));   // GB2312 hanzi rows
            s.push_back(static_cast<char>(0xA1 + rng() % 0x5E));
        }
    }
    return s;
}

// Japanese text in Shift_JIS: level-1 kanji with some ASCII and half-width kana.
std::string shift_jis_text() {
    std::mt19937 rng(4);
    std::string s;
    s.reserve(k_size);
    while (s.size() < k_size) {
        const auto r = rng() % 8;
        if (r == 0) {
            s.push_back(' ');
        } else if (r == 1) {
            s.push_back(static_cast<char>(0xB1 + rng() % 0x20));
        } else {
            s.push_back(static_cast<char>(0x89 + rng() % 0x10));
            s.push_back(static_cast<char>(0x80 + rng() % 0x7C));
        }
    }
    return s;
}

void run(benchmark::State& state, rv::charset::Encoding e, const std::string& input) {
    for (auto _ : state) {
        auto out = rv::charset::decode(e, input);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_DecodeUtf8Valid(benchmark::State& state) {
    static const std::string in = utf8_text();
    run(state, rv::charset::Encoding::Utf8, in);
}
BENCHMARK(BM_DecodeUtf8Valid);

void BM_DecodeWindows1252(benchmark::State& state) {
    static const std::string in = windows1252_text();
    run(state, rv::charset::Encoding::Windows1252, in);
}
BENCHMARK(BM_DecodeWindows1252);

void BM_DecodeGb18030(benchmark::State& state) {
    static const std::string in = gb18030_text();
    run(state, rv::charset::Encoding::Gb18030, in);
}
BENCHMARK(BM_DecodeGb18030);

void BM_DecodeShiftJis(benchmark::State& state) {
    static const std::string in = shift_jis_text();
    run(state, rv::charset::Encoding::ShiftJis, in);
}
BENCHMARK(BM_DecodeShiftJis);

}  // namespace

BENCHMARK_MAIN();
