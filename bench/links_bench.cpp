// Link finding over article bodies: an ordinary body full of links, and
// long runs without white space that repeat a scheme (a hostile body must
// not take time that grows with the square of its length).
#include <benchmark/benchmark.h>

#include <string>

#include "message/links.h"

namespace {

std::string ordinary_body() {
    std::string body;
    for (int i = 0; i < 400; ++i) {
        body += "> Somebody wrote about https://example.com/page/" + std::to_string(i) +
                "?q=1 and (see www.example.org/x_(y)) or mail me: mailto:someone@example.net.\n"
                "Plain words follow here, with punctuation, numbers 12345 and news:comp.lang.c++ too.\n";
    }
    return body;
}

std::string repeated(std::string_view piece, std::string_view tail, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes / 2) s += piece;
    while (s.size() < bytes) s += tail;
    return s;
}

void run(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto links = rv::links::find_links(text);
        benchmark::DoNotOptimize(links);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_OrdinaryBody(benchmark::State& state) { run(state, ordinary_body()); }
void BM_RepeatedNewsScheme(benchmark::State& state) {
    run(state, repeated("news:", ";", static_cast<std::size_t>(state.range(0))));
}
void BM_RepeatedMailtoScheme(benchmark::State& state) {
    run(state, repeated("mailto:", ")", static_cast<std::size_t>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_OrdinaryBody);
BENCHMARK(BM_RepeatedNewsScheme)->Arg(1 << 14)->Arg(1 << 17);
BENCHMARK(BM_RepeatedMailtoScheme)->Arg(1 << 14)->Arg(1 << 17);
BENCHMARK_MAIN();
