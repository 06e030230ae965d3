// The search window in ImGui frames without a window: Enter in the words
// field runs, the look-in row follows the open group, a clicked row opens
// its hit, only the rows in view are built, and the title bar closes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "gui/headless_imgui.h"
#include "gui/search_dialog.h"
#include "gui/setup_guide.h"

namespace rv::gui {
namespace {

class SearchFrames : public ::testing::Test {
protected:
    SearchAction frame() {
        SearchAction action;
        imgui.frame([&] { action = search_dialog::show(host, dialog, group); });
        return action;
    }
    ImGuiWindow* window() { return ImGui::FindWindowByName("Search"); }

    FakeUiHost host;
    guitest::HeadlessImGui imgui;
    SearchDialog dialog;
    rv::search_dialog::GroupScope group;
};

TEST_F(SearchFrames, EnterInTheWordsFieldRunsTheSearch) {
    group = std::make_pair(std::string("news"), std::string("misc.test"));
    dialog.scope = 2;
    frame();
    frame();
    EXPECT_FALSE(dialog.focus_words);
    imgui.type("spell");
    frame();
    EXPECT_EQ(dialog.words, "spell");
    imgui.key(ImGuiKey_Enter, true);
    const auto action = frame();
    imgui.key(ImGuiKey_Enter, false);
    const auto* run = std::get_if<SearchAction::Run>(&action.value);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->query.text, "spell");
    EXPECT_EQ(run->query.group, "misc.test");
    EXPECT_FALSE(dialog.results);

    // Without an open group the scope falls back to all groups.
    group.reset();
    frame();
    EXPECT_EQ(dialog.scope, 0);
}

TEST_F(SearchFrames, OnlyVisibleRowsAreBuiltAndAClickOpensTheHit) {
    dialog.focus_words = false;
    dialog.last_query.emplace();
    dialog.last_query->text = "x";
    dialog.results.emplace();
    for (int i = 0; i < 1000; ++i) {
        SearchHit hit;
        hit.server = "news";
        hit.group = "g%s%n";  // outside text: never a format
        hit.article.message_id = "<" + std::to_string(i) + "@x>";
        hit.article.subject = "##" + std::to_string(i);
        dialog.results->push_back(hit);
    }
    frame();
    frame();
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    // The table's own child window holds the rows; a full list would be
    // about a thousand rows high.
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* child : w->DC.ChildWindows) body = child;
    ASSERT_NE(body, nullptr);
    EXPECT_LT(body->DrawList->VtxBuffer.Size, 40000);

    // The first body row lies one row under the table's top edge.
    const float row = ImGui::GetTextLineHeight() + 4;
    const ImVec2 at(body->Pos.x + 200, body->Pos.y + row * 1.5f);
    imgui.mouse(at, true);
    frame();
    imgui.mouse(at, false);
    const auto action = frame();
    const auto* open = std::get_if<SearchAction::Open>(&action.value);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->server, "news");
    EXPECT_EQ(open->message_id, "<0@x>");
}

TEST_F(SearchFrames, ColumnsKeepTheirLeastWidths) {
    dialog.focus_words = false;
    dialog.last_query.emplace();
    dialog.last_query->text = "x";
    dialog.results = std::vector<SearchHit>(3);
    frame();
    frame();
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    ImGuiTable* table = ImGui::TableFindByID(w->GetID("##search_results"));
    ASSERT_NE(table, nullptr);
    // First widths in a window of the default size.
    EXPECT_FLOAT_EQ(table->Columns[0].WidthRequest, 150);
    EXPECT_FLOAT_EQ(table->Columns[2].WidthRequest, 150);
    EXPECT_FLOAT_EQ(table->Columns[3].WidthRequest, 180);

    // Dragged narrower than allowed: back to the least width next frame.
    imgui.frame([&] {
        search_dialog::show(host, dialog, group);
        ImGuiTable* t = ImGui::TableFindByID(window()->GetID("##search_results"));
        t->Columns[0].WidthRequest = 20;
        t->Columns[3].WidthRequest = 10;
    });
    frame();
    frame();
    EXPECT_FLOAT_EQ(table->Columns[0].WidthRequest, 60);
    EXPECT_FLOAT_EQ(table->Columns[3].WidthRequest, 60);

    // A narrow window: the fixed columns give way until Subject has 150.
    imgui.frame([&] {
        ImGui::SetWindowSize("Search", ImVec2(520, 460));
        search_dialog::show(host, dialog, group);
    });
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_GE(table->Columns[1].WidthGiven, 149);
    for (int c : {0, 2, 3}) EXPECT_GE(table->Columns[c].WidthRequest, 60) << c;
}

TEST_F(SearchFrames, TitleBarCloses) {
    frame();
    frame();
    EXPECT_FALSE(dialog.focus_words);
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetFontSize() * 0.5f - ImGui::GetStyle().FramePadding.x,
                       w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
    imgui.mouse(close, false);
    frame();
    imgui.mouse(close, true);
    frame();
    imgui.mouse(close, false);
    EXPECT_TRUE(std::holds_alternative<SearchAction::Close>(frame().value));
}

// The guide is 520 wide and its title bar's close button reports Close.
TEST(SetupGuideFrames, FixedWidthAndCloseIsReported) {
    guitest::HeadlessImGui imgui;
    SetupGuideStatus status;
    SetupGuideAction action = SetupGuideAction::None;
    auto frame = [&] { imgui.frame([&] { action = setup_guide::show(status); }); };
    frame();
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("Welcome to Ravlo");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 520);
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetFontSize() * 0.5f - ImGui::GetStyle().FramePadding.x,
                       w->Pos.y + ImGui::GetFrameHeight() * 0.5f);
    imgui.mouse(close, true);
    frame();
    imgui.mouse(close, false);
    frame();
    EXPECT_EQ(action, SetupGuideAction::Close);
}

}  // namespace
}  // namespace rv::gui
