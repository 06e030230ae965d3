// Threading as a group's load does it (thread_articles over the group's
// compact article list, whose Message-ID numbers are the keys), over
// synthetic groups shaped like real ones: most articles are replies with full
// (trimmed) References chains, some parents have expired, a few replies lost
// their References, and arrival order is slightly shuffled. The list is built
// outside the timing, as the message base hands it over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/messages.h"
#include "store/article_list.h"

namespace {

struct Article {
    std::string id;
    std::vector<std::string> refs;
    std::string subject;
    std::int64_t date = 0;
};

std::vector<Article> make_group(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Generate more than n so that n remain after dropping expired articles.
    const std::size_t total = n + n / 8;
    std::vector<Article> all(total);
    std::int64_t now = 1'600'000'000;
    std::size_t topics = 0;
    std::vector<std::size_t> topic_of(total);
    std::vector<std::size_t> thread_size;
    for (std::size_t k = 0; k < total; ++k) {
        Article& a = all[k];
        a.id = "<" + std::to_string(rng() % 100000000) + "." + std::to_string(k) + "@news.example.com>";
        now += static_cast<std::int64_t>(rng() % 120);
        a.date = now;
        // Replies mostly go to recent articles; a thread that has reached
        // 50 articles gets no more (real threads fade out), which keeps the
        // References lengths near what real groups show.
        const std::size_t window = std::min<std::size_t>(k, 2000);
        const std::size_t parent = k == 0 ? 0 : k - 1 - static_cast<std::size_t>(unit(rng) * unit(rng) * window);
        if (k == 0 || unit(rng) < 0.2 || thread_size[topic_of[parent]] >= 50) {
            topic_of[k] = topics++;
            thread_size.push_back(1);
            a.subject = "Topic number " + std::to_string(topic_of[k]) + " about something";
            continue;
        }
        topic_of[k] = topic_of[parent];
        ++thread_size[topic_of[k]];
        a.subject = "Re: Topic number " + std::to_string(topic_of[k]) + " about something";
        if (unit(rng) < 0.01) continue;  // a reply that lost its References
        a.refs = all[parent].refs;
        a.refs.push_back(all[parent].id);
        if (a.refs.size() > 21) a.refs.erase(a.refs.begin() + 1, a.refs.end() - 20);
    }
    // Expire some articles (their IDs stay referenced) and shuffle arrival a little.
    std::vector<Article> kept;
    kept.reserve(n);
    for (std::size_t k = 0; k < total && kept.size() < n; ++k) {
        if (unit(rng) < 0.1) continue;
        kept.push_back(std::move(all[k]));
    }
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        if (unit(rng) < 0.05) std::swap(kept[k], kept[k + 1]);
    }
    return kept;
}

// The group as the message base's list, in arrival order.
rv::ArticleList list_of(const std::vector<Article>& group) {
    rv::ArticleList::Builder builder(group.size());
    std::int64_t artnum = 0;
    std::string refs;
    for (const Article& a : group) {
        refs.clear();
        for (const std::string& r : a.refs) {
            if (!refs.empty()) refs += ' ';
            refs += r;
        }
        builder.add(++artnum, a.id, a.subject, "Poster", "poster@example.com", a.date, 1000, 20, refs, 0);
    }
    return builder.finish();
}

void report(benchmark::State& state, const std::vector<Article>& group, std::size_t roots) {
    std::size_t refs = 0;
    for (const Article& a : group) refs += a.refs.size();
    state.counters["refs_per_article"] = static_cast<double>(refs) / static_cast<double>(group.size());
    state.counters["roots"] = static_cast<double>(roots);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(group.size()));
}

// Building only: the caller keeps the trees, so freeing them is left out.
void BM_BuildThreads(benchmark::State& state) {
    const auto group = make_group(static_cast<std::size_t>(state.range(0)));
    const auto list = list_of(group);
    std::size_t roots = 0;
    for (auto _ : state) {
        auto result = rv::thread_articles(list);
        roots = result.size();
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    report(state, group, roots);
}
BENCHMARK(BM_BuildThreads)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Building and freeing the trees again.
void BM_BuildAndFreeThreads(benchmark::State& state) {
    const auto group = make_group(static_cast<std::size_t>(state.range(0)));
    const auto list = list_of(group);
    std::size_t roots = 0;
    for (auto _ : state) {
        auto result = rv::thread_articles(list);
        roots = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    report(state, group, roots);
}
BENCHMARK(BM_BuildAndFreeThreads)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
