// Whole frames of the main window with a one-million-article group open,
// the list scrolled to an article in the middle of the group and that
// article selected, measured two ways:
//
// - headless: Dear ImGui without a window or GL (the tests' headless
//   context), the frame's steps as the window runs them (the App's events
//   and timers, the shortcuts, every panel, the dialogs and compose windows)
//   with the drawing lists built but not rendered;
// - in a real window: the program's window host (GLFW, OpenGL 3) runs its
//   loop with a repaint asked for every frame, so each iteration is one
//   whole frame as the user gets it: events polled, the same frame built,
//   rendered by the OpenGL driver and swapped. Without a DISPLAY the bench
//   starts its own Xvfb (software OpenGL).
//
// Counters: in the window, "build_ms" is the mean time of the frame's ImGui
// building alone (the application's update) beside the whole frame;
// headless, "vertices" is the size of the last frame's drawing lists.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/article_actions.h"
#include "app/fake_ui_host.h"
#include "app/threads.h"
#include "base/testing.h"
#include "busy_group.h"
#include "gui/app_window.h"
#include "gui/dialog_host.h"
#include "gui/gui_harness.h"
#include "gui/headless_imgui.h"
#include "gui/shortcuts.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "message/article.h"

namespace {

using namespace rv;
using Clock = std::chrono::steady_clock;

constexpr std::size_t group_size = 1'000'000;

// The group's articles, made once per run.
const std::vector<ArticleSummary>& busy_articles() {
    static const std::vector<ArticleSummary> articles = bench::make_busy_group(group_size, {.some_flagged = true});
    return articles;
}

Config bench_config() {
    Config config;
    Server news;
    news.name = "news";
    config.server.push_back(news);
    // With an identity the start asks for none (no dialog over the window).
    Identity me;
    me.name = "Me";
    me.from = "Me <me@example.org>";
    config.identity.push_back(me);
    return config;
}

// Opens the group in `app` as the core's load would leave it, with the
// article of the middle row shown (see select_middle). The group
// lives only in memory, so the core is stopped first: its reload of the open
// group from the empty message base would close it with an error.
void open_busy_group(App& app) {
    app.core.reset();
    GroupView view;
    view.server = "news";
    view.group = "big.group";
    view.articles = ArticleList::from_summaries(busy_articles());
    view.roots = thread_articles(view.articles);
    GroupSummary summary;
    summary.id = 1;
    summary.name = "big.group";
    summary.subscribed = true;
    summary.count = static_cast<std::int64_t>(group_size);
    summary.high = static_cast<std::int64_t>(group_size);
    summary.fetched_high = summary.high;
    summary.unread = static_cast<std::int64_t>(group_size * 4 / 10);
    app.group_lists["news"] = {summary};
    app.current_group = std::pair{std::string("news"), std::string("big.group")};
    app.group_view = std::move(view);
    app::rebuild_rows(app);
    // The selected article is shown: a reply with quotes, a link and a signature.
    const ArticleSummary& shown = busy_articles()[*app.rows[app.rows.size() / 2].article];
    std::string raw = "From: " + shown.from_name + " <" + shown.from_addr + ">\r\nSubject: " + shown.subject +
                      "\r\nDate: Tue, 15 Sep 2020 12:26:40 +0000\r\nMessage-ID: " + shown.message_id +
                      "\r\nNewsgroups: big.group\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    raw += "Jürgen Müller wrote:\r\n";
    for (int k = 0; k < 12; ++k) raw += "> Quoted line " + std::to_string(k) + " of the earlier post, as long as a line is.\r\n";
    raw += "\r\n";
    for (int k = 0; k < 60; ++k)
        raw += "Line " + std::to_string(k) + " of the answer, with a link to https://example.org/page/" +
               std::to_string(k) + " and some more words after it.\r\n";
    raw += "-- \r\nA signature\r\n";
    app.open_article = OpenArticle{shown.message_id, article::parse_article(raw)};
}

// Whether the group is still open as it was loaded (an event from the core
// could have replaced or closed it).
bool still_loaded(const App& app) {
    return app.group_view && app.group_view->articles.size() == group_size && app.rows.size() >= group_size;
}

// Selects the article of the middle row and asks the list to scroll to it,
// once the window has been laid out (a scroll asked for in the very first
// frame meets a list with no size yet).
void select_middle(App& app) {
    app.selected = app.rows[app.rows.size() / 2].article;
    app.scroll_to_selection = true;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- headless ----

struct Headless {
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui{ImVec2(1280, 820)};
    gui::InstalledLook look;
    double time = 0;

    Headless() {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()),
                          bench_config(), credentials);
        open_busy_group(*app);
    }

