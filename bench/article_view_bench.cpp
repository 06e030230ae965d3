// The article view's frames with a 1 MB article, headless (the drawing code
// without any GL): the first frame of a newly opened article (the body, its
// layout and line colours) and the frames that follow while it scrolls.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "gui/article_view.h"
#include "gui/headless_imgui.h"

namespace {

using namespace rv;

// Each benchmark makes its own fixture, an application in a temporary folder with a headless
// drawing context, puts a generated article into it and times frame(), which draws the article
// view once. The first benchmark opens a new article before every frame; the other two open one
// article and draw an untimed frame, so that their loops time only later frames. They steer the
// view through scroll fields set on the application before the frame is drawn.
std::string megabyte_article(int n) {
    static constexpr std::string_view words[] = {"news", "reader", "article", "thread", "server", "quote",
                                                 "message", "group", "header", "the", "a", "of", "with", "and"};
    std::string out = "From: Ann <ann@example.invalid>\r\nSubject: Big\r\nNewsgroups: misc.test\r\nMessage-ID: <big" +
                      std::to_string(n) + "@x>\r\n\r\n";
    std::size_t w = 0;
    int line = 0;
    while (out.size() < (1u << 20)) {
        ++line;
        if (line % 40 < 3) out += "> ";
        std::string text;
        while (text.size() < 66) text += std::string(words[(w++ * 7) % std::size(words)]) + " ";
        out += text + "\r\n";
        if (line % 12 == 0) out += "\r\n";
    }
    return out;
}

struct Fixture {
    Fixture() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/rv-view-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        app = App::create(host, Locations(LocationMode::CommandLine, dir / "ravlo.toml", dir), Config{}, credentials);
        app::apply_colors(*app);
    }
    ~Fixture() {
        // The application goes first, while the host and credentials it was created with still
        // exist and before its folder is deleted.
        app.reset();
        std::filesystem::remove_all(dir);
    }
    void open(int n) {
        Article a = article::parse_article(megabyte_article(n));
        const std::string id = a.message_id;
        app->open_article = OpenArticle{id, std::move(a)};
    }
    void frame() {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
            app::show_article_view(*app, host, nullptr);
            ImGui::End();
        });
    }

    std::filesystem::path dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui{ImVec2(1000, 700)};
};

void BM_ArticleViewFirstFrameOfAMegabyte(benchmark::State& state) {
    Fixture f;
    int n = 0;
    for (auto _ : state) {
        // Generating and parsing the new article, and freeing the previous one, stay out of the
        // measured time.
        state.PauseTiming();
        f.open(++n);
        state.ResumeTiming();
        f.frame();
    }
    // A nominal size: the generator stops at the first line that reaches 1 MiB, so the real
    // article is up to a hundred bytes longer.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ArticleViewFirstFrameOfAMegabyte)->Unit(benchmark::kMillisecond);

void BM_ArticleViewScrollingAMegabyte(benchmark::State& state) {
    Fixture f;
    f.open(0);
    f.frame();
    float offset = 0;
    for (auto _ : state) {
        // The offsets run 4000, 8000 and so on up to 204000, the first value above the limit, then
        // start again from 0.
        offset = offset > 200000 ? 0 : offset + 4000;
        f.app->scroll_to_offset = offset;
        f.frame();
    }
}
BENCHMARK(BM_ArticleViewScrollingAMegabyte)->Unit(benchmark::kMillisecond);

void BM_ArticleViewPagingAMegabyte(benchmark::State& state) {
    Fixture f;
    f.open(0);
    f.frame();
    for (auto _ : state) {
        // The flag is read before this pass draws, so it tells of an earlier frame. Going back to
        // the top at the end lets the loop run for any number of passes.
        if (f.app->article_end_visible) f.app->scroll_to_offset = 0;
        else f.app->article_scroll_request = 0.9f;
        f.frame();
    }
}
BENCHMARK(BM_ArticleViewPagingAMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
