// One frame of the Filters window with 200 rules, drawn without a window:
// the rule shown unchanged (its problems kept from the last frame), and
// edited in every frame (its conditions, regular expressions included,
// compiled again). A frame has to stay well under 16 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/filters_dialog.h"
#include "gui/headless_imgui.h"

namespace {

rv::Filters two_hundred_rules() {
    rv::Filters filters;
    for (int i = 0; i < 200; ++i) {
        rv::Filter f;
        f.name = "Rule " + std::to_string(i);
        f.groups = {"comp.lang.*", "news.software.readers"};
        f.conditions = {
            {rv::Field::Subject, rv::Op::Regex, "(?i)\\b(sale|offer|cheap)\\b.*[0-9]{2,}", false},
            {rv::Field::From, rv::Op::Contains, "*@spam.example", false},
            {rv::Field::Lines, rv::Op::Greater, "400", false},
        };
        filters.filter.push_back(std::move(f));
    }
    return filters;
}

void BM_FiltersWindowFrame(benchmark::State& state) {
    const bool editing = state.range(0) != 0;
    rv::guitest::HeadlessImGui imgui;
    rv::Filters filters = two_hundred_rules();
    rv::FiltersDialog dialog;
    dialog.selected = 100;
    const std::vector<std::string> servers = {"news.example.com", "other.example.net"};
    int n = 0;
    for (auto _ : state) {
        if (editing) filters.filter[100].conditions[2].value = std::to_string(400 + (++n % 50));
        imgui.frame([&] { benchmark::DoNotOptimize(rv::filters_dialog::show(dialog, filters, servers)); });
    }
}
BENCHMARK(BM_FiltersWindowFrame)->Arg(0)->Arg(1)->ArgNames({"editing"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
