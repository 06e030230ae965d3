// The add-server, password and subscribe windows on the window host, over
// the main window, with a real application object behind it (settings,
// message base and core in a test folder, passwords in memory). After every
// frame it writes to DIR/status: the frame count, the control under the
// pointer and what the windows changed. Ctrl+Q closes it.
//
// Usage: rv_server_dialogs_demo --data DIR --window new_server|password|subscribe
//   new_server: empty settings in DIR/ravlo.toml, the add-server window open;
//   password:   one server "Local" with a passphrase login, its window open;
//   subscribe:  one server "Local" and a list of groups in its window.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/secrets.h"
#include "app/settings_changes.h"
#include "gui/app_window.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

Server local_server() {
    Server s;
    s.name = "Local";
    s.host = "127.0.0.1";
    s.port = 9;  // nothing listens
    s.auth = Auth::Passphrase;
    return s;
}

class ServerDialogsDemo final : public gui::HostApp {
public:
    ServerDialogsDemo(gui::WindowHost& host, fs::path data, std::string which)
        : data_(std::move(data)), which_(std::move(which)) {
        Locations at(LocationMode::CommandLine, data_ / "ravlo.toml", data_);
        Config config;
        if (which_ != "new_server") config.server.push_back(local_server());
        auto app = App::create(host, at, config, credentials_);
        app_ = app.get();
        if (which_ == "new_server") app_->dialogs.new_server = app::new_server_form(*app_);
        if (which_ == "password") app_->dialogs.password = PasswordDialog{"Local", "", std::nullopt, true};
        if (which_ == "subscribe") {
            SubscribeDialog d{"Local", "", {}, true};
            for (const char* name : {"alt.test", "comp.lang.c", "comp.lang.c++", "comp.lang.python",
                                     "de.comp.lang.misc", "news.announce.newusers", "misc.test"}) {
                GroupSummary g;
                g.name = name;
                if (std::string_view(name).starts_with("news.")) g.posting = GroupPosting::No;
                g.subscribed = std::string_view(name) == "alt.test";
                d.groups.push_back(g);
            }
            app_->dialogs.subscribe = std::move(d);
        }
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();
        const char* name = which_ == "new_server" ? "Add a news server"
                           : which_ == "password"  ? "###password"
                                                   : "###subscribe";
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        std::string hovered;
        if (window != nullptr) {
            const ImGuiID id = GImGui->HoveredId;
            for (const char* label : {"##name", "##host", "##secret", "Add server", "Other", "Save", "##filter",
                                      "Refresh list from server"})
                if (id != 0 && window->GetID(label) == id) hovered = label;
            ImGui::SetWindowPos(name, ImVec2(40, 60), ImGuiCond_Always);
        }
        // The Tools menu's "Message base" submenu, when open.
        ImGuiWindow* submenu = ImGui::FindWindowByName("##Menu_01");
        const bool submenu_open = submenu != nullptr && submenu->Active;
        if (submenu_open) {
            const ImGuiID id = GImGui->HoveredId;
            for (const char* label : {"Never remove flagged articles", "Remove old articles now"})
                if (id != 0 && submenu->GetID(label) == id) hovered = label;
        }
        submenu_ = submenu_open;
        write_status(hovered, host);
    }

private:
    void write_status(const std::string& hovered, gui::WindowHost& host) {
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        out << "hovered=" << hovered << "\n";
        out << "new_server=" << (app_->dialogs.new_server ? 1 : 0) << "\n";
        if (app_->dialogs.new_server) out << "error=" << app_->dialogs.new_server->error.value_or("") << "\n";
        out << "password_open=" << (app_->dialogs.password ? 1 : 0) << "\n";
        out << "subscribe=" << (app_->dialogs.subscribe ? app_->dialogs.subscribe->server : "") << "\n";
        out << "submenu=" << (submenu_ ? 1 : 0) << "\n";
        out << "servers=" << app_->config.server.size() << "\n";
        // Test secrets only: a real program never shows one.
        out << "stored=" << secrets::get_password(credentials_, "Local").value_or("") << "\n";
        if (auto& s = app_->dialogs.subscribe) {
            std::string ticked;
            for (const auto& g : s->groups)
                if (g.subscribed) ticked += g.name + " ";
            out << "ticked=" << ticked << "\n";
        }
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    std::string which_;
    MemoryCredentialStore credentials_;
    App* app_ = nullptr;
    bool submenu_ = false;
    std::unique_ptr<gui::AppWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--data" || std::string(argv[3]) != "--window") {
        std::fprintf(stderr, "usage: rv_server_dialogs_demo --data DIR --window new_server|password|subscribe\n");
        return 2;
    }
    gui::WindowOptions options;
    options.title = "Ravlo server dialogs demo";
    options.width = 1000;
    options.height = 720;
    return guitest::run_demo("rv_server_dialogs_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<ServerDialogsDemo>(host, argv[2], argv[4]);
    });
}
