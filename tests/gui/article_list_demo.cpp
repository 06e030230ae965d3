// The program's main window over a real application object, started from a
// settings file, with the article list to test. Ctrl+O opens the group named
// by --group and Ctrl+E the one named by --empty, as a click in the group
// pane would; Ctrl+Q closes. After every frame it writes DIR/status: the
// list's state (and every state seen so far), the sort word, the rows'
// Message-IDs in order, the selected article, the scroll request, the
// flagged articles, the table's place on the screen, how many menus are
// open and the row menu's entry under the pointer ("action" and its number).
//
// Usage: rv_article_list_demo --config FILE --data DIR --group NAME --empty NAME
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/app.h"
#include "app/article_list.h"
#include "config/config.h"
#include "gui/app_window.h"
#include "gui/start.h"
#include "gui/window_host.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

class ListDemo final : public gui::HostApp {
public:
    ListDemo(gui::WindowHost& host, const fs::path& config_file, fs::path data, std::string group, std::string empty)
        : data_(std::move(data)), group_(std::move(group)), empty_(std::move(empty)) {
        Config config;
        if (auto loaded = Config::load(config_file)) config = loaded->config;
        auto window = main::create_app(host, Locations(LocationMode::CommandLine, config_file, data_), config);
        window_.reset(static_cast<gui::AppWindow*>(window.release()));
    }

    void before_frame(gui::WindowHost& host) override { window_->before_frame(host); }
    void save(UiStorage& storage) override { window_->save(storage); }

    void update(gui::WindowHost& host) override {
        window_->update(host);
        App& app = window_->app();
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) host.request_close();
        if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_O, false)) app::open_group(app, app.config.server[0].name, group_);
        if (io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_E, false)) app::open_group(app, app.config.server[0].name, empty_);
        write_status(app, host);
    }

private:
    void write_status(const App& app, gui::WindowHost& host) {
        const auto state = app::article_list_state(app);
        const std::string state_text(app::article_list_state_text(state));
        seen_.insert(state == ArticleListState::Table ? "table" : state_text);
        std::ofstream out(data_ / "status.tmp", std::ios::trunc);
        out << "frame=" << host.frame_count() << "\n";
        out << "state=" << (state == ArticleListState::Table ? "table" : state_text) << "\n";
        out << "seen=";
        for (const auto& s : seen_) out << s << "|";
        out << "\n";
        out << "sort=" << app.sort.word() << "\n";
        out << "rows=";
        for (const auto& row : app.rows) {
            if (row.article) out << app.group_view->articles.message_id(*row.article);
            else out << "-";
            out << " ";
        }
        out << "\n";
        out << "selected="
            << (app.selected && app.group_view ? std::string(app.group_view->articles.message_id(*app.selected)) : "")
            << "\n";
        out << "scroll_request=" << (app.scroll_to_selection ? 1 : 0) << "\n";
        out << "flagged=";
        if (app.group_view)
            for (std::size_t i = 0; i < app.group_view->articles.size(); ++i)
                if (app.group_view->articles.flagged(i)) out << app.group_view->articles.message_id(i) << " ";
        out << "\n";
        out << "menus=" << GImGui->OpenPopupStack.size() << "\nhovered=" << hovered_entry() << "\n";
        out << "sort_setting=" << app.config.ui.sort << "," << (app.config.ui.sort_ascending ? 1 : 0) << "\n";
        // The table: its top, the columns' left and right edges, the row
        // height and the scroll offset, in window coordinates.
        if (ImGuiWindow* articles = find_articles_window()) {
            if (ImGuiTable* table = ImGui::TableFindByID(articles->GetID("##article_table"))) {
                out << "table_top=" << table->OuterRect.Min.y << "\n";
                out << "columns=";
                for (int n = 0; n < table->ColumnsCount; ++n)
                    out << table->Columns[n].MinX << ":" << table->Columns[n].MaxX << " ";
                out << "\n";
                out << "row_height=" << table->RowPosY2 - table->RowPosY1 << "\n";
                if (table->InnerWindow) out << "scroll=" << table->InnerWindow->Scroll.y << "\n";
            }
        }
        out.close();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    static std::string hovered_entry() {
        ImGuiContext& g = *GImGui;
        if (g.HoveredId == 0 || g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return {};
        for (int n = 0; n < 6; ++n) {
            const std::string id = "###action" + std::to_string(n);
            if (g.OpenPopupStack.back().Window->GetID(id.c_str()) == g.HoveredId) return id.substr(3);
        }
        return {};
    }

    // The child window that holds the list.
    static ImGuiWindow* find_articles_window() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##articles") != std::string_view::npos &&
                std::string_view(w->Name).find("article_table") == std::string_view::npos)
                return w;
        return nullptr;
    }

    fs::path data_;
    std::string group_, empty_;
    std::set<std::string> seen_;
    std::unique_ptr<gui::AppWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto given = guitest::named_options(argc, argv, {"--config", "--data", "--group", "--empty"});
    if (!given) {
        std::fprintf(stderr, "usage: rv_article_list_demo --config FILE --data DIR --group NAME --empty NAME\n");
        return 2;
    }
    const auto& o = *given;
    gui::WindowOptions options;
    options.title = "Ravlo article list demo";
    options.width = 1280;
    options.height = 820;
    auto result = gui::run(options, [&](gui::WindowHost& host) {
        return std::make_unique<ListDemo>(host, o.at("--config"), o.at("--data"), o.at("--group"), o.at("--empty"));
    });
    if (!result) {
        std::fprintf(stderr, "rv_article_list_demo: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
