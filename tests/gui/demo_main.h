// What the demo programs of the window tests share: their main loop and its
// errors, the places an installed copy keeps its files under a test folder,
// a status file that a test never reads half-written, and the set-up of a
// demo over the main window (its application object, articles handed over
// as the core hands them, dialogs found and reported).
#pragma once

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "config/locations.h"
#include "gui/app_window.h"
#include "gui/window_host.h"

namespace rv::guitest {

// Where an installed copy keeps its settings and data, with `data` standing
// for the user's home.
inline Locations installed_at(const std::filesystem::path& data) {
    Locations l;
    l.mode = LocationMode::Platform;
    l.config_dir = data / "roaming/ravlo/config";
    l.config_file = l.config_dir / "ravlo.toml";
    l.data_dir = data / "local/ravlo/data";
    l.logs_dir = l.data_dir / "logs";
    return l;
}

// Replaces DIR/status with `text` in one step.
inline void write_status_file(const std::filesystem::path& data, std::string_view text) {
    std::ofstream(data / "status.tmp", std::ios::trunc) << text;
    std::filesystem::rename(data / "status.tmp", data / "status");
}

// Opens the demo's window and runs it until it closes; gives the program's
// exit code, 1 with the reason on stderr when the window could not be opened.
inline int run_demo(const char* program, const gui::WindowOptions& options, const gui::AppCreator& create) {
    auto result = gui::run(options, create);
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", program, result.error().c_str());
        return 1;
    }
    return 0;
}

// The whole main of a demo taking only "--data DIR": builds `Demo` from the
// window host and DIR; a wrong command line gives 2 and the usage.
template <class Demo>
int run_data_demo(int argc, char** argv, const char* program, const gui::WindowOptions& options) {
    if (argc != 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: %s --data DIR\n", program);
        return 2;
    }
    return run_demo(program, options, [&](gui::WindowHost& host) { return std::make_unique<Demo>(host, argv[2]); });
}

// The values of a demo's "--NAME VALUE" options, in any order (the window
// tests put "--data DIR" first), one for each of `names`; nothing when one
// is missing or anything else was given.
inline std::optional<std::map<std::string, std::string>> named_options(int argc, char** argv,
                                                                       std::initializer_list<std::string_view> names) {
    std::map<std::string, std::string> out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        const auto known = std::find_if(names.begin(), names.end(), [&](std::string_view n) { return arg == n; });
        if (known == names.end()) return std::nullopt;
        out[std::string(arg)] = argv[i + 1];
    }
    if (argc % 2 != 1 || out.size() != names.size()) return std::nullopt;
    return out;
}

// Whether the command line is "--data DIR --window WHICH"; when not, the
// usage goes to stderr, with `windows` for the choices of WHICH.
inline bool data_and_window_given(int argc, char** argv, const char* program, const char* windows) {
    if (argc == 5 && std::string(argv[1]) == "--data" && std::string(argv[3]) == "--window") return true;
    std::fprintf(stderr, "usage: %s --data DIR --window %s\n", program, windows);
    return false;
}

// A demo over the program's main window with a real application object:
// the demo's folder, the application's passwords (in memory), the
// application and the main window, which owns it.
class MainWindowDemo : public gui::HostApp {
protected:
    explicit MainWindowDemo(std::filesystem::path data) : data_(std::move(data)) {}

    // The demo's application object over `config` with the identity "Me",
    // the group misc.test open and still empty; the window comes after.
    std::unique_ptr<App> start_app(gui::WindowHost& host, Config config);

    std::filesystem::path data_;
    MemoryCredentialStore credentials_;
    App* app_ = nullptr;
    std::unique_ptr<gui::AppWindow> window_;
};

// The application object of a demo over the main window: settings and data
// at `at`, passwords in `credentials`, and no setup guide or identity check
// in the way of the window under test.
inline std::unique_ptr<App> demo_app(gui::WindowHost& host, const Locations& at, const Config& config,
                                     CredentialStore& credentials) {
    auto app = App::create(host, at, config, credentials);
    app->show_setup_guide = false;
    app->identity_check_pending = false;
    return app;
}

