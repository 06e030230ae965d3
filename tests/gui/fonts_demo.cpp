// The Fonts window on the window host with the program's font update, for
// the tests in a real window. It reads the settings file given with
// --config, saves it whenever the window reports a change (as the program's
// dialog host does), and after every frame writes DIR/status: the families
// the installed fonts were built from and where each role's controls are.
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/font_loader.h"
#include "config/config.h"
#include "gui/fonts.h"
#include "gui/fonts_dialog.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

class FontsDemo final : public gui::HostApp {
public:
    FontsDemo(fs::path settings, fs::path data, Config config, Waker wake)
        : settings_(std::move(settings)), data_(std::move(data)), config_(std::move(config)),
          dialog_(FontsDialog::create(config_.ui)) {
        work_.set_waker(std::move(wake));
        library_.start_scan(work_);
        ColorContext colors;
        gui::apply_visuals(colors::current_visuals(colors), ImGui::GetStyle());
    }

    void before_frame(gui::WindowHost& host) override { fonts::update_fonts(host, config_.ui, library_); }

    void update(gui::WindowHost& host) override {
        work_.run_finished();
        fonts_dialog::RowPlaces places;
        auto result = fonts_dialog::open(dialog_, host, config_.ui, library_, &places);
        if (result.changed) {
            ++saves_;
            if (auto saved = config_.save(settings_); !saved) std::fprintf(stderr, "saving failed\n");
        }
        if (result.closed) ++closes_;
        if (fonts::fonts_pending(host, config_.ui, &library_)) host.request_repaint();

        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\nsaves=" << saves_ << "\ncloses=" << closes_
            << "\nscanned=" << (library_.scanned() ? 1 : 0) << "\n";
        if (const auto* book = fonts::installed_fonts())
            for (const auto& [family, list] : book->definitions.families) {
                out << "family." << family << "=";
                for (std::size_t i = 0; i < list.size(); ++i) out << (i ? "," : "") << list[i];
                out << "\n";
            }
        for (std::size_t r = 0; r < 5; ++r) {
            const auto& c = places.chooser[r];
            const auto& s = places.size[r];
            out << "chooser." << r << "=" << c[0] + c[2] / 2 << "," << c[1] + c[3] / 2 << "\n";
            out << "size." << r << "=" << s[0] + s[2] / 2 << "," << s[1] + s[3] / 2 << "\n";
        }
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

private:
    fs::path settings_, data_;
    Config config_;
    FontsDialog dialog_;
    int saves_ = 0, closes_ = 0;
    fonts::FontLibrary library_;
    // Last, so that the scan is joined before the library goes.
    BackgroundWork work_{"rv-demo-fonts"};
};

}  // namespace

int main(int argc, char** argv) {
    const auto given = guitest::named_options(argc, argv, {"--config", "--data"});
    if (!given) {
        std::fprintf(stderr, "usage: rv_fonts_demo --config FILE --data DIR\n");
        return 2;
    }
    const std::string config_file = given->at("--config"), data = given->at("--data");
    auto loaded = Config::load(config_file);
    if (!loaded) {
        std::fprintf(stderr, "rv_fonts_demo: the settings do not load\n");
        return 1;
    }
    gui::WindowOptions options;
    options.title = "Ravlo fonts demo";
    options.width = 900;
    options.height = 760;
    auto result = gui::run(options, [&](gui::WindowHost& host) {
        return std::make_unique<FontsDemo>(config_file, data, loaded->config, host.waker());
    });
    if (!result) {
        std::fprintf(stderr, "rv_fonts_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
