// A small program on the window host for the GUI tests. It shows:
// - a main window with a text box (its text kept in the persistent storage),
//   a line of text beyond Latin-1, a square that turns from red to green once
//   another thread has woken the window (SIGUSR1 triggers that thread), a
//   large "Ж" beside a character outside the font's ranges, and a texture;
// - a movable ImGui window "Notes" whose place ImGui's own settings keep;
// - with --second, a second OS window with a magenta square.
// After every frame it writes what it shows to the status file (key=value
// lines), so tests can read its state. Ctrl+Q closes it.
// --tick S asks for a frame S seconds later in each of the first ten frames;
// --discard-first asks for the first frame to be laid out again;
// --autosave S saves the window state every S seconds;
// --late makes a wake show only in later frames: the frame that sees it
//   turns a square blue after drawing it and opens a popup (hidden by ImGui
//   in its first frame) with a yellow square;
// --restless draws something different in every frame.
//
// Usage: rv_host_demo --data DIR [--second] [--no-extra-windows] [--notes-pos X,Y]
//                     [--tick S] [--discard-first] [--autosave S] [--late] [--restless]
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_state.h"
#include "gui/texture_cache.h"
#include "gui/window_host.h"

namespace fs = std::filesystem;
using namespace rv;

namespace {

struct Args {
    fs::path data;
    bool second = false;
    bool no_extra_windows = false;
    std::optional<ImVec2> notes_pos;
    std::optional<double> tick;
    bool discard_first = false;
    std::optional<double> autosave;
    bool late = false;
    bool restless = false;
};

constexpr ImU32 kRed = IM_COL32(220, 30, 30, 255);
constexpr ImU32 kGreen = IM_COL32(30, 200, 60, 255);
constexpr ImU32 kMagenta = IM_COL32(255, 0, 255, 255);
constexpr ImU32 kBlue = IM_COL32(0, 0, 255, 255);
constexpr ImU32 kYellow = IM_COL32(255, 220, 0, 255);

class DemoApp : public gui::HostApp {
public:
    DemoApp(gui::WindowHost& host, const Args& args, std::atomic<int>& woken) : args_(args), woken_(woken) {
        if (auto* storage = host.storage())
            if (auto note = storage->get_string("demo_note")) note_ = *note;
        // A 32×32 checker of blue and yellow squares of 8 pixels.
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool blue = ((x / 8) + (y / 8)) % 2 == 0;
                pixels.insert(pixels.end(), {std::uint8_t(blue ? 0 : 255), std::uint8_t(blue ? 0 : 220),
                                             std::uint8_t(blue ? 255 : 0), 255});
            }
        if (auto t = host.textures().add("checker", 32, 32, pixels)) checker_ = *t;
        else std::fprintf(stderr, "texture: %s\n", t.error().c_str());
    }

    void update(gui::WindowHost& host) override {
        ++updates_;
        if (args_.discard_first && updates_ == 1) host.request_discard("first frame");
        if (args_.tick && host.frame_count() < 10) host.request_repaint_after(*args_.tick);
        ImGuiIO& io = ImGui::GetIO();
        if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();

        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("Demo", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::TextUnformatted("Ravlo window host demo");
        ImGui::Text("Frame %llu", static_cast<unsigned long long>(host.frame_count()));
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", note_.c_str());
        ImGui::SetNextItemWidth(400);
        if (ImGui::InputText("Note", buffer, sizeof buffer)) note_ = buffer;
        ImGui::TextUnformatted("Ελληνικά · Кириллица · Ωmega — ✓ € → ½");
        ImGui::End();

        // Fixed places on the screen that the tests look at.
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        draw->AddRectFilled(ImVec2(600, 100), ImVec2(700, 200), woken_.load() > 0 ? kGreen : kRed);
        ImFont* font = ImGui::GetFont();
        draw->AddText(font, 64, ImVec2(600, 260), IM_COL32_WHITE, "Ж");
        draw->AddText(font, 64, ImVec2(700, 260), IM_COL32_WHITE, "\xEE\x80\x80");  // U+E000
        if (checker_) draw->AddImage(checker_->imgui_id(), ImVec2(800, 100), ImVec2(864, 164));
        if (args_.restless)
            draw->AddRectFilled(ImVec2(600, 340), ImVec2(600 + static_cast<float>(updates_ % 50), 350), kMagenta);
        if (args_.late) show_late(draw);

        if (first_frame_ && args_.notes_pos) ImGui::SetNextWindowPos(*args_.notes_pos);
        else ImGui::SetNextWindowPos(ImVec2(40, 400), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(320, 120), ImGuiCond_FirstUseEver);
        ImGui::Begin("Notes");
        ImGui::TextUnformatted("A movable window; its place is kept.");
        notes_pos_ = ImGui::GetWindowPos();
        ImGui::End();

        if (args_.second && !second_closed_) {
            gui::ViewportOptions options{"Second window", 400, 300, 200, 150};
            host.show_viewport(WidgetId::named("demo_second"), options, [&](gui::ViewportFrame& frame) {
                embedded_ = frame.embedded();
                if (frame.close_requested()) {
                    second_closed_ = true;
                    return;
                }
                ImGui::TextUnformatted("Second OS window");
                const ImVec2 p = ImGui::GetCursorScreenPos();
                ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 100, p.y + 100), kMagenta);
                ImGui::Dummy(ImVec2(100, 100));
            });
        }
        first_frame_ = false;
        write_status(host);
    }

    void save(UiStorage& storage) override { storage.set_string("demo_note", note_); }
    double auto_save_interval() const override { return args_.autosave.value_or(30.0); }

