// The article list model over a one-million-article group shaped like a busy
// real one: sorting (flat and by thread), building the rows from scratch,
// and the rebuild after one thread is collapsed or expanded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/threads.h"
#include "busy_group.h"

namespace {

using namespace rv;

constexpr std::size_t group_size = 1'000'000;

// A sixth of the articles start a thread, the rest reply to a recent article
// of a live thread (threads run to 150 articles); a tenth of the parents
// have expired, 60% of the articles are read.
GroupView make_group(std::size_t n) {
    GroupView view;
    const auto articles = bench::make_busy_group(n, {.varied_domains = false, .some_flagged = true});
    view.articles = ArticleList::from_summaries(articles);
    view.roots = thread_articles(view.articles);
    return view;
}

const GroupView& group() {
    static const GroupView view = make_group(group_size);
    return view;
}

SortSettings settings(SortColumn column, bool threaded) {
    SortSettings s;
    s.column = column;
    s.threaded = threaded;
    s.ascending = sort_column_starts_ascending(column);
    return s;
}

void BM_SortFlat(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(static_cast<SortColumn>(state.range(0)), false);
    for (auto _ : state) benchmark::DoNotOptimize(threads::sort_flat(view, sort).data());
    state.SetLabel(std::string(sort_column_name(sort.column)));
}
BENCHMARK(BM_SortFlat)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_SortedRoots(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(static_cast<SortColumn>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(threads::sorted_roots(view, sort).data());
    state.SetLabel(std::string(sort_column_name(sort.column)));
}
BENCHMARK(BM_SortedRoots)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Sorting and building the rows, nothing collapsed.
void BM_BuildRows(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(static_cast<SortColumn>(state.range(0)), state.range(1) != 0);
    const std::unordered_set<std::string> collapsed;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto built = threads::build_rows(view, collapsed, sort);
        rows = built.size();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["roots"] = static_cast<double>(view.roots.size());
    state.SetLabel(std::string(sort_column_name(sort.column)) + (sort.threaded ? " threaded" : " flat"));
}
BENCHMARK(BM_BuildRows)
    ->ArgsProduct({{1, 2, 3, 4, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Every thread's key when all are collapsed, else none.
std::unordered_set<std::string> collapsed_keys(const GroupView& view, bool all_collapsed) {
    std::unordered_set<std::string> collapsed;
    if (all_collapsed)
        for (auto& key : threads::root_keys(view)) collapsed.insert(std::move(key));
    return collapsed;
}

// The key of the largest thread, so that its rows change the most.
std::string largest_thread_key(const GroupView& view) {
    const ThreadNode* largest = &view.roots.front();
    std::size_t most = 0;
    for (const auto& root : view.roots)
        if (root.children.size() > most) {
            most = root.children.size();
            largest = &root;
        }
    return threads::node_key(view, *largest);
}

// One thread expanded or collapsed again and the rows built anew: with every
// thread collapsed (the "Collapse threads" setting) and with every thread open.
void BM_ToggleOneThread(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(SortColumn::Date, true);
    const bool all_collapsed = state.range(0) != 0;
    std::unordered_set<std::string> collapsed = collapsed_keys(view, all_collapsed);
    const std::string key = largest_thread_key(view);
    std::size_t rows = 0;
    for (auto _ : state) {
        if (!collapsed.erase(key)) collapsed.insert(key);
        auto built = threads::build_rows(view, collapsed, sort);
        rows = built.size();
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(all_collapsed ? "threads collapsed" : "threads open");
}
BENCHMARK(BM_ToggleOneThread)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same toggle as the App does it: only the thread's own rows change in
// the rows built before.
void BM_ToggleOneThreadInPlace(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(SortColumn::Date, true);
    const bool all_collapsed = state.range(0) != 0;
    std::unordered_set<std::string> collapsed = collapsed_keys(view, all_collapsed);
    const std::string key = largest_thread_key(view);
    threads::RowsBasis basis;
    auto rows = threads::build_rows(view, collapsed, sort, basis);
    for (auto _ : state) {
        if (!collapsed.erase(key)) collapsed.insert(key);
        if (!threads::update_collapsed_rows(view, collapsed, sort, basis, rows, key))
            rows = threads::build_rows(view, collapsed, sort, basis);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.SetLabel(all_collapsed ? "threads collapsed" : "threads open");
}
BENCHMARK(BM_ToggleOneThreadInPlace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_NextUnread(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(SortColumn::Date, true);
    for (auto _ : state) benchmark::DoNotOptimize(threads::next_unread(view, sort, 0, true));
}
BENCHMARK(BM_NextUnread)->Unit(benchmark::kMillisecond);

}  // namespace

// The group is built before any timing, so that no benchmark pays for it
// (nor for the allocator tidying up after it).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    group();
    { std::vector<char> warm(256u << 20, 1); benchmark::DoNotOptimize(warm.data()); }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
