// The application object on the window host: each frame runs the App's
// update and draws the main window from its state.
#pragma once

#include <memory>

#include "app/app.h"
#include "gui/style.h"
#include "gui/window_host.h"

namespace rv::gui {

class AppWindow final : public HostApp {
public:
    AppWindow(WindowHost& host, std::unique_ptr<App> app);

    void before_frame(WindowHost& host) override;
    void update(WindowHost& host) override;
    void save(UiStorage& storage) override;
    void filter_paste(std::string& text) override;

    App& app() { return *app_; }

private:
    WindowHost* host_;
    std::unique_ptr<App> app_;
    InstalledLook look_;
};

// Draws the main window's regions: menu bar, toolbar, status line, group
// pane, article list and article view.
void draw_main_window(App& app, UiHost& host);
// Draws each compose window and carries out what it asks (send, close).
void show_compose_windows(App& app, UiHost& host);

}  // namespace rv::gui
