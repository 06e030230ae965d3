// A compose window of the application in its own OS window, for the
// attachment tests in a real window. The data folder is DIR; the attach
// button's file dialog is answered by the test: it waits for a file
// DIR/answer holding one path per line, "cancel", or "fail:" and a reason.
// After every frame of the compose window the program writes what it shows
// to DIR/status (key=value lines), with the centres of the attachment
// widgets in points from the compose window's inner top left corner.
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/compose_attachments.h"
#include "gui/compose_window.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// The multi-file dialog, answered through a file.
class FileAnsweredDialogs final : public FileDialogs {
public:
    explicit FileAnsweredDialogs(fs::path data) : data_(std::move(data)) {}
    OpenFilesResult open_files(const OpenFilesRequest& request) override {
        std::ofstream(data_ / "asked", std::ios::app) << request.title << "\n";
        const auto answer = data_ / "answer";
        for (int i = 0; i < 6000 && !fs::exists(answer); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(answer);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        fs::remove(answer);
        if (text.starts_with("fail:")) return std::unexpected(DialogError{text.substr(5)});
        std::vector<fs::path> paths;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line != "cancel") paths.emplace_back(line);
        return paths;
    }
    PathResult save_file(const SaveFileRequest&) override { return std::optional<fs::path>{}; }
    PathResult choose_folder(const ChooseFolderRequest&) override { return std::optional<fs::path>{}; }

private:
    fs::path data_;
};

class AttachDemo final : public gui::HostApp {
public:
    AttachDemo(gui::WindowHost& host, fs::path data) : data_(std::move(data)) {
        Config config;
        Identity me;
        me.name = "Tester";
        me.from = "Tester <tester@ravlo.test>";
        config.identity.push_back(me);
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), config, credentials_);
        app_->file_dialogs = std::make_shared<FileAnsweredDialogs>(data_);
        app_->notices.clear();
        app_->compose_windows.push_back(ComposeWindow::create("inn", 0, {"alt.test"}, "Files", {}, "", ""));
    }

    void update(gui::WindowHost& host) override {
        app_->begin_frame(host);
        gui::install_look(app_->colors, look_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("attach demo", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("The compose window is a window of its own.");
        ImGui::End();

        const std::vector<Identity> identities = app_->config.identity;
        const auto palette = colors::current_palette(app_->colors);
        gui::compose::ComposeInputs inputs;
        inputs.identities = &identities;
        inputs.spell = &app_->spell;
        inputs.spell_config = &app_->config.spell;
        inputs.palette = palette.get();
        inputs.layout_key = app_->colors.generation;
        inputs.file_dialogs = app_->file_dialogs.get();
        // As compose::show does, with the status written from inside the
        // compose window's own frame.
        ComposeWindow& window = app_->compose_windows.front();
        gui::ViewportOptions options;
        options.title = compose::window_title(window);
        options.width = 720;
        options.height = 560;
        host.show_viewport(window.id, options, [&](gui::ViewportFrame& frame) {
            gui::compose::viewport_frame(window, host, inputs, frame);
            write_status(window);
        });
        app_->end_frame(host);
    }
    bool persist_imgui_settings() const override { return false; }

private:
    // The header grid: the table drawn in the central child window.
    static ImGuiTable* header_grid() {
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t && t->OuterWindow && std::string_view(t->OuterWindow->Name).find("##central") != std::string_view::npos)
                return t;
        }
        return nullptr;
    }

    void write_status(const ComposeWindow& window) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float frame = ImGui::GetFrameHeight();
        std::ostringstream out;
        auto point = [&](const std::string& key, float x, float y) {
            out << key << "=" << static_cast<int>(x) << "," << static_cast<int>(y) << "\n";
        };
        auto button_w = [&](const std::string& label) {
            return ImGui::CalcTextSize(label.c_str()).x + style.FramePadding.x * 2;
        };
        out << "attachments=";
        for (std::size_t i = 0; i < window.attachments.size(); ++i)
            out << (i ? "|" : "") << window.attachments[i].name << ":" << window.attachments[i].data.size();
        out << "\nencoding=" << (window.encoding == AttachmentEncoding::Yenc ? "yenc" : "mime") << "\nfailed=";
        if (const auto* f = window.send_state.failed()) out << f->message;
        out << "\ndirty=" << window.is_dirty() << "\n";
        if (ImGuiTable* t = header_grid()) {
            // The Attach row is the grid's last; one line while nothing wraps
            // and no warning shows.
            const float y = t->RowPosY1 + t->CellPaddingY + frame / 2;
            float x = t->Columns[1].WorkMinX;
            for (std::size_t i = 0; i < window.attachments.size(); ++i) {
                x += ImGui::CalcTextSize(compose::attachment_label(window.attachments[i]).c_str()).x +
                     style.ItemSpacing.x;
                point("x" + std::to_string(i), x + button_w("x") / 2, y);
                x += button_w("x") + style.ItemSpacing.x + 6;
            }
            point("attach", x + button_w("Attach file\xe2\x80\xa6") / 2, y);
            x += button_w("Attach file\xe2\x80\xa6") + style.ItemSpacing.x;
            x += ImGui::CalcTextSize("as").x + style.ItemSpacing.x;
            point("combo", x + 20, y);
            // The combo's list opens under it: "MIME attachments", then "yEnc".
            const float line = ImGui::GetTextLineHeight();
            point("yenc", x + 20, y + frame / 2 + style.WindowPadding.y + line + style.ItemSpacing.y + line / 2);
        }
        out << "frames=" << ++frames_ << "\n";
        std::ofstream(data_ / "status.tmp", std::ios::trunc) << out.str();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    long frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: rv_attach_demo --data DIR\n");
        return 2;
    }
    gui::WindowOptions options;
    options.title = "Ravlo attach demo";
    options.width = 400;
    options.height = 200;
    auto result = gui::run(options, [&](gui::WindowHost& host) { return std::make_unique<AttachDemo>(host, argv[2]); });
    if (!result) {
        std::fprintf(stderr, "rv_attach_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
