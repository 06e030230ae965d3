// The Colours window on the window host, for the tests in a real window: a
// background window drawn with the look of the mode in use and the Colours
// window over it, whose working palettes feed the looks as in the program.
// Every frame that reports a change saves the settings file; after every
// frame DIR/status holds the counts and each widget's place ("w:LABEL=x,y,w,h"
// in window coordinates) from the access records.
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/colors_dialog.h"
#include "config/config.h"
#include "gui/colors_dialog.h"
#include "gui/style.h"
#include "gui/window_host.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// Runs the Colours dialog over a plain background window and publishes what each frame did. A
// frame applies the palettes, installs the look, draws, saves a reported change and then writes
// the status, so the status describes the frame just built. An engaged `dialog_` means the window
// is open; once closed it stays closed for the rest of the run.
class ColorsDemo final : public gui::HostApp {
public:
    ColorsDemo(fs::path config_file, fs::path data, Config config, bool dark)
        : config_file_(std::move(config_file)), data_(std::move(data)), config_(std::move(config)) {
        colors_.dark_mode = dark;
        // Reads the member `config_`, because the parameter has already been moved from.
        dialog_.emplace(config_.colors, dark);
    }

    void update(gui::WindowHost& host) override {
        // Starts each frame with an empty tree, so a widget no longer drawn drops out of the
        // status.
        host.memory().insert(gui::access_tree_id, gui::AccessTree{});
        if (dialog_) {
            // Applied before the dialog is drawn, so an edit made in this frame reaches the look
            // in the next one.
            colors::apply_palettes(colors_, dialog_->dark.working, dialog_->light.working);
        } else {
            colors::apply_palettes(colors_, colors::resolve_palette(config_.colors, ColorMode::Dark),
                                   colors::resolve_palette(config_.colors, ColorMode::Light));
        }
        gui::install_look(colors_, look_);

        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("background", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::TextUnformatted("Colours demo");
        ImGui::End();

        if (dialog_) {
            // Only a starting position: a window dragged elsewhere stays there.
            ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
            const auto r = gui::colors_dialog::show(host, *dialog_, config_.colors);
            // Handled before `closed`, so a change reported in the closing frame is still saved. A
            // failed save leaves `saves_` as it was.
            if (r.changed) {
                auto saved = config_.save(config_file_);
                if (saved) ++saves_;
                else std::fprintf(stderr, "save: %s\n", saved.error().text().c_str());
            }
            if (r.closed) dialog_.reset();
        }

        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << ++frames_ << "\nsaves=" << saves_ << "\nopen=" << (dialog_ ? 1 : 0)
            << "\npicker=" << (dialog_ && dialog_->picker ? 1 : 0) << "\n";
        // Corners become position and size: min (20, 30) and max (120, 55) give "20,30,100,25".
        if (auto* tree = host.memory().get<gui::AccessTree>(gui::access_tree_id))
            for (const auto& n : tree->nodes)
                out << "w:" << n.label << "=" << n.min.x << "," << n.min.y << "," << (n.max.x - n.min.x) << ","
                    << (n.max.y - n.min.y) << "\n";
        // Closing flushes the text before the rename puts it in place, so a reader polling
        // `status` doesn't meet a half-written file.
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    bool persist_imgui_settings() const override { return false; }

private:
    fs::path config_file_;
    fs::path data_;
    Config config_;
    ColorContext colors_;
    gui::InstalledLook look_;
    std::optional<ColorsDialog> dialog_;
    int frames_ = 0;
    int saves_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path config_file, data;
    bool dark = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option lacking its value is skipped, which leaves the path empty and leads to the
        // usage message.
        if (arg == "--config" && i + 1 < argc) config_file = argv[++i];
        else if (arg == "--data" && i + 1 < argc) data = argv[++i];
        else if (arg == "--light") dark = false;
    }
    if (config_file.empty() || data.empty()) {
        std::fprintf(stderr, "usage: rv_colors_demo --config FILE --data DIR [--light]\n");
        return 2;
    }
    auto loaded = Config::load(config_file);
    if (!loaded) {
        std::fprintf(stderr, "rv_colors_demo: %s\n", loaded.error().text().c_str());
        return 1;
    }
    gui::WindowOptions options;
    options.title = "Ravlo colours demo";
    options.width = 1100;
    options.height = 760;
    auto result = gui::run(options, [&](gui::WindowHost&) {
        // The move empties `loaded->config`, so this factory is good for one call.
        return std::make_unique<ColorsDemo>(config_file, data, std::move(loaded->config), dark);
    });
    if (!result) {
        std::fprintf(stderr, "rv_colors_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
