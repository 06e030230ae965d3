// The Bozo bin or the Notable posters window on the window host, over the
// main window, with a real application object behind it (settings, filters,
// message base and core in a test folder). After every frame it writes to
// DIR/status: the frame count, the window's place, the control under the
// pointer and the lists it edits. Ctrl+Q closes it.
//
// Usage: rv_people_demo --data DIR --window bozo|notable
//   The settings file is DIR/home/ravlo.toml, the filters DIR/home/filters.toml.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/secrets.h"
#include "gui/app_window.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

class PeopleDemo final : public gui::HostApp {
public:
    PeopleDemo(gui::WindowHost& host, fs::path data, std::string which)
        : data_(std::move(data)), which_(std::move(which)) {
        Locations at(LocationMode::CommandLine, data_ / "home/ravlo.toml", data_ / "home");
        Config config;
        if (auto loaded = Config::load(at.config_file)) config = loaded->config;
        auto app = App::create(host, at, config, credentials_);
        app_ = app.get();
        app_->show_setup_guide = false;
        app_->identity_check_pending = false;
        if (which_ == "bozo") app_->dialogs.bozo_bin = PeopleDialog{};
        else app_->dialogs.notable_posters = PeopleDialog{};
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();
        const char* name = which_ == "bozo" ? "Bozo bin" : "Notable posters";
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        std::string hovered;
        if (window != nullptr) {
            // The control under the pointer, in the window or its scroll area.
            const ImGuiID id = GImGui->HoveredId;
            ImGuiWindow* under = GImGui->HoveredWindow;
            for (const char* label : {"##add_name", "##add_address", "Add##add_button", "Close", "##bozo_expire_days"})
                for (ImGuiWindow* w : {window, under})
                    if (id != 0 && w != nullptr && w->GetID(label) == id) hovered = label;
            // A fixed place from the next frame on, so that screenshots compare.
            ImGui::SetWindowPos(name, ImVec2(40, 40), ImGuiCond_Always);
        }
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        if (window != nullptr)
            out << "window=" << window->Pos.x << "," << window->Pos.y << "," << window->Size.x << "," << window->Size.y
                << "\n";
        out << "hovered=" << hovered << "\n";
        out << "open=" << (app_->dialogs.bozo_bin || app_->dialogs.notable_posters ? 1 : 0) << "\n";
        out << "bozo=" << app_->filters.bozo.size() << "\n";
        out << "notable=" << app_->filters.notable.size() << "\n";
        out << "save_pending=" << (app_->filters_save_due ? 1 : 0) << "\n";
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

private:
    fs::path data_;
    std::string which_;
    MemoryCredentialStore credentials_;
    App* app_ = nullptr;
    std::unique_ptr<gui::AppWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--data" || std::string(argv[3]) != "--window") {
        std::fprintf(stderr, "usage: rv_people_demo --data DIR --window bozo|notable\n");
        return 2;
    }
    gui::WindowOptions options;
    options.title = "Ravlo people demo";
    options.width = 1000;
    options.height = 720;
    return guitest::run_demo("rv_people_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<PeopleDemo>(host, argv[2], argv[4]);
    });
}
