// The article list panel in headless frames over a real App: which rows are
// built, the colours its cells are painted in, the flag, the expander, the
// header and row clicks, and scrolling to the selection.
#include "gui/article_list.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/test_app.h"
#include "gui/headless_imgui.h"
#include "gui/style.h"

namespace rv {
namespace {

struct Post {
    std::string id;
    std::vector<std::string> refs;
    std::string subject = "Subject";
    bool read = false;
    bool flagged = false;
};

std::unique_ptr<GroupView> view_of(const std::vector<Post>& posts) {
    std::vector<ArticleSummary> records;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        ArticleSummary a;
        a.message_id = posts[i].id;
        a.references = posts[i].refs;
        a.subject = posts[i].subject;
        a.from_name = "Poster";
        a.artnum = static_cast<std::int64_t>(i) + 1;
        a.date = 1700000000 + static_cast<std::int64_t>(i);
        a.lines = 10;
        a.read = posts[i].read;
        a.flagged = posts[i].flagged;
        records.push_back(std::move(a));
    }
    return testing::group_view("misc.test", records);
}

// Colours no theme uses, for the items under test.
constexpr Color32 unread_colour = Color32::rgb(250, 10, 10);
constexpr Color32 read_colour = Color32::rgb(10, 250, 10);
constexpr Color32 flag_colour = Color32::rgb(10, 10, 250);
constexpr Color32 arrow_colour = Color32::rgb(250, 250, 10);
constexpr Color32 number_colour = Color32::rgb(10, 250, 250);
constexpr Color32 selected_text = Color32::rgb(250, 10, 250);

class ArticleListFrames : public testing::NewsAppTest {
protected:
    guitest::HeadlessImGui imgui{ImVec2(1000, 400)};

    void SetUp() override {
        NewsAppTest::SetUp();
        Palette p = colors::resolve_palette(ColorsConfig{}, ColorMode::Dark);
        auto set = [&](ColorItem::Value item, Color32 c) { p.items[ColorItem(item).index()].value = ItemColor::Exact{c}; };
        set(ColorItem::UnreadArticle, unread_colour);
        set(ColorItem::ReadArticle, read_colour);
        set(ColorItem::InterestingFlag, flag_colour);
        set(ColorItem::SortArrow, arrow_colour);
        set(ColorItem::ArticleNumber, number_colour);
        p.base[BaseColor(BaseColor::SelectedText).index()] = selected_text;
        app->colors.dark_mode = true;
        colors::set_color_state(app->colors, p, p);
    }

    void load(const std::vector<Post>& posts) {
        open_and_load(view_of(posts));
        app->collapsed.clear();
        app::rebuild_rows(*app);
        app->scroll_to_selection = false;
    }

    void frame() {
        imgui.window_frame("list", [&] { app::show_article_list(*app); });
    }

    // A click: pointer down in one frame, up in the next.
    void click(ImVec2 at, bool ctrl = false) {
        imgui.io().KeyCtrl = ctrl;
        imgui.click(at, [&] { frame(); });
        imgui.io().KeyCtrl = false;
    }

    ImGuiTable* table() {
        ImGuiWindow* window = ImGui::FindWindowByName("list");
        return window ? ImGui::TableFindByID(window->GetID("##article_table")) : nullptr;
    }
    float row_height() { return ImGui::GetFontSize() + 4; }
    // The middle of a column in row `i` (-1: the header), unscrolled.
    ImVec2 cell(int column, int i) {
        ImGuiTable* t = table();
        const ImGuiTableColumn& c = t->Columns[column];
        return ImVec2((c.MinX + c.MaxX) * 0.5f, t->OuterRect.Min.y + row_height() * (static_cast<float>(i) + 1.5f));
    }
    ImRect row_rect(int column, int i) {
        ImGuiTable* t = table();
        const ImGuiTableColumn& c = t->Columns[column];
        const float top = t->OuterRect.Min.y + row_height() * static_cast<float>(i + 1);
        return ImRect(c.MinX, top, c.MaxX, top + row_height());
    }

    // Vertices of the last frame in the colour inside the rectangle.
    int painted(Color32 colour, ImRect in) { return painted(gui::to_imu32(colour), in); }
    int painted(ImU32 want, ImRect in) {
        int n = 0;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == want && in.Contains(v.pos)) ++n;
        return n;
    }
    int vertices() {
        int n = 0;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) n += data->CmdLists[l]->VtxBuffer.Size;
        return n;
    }
};