    // The steps of the main window's frame, with the fake host in place of
    // the window host (which only adds the fonts and the state file).
    void frame() {
        time += 1.0 / 60;
        host.next_frame(time);
        imgui.frame([&] {
            app->begin_frame(host);
            gui::install_look(app->colors, look);
            app::handle_shortcuts(*app, gui::read_frame_keys(), gui::has_keyboard_focus(), App::Clock::now());
            gui::draw_main_window(*app, host);
            gui::show_dialogs(*app, host);
            gui::show_compose_windows(*app, host);
            app->end_frame(host);
        });
    }
};

void BM_MainWindowFrameHeadless(benchmark::State& state) {
    static Headless h;
    // The first frames lay the window out and take the scroll request.
    for (int k = 0; k < 3; ++k) h.frame();
    select_middle(*h.app);
    for (int k = 0; k < 3; ++k) h.frame();
    if (h.app->scroll_to_selection) state.SkipWithError("the scroll request was not taken");
    for (auto _ : state) h.frame();
    if (!still_loaded(*h.app)) state.SkipWithError("the group was closed while the frames ran");
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["rows"] = static_cast<double>(h.app->rows.size());
    state.counters["notices"] = static_cast<double>(h.app->notices.size());
    if (!h.app->notices.empty()) state.SetLabel(h.app->notices.back());
}
BENCHMARK(BM_MainWindowFrameHeadless)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The middle row's article selected, every thread collapsed when the
// benchmark's argument is 1.
void select_middle_for(benchmark::State& state, App& app) {
    select_middle(app);
    if (state.range(0)) app::set_all_threads_collapsed(app, true);
}

