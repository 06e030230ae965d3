// The search window's speed, run headless (Dear ImGui without a window or
// GL, the drawing lists built but not rendered):
// - first results: over a message base of 300,000 indexed texts, the query
//   the window builds for a selective word is searched, its answer accepted
//   and the window drawn once with the results (what the core's search and
//   the next frame do; the hop through the core's queue is left out). Has
//   to stay under 100 ms.
// - one frame of the window with 10,000 hits, left still and scrolled to a
//   new place in every frame. Has to stay under 16 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/fake_ui_host.h"
#include "app/search_dialog.h"
#include "base/log.h"
#include "core_setup.h"
#include "gui/headless_imgui.h"
#include "gui/search_dialog.h"
#include "store/store.h"

namespace {

using namespace rv;

constexpr std::int64_t indexed_texts = 300'000;
constexpr int words_per_text = 50;

void die(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void exec_or_die(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) die(error ? error : sql);
}

// Known words at chosen ranks, for queries of known frequency.
const std::vector<std::pair<int, std::string>> known_words = {
    {0, "the"},
    {49, "guitar"},      // in about 10% of the texts
    {499, "amplifier"},  // about 1%
    {4999, "tremolo"},   // about 0.1%
};

// 300,000 stored articles in one group, each with subject, author and text
// in the index.
struct SearchBase {
    Store store;
    std::int64_t group = 0;

    static Store open() {
        log::get("rv_store")->set_level(spdlog::level::warn);
        auto s = Store::open(bench::bench_dir("rv_search_window_bench_") / "search.db");
        if (!s) die(s.error().text().c_str());
        return std::move(*s);
    }

    SearchBase() : store(open()) {
        const auto t0 = std::chrono::steady_clock::now();
        const bench::Vocabulary vocabulary(known_words);
        std::mt19937 rng(4);
        group = store.set_subscribed("news.example.com", "alt.bench.search", true).value();
        std::vector<ArticleSummary> batch;
        for (std::int64_t n = 1; n <= indexed_texts; ++n) {
            ArticleSummary a;
            a.message_id = "<" + std::to_string(n) + "." + std::to_string(rng()) + "@bench.example>";
            a.subject = vocabulary.text(rng, 4);
            a.from_name = "Poster " + std::to_string(rng() % 5000);
            a.from_addr = "p" + std::to_string(rng() % 5000) + "@example.org";
            a.artnum = n;
            a.date = 1'600'000'000 + static_cast<std::int64_t>(rng() % 100'000'000);
            a.lines = 20;
            batch.push_back(std::move(a));
            if (batch.size() == 5000) {
                if (!store.insert_articles(group, batch, n)) die("insert failed");
                batch.clear();
            }
        }
        // The texts go into the index in one pass, as many stored bodies
        // would leave it.
        sqlite3* db = store.connection();
        exec_or_die(db, "BEGIN");
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "UPDATE search SET body = ?2 WHERE rowid = ?1", -1, &stmt, nullptr) != SQLITE_OK)
            die(sqlite3_errmsg(db));
        for (std::int64_t id = 1; id <= indexed_texts; ++id) {
            const std::string body = vocabulary.text(rng, words_per_text);
            sqlite3_bind_int64(stmt, 1, id);
            sqlite3_bind_text(stmt, 2, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE) die(sqlite3_errmsg(db));
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        exec_or_die(db, "COMMIT");
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "setup: %lld indexed texts in %.1f s\n", static_cast<long long>(indexed_texts), secs);
    }
};

SearchBase& search_base() {
    static SearchBase s;
    return s;
}

// From the words typed to the first frame that lists the hits.
void first_results(benchmark::State& state, const char* words) {
    auto& base = search_base();
    FakeUiHost host;
    guitest::HeadlessImGui imgui;
    std::size_t hits = 0;
    for (auto _ : state) {
        SearchDialog dialog;
        dialog.words = words;
        const SearchAction action = search_dialog::run(dialog, std::nullopt);
        const auto* run = std::get_if<SearchAction::Run>(&action.value);
        if (run == nullptr) die("nothing to search for");
        auto found = base.store.search(run->query);
        if (!found) die(found.error().text().c_str());
        hits = found->size();
        search_dialog::accept_results(dialog, run->query, std::move(*found));
        imgui.frame([&] { benchmark::DoNotOptimize(gui::search_dialog::show(host, dialog, std::nullopt)); });
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchWindowFirstResults_RareWord(benchmark::State& state) { first_results(state, "tremolo"); }
void BM_SearchWindowFirstResults_Word(benchmark::State& state) { first_results(state, "amplifier"); }
void BM_SearchWindowFirstResults_FrequentWord(benchmark::State& state) { first_results(state, "guitar"); }

BENCHMARK(BM_SearchWindowFirstResults_RareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWindowFirstResults_Word)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWindowFirstResults_FrequentWord)->Unit(benchmark::kMillisecond);

// One frame of the window listing 10,000 hits; with `scrolling`, every
// frame shows another part of the list.
void BM_SearchWindowFrame10000Hits(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    FakeUiHost host;
    guitest::HeadlessImGui imgui;
    SearchDialog dialog;
    dialog.focus_words = false;
    dialog.words = "guitar";
    dialog.last_query.emplace();
    dialog.last_query->text = "guitar";
    dialog.results.emplace();
    std::mt19937 rng(5);
    for (int i = 0; i < 10'000; ++i) {
        SearchHit hit;
        hit.server = "news.example.com";
        hit.group = "alt.music.guitar." + std::to_string(i % 40);
        hit.article.message_id = "<" + std::to_string(i) + "@bench.example>";
        hit.article.subject = "Re: which guitar amplifier for a small room? part " + std::to_string(i);
        hit.article.from_name = i % 7 == 0 ? "" : "Poster " + std::to_string(rng() % 5000);
        hit.article.from_addr = "p" + std::to_string(rng() % 5000) + "@example.org";
        hit.article.date = 1'700'000'000 - static_cast<std::int64_t>(i) * 600;
        dialog.results->push_back(std::move(hit));
    }
    auto draw = [&] {
        imgui.frame([&] { benchmark::DoNotOptimize(gui::search_dialog::show(host, dialog, std::nullopt)); });
    };
    draw();
    draw();
    ImGuiWindow* body = nullptr;
    if (ImGuiWindow* window = ImGui::FindWindowByName("Search"))
        for (ImGuiWindow* child : window->DC.ChildWindows) body = child;
    if (body == nullptr) die("no results table");
    float at = 0;
    for (auto _ : state) {
        if (scrolling) {
            // A page and a bit further each frame, wrapping at the end.
            at += body->InnerRect.GetHeight() * 1.3f;
            if (at > body->ScrollMax.y) at = 0;
            ImGui::SetScrollY(body, at);
        }
        draw();
    }
}
BENCHMARK(BM_SearchWindowFrame10000Hits)->Arg(0)->Arg(1)->ArgNames({"scrolling"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
