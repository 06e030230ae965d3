// Frames of the article list panel over a one-million-article group, run
// headless (Dear ImGui without a window or GL, the drawing lists built but
// not rendered): a frame that only redraws, a frame that scrolls to the
// selected article at the other end of the list, and the threaded list.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "gui/article_list.h"
#include "gui/headless_imgui.h"

namespace {

using namespace rv;

constexpr std::size_t group_size = 1'000'000;

// A sixth of the articles start a thread, the others reply to a recent one;
// 60% are read, 1% flagged.
std::unique_ptr<GroupView> make_group() {
    std::mt19937_64 rng(11);
    std::vector<ArticleSummary> all(group_size);
    for (std::size_t k = 0; k < group_size; ++k) {
        ArticleSummary& a = all[k];
        a.message_id = "<" + std::to_string(rng()) + "." + std::to_string(k) + "@news.example.com>";
        a.from_name = "Poster " + std::to_string(rng() % 5000);
        a.from_addr = "p" + std::to_string(rng() % 5000) + "@example.org";
        a.artnum = static_cast<std::int64_t>(k) + 1;
        a.date = 1'600'000'000 + static_cast<std::int64_t>(k) * 30;
        a.lines = 5 + static_cast<std::int64_t>(rng() % 300);
        a.read = rng() % 10 < 6;
        a.flagged = rng() % 100 == 0;
        if (k == 0 || rng() % 6 == 0) {
            a.subject = "Question about the binary search tree in chapter " + std::to_string(k);
        } else {
            const std::size_t parent = k - 1 - rng() % std::min<std::size_t>(k, 2000);
            a.subject = "Re: " + all[parent].subject;
            a.references = all[parent].references;
            a.references.push_back(all[parent].message_id);
        }
    }
    auto view = std::make_unique<GroupView>();
    view->server = "news";
    view->group = "big.group";
    view->articles = ArticleList::from_summaries(all);
    view->roots = thread_articles(view->articles);
    return view;
}

struct Fixture {
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui{ImVec2(1280, 820)};

    explicit Fixture(bool threaded) {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        app->current_group = std::pair{std::string("news"), std::string("big.group")};
        app->group_view = std::move(*make_group());
        app->sort = SortSettings{false, threaded, SortColumn::Date};
        app::rebuild_rows(*app);
    }

    void frame() {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1060, 320));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
            app::show_article_list(*app);
            ImGui::End();
        });
    }
};

Fixture& fixture(bool threaded) {
    static Fixture flat(false);
    static Fixture tree(true);
    return threaded ? tree : flat;
}

// A frame with nothing to do but draw the rows in view.
void BM_ListFrame(benchmark::State& state) {
    Fixture& f = fixture(state.range(0) != 0);
    f.app->selected = f.app->rows[3].article;
    f.frame();
    for (auto _ : state) f.frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    state.SetLabel(state.range(0) ? "threaded" : "flat");
}
BENCHMARK(BM_ListFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each frame selects the article at the other end of the list and scrolls
// to it (the scroll request finds the row among all rows).
void BM_ListFrameScrollToOtherEnd(benchmark::State& state) {
    Fixture& f = fixture(state.range(0) != 0);
    std::size_t at = 0;
    for (auto _ : state) {
        at = at == 0 ? f.app->rows.size() - 1 : 0;
        f.app->selected = f.app->rows[at].article;
        f.app->scroll_to_selection = true;
        f.frame();
        if (f.app->scroll_to_selection) state.SkipWithError("the scroll request was not taken");
    }
    state.SetLabel(state.range(0) ? "threaded" : "flat");
}
BENCHMARK(BM_ListFrameScrollToOtherEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
