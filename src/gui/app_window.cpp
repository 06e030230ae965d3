#include "gui/app_window.h"

#include <algorithm>

#include <imgui.h>

#include "app/compose_send.h"
#include "app/ui_state.h"
#include "gui/article_list.h"
#include "gui/article_view.h"
#include "gui/compose_spelling.h"
#include "gui/compose_window.h"
#include "gui/dialog_host.h"
#include "gui/fonts.h"
#include "gui/group_pane.h"
#include "gui/menu_bar.h"
#include "gui/shortcuts.h"
#include "gui/toolbar.h"

namespace rv::gui {
namespace {

constexpr float group_pane_width = 220;
constexpr float group_pane_min_width = 96;
constexpr float article_list_height = 320;

}  // namespace

void show_compose_windows(App& app, UiHost& host) {
    // A copy: a window's frame may not change the list it is drawn from.
    const std::vector<Identity> identities = app.config.identity;
    const auto palette = colors::current_palette(app.colors);
    compose::ComposeInputs inputs;
    inputs.identities = &identities;
    inputs.spell = &app.spell;
    inputs.spell_config = &app.config.spell;
    inputs.palette = palette.get();
    inputs.layout_key = app.colors.generation * 2 + (app.colors.dark_mode ? 1 : 0);
    inputs.file_dialogs = app.file_dialogs.get();
    app::run_compose_windows(app, host, [&](ComposeWindow& window) {
        // A newly chosen identity brings its signature first.
        if (window.identity != window.signature_identity) {
            auto boxes = compose::boxes_of(window, host.memory());
            window.update_signature(boxes, app::read_signature(app, window.identity));
        }
        return compose::show(window, host, inputs);
    });
}

AppWindow::AppWindow(WindowHost& host, std::unique_ptr<App> app) : host_(&host), app_(std::move(app)) {
    // A large group's rows take long to build: the window keeps drawing
    // while they are built on a background thread.
    app_->arrival.off_main_thread = true;
}

void AppWindow::before_frame(WindowHost& host) { fonts::update_fonts(host, app_->config.ui, app_->font_library); }

void AppWindow::update(WindowHost& host) {
    // The fonts were brought up to date in before_frame.
    app_->begin_frame(host);
    install_look(app_->colors, look_);
    app::handle_shortcuts(*app_, read_frame_keys(), has_keyboard_focus(), App::Clock::now());
    draw_main_window(*app_, host);
    show_dialogs(*app_, host);
    show_compose_windows(*app_, host);
    app_->end_frame(host);
    // A font change made in this frame is built before the next one.
    if (fonts::fonts_pending(host, app_->config.ui, &app_->font_library)) host.request_repaint();
    // After a folder move the window state goes to the new data folder.
    host.set_state_file(app_->locations.data_dir / ui_state::kFileName);
}

void AppWindow::save(UiStorage& storage) { app_->save(storage); }

void AppWindow::filter_paste(std::string& text) { app_->raw_input_hook(*host_, text); }

void draw_main_window(App& app, UiHost& host) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("ravlo_main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_MenuBar);
    ImGui::PopStyleVar();
    if (ImGui::BeginMenuBar()) {
        show_menu_bar(app, host);
        ImGui::EndMenuBar();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##toolbar", ImVec2(0, ImGui::GetFrameHeight() + 2 * style.WindowPadding.y), true,
                      ImGuiWindowFlags_NoScrollbar);
    app::show_toolbar_panel(app);
    ImGui::EndChild();

    // The status area sits at the bottom but is drawn before the panes, so
    // that what is done there shows in them in the same frame.
    const ImVec2 top = ImGui::GetCursorPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float status_height =
        line * (1 + static_cast<float>(app.notices.size())) + 2 * style.WindowPadding.y - style.ItemSpacing.y;
    ImGui::SetCursorPos(ImVec2(top.x, top.y + available.y - status_height));
    ImGui::BeginChild("##status", ImVec2(0, status_height), true, ImGuiWindowFlags_NoScrollbar);
    app::show_status_panel(app);
    ImGui::EndChild();
    ImGui::SetCursorPos(top);

    const float middle = std::max(available.y - status_height - style.ItemSpacing.y, 1.0f);
    // The pane's width lives in the window's storage: the toolkit keeps it.
    float& width = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("##group_pane_width"), group_pane_width);
    width = std::clamp(width, group_pane_min_width, std::max(group_pane_min_width, available.x - group_pane_min_width));
    ImGui::BeginChild("##groups", ImVec2(width, middle), true);
    app::show_group_pane(app, host);
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    // The pane's inner edge: dragged to resize it.
    ImGui::InvisibleButton("##group_pane_edge", ImVec2(style.ItemSpacing.x, middle));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) width += ImGui::GetIO().MouseDelta.x;
    ImGui::SameLine(0, 0);
    ImGui::BeginGroup();
    ImGui::BeginChild("##articles", ImVec2(0, std::min(article_list_height, middle / 2)), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    app::show_article_list(app);
    ImGui::EndChild();
    ImGui::BeginChild("##article", ImVec2(0, middle - std::min(article_list_height, middle / 2) - style.ItemSpacing.y),
                      true);
    auto* window_host = dynamic_cast<WindowHost*>(&host);
    app::show_article_view(app, host, window_host ? &window_host->textures() : nullptr);
    ImGui::EndChild();
    ImGui::EndGroup();
    ImGui::End();
}

}  // namespace rv::gui
