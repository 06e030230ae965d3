// Throughput of decoding header values as overview lines deliver them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "message/header.h"

namespace {

const std::vector<std::string>& sample_subjects() {
    static const std::vector<std::string> subjects = {
        "Re: Plain ASCII subject about threading and overview lines",
        "=?UTF-8?Q?Re=3A_Caf=C3=A9_au_lait_=E2=80=93_was_ist_das=3F?=",
        "=?ISO-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen?= und mehr",
        "=?utf-8?B?0J/RgNC40LLQtdGCLCDQvNC40YAh?= =?utf-8?B?INCa0LDQuiDQtNC10LvQsD8=?=",
        "holiday.zip (03/12) yEnc \"holiday.zip\" 123456 bytes",
        "=?windows-1252?Q?=93Quoted=94_text?=\r\n =?windows-1252?Q?_continues_here?=",
    };
    return subjects;
}

void BM_DecodeEncodedWords(benchmark::State& state) {
    const auto& subjects = sample_subjects();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& s : subjects) {
            auto out = rv::header::decode_encoded_words(s);
            benchmark::DoNotOptimize(out);
            bytes += s.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(subjects.size()));
}
BENCHMARK(BM_DecodeEncodedWords);

void BM_DecodeEncodedWordsPlainAscii(benchmark::State& state) {
    const std::string s = "Re: A long plain subject line without any encoded word in it at all, as most are";
    for (auto _ : state) {
        auto out = rv::header::decode_encoded_words(s);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_DecodeEncodedWordsPlainAscii);

}  // namespace

BENCHMARK_MAIN();
