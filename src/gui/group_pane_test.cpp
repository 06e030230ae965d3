// The group pane and the status area in ImGui frames without a window: a
// group name cut at the pane's edge shows its whole text on hover and one
// that fits does not; a notice's "x" removes that notice alone.
#include "gui/group_pane.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "gui/fonts.h"
#include "gui/headless_imgui.h"
#include "gui/toolbar.h"

namespace rv::gui {
namespace {

class PaneFrames : public ::testing::Test {
protected:
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui;

    void SetUp() override {
        // A book another test built belongs to another atlas: draw with the default font.
        fonts::install_font_book(nullptr);
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        app->show_setup_guide = false;
        Server news;
        news.name = "news";
        app->config.server.push_back(news);
    }

    // One frame of `draw` in a window of the given width at the top left;
    // true when a tooltip showed.
    template <class F>
    bool frame(float width, F&& draw) {
        bool tooltip = false;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 300));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            draw();
            ImGui::End();
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            tooltip = tip && tip->Active;
        });
        return tooltip;
    }

    // Whether hovering anywhere down the pane's rows shows a tooltip.
    bool any_tooltip(float width) {
        for (float y = 0; y < 120; y += 2) {
            imgui.mouse(ImVec2(40, y), false);
            frame(width, [&] { app::show_group_pane(*app, host); });
            if (frame(width, [&] { app::show_group_pane(*app, host); })) return true;
        }
        return false;
    }
};

TEST_F(PaneFrames, OnlyACutGroupNameShowsItsWholeTextOnHover) {
    GroupSummary group;
    group.name = "alt.a.rather.long.group.name.that.does.not.fit";
    group.unread = 3;
    app->group_lists["news"] = {group};
    EXPECT_TRUE(any_tooltip(160));
    EXPECT_FALSE(any_tooltip(1000));

    group.name = "alt.short";
    app->group_lists["news"] = {group};
    EXPECT_FALSE(any_tooltip(160));
}

TEST_F(PaneFrames, TheFirstNoticesDismissButtonRemovesItAlone) {
    app->notices = {"first", "second", "third"};
    // Down the left edge, the first button met is the first notice's "x".
    for (float y = 0; y < 120 && app->notices.size() == 3; y += 2) {
        imgui.mouse(ImVec2(14, y), false);
        frame(600, [&] { app::show_status_panel(*app); });
        imgui.mouse(ImVec2(14, y), true);
        frame(600, [&] { app::show_status_panel(*app); });
        imgui.mouse(ImVec2(14, y), false);
        frame(600, [&] { app::show_status_panel(*app); });
    }
    EXPECT_EQ(app->notices, (std::vector<std::string>{"second", "third"}));
}

TEST_F(PaneFrames, TheSubscribeLinkOfAServerWithoutGroupsOpensItsList) {
    for (float y = 0; y < 120 && !app->dialogs.subscribe; y += 2) {
        imgui.mouse(ImVec2(60, y), false);
        frame(300, [&] { app::show_group_pane(*app, host); });
        imgui.mouse(ImVec2(60, y), true);
        frame(300, [&] { app::show_group_pane(*app, host); });
        imgui.mouse(ImVec2(60, y), false);
        frame(300, [&] { app::show_group_pane(*app, host); });
    }
    ASSERT_TRUE(app->dialogs.subscribe);
    EXPECT_EQ(app->dialogs.subscribe->server, "news");
}

}  // namespace
}  // namespace rv::gui
