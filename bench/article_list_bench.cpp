// The article list model over a one-million-article group shaped like a busy
// real one: sorting (flat and by thread), building the rows from scratch,
// and the rebuild after one thread is collapsed or expanded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/threads.h"

namespace {

using namespace rv;

constexpr std::size_t group_size = 1'000'000;

// Names and subjects arrive encoded from many posters and are stored
// decoded, so a good share hold UTF-8 beyond ASCII.
constexpr const char* first_names[] = {"Jürgen", "José", "Anna", "Łukasz", "Peter", "Françoise", "田中",
                                       "John",   "Søren", "Mary", "Ольга",  "Robert", "Zoë",      "Kim"};
constexpr const char* last_names[] = {"Müller", "García", "Smith", "Kowalski", "Johansson", "Dupont", "太郎",
                                      "Brown",  "Nørgaard", "Jones", "Иванова", "Wilson", "O'Brien", "Lee"};
constexpr const char* topics[] = {
    "Kernel build fails with new compiler – any ideas?",
    "Überlegungen zur Rechtschreibreform (war: Re: Schule)",
    "[ANN] Release 2.4 of the widget toolkit, now with themes",
    "Ça marche pas : problème de réseau après la mise à jour",
    "Question about the binary search tree implementation in chapter 7",
    "日本語のテキストの文字化けについて",
    "OT: best coffee grinder for espresso under $200?",
    "Why does my program crash when freeing the list twice",
};

std::string token(std::mt19937_64& rng, std::size_t length) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    for (std::size_t k = 0; k < length; ++k) out += alphabet[rng() % (sizeof alphabet - 1)];
    return out;
}

// A sixth of the articles start a thread, the rest reply to a recent article
// of a live thread (threads run to 150 articles); a tenth of the parents
// have expired, 60% of the articles are read.
GroupView make_group(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t total = n + n / 10;
    std::vector<ArticleSummary> all(total);
    std::vector<std::size_t> topic_of(total);
    std::vector<std::size_t> thread_size;
    std::vector<std::string> names, addresses;
    for (std::size_t k = 0; k < 5000; ++k) {
        names.push_back(std::string(first_names[rng() % std::size(first_names)]) + " " +
                        last_names[rng() % std::size(last_names)]);
        addresses.push_back(token(rng, 6 + rng() % 6) + "@example.org");
    }
    std::int64_t now = 1'600'000'000;
    for (std::size_t k = 0; k < total; ++k) {
        ArticleSummary& a = all[k];
        a.message_id = "<" + token(rng, 12 + rng() % 14) + "." + std::to_string(k) + "@news.example.com>";
        const auto poster = static_cast<std::size_t>(unit(rng) * unit(rng) * 5000);
        a.from_name = names[poster];
        a.from_addr = addresses[poster];
        now += static_cast<std::int64_t>(rng() % 60);
        a.date = now;
        a.lines = 5 + static_cast<std::int64_t>(rng() % 300);
        a.bytes = 600 + a.lines * 45;
        a.read = unit(rng) < 0.6;
        a.flagged = unit(rng) < 0.01;
        const std::size_t window = std::min<std::size_t>(k, 3000);
        const std::size_t parent = k == 0 ? 0 : k - 1 - static_cast<std::size_t>(unit(rng) * unit(rng) * window);
        if (k == 0 || unit(rng) < 0.17 || thread_size[topic_of[parent]] >= 150) {
            topic_of[k] = thread_size.size();
            thread_size.push_back(1);
            a.subject = std::string(topics[rng() % std::size(topics)]) + " #" + std::to_string(topic_of[k]);
            continue;
        }
        topic_of[k] = topic_of[parent];
        ++thread_size[topic_of[k]];
        a.subject = all[parent].subject.starts_with("Re: ") ? all[parent].subject : "Re: " + all[parent].subject;
        a.references = all[parent].references;
        a.references.push_back(all[parent].message_id);
        if (a.references.size() > 21) a.references.erase(a.references.begin() + 1, a.references.end() - 20);
    }
    std::vector<ArticleSummary> kept;
    kept.reserve(n);
    for (std::size_t k = 0; k < total && kept.size() < n; ++k) {
        if (unit(rng) < 0.09) continue;
        kept.push_back(std::move(all[k]));
        kept.back().artnum = static_cast<std::int64_t>(kept.size());
    }
    GroupView view;
    view.articles = ArticleList::from_summaries(kept);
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

// One thread expanded or collapsed again and the rows built anew: with every
// thread collapsed (the "Collapse threads" setting) and with every thread open.
void BM_ToggleOneThread(benchmark::State& state) {
    const auto& view = group();
    const auto sort = settings(SortColumn::Date, true);
    const bool all_collapsed = state.range(0) != 0;
    std::unordered_set<std::string> collapsed;
    if (all_collapsed)
        for (auto& key : threads::root_keys(view)) collapsed.insert(std::move(key));
    // The largest thread, so that its rows change the most.
    const ThreadNode* largest = &view.roots.front();
    std::size_t most = 0;
    for (const auto& root : view.roots)
        if (root.children.size() > most) {
            most = root.children.size();
            largest = &root;
        }
    const std::string key = threads::node_key(view, *largest);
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
    std::unordered_set<std::string> collapsed;
    if (all_collapsed)
        for (auto& key : threads::root_keys(view)) collapsed.insert(std::move(key));
    const ThreadNode* largest = &view.roots.front();
    std::size_t most = 0;
    for (const auto& root : view.roots)
        if (root.children.size() > most) {
            most = root.children.size();
            largest = &root;
        }
    const std::string key = threads::node_key(view, *largest);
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
