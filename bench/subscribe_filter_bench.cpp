// The subscribe window's filter over a large server list: it runs once per
// frame while the user types, so one pass must stay well inside a frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/server_dialogs.h"

namespace {

std::vector<rv::GroupSummary> server_list(std::size_t count) {
    static const char* const parts[] = {"comp", "alt", "de", "sci", "rec", "misc", "lang", "binaries", "test", "os"};
    std::vector<rv::GroupSummary> groups;
    groups.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::string(parts[i % 10]) + "." + parts[(i / 10) % 10] + "." + parts[(i / 100) % 10] +
                           "." + std::to_string(i);
        if (i % 97 == 0) name += ".\u00fcbung";  // some names beyond ASCII
        rv::GroupSummary g;
        g.name = std::move(name);
        groups.push_back(std::move(g));
    }
    return groups;
}

void BM_SubscribeFilter(benchmark::State& state) {
    const auto groups = server_list(100000);
    for (auto _ : state) {
        auto visible = rv::subscribe_dialog::visible_groups(groups, "LANG.bin");
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_SubscribeFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
