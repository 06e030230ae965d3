// The import window or the folder move window on the window host, over the
// main window, with a real application object behind it (settings, message
// base and core in a test folder, passwords in memory). After every frame it
// writes to DIR/status: the frame count, the window's place, the name of the
// control under the pointer, and the window's state. Ctrl+Q closes it.
//
// Usage: rv_dialogs_demo --data DIR --window import|move
//   import: the settings file DIR/home/ravlo.toml (given as on the command
//           line), with the password "mine" saved for "Main News";
//   move:   installed folders DIR/roaming/ravlo/config and DIR/local/ravlo/data
//           moved to the portable folder DIR/stick.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/secrets.h"
#include "app/ui_state.h"
#include "gui/app_window.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;
using guitest::installed_at;

class DialogsDemo final : public guitest::MainWindowDemo {
public:
    DialogsDemo(gui::WindowHost& host, fs::path data, std::string which)
        : MainWindowDemo(std::move(data)), which_(std::move(which)) {
        Locations at = which_ == "import" ? Locations(LocationMode::CommandLine, data_ / "home/ravlo.toml", data_ / "home")
                                          : installed_at(data_);
        const Config config = guitest::demo_settings(at);
        (void)secrets::set_password(credentials_, "Main News", "mine");
        auto app = guitest::demo_app(host, at, config, credentials_);
        app_ = app.get();
        if (which_ == "import") import_dialog::open(*app_);
        else app_->dialogs.folder_move = MoveDialog::create(app_->locations, Locations::portable(data_ / "stick"));
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        // The program's own frame: the application, its look, the main
        // window and the dialog host with its windows.
        window_->update(host);
        guitest::close_on_ctrl_q(host);
        // The control under the pointer, as this frame's drawing saw it.
        write_status(
            guitest::find_dialog(which_ == "import" ? "Import from XanaNews" : "###ravlo_folder_move",
                                 {"Read this PC's XanaNews settings", "##import_path", "Read", "Import", "Close",
                                  "Move", "Cancel", "Mark everything currently on the server as read"}),
            host);
    }

private:
    void write_status(const guitest::ShownDialog& dialog, gui::WindowHost& host) {
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        guitest::write_dialog_status(out, host, dialog);
        if (which_ == "import") {
            out << "open=" << (app_->dialogs.import ? 1 : 0) << "\n";
            if (auto& d = app_->dialogs.import) {
                out << "reading=" << (d->reading() ? 1 : 0) << "\n";
                out << "error=" << (std::holds_alternative<std::string>(d->read_result) ? 1 : 0) << "\n";
                out << "report=" << (d->report ? d->report->size() : 0) << "\n";
            }
            out << "servers=" << app_->config.server.size() << "\n";
            out << "password=" << secrets::get_password(credentials_, "Main News").value_or("") << "\n";
        } else {
            out << "open=" << (app_->dialogs.folder_move ? 1 : 0) << "\n";
            if (auto& d = app_->dialogs.folder_move) {
                out << "state=" << (std::holds_alternative<MoveDialog::Confirm>(d->state) ? "confirm"
                                    : std::holds_alternative<MoveDialog::Done>(d->state) ? "done"
                                                                                          : "failed")
                    << "\n";
                out << "plan=" << d->plan.size() << "\n";
            }
            out << "config_dir=" << app_->locations.config_dir.string() << "\n";
            out << "core=" << (app_->core ? 1 : 0) << "\n";
        }
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    std::string which_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!guitest::data_and_window_given(argc, argv, "rv_dialogs_demo", "import|move")) return 2;
    // No XanaNews on this machine: an empty registry.
    ::setenv("WINEPREFIX", (fs::path(argv[2]) / "wine").c_str(), 1);
    gui::WindowOptions options;
    options.title = "Ravlo dialogs demo";
    options.width = 1000;
    options.height = 720;
    // The move window's program keeps its window state in its data folder.
    if (std::string(argv[4]) == "move") options.state_file = installed_at(argv[2]).data_dir / ui_state::kFileName;
    return guitest::run_demo("rv_dialogs_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<DialogsDemo>(host, argv[2], argv[4]);
    });
}