TEST_F(ArticleListFrames, RowsArePaintedInTheirItemColours) {
    load({{"<unread@x>", {}, "Unread"},
          {"<read@x>", {}, "Read", true},
          {"<flagged@x>", {}, "Flagged", true, true},
          {"<selected@x>", {}, "Selected"}});
    app->sort = SortSettings{true, false, SortColumn::Number};
    app::rebuild_rows(*app);
    app->selected = 3;
    frame();
    frame();
    ASSERT_NE(table(), nullptr);
    // Subject and From in the row colour, the number in its own colour.
    EXPECT_GT(painted(unread_colour, row_rect(2, 0)), 0);
    EXPECT_GT(painted(unread_colour, row_rect(3, 0)), 0);
    EXPECT_EQ(painted(read_colour, row_rect(2, 0)), 0);
    EXPECT_GT(painted(read_colour, row_rect(2, 1)), 0);
    EXPECT_GT(painted(number_colour, row_rect(1, 1)), 0);
    // The flag shows only on the flagged article.
    EXPECT_EQ(painted(flag_colour, row_rect(0, 1)), 0);
    EXPECT_GT(painted(flag_colour, row_rect(0, 2)), 0);
    // The selected row takes the selection text colour, and no item colour.
    EXPECT_GT(painted(selected_text, row_rect(2, 3)), 0);
    EXPECT_EQ(painted(unread_colour, row_rect(2, 3)), 0);
    EXPECT_EQ(painted(number_colour, row_rect(1, 3)), 0);
    // The sort arrow in the "Article #" header only.
    EXPECT_GT(painted(arrow_colour, row_rect(1, -1)), 0);
    EXPECT_EQ(painted(arrow_colour, row_rect(2, -1)) + painted(arrow_colour, row_rect(4, -1)), 0);
}

TEST_F(ArticleListFrames, TheFlagShowsWhenHoveredAndTogglesOnAClick) {
    load({{"<a@x>", {}, "A"}, {"<b@x>", {}, "B"}});
    app->sort = SortSettings{true, false, SortColumn::Number};
    app::rebuild_rows(*app);
    frame();
    ASSERT_NE(table(), nullptr);
    const ImRect flag = row_rect(0, 0);
    const ImU32 weak = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    EXPECT_EQ(painted(weak, flag), 0);
    const ImVec2 at(flag.Min.x + 12, flag.GetCenter().y);
    imgui.mouse(at, false);
    frame();
    frame();
    EXPECT_GT(painted(weak, flag), 0);
    click(at);
    EXPECT_TRUE(app->group_view->articles.flagged(0));
    EXPECT_EQ(app->selected, std::nullopt);  // the flag's click is not the row's
    frame();
    EXPECT_GT(painted(flag_colour, flag), 0);
}

TEST_F(ArticleListFrames, ClicksSelectSortAndToggleThreads) {
    load({{"<root@x>", {}, "Root"}, {"<reply@x>", {"<root@x>"}, "Re: Root"}, {"<single@x>", {}, "Single"}});
    app->sort = SortSettings{true, true, SortColumn::Number};
    app::rebuild_rows(*app);
    frame();
    ASSERT_NE(table(), nullptr);
    // A click on a row's subject selects its article.
    click(cell(2, 1));
    EXPECT_EQ(app->selected, 1u);

    // The expander of the root row collapses its thread.
    const ImRect subject = row_rect(2, 0);
    click(ImVec2(subject.Min.x + ImGui::GetStyle().CellPadding.x + 7, subject.GetCenter().y));
    EXPECT_TRUE(app->collapsed.contains("<root@x>"));
    EXPECT_EQ(app->rows.size(), 2u);
    EXPECT_EQ(app->selected, 1u);

    // Header clicks: Subject, then Ctrl on Date.
    click(cell(2, -1));
    EXPECT_EQ(app->sort, (SortSettings{true, true, SortColumn::Subject}));
    click(cell(4, -1), true);
    EXPECT_EQ(app->sort, (SortSettings{false, true, SortColumn::Started}));
    click(cell(4, -1));
    EXPECT_EQ(app->sort, (SortSettings{false, true, SortColumn::Date}));
    EXPECT_TRUE(app->scroll_to_selection);  // waits: the selected reply is hidden
}

TEST_F(ArticleListFrames, OnlyVisibleRowsAreBuiltAndTheSelectionIsScrolledIntoView) {
    std::vector<Post> posts;
    for (int i = 0; i < 20000; ++i) posts.push_back({fmt::format("<{}@x>", i), {}, fmt::format("Subject {}", i)});
    load(posts);
    app->sort = SortSettings{true, false, SortColumn::Number};
    app::rebuild_rows(*app);
    frame();
    frame();
    const int built = vertices();
    EXPECT_LT(built, 40000);  // a few dozen rows, not twenty thousand

    app::select_article(*app, 15000);
    EXPECT_TRUE(app->scroll_to_selection);
    frame();
    EXPECT_FALSE(app->scroll_to_selection);
    ImGuiTable* t = table();
    const float scroll = t->InnerWindow->Scroll.y;
    const float top = 15000 * row_height();
    const float view = t->InnerWindow->InnerRect.GetHeight() - row_height();
    // The least scroll down that shows the whole row: it ends the view.
    EXPECT_NEAR(scroll, top + row_height() - view, 1.0f);
    // The row is drawn selected in this very frame.
    EXPECT_GT(painted(selected_text, ImRect(0, 0, 1000, 400)), 0);

    // Going up scrolls so that the row starts the view.
    app::select_article(*app, 10);
    frame();
    EXPECT_NEAR(table()->InnerWindow->Scroll.y, 10 * row_height(), 1.0f);
}

