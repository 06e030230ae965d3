// The application with its Filters or Batches window open, for the tests in
// a real window. The settings folder is DIR; the settings are read from
// DIR/ravlo.toml when it exists (a server to run batches on), and without it
// the Batches window is given two subscribed groups on a server "news",
// which does not exist. After every frame the program
// writes to DIR/status what the window holds and where its controls are
// on the screen (points from the main window's inner top left corner), so
// that the test can click them.
//
// Usage: rv_tools_demo --data DIR --window filters|batches
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/menus.h"
#include "gui/dialog_host.h"
#include "gui/style.h"
#include "gui/widgets.h"
#include "gui/window_host.h"
#include "platform/credential_store.h"
#include "demo_main.h"

namespace {

namespace fs = std::filesystem;
using namespace rv;

// The first window whose name starts with `prefix` and holds `part`.
ImGuiWindow* find_window(std::string_view prefix, std::string_view part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name = w->Name;
        if (w->Active && name.starts_with(prefix) && name.find(part) != std::string_view::npos) return w;
    }
    return nullptr;
}

class ToolsDemo final : public gui::HostApp {
public:
    ToolsDemo(gui::WindowHost& host, fs::path data, bool batches) : data_(std::move(data)), batches_(batches) {
        Config config;
        const bool settings = fs::exists(data_ / "ravlo.toml");
        if (settings) {
            auto loaded = Config::load(data_ / "ravlo.toml");
            if (loaded) config = std::move(loaded->config);
            else std::fprintf(stderr, "rv_tools_demo: %s\n", loaded.error().text().c_str());
        }
        app_ = App::create(host, Locations(LocationMode::CommandLine, data_ / "ravlo.toml", data_), std::move(config),
                           credentials_);
        app_->notices.clear();
        app_->show_setup_guide = false;
        // The tools are used without an identity: no identity prompt over them.
        app_->identity_check_pending = false;
        if (batches_ && settings) {
            menus::open_batches(*app_);
        } else if (batches_) {
            GroupSummary a, b;
            a.name = "misc.test";
            b.name = "alt.test";
            a.subscribed = b.subscribed = true;
            app_->group_lists["news"] = {a, b};
            menus::open_batches(*app_);
        } else {
            menus::open_filters(*app_);
        }
    }

    void update(gui::WindowHost& host) override {
        app_->update(host);
        // With a server: its first group is opened once it is listed, so that
        // the filters' effect on a group's articles can be seen.
        if (!batches_ && !app_->config.server.empty() && !group_opened_) {
            for (const auto& [server, groups] : app_->group_lists)
                if (!groups.empty()) {
                    app::open_group(*app_, server, groups.front().name);
                    group_opened_ = true;
                    break;
                }
        }
        gui::install_look(app_->colors, look_);
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_FirstUseEver);
        gui::show_dialogs(*app_, host);
        write_status();
    }
    bool persist_imgui_settings() const override { return false; }