// Reading with N from the middle of the group: the next unread article
// found, selected and asked for, then marked read as its arrival marks it
// (the core is stopped, so nothing is fetched). With the argument 1 every
// thread starts collapsed, so each N opens the thread it lands in.
void BM_ReadWithN(benchmark::State& state) {
    Headless h;
    App& app = *h.app;
    select_middle_for(state, app);
    for (auto _ : state) {
        app::next_unread(app);
        if (!app.selected || app.group_view->articles.read(*app.selected)) {
            state.SkipWithError("no unread article found");
            break;
        }
        app::set_read_flag(app, app.group_view->articles.message_id(*app.selected), true);
    }
    state.counters["rows"] = static_cast<double>(app.rows.size());
}
BENCHMARK(BM_ReadWithN)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Marking the thread of an article in the middle of the group read (and
// unread again between iterations, outside the timing), threads open or
// (argument 1) collapsed.
void BM_MarkThreadRead(benchmark::State& state) {
    Headless h;
    App& app = *h.app;
    select_middle_for(state, app);
    const std::size_t index = *app.selected;
    const auto members = threads::thread_members(*app.group_view, index);
    for (auto _ : state) {
        app::article_action(app, index, ArticleAction::MarkThreadRead);
        state.PauseTiming();
        for (std::size_t m : members) app.group_view->articles.set_read(m, false);
        app::rebuild_rows(app);
        state.ResumeTiming();
    }
    state.counters["members"] = static_cast<double>(members.size());
}
BENCHMARK(BM_MarkThreadRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The group arriving from the core as the window takes it: the loaded
// view prepared for the list (binaries folded), the rows built and the
// first unread article selected.
void BM_GroupLoadedEvent(benchmark::State& state) {
    Headless h;
    App& app = *h.app;
    const GroupView loaded = *app.group_view;
    for (auto _ : state) {
        state.PauseTiming();
        CoreEvent event{CoreEvent::GroupLoaded{std::make_unique<GroupView>(loaded)}};
        app.pending_selection = PendingSelection{PendingSelection::FirstUnread{}};
        state.ResumeTiming();
        app::apply_event(app, event);
    }
    state.counters["rows"] = static_cast<double>(app.rows.size());
}
BENCHMARK(BM_GroupLoadedEvent)->Unit(benchmark::kMillisecond)->Iterations(5);

// A group arriving while the window keeps drawing, as the program takes it:
// the loaded view handed over as the core's event within a frame, its rows
// built on a background thread, frames drawn until they are in. Counters:
// the longest frame from the event to the rows ("longest_frame_ms"), the
// frames drawn meanwhile, and the time from the event to the rows shown
// ("event_to_rows_ms", best of the runs).
void BM_GroupArrivalFrames(benchmark::State& state) {
    Headless h;
    App& app = *h.app;
    app.arrival.off_main_thread = true;
    for (int k = 0; k < 3; ++k) h.frame();
    select_middle(app);
    for (int k = 0; k < 3; ++k) h.frame();
    const GroupView loaded = *app.group_view;
    double longest = 0;
    double best = 1e9;
    std::size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CoreEvent event{CoreEvent::GroupLoaded{std::make_unique<GroupView>(loaded)}};
        // The copy made above is freed off the timing.
        while (app.background.pending() > 0) app.background.run_finished();
        state.ResumeTiming();
        const auto start = Clock::now();
        auto frame_start = start;
        app::apply_event(app, event);
        h.frame();
        longest = std::max(longest, ms_since(frame_start));
        frames = 1;
        while (app::arrival_pending(app)) {
            frame_start = Clock::now();
            h.frame();
            longest = std::max(longest, ms_since(frame_start));
            ++frames;
        }
        best = std::min(best, ms_since(start));
    }
    if (!still_loaded(app)) state.SkipWithError("the group was closed while the frames ran");
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["event_to_rows_ms"] = best;
    state.counters["rows"] = static_cast<double>(app.rows.size());
}
BENCHMARK(BM_GroupArrivalFrames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- real window ----

// What a timed window measured, kept past its run.
struct Measured {
    double build_ms = 0;
    std::size_t frames = 0;
    bool scrolled = false;
    bool loaded = false;
    std::size_t notices = 0;
};

// The main window's application object with the frames timed: some frames
// to settle, then one benchmark iteration per frame until the state is
// done, and the window closes.
class TimedWindow final : public gui::HostApp {
public:
    TimedWindow(gui::WindowHost& host, benchmark::State& state, Measured& measured, const std::filesystem::path& dir)
        : state_(state),
          measured_(measured),
          window_(host, App::create(host, Locations(LocationMode::CommandLine, dir / "ravlo.toml", dir),
                                    bench_config(), credentials_)) {
        open_busy_group(window_.app());
    }

    void before_frame(gui::WindowHost& host) override { window_.before_frame(host); }
    bool persist_imgui_settings() const override { return false; }

    void update(gui::WindowHost& host) override {
        // Every frame asks for the next one, as scrolling or typing would.
        host.request_repaint();
        const auto start = Clock::now();
        window_.update(host);
        const double built = ms_since(start);
        if (settling_ > 0) {
            if (--settling_ == 5) select_middle(window_.app());
            return;
        }
        if (timing_) {
            measured_.build_ms += built;
            ++measured_.frames;
        }
        measured_.scrolled = !window_.app().scroll_to_selection;
        measured_.loaded = still_loaded(window_.app());
        measured_.notices = window_.app().notices.size();
        timing_ = state_.KeepRunning();
        if (!timing_) host.request_close();
    }

private:
    benchmark::State& state_;
    Measured& measured_;
    MemoryCredentialStore credentials_;
    gui::AppWindow window_;
    int settling_ = 10;
    bool timing_ = false;
};

void BM_MainWindowFrameRealWindow(benchmark::State& state) {
    busy_articles();
    testing::TempDir dir;
    Measured measured;
    gui::WindowOptions options;
    options.title = "Ravlo frame bench";
    auto result = gui::run(options, [&](gui::WindowHost& host) -> std::unique_ptr<gui::HostApp> {
        return std::make_unique<TimedWindow>(host, state, measured, dir.path());
    });
    if (!result) {
        state.SkipWithError(result.error().c_str());
        return;
    }
    if (!measured.scrolled) state.SkipWithError("the scroll request was not taken");
    if (!measured.loaded) state.SkipWithError("the group was closed while the frames ran");
    state.counters["notices"] = static_cast<double>(measured.notices);
    state.counters["build_ms"] = measured.frames ? measured.build_ms / static_cast<double>(measured.frames) : 0;
}
BENCHMARK(BM_MainWindowFrameRealWindow)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace

// Without a display the bench runs on its own Xvfb.
std::unique_ptr<rv::guitest::Display> private_display;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        auto started = rv::guitest::Display::start(1280, 900);
        if (!started) {
            std::fprintf(stderr, "main_window_frame_bench: %s\n", started.error().c_str());
            return 1;
        }
        private_display = std::move(*started);
        setenv("DISPLAY", private_display->name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    private_display.reset();
    return 0;
}
