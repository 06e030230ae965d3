#include "gui/app_window.h"

#include <imgui.h>

#include "app/ui_state.h"
#include "gui/article_list.h"
#include "gui/dialog_host.h"
#include "gui/fonts.h"

namespace rv::gui {
namespace {

constexpr float group_pane_width = 220;
constexpr float article_list_height = 320;

void region(const char* id, const char* name, ImVec2 size) {
    ImGui::BeginChild(id, size, true);
    ImGui::TextDisabled("%s", name);
    ImGui::EndChild();
}

}  // namespace

AppWindow::AppWindow(WindowHost& host, std::unique_ptr<App> app) : host_(&host), app_(std::move(app)) {}

void AppWindow::before_frame(WindowHost& host) { fonts::update_fonts(host, app_->config.ui); }

void AppWindow::update(WindowHost& host) {
    app_->update(host);
    install_look(app_->colors, look_);
    draw_main_window(*app_);
    show_dialogs(*app_, host);
    // A font change made in this frame is built before the next one.
    if (fonts::fonts_pending(host, app_->config.ui)) host.request_repaint();
    // After a folder move the window state goes to the new data folder.
    host.set_state_file(app_->locations.data_dir / ui_state::kFileName);
}

void AppWindow::save(UiStorage& storage) { app_->save(storage); }

void AppWindow::filter_paste(std::string& text) { app_->raw_input_hook(*host_, text); }

void draw_main_window(App& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("ravlo_main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_MenuBar);
    ImGui::PopStyleVar();
    if (ImGui::BeginMenuBar()) {
        ImGui::TextDisabled("Menu bar");
        ImGui::EndMenuBar();
    }
    const float line = ImGui::GetFrameHeightWithSpacing();
    region("##toolbar", "Toolbar", ImVec2(0, line + 8));

    const float status_height = line * (1 + static_cast<float>(app.notices.size())) + 8;
    ImVec2 middle = ImGui::GetContentRegionAvail();
    middle.y -= status_height + ImGui::GetStyle().ItemSpacing.y;
    region("##groups", "Groups", ImVec2(group_pane_width, middle.y));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::BeginChild("##articles", ImVec2(0, std::min(article_list_height, middle.y / 2)), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    app::show_article_list(app);
    ImGui::EndChild();
    region("##article", "Article", ImVec2(0, middle.y - std::min(article_list_height, middle.y / 2) -
                                                ImGui::GetStyle().ItemSpacing.y));
    ImGui::EndGroup();

    ImGui::BeginChild("##status", ImVec2(0, 0), true);
    std::string status;
    for (const auto& [server, text] : app.status_texts) {
        if (text.empty()) continue;
        if (!status.empty()) status += "   ";
        status += server.empty() ? text : server + ": " + text;
    }
    if (status.empty()) ImGui::TextDisabled("Status line");
    else ImGui::TextUnformatted(status.c_str());
    for (const auto& notice : app.notices) ImGui::TextUnformatted(notice.c_str());
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace rv::gui