private:
    // What a wake changes here shows only in the frames after the one that
    // took it, as a layout ImGui settles over frames does.
    void show_late(ImDrawList* draw) {
        if (late_seen_) draw->AddRectFilled(ImVec2(600, 400), ImVec2(700, 500), kBlue);
        if (woken_.load() > 0 && !late_seen_) {
            late_seen_ = true;
            ImGui::OpenPopup("late");
        }
        ImGui::SetNextWindowPos(ImVec2(750, 400));
        if (ImGui::BeginPopup("late")) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 80, p.y + 80), kYellow);
            ImGui::Dummy(ImVec2(80, 80));
            ImGui::EndPopup();
        }
    }

    void write_status(gui::WindowHost& host) {
        const fs::path path = args_.data / "status";
        {
            std::ofstream out(path.string() + ".tmp", std::ios::trunc);
            out << "frame=" << host.frame_count() + 1 << "\n"
                << "updates=" << updates_ << "\n"
                << "woken=" << woken_.load() << "\n"
                << "windows=" << host.window_count() << "\n"
                << "embedded=" << embedded_ << "\n"
                << "second_closed=" << second_closed_ << "\n"
                << "note=" << note_ << "\n"
                << "notes_pos=" << notes_pos_.x << "," << notes_pos_.y << "\n";
        }
        fs::rename(path.string() + ".tmp", path);
    }

    Args args_;
    std::atomic<int>& woken_;
    std::string note_;
    const gui::Texture* checker_ = nullptr;
    bool first_frame_ = true;
    bool late_seen_ = false;
    int updates_ = 0;
    bool embedded_ = false;
    bool second_closed_ = false;
    ImVec2 notes_pos_;
};

std::optional<Args> parse_args(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) args.data = argv[++i];
        else if (a == "--second") args.second = true;
        else if (a == "--no-extra-windows") args.no_extra_windows = true;
        else if (a == "--discard-first") args.discard_first = true;
        else if (a == "--late") args.late = true;
        else if (a == "--restless") args.restless = true;
        else if (a == "--tick" && i + 1 < argc) args.tick = std::atof(argv[++i]);
        else if (a == "--autosave" && i + 1 < argc) args.autosave = std::atof(argv[++i]);
        else if (a == "--notes-pos" && i + 1 < argc) {
            float x = 0, y = 0;
            if (std::sscanf(argv[++i], "%f,%f", &x, &y) != 2) return std::nullopt;
            args.notes_pos = ImVec2(x, y);
        } else {
            return std::nullopt;
        }
    }
    if (args.data.empty()) return std::nullopt;
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = parse_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: rv_host_demo --data DIR [--second] [--no-extra-windows] [--notes-pos X,Y] "
                             "[--tick S] [--discard-first] [--autosave S] [--late] [--restless]\n");
        return 2;
    }
    // SIGUSR1 is taken by the waking thread alone; SIGUSR2 ends it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::atomic<int> woken{0};
    Waker waker;
    std::thread waking;
    gui::WindowOptions options;
    options.title = "Ravlo host demo";
    options.state_file = args->data / ui_state::kFileName;
    options.allow_extra_windows = !args->no_extra_windows;
    auto result = gui::run(options, [&](gui::WindowHost& host) {
        waker = host.waker();
        waking = std::thread([&, wake = waker] {
            for (;;) {
                int sig = 0;
                sigwait(&signals, &sig);
                if (sig != SIGUSR1) return;
                ++woken;
                wake();
            }
        });
        return std::make_unique<DemoApp>(host, *args, woken);
    });

    // Wakes after the window has closed must do nothing, from any thread.
    std::thread late([&] {
        for (int i = 0; i < 1000; ++i) waker();
    });
    for (int i = 0; i < 1000; ++i) waker();
    late.join();
    if (waking.joinable()) {
        pthread_kill(waking.native_handle(), SIGUSR2);
        waking.join();
    }
    if (!result) {
        std::fprintf(stderr, "rv_host_demo: %s\n", result.error().c_str());
        return 1;
    }
    std::printf("closed cleanly\n");
    return 0;
}
