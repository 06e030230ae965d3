// A compose window of the application in its own OS window, for the
// attachment tests in a real window. The data folder is DIR; settings in
// DIR/ravlo.toml are used when there (the window then writes to the first
// server's first subscribed group and is sent as the program sends it);
// "--yenc" starts the window with yEnc chosen. The attach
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
#include "app/compose_send.h"
#include "gui/compose_window.h"
#include "gui/style.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"
#include "demo_main.h"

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
    AttachDemo(gui::WindowHost& host, fs::path data, bool yenc) : data_(std::move(data)) {
        Config config;
        if (fs::exists(data_ / "ravlo.toml")) {
            auto loaded = Config::load(data_ / "ravlo.toml");
            if (loaded) config = std::move(loaded->config);
            else std::fprintf(stderr, "rv_attach_demo: %s\n", loaded.error().text().c_str());
        }
        if (config.identity.empty()) {
            Identity me;
            me.name = "Tester";
            me.from = "Tester <tester@ravlo.test>";
            config.identity.push_back(me);
        }
        std::string server = "inn";
        std::string group = "alt.test";
        if (!config.server.empty()) {
            server = config.server.front().name;
            if (!config.server.front().group.empty()) group = config.server.front().group.begin()->first;
        }
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), config, credentials_);
        app_->file_dialogs = std::make_shared<FileAnsweredDialogs>(data_);
        app_->notices.clear();
        app_->show_setup_guide = false;
        app_->compose_windows.push_back(ComposeWindow::create(server, 0, {group}, "Files", {}, "", ""));
        if (yenc) app_->compose_windows.front().encoding = AttachmentEncoding::Yenc;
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
        inputs.layout_key = app_->colors.generation * 2 + (app_->colors.dark_mode ? 1 : 0);
        inputs.file_dialogs = app_->file_dialogs.get();
        // As compose::show does, with the status written from inside the
        // compose window's own frame; then the program's handling of what
        // the frame asked for.
        app::run_compose_windows(*app_, host, [&](ComposeWindow& window) {
            gui::ViewportOptions options;
            options.title = compose::window_title(window);
            options.width = 720;
            options.height = 560;
            ComposeAction action = ComposeAction::None;
            host.show_viewport(window.id, options, [&](gui::ViewportFrame& frame) {
                action = gui::compose::viewport_frame(window, host, inputs, frame);
                write_status(window);
            });
            return action;
        });
        // The post handed to the core this frame: the window may be gone
        // before it draws itself sending, when the server is quick.
        for (const auto& window : app_->compose_windows)
            if (const auto* s = window.send_state.as_sending()) sent_ = s->message_id;
        app_->end_frame(host);
        if (app_->compose_windows.empty()) {
            std::ofstream(data_ / "status.tmp", std::ios::trunc) << "windows=0\nsent=" << sent_ << "\n";
            fs::rename(data_ / "status.tmp", data_ / "status");
        }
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
        out << "\ndirty=" << window.is_dirty() << "\nwindows=" << app_->compose_windows.size() << "\nsending=";
        if (const auto* s = window.send_state.as_sending()) {
            out << s->message_id;
            sent_ = s->message_id;
        }
        out << "\n";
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
        out << "frame=" << ++frames_ << "\n";
        std::ofstream(data_ / "status.tmp", std::ios::trunc) << out.str();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    long frames_ = 0;
    std::string sent_;  // the Message-ID of the post handed to the core
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || std::string(argv[1]) != "--data" || (argc == 4 && std::string(argv[3]) != "--yenc")) {
        std::fprintf(stderr, "usage: rv_attach_demo --data DIR [--yenc]\n");
        return 2;
    }
    const bool yenc = argc == 4;
    gui::WindowOptions options;
    options.title = "Ravlo attach demo";
    options.width = 400;
    options.height = 200;
    return guitest::run_demo("rv_attach_demo", options,
                             [&](gui::WindowHost& host) { return std::make_unique<AttachDemo>(host, argv[2], yenc); });
}