TEST_F(ArticleListFrames, PlaceholdersShowOnlyTheirSubjectInTheReadColour) {
    // Two replies to an article the group does not have.
    load({{"<r1@x>", {"<gone@x>"}, "Re: Gone", true}, {"<r2@x>", {"<gone@x>"}, "Re: Gone", true}});
    app->sort = SortSettings{false, true, SortColumn::Date};
    app::rebuild_rows(*app);
    ASSERT_EQ(app->rows.size(), 3u);
    ASSERT_FALSE(app->rows[0].article);
    frame();
    frame();
    EXPECT_GT(painted(read_colour, row_rect(2, 0)), 0);
    for (int column : {0, 1, 3, 4, 5}) {
        const ImRect r = row_rect(column, 0);
        EXPECT_EQ(painted(read_colour, r) + painted(number_colour, r) + painted(flag_colour, r), 0) << column;
    }
    // It cannot be selected.
    click(cell(3, 0));
    EXPECT_EQ(app->selected, std::nullopt);
    // Collapsed over its unread replies it is bold and unread.
    app->group_view->articles.set_read(1, false);
    app::set_thread_collapsed(*app, app->rows[0].key, app::CollapseChange::Collapse);
    frame();
    EXPECT_GT(painted(unread_colour, row_rect(2, 0)), 0);
}

TEST_F(ArticleListFrames, ShortenedTextsAndHeadersShowTooltips) {
    load({{"<a@x>", {}, std::string(300, 'W')}});
    frame();
    frame();
    auto tooltip_shown = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) return true;
        return false;
    };
    EXPECT_FALSE(tooltip_shown());
    // Over the shortened subject.
    imgui.mouse(cell(2, 0), false);
    frame();
    frame();
    EXPECT_TRUE(tooltip_shown());
    // Over the number, which is whole: none.
    imgui.mouse(cell(1, 0), false);
    frame();
    frame();
    EXPECT_FALSE(tooltip_shown());
    // Over a header cell.
    imgui.mouse(cell(5, -1), false);
    frame();
    frame();
    EXPECT_TRUE(tooltip_shown());
}

TEST_F(ArticleListFrames, EmptyStatesShowOnlyTheirLabel) {
    frame();
    EXPECT_EQ(table(), nullptr);
    app::open_group(*app, "news", "misc.test");
    frame();
    EXPECT_EQ(table(), nullptr);
    load({});
    frame();
    EXPECT_EQ(table(), nullptr);
}

TEST_F(ArticleListFrames, TheRowMenuActsOnTheRowRightClicked) {
    load({{"<a@x>", {}, "First"}, {"<b@x>", {}, "Second"}});
    app->sort = SortSettings{true, true, SortColumn::Number};
    app::rebuild_rows(*app);
    app->selected = 0;
    frame();
    ASSERT_NE(table(), nullptr);
    // A right click on the second row opens its menu.
    const ImVec2 at = cell(3, 1);
    imgui.mouse(at, false);
    frame();
    imgui.io().MouseDown[1] = true;
    frame();
    imgui.io().MouseDown[1] = false;
    frame();
    ImGuiContext& g = *GImGui;
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* menu = g.OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // The pointer goes down the menu until it is over "Mark as read".
    const ImGuiID entry = menu->GetID("Mark as read###action1");
    std::optional<ImVec2> found;
    for (float y = menu->Rect().Min.y + 1; y < menu->Rect().Max.y && !found; y += 2) {
        const ImVec2 p(menu->Rect().GetCenter().x, y);
        imgui.mouse(p, false);
        frame();
        if (g.HoveredId == entry) found = p;
    }
    ASSERT_TRUE(found);
    imgui.press_release(*found, [&] { frame(); });
    // The right-clicked article is read; the selected one is not.
    EXPECT_TRUE(app->group_view->articles.read(1));
    EXPECT_FALSE(app->group_view->articles.read(0));
    EXPECT_EQ(app->selected, 0u);
    EXPECT_TRUE(g.OpenPopupStack.empty());
}

}  // namespace
}  // namespace rv
