// The program's main window on the window host: a real application object
// over installed folders in a test folder (passwords in memory). Without a
// settings file it is the first start, and the "Welcome to Ravlo" guide
// opens by itself; a test may write the settings first. XanaNews' registry
// is the Wine prefix DIR/wine, which the test may fill before the start.
//
// After every frame it writes to DIR/status: the frame count, the control
// under the pointer (by its label), whether each window is open, the
// guide's facts, the groups ticked in the subscribe window, the open group
// with its selected article, and the search results. The add server,
// identities, subscribe and search windows are kept at the right of the
// guide so that none covers another. Ctrl+Q closes it.
//
// Usage: rv_guide_demo --data DIR
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/setup_guide.h"
#include "app/ui_state.h"
#include "gui/app_window.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;
using guitest::installed_at;

constexpr const char* guide_labels[] = {
    "1. Your news server",    "2. Who you post as",     "3. Groups to read",
    "Where Ravlo keeps your settings", "Add a news server…", "Add another…",
    "Bring over my XanaNews setup…", "Import its settings…",   "Set up your identity…",
    "Identities…",            "Choose groups…",         "Make it portable…",
    "Use the standard folders instead…", "Start reading", "Close",
};
constexpr const char* field_labels[] = {"##name", "##host", "##port", "##secret", "Add server", "##identity_name",
                                        "##your_name", "##email", "##filter"};

class GuideDemo final : public gui::HostApp {
public:
    GuideDemo(gui::WindowHost& host, fs::path data) : data_(std::move(data)) {
        const Locations at = installed_at(data_);
        Config config;
        if (auto loaded = Config::load(at.config_file)) config = loaded->config;
        auto app = App::create(host, at, config, credentials_);
        app_ = app.get();
        window_ = std::make_unique<gui::AppWindow>(host, std::move(app));
    }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();
        const ImGuiID id = GImGui->HoveredId;
        std::string hovered;
        if (ImGuiWindow* guide = ImGui::FindWindowByName("Welcome to Ravlo"); guide && id != 0)
            for (const char* label : guide_labels)
                if (guide->GetID(label) == id) hovered = label;
        if (ImGuiWindow* under = GImGui->HoveredWindow; under && id != 0 && hovered.empty()) {
            // Fields straight in a window, or in the identities' grid.
            const ImGuiTable* grid = ImGui::TableFindByID(under->GetID("identity_grid"));
            for (const char* label : field_labels)
                if (under->GetID(label) == id || (grid && ImHashStr(label, 0, grid->ID) == id)) hovered = label;
            // A row of the subscribe window's group list.
            if (std::string_view(under->Name).find("groups") != std::string_view::npos)
                for (int row = 0; row < 40; ++row) {
                    const ImGuiID row_id = ImHashData(&row, sizeof(row), under->ID);
                    if (ImHashStr("##group", 0, row_id) == id) hovered = "group" + std::to_string(row);
                }
        }
        // The search window's words field and its result rows.
        if (ImGuiWindow* search = ImGui::FindWindowByName("Search"); search && id != 0) {
            if (search->GetID("##words") == id) hovered = "##words";
            if (ImGuiTable* table = ImGui::TableFindByID(search->GetID("##search_results")))
                for (int row = 0; row < 40; ++row)
                    for (ImGuiID seed : {table->ID, table->InnerWindow ? table->InnerWindow->ID : table->ID})
                        if (ImHashStr("##hit", 0, ImHashData(&row, sizeof(row), seed)) == id)
                            hovered = "hit" + std::to_string(row);
        }
        if (ImGui::FindWindowByName("Search")) ImGui::SetWindowPos("Search", ImVec2(1000, 30), ImGuiCond_Always);
        for (const char* name : {"Add a news server", "Identities"})
            if (ImGui::FindWindowByName(name)) ImGui::SetWindowPos(name, ImVec2(1140, 30), ImGuiCond_Always);
        if (ImGui::FindWindowByName("###subscribe")) {
            ImGui::SetWindowPos("###subscribe", ImVec2(1140, 500), ImGuiCond_Always);
            ImGui::SetWindowSize("###subscribe", ImVec2(420, 440), ImGuiCond_Always);
        }
        write_status(hovered, host);
    }

private:
    void write_status(const std::string& hovered, gui::WindowHost& host) {
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        out << "hovered=" << hovered << "\n";
        out << "guide=" << (app_->show_setup_guide ? 1 : 0) << "\n";
        if (ImGuiWindow* guide = ImGui::FindWindowByName("Welcome to Ravlo"); guide && app_->show_setup_guide)
            out << "window=" << guide->Pos.x << "," << guide->Pos.y << "," << guide->Size.x << "," << guide->Size.y
                << "\n";
        const SetupGuideStatus s = setup_guide::status(*app_);
        out << "servers=" << s.server_names.size() << "\n";
        out << "xananews=" << (s.xananews_installed ? 1 : 0) << "\n";
        out << "identity=" << s.identity_from.value_or("") << "\n";
        out << "groups=" << s.subscribed_groups << "\n";
        out << "new_server=" << (app_->dialogs.new_server ? 1 : 0) << "\n";
        if (app_->dialogs.new_server) out << "error=" << app_->dialogs.new_server->error.value_or("") << "\n";
        out << "identities=" << (app_->dialogs.identities ? 1 : 0) << "\n";
        out << "import=" << (app_->dialogs.import ? 1 : 0) << "\n";
        out << "subscribe=" << (app_->dialogs.subscribe ? app_->dialogs.subscribe->server : "") << "\n";
        if (auto& d = app_->dialogs.subscribe) {
            out << "listed=" << d->groups.size() << "\n";
            std::string ticked;
            for (const auto& g : d->groups)
                if (g.subscribed) ticked += g.name + " ";
            out << "ticked=" << ticked << "\n";
        }
        out << "group=" << (app_->current_group ? app_->current_group->first + "/" + app_->current_group->second : "")
            << "\n";
        out << "articles=" << (app_->group_view ? app_->group_view->articles.size() : 0) << "\n";
        out << "selected="
            << (app_->group_view && app_->selected && *app_->selected < app_->group_view->articles.size()
                    ? std::string(app_->group_view->articles.message_id(*app_->selected))
                    : std::string())
            << "\n";
        out << "search=" << (app_->dialogs.search ? 1 : 0) << "\n";
        if (app_->dialogs.search && app_->dialogs.search->results)
            out << "results=" << app_->dialogs.search->results->size() << "\n";
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    MemoryCredentialStore credentials_;
    App* app_ = nullptr;
    std::unique_ptr<gui::AppWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: rv_guide_demo --data DIR\n");
        return 2;
    }
    ::setenv("WINEPREFIX", (fs::path(argv[2]) / "wine").c_str(), 1);
    gui::WindowOptions options;
    options.title = "Ravlo guide demo";
    options.width = 1780;
    options.height = 960;
    options.state_file = installed_at(argv[2]).data_dir / ui_state::kFileName;
    return guitest::run_demo("rv_guide_demo", options,
                             [&](gui::WindowHost& host) { return std::make_unique<GuideDemo>(host, argv[2]); });
}
