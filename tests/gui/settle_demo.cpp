// The program's main window with one of its windows opened before the
// first frame, as a menu entry opens it: the fonts are built from the
// settings as in the program, and nothing else happens unless the test
// moves the pointer. After every frame it writes the frame count to
// DIR/status ("frame=N"). Ctrl+Q closes it.
//
// Usage: rv_settle_demo --data DIR --window NAME, NAME one of: main, guide,
//   add_server, identities, colors, fonts, search, filters, bozo_bin,
//   notable_posters, batches, dictionaries, about, compose
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/font_loader.h"
#include "app/menus.h"
#include "app/replies.h"
#include "gui/app_window.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// Opens the window `name`; false for a name it does not know.
bool open_window(App& app, const std::string& name) {
    if (name == "main") return true;
    if (name == "guide") app.show_setup_guide = true;
    else if (name == "add_server") menus::open_add_server(app);
    else if (name == "identities") menus::open_identities(app);
    else if (name == "colors") menus::open_colors(app);
    else if (name == "fonts") menus::open_fonts(app);
    else if (name == "search") menus::open_search(app);
    else if (name == "filters") menus::open_filters(app);
    else if (name == "bozo_bin") menus::open_bozo_bin(app);
    else if (name == "notable_posters") menus::open_notable_posters(app);
    else if (name == "batches") menus::open_batches(app);
    else if (name == "dictionaries") menus::open_dictionaries(app);
    else if (name == "about") app.dialogs.about = true;
    else if (name == "compose") app::start_new_post(app);
    else return false;
    return true;
}

class SettleDemo final : public guitest::MainWindowDemo {
public:
    SettleDemo(gui::WindowHost& host, fs::path data, const std::string& window) : MainWindowDemo(std::move(data)) {
        Config config;
        Server news;
        news.name = "news";
        news.host = "news.invalid";
        config.server.push_back(news);
        auto app = start_app(host, std::move(config));
        known_ = open_window(*app_, window);
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    bool known() const { return known_; }

    void before_frame(gui::WindowHost& host) override { window_->before_frame(host); }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        guitest::close_on_ctrl_q(host);
        guitest::write_status_file(data_, "frame=" + std::to_string(host.frame_count()) + "\n");
    }

private:
    bool known_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (!guitest::data_and_window_given(argc, argv, "rv_settle_demo", "main|guide|add_server|identities|..."))
        return 2;
    gui::WindowOptions options;
    options.title = "Ravlo settle demo";
    options.width = 1100;
    options.height = 800;
    bool known = true;
    const int code = guitest::run_demo("rv_settle_demo", options, [&](gui::WindowHost& host) {
        auto demo = std::make_unique<SettleDemo>(host, argv[2], argv[4]);
        if (!demo->known()) {
            known = false;
            host.request_close();
        }
        return demo;
    });
    if (!known) {
        std::fprintf(stderr, "rv_settle_demo: no window named %s\n", argv[4]);
        return 2;
    }
    return code;
}