private:
    void write_status() {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float frame = ImGui::GetFrameHeight();
        const float line = ImGui::GetTextLineHeight();
        std::ostringstream out;
        auto point = [&](const char* key, float x, float y) {
            out << key << "=" << static_cast<int>(x) << "," << static_cast<int>(y) << "\n";
        };
        auto button_w = [&](const char* label) { return ImGui::CalcTextSize(label).x + style.FramePadding.x * 2; };
        if (batches_) {
            out << "open=" << app_->dialogs.batches.open << "\nbatches=" << app_->batches.batch.size() << "\nrun=";
            for (const auto& [name, when] : app_->batch_last_run) out << name << "|";
            out << "\ngroups=";
            for (const auto& [server, groups] : app_->group_lists)
                for (const GroupSummary& g : groups) out << server << ":" << g.name << ":" << g.count << ":" << g.fetched_high << "|";
            out << "\nrunning=" << app_->running_batches.size() << "\nstatus=";
            for (const auto& [server, text] : app_->status_texts) out << text << "|";
            out << "\n";
            if (ImGuiWindow* upper = find_window("Batches/", "/upper_")) {
                const float rows = static_cast<float>(app_->batches.batch.size()) * (line + style.ItemSpacing.y);
                point("new_batch", upper->Pos.x + button_w("New batch") / 2, upper->Pos.y + rows + frame / 2);
                if (ImGuiTable* t = ImGui::TableFindByID(upper->GetID("batch"))) {
                    // Under the grid: 4 points, the groups row, the server's name, then the boxes.
                    const float top = t->OuterRect.Max.y + style.ItemSpacing.y + 4 + style.ItemSpacing.y + frame +
                                      style.ItemSpacing.y;
                    const float y = top + line + style.ItemSpacing.y;
                    point("group0", t->OuterRect.Min.x + frame / 2, y + frame / 2);
                    point("group_step", 0, frame + style.ItemSpacing.y);
                    // Under the boxes (no stale rows in these tests).
                    float run_y = top;
                    for (const auto& [server, groups] : app_->group_lists)
                        if (!groups.empty())
                            run_y += line + style.ItemSpacing.y +
                                     static_cast<float>(groups.size()) * (frame + style.ItemSpacing.y);
                    point("run_now", t->OuterRect.Min.x + button_w("Run now") / 2, run_y + frame / 2);
                }
            }
        } else {
            const auto& d = app_->dialogs.filters;
            out << "open=" << d.has_value() << "\nrules=" << app_->filters.filter.size() << "\nproblems=";
            if (d)
                for (std::size_t i = 0; i < d->problems.lines.size(); ++i)
                    out << (i ? "|" : "") << d->problems.lines[i];
            out << "\nsave_due=" << app_->filters_save_due.has_value() << "\nauthors=";
            if (app_->group_view)
                for (std::size_t i = 0; i < app_->group_view->articles.size(); ++i)
                    out << app_->group_view->articles.from_addr(i) << "|";
            out << "\n";
            if (ImGuiWindow* rows = find_window("Filters/", "/rows_"))
                point("add", rows->Pos.x + button_w("Add") / 2,
                      rows->Pos.y + rows->Size.y + style.ItemSpacing.y + frame / 2);
            if (ImGuiWindow* editor = find_window("Filters/", "/editor_")) {
                if (ImGuiTable* t = ImGui::TableFindByID(editor->GetID("filter_conditions"))) {
                    const float y = t->OuterRect.Min.y + 2 + frame / 2;
                    point("cond_field", (t->Columns[0].MinX + t->Columns[0].MaxX) / 2, y);
                    point("cond_op", (t->Columns[1].MinX + t->Columns[1].MaxX) / 2, y);
                    point("cond_value", (t->Columns[2].MinX + t->Columns[2].MaxX) / 2, y);
                }
            }
            // A list that opened in this frame is placed in the next one.
            ImGuiWindow* popup = find_window("##Combo_", "");
            if (popup && popup->WasActive && popup->HiddenFramesCannotSkipItems == 0) {
                point("popup", popup->Pos.x + style.WindowPadding.x + 20, popup->Pos.y + style.WindowPadding.y + line / 2);
                point("popup_step", 0, line + style.ItemSpacing.y);
            }
        }
        const ImVec4 warn = gui::warning_text_color();
        out << "warning=" << int(warn.x * 255 + 0.5f) << "," << int(warn.y * 255 + 0.5f) << ","
            << int(warn.z * 255 + 0.5f) << "\nframe=" << ++frames_ << "\n";
        std::ofstream(data_ / "status.tmp", std::ios::trunc) << out.str();
        fs::rename(data_ / "status.tmp", data_ / "status");
    }

    fs::path data_;
    bool batches_;
    MemoryCredentialStore credentials_;
    std::unique_ptr<App> app_;
    gui::InstalledLook look_;
    long frames_ = 0;
    bool group_opened_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--data" || std::string(argv[3]) != "--window") {
        std::fprintf(stderr, "usage: rv_tools_demo --data DIR --window filters|batches\n");
        return 2;
    }
    const bool batches = std::string(argv[4]) == "batches";
    gui::WindowOptions options;
    options.title = "Ravlo tools demo";
    options.width = 820;
    options.height = 540;
    return guitest::run_demo("rv_tools_demo", options, [&](gui::WindowHost& host) {
        return std::make_unique<ToolsDemo>(host, argv[2], batches);
    });
}