// The settings in the file at `at`, or the defaults when it cannot be read.
inline Config demo_settings(const Locations& at) {
    Config config;
    if (auto loaded = Config::load(at.config_file)) config = loaded->config;
    return config;
}

// Opens the group misc.test of the server "news", still empty, for the
// articles deliver_article hands over.
inline void open_demo_group(App& app) {
    app.current_group = std::pair<std::string, std::string>{"news", "misc.test"};
    GroupView view;
    view.server = "news";
    view.group = "misc.test";
    app.group_view = std::move(view);
}

inline std::unique_ptr<App> MainWindowDemo::start_app(gui::WindowHost& host, Config config) {
    Locations at(LocationMode::CommandLine, data_ / "ravlo.toml", data_);
    Identity me;
    me.name = "Me";
    me.from = "Me <me@example.invalid>";
    config.identity.push_back(me);
    auto app = demo_app(host, at, config, credentials_);
    app_ = app.get();
    open_demo_group(*app_);
    return app;
}

// Hands an article of the open group over as the core does with one the
// application asked for.
inline void deliver_article(App& app, std::unique_ptr<Article> article) {
    const std::string id = article->message_id;
    app.awaited_article = id;
    CoreEvent event{CoreEvent::Article{"news", id, std::move(article)}};
    app::apply_event(app, event);
}

// Calls `press` for each key 1 to `last` pressed in this frame. The digits
// are the demo's own: the main window does not see them typed.
template <class F>
void on_digit_keys(int last, F&& press) {
    for (int k = 1; k <= last; ++k)
        if (ImGui::IsKeyPressed(GLFW_KEY_0 + k, false)) {
            press(k);
            ImGui::GetIO().InputQueueCharacters.resize(0);
        }
}

// Ctrl+Q closes the demo.
inline void close_on_ctrl_q(gui::WindowHost& host) {
    if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();
}

// A status line "key=x,y,w,h" with a window's place and size.
inline void write_rect(std::ostream& out, std::string_view key, const ImGuiWindow& w) {
    out << key << "=" << w.Pos.x << "," << w.Pos.y << "," << w.Size.x << "," << w.Size.y << "\n";
}

// A dialog over the main window in this frame: its window (null while it is
// not shown) and the control under the pointer.
struct ShownDialog {
    ImGuiWindow* window = nullptr;
    std::string hovered;
};

// Finds the dialog by its window's name and the control under the pointer
// among `labels`, in the dialog or, with `or_under_pointer`, in the window
// under the pointer (a scroll area of the dialog); the dialog is kept at a
// fixed place from the next frame on, so that screenshots compare.
inline ShownDialog find_dialog(const char* name, std::initializer_list<const char*> labels,
                               bool or_under_pointer = false) {
    ShownDialog shown;
    shown.window = ImGui::FindWindowByName(name);
    if (shown.window == nullptr) return shown;
    const ImGuiID id = GImGui->HoveredId;
    ImGuiWindow* under = or_under_pointer ? GImGui->HoveredWindow : nullptr;
    for (const char* label : labels)
        for (ImGuiWindow* w : {shown.window, under})
            if (id != 0 && w != nullptr && w->GetID(label) == id) shown.hovered = label;
    ImGui::SetWindowPos(name, ImVec2(40, 40), ImGuiCond_Always);
    return shown;
}

// The first lines of a dialog demo's status: the frame count, the dialog's
// place and the control under the pointer.
inline void write_dialog_status(std::ostream& out, const gui::WindowHost& host, const ShownDialog& dialog) {
    out << "frame=" << host.frame_count() << "\n";
    if (dialog.window != nullptr) write_rect(out, "window", *dialog.window);
    out << "hovered=" << dialog.hovered << "\n";
}

}  // namespace rv::guitest
