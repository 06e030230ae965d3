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

class PeopleDemo final : public guitest::MainWindowDemo {
public:
    PeopleDemo(gui::WindowHost& host, fs::path data, std::string which)
        : MainWindowDemo(std::move(data)), which_(std::move(which)) {
        Locations at(LocationMode::CommandLine, data_ / "home/ravlo.toml", data_ / "home");
        auto app = guitest::demo_app(host, at, guitest::demo_settings(at), credentials_);
        app_ = app.get();
        if (which_ == "bozo") app_->dialogs.bozo_bin = PeopleDialog{};
        else app_->dialogs.notable_posters = PeopleDialog{};
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        guitest::close_on_ctrl_q(host);
        // The control under the pointer, in the window or its scroll area.
        const auto dialog = guitest::find_dialog(
            which_ == "bozo" ? "Bozo bin" : "Notable posters",
            {"##add_name", "##add_address", "Add##add_button", "Close", "##bozo_expire_days"}, true);
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        guitest::write_dialog_status(out, host, dialog);
        out << "open=" << (app_->dialogs.bozo_bin || app_->dialogs.notable_posters ? 1 : 0) << "\n";
        out << "bozo=" << app_->filters.bozo.size() << "\n";
        out << "notable=" << app_->filters.notable.size() << "\n";
        out << "save_pending=" << (app_->filters_save_due ? 1 : 0) << "\n";
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

private:
    std::string which_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!guitest::data_and_window_given(argc, argv, "rv_people_demo", "bozo|notable")) return 2;
    gui::WindowOptions options;
    options.title = "Ravlo people demo";
    options.width = 1000;
    options.height = 720;
    return guitest::run_demo("rv_people_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<PeopleDemo>(host, argv[2], argv[4]);
    });
}
