// The article view in headless frames over a real application object: the
// loading label, the header grid, the line colours, the quoted-text skip,
// page scrolling with remembered offsets, and the reply selection.
#include "gui/article_view.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/test_app.h"
#include "gui/headless_imgui.h"
#include "gui/style.h"
#include "gui/text_editor.h"

namespace rv::app {
namespace {

using testing::TestApp;

std::string lines(std::string_view prefix, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(prefix) + "line " + std::to_string(i) + "\n";
    return out;
}

class ArticleViewFrames : public ::testing::Test {
protected:
    void SetUp() override {
        app = &t.start();
        apply_colors(*app);
    }

    // One frame of the view in a 700 by 500 window; a frame the view asked
    // to discard is drawn again at once, as the window host does.
    void frame() {
        for (int pass = 0; pass < 3; ++pass) {
            t.host.next_frame(t.host.time + 1.0 / 60);
            imgui.window_frame("view", [&] { show_article_view(*app, t.host, nullptr); }, ImVec2(700, 500));
            if (t.host.discards.empty()) return;
            discarded += t.host.discards.size();
        }
    }

    void open(std::string id, std::string body, std::string headers = {}) {
        std::string raw = "From: Ann <ann@example.invalid>\r\nSubject: Test\r\nNewsgroups: misc.test\r\nMessage-ID: " +
                          id + "\r\n" + headers + "\r\n" + body;
        app->open_article = OpenArticle{id, article::parse_article(raw)};
        app->awaited_article.reset();
    }

    ImGuiWindow* area() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##message_area") != std::string_view::npos && w->Active) return w;
        return nullptr;
    }
    gui::TextEditorState* box(std::string_view id) {
        return gui::text_editor_state(t.host.memory(), article_text_id(id));
    }
    int vertices() {
        const ImDrawData* data = ImGui::GetDrawData();
        return data ? data->TotalVtxCount : 0;
    }

    TestApp t;
    App* app = nullptr;
    guitest::HeadlessImGui imgui;
    std::size_t discarded = 0;
};

TEST_F(ArticleViewFrames, NothingOpenDrawsNothingAndAnAwaitedArticleShowsTheLoadingLabel) {
    frame();
    const int empty = vertices();
    EXPECT_EQ(area(), nullptr);
    app->awaited_article = "<a@x>";
    frame();
    EXPECT_GT(vertices(), empty);
    EXPECT_EQ(area(), nullptr);
}

TEST_F(ArticleViewFrames, TheHeaderGridHasFourRowsOrEveryHeader) {
    open("<a@x>", "Hello\r\n", "Received: one\r\nReceived: two\r\nX-A: a\r\nX-B: b\r\nX-C: c\r\n");
    frame();
    ASSERT_NE(area(), nullptr);
    const float four = area()->Pos.y;
    app->show_all_headers = true;
    frame();
    // Nine header lines instead of four push the text down by five rows.
    const float all = area()->Pos.y;
    EXPECT_GT(all - four, 5 * ImGui::GetTextLineHeight());
    EXPECT_LT(all - four, 5 * (ImGui::GetTextLineHeight() + 6));
}

TEST_F(ArticleViewFrames, LinesAreColouredByQuoteLevelAndSignature) {
    open("<a@x>", "plain\r\n> one\r\n> > two\r\n>>> three\r\n>>>> four\r\n-- \r\n> sig\r\n");
    frame();
    gui::TextEditorState* state = box("<a@x>");
    ASSERT_NE(state, nullptr);
    const Palette& palette = *colors::current_palette(app->colors);
    const auto colour = [&](ColorItem item) { return gui::to_imu32(palette.item_color(item)); };
    const ColorItem expected[] = {ColorItem::MessageText, ColorItem::Quote1, ColorItem::Quote2, ColorItem::Quote3,
                                  ColorItem::Quote4,      ColorItem::Signature, ColorItem::Signature};
    const editor::Layout& layout = state->editor.layout();
    ASSERT_GE(layout.rows().size(), 7u);
    std::vector<editor::Glyph> glyphs;
    for (std::size_t row = 0; row < 7; ++row) {
        layout.row_glyphs(state->editor.buffer(), row, glyphs);
        ASSERT_FALSE(glyphs.empty());
        EXPECT_EQ(glyphs.back().color, colour(expected[row])) << "row " << row;
    }
    // The quote colours differ from the text colour in the default look.
    EXPECT_NE(colour(ColorItem::Quote1), colour(ColorItem::MessageText));
}

TEST_F(ArticleViewFrames, QuoteMarkersAreNeverSplitByWrapping) {
    // A quoted line of short words, far wider than the view.
    std::string line = "> > >";
    for (int i = 0; i < 60; ++i) line += " w";
    open("<a@x>", line + "\r\n");
    frame();
    gui::TextEditorState* state = box("<a@x>");
    ASSERT_NE(state, nullptr);
    const auto& rows = state->editor.layout().rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_GE(rows[0].byte_end, 6u);  // "> > > " stays on the first row
}

TEST_F(ArticleViewFrames, ALongLeadingQuoteIsSkippedOnceAndShowItGoesBack) {
    app->config.ui.skip_quotes = true;
    const std::string body = "Ann wrote:\r\n" + lines("> ", 60) + "\r\nMy own words.\r\n" + lines("", 60);
    open("<q@x>", body);
    app->skip_quotes_article = "<q@x>";
    frame();
    EXPECT_EQ(discarded, 1u);
    EXPECT_EQ(app->skip_quotes_article, std::nullopt);
    EXPECT_EQ(app->skip_shown, "<q@x>");
    ASSERT_NE(area(), nullptr);
    // The last quoted line is the view's top row.
    gui::TextEditorState* state = box("<q@x>");
    ASSERT_NE(state, nullptr);
    const auto& layout = state->editor.layout();
    const std::size_t last_quote = body.find("> line 59");
    const float top = layout.rows()[layout.row_of_byte(last_quote)].top + ImGui::GetStyle().FramePadding.y;
    EXPECT_FLOAT_EQ(area()->Scroll.y, top);

    // Later frames keep the place; the skip happened once.
    frame();
    frame();
    EXPECT_EQ(discarded, 1u);
    EXPECT_FLOAT_EQ(area()->Scroll.y, top);
    EXPECT_EQ(app->skip_shown, "<q@x>");

    show_skipped_quote(*app);
    frame();
    frame();
    EXPECT_EQ(app->skip_shown, std::nullopt);
    EXPECT_FLOAT_EQ(area()->Scroll.y, 0);
}

TEST_F(ArticleViewFrames, AShortQuoteOrAShortArticleIsNotSkipped) {
    app->config.ui.skip_quotes = true;
    for (const std::string& body : {std::string("Ann wrote:\r\n> a\r\n> b\r\n\r\nMine.\r\n" + lines("", 80)),
                                    std::string("Ann wrote:\r\n> a\r\n> b\r\n> c\r\n\r\nMine.\r\n")}) {
        open("<s@x>", body);
        app->skip_quotes_article = "<s@x>";
        frame();
        EXPECT_EQ(discarded, 0u);
        EXPECT_EQ(app->skip_quotes_article, std::nullopt);
        EXPECT_EQ(app->skip_shown, std::nullopt);
    }
}

TEST_F(ArticleViewFrames, PagesScrollFromTheRememberedOffsetAndEachMessageKeepsItsOwn) {
    open("<a@x>", lines("", 300));
    frame();
    ASSERT_NE(area(), nullptr);
    EXPECT_FALSE(app->article_end_visible);
    const float visible = area()->InnerRect.GetHeight();
    app->article_scroll_request = 0.9f;
    frame();
    // The area scrolls by whole points.
    EXPECT_NEAR(area()->Scroll.y, 0.9f * visible, 1);
    EXPECT_NEAR(get_message_scroll(t.host.memory(), "<a@x>").value_or(-1), 0.9f * visible, 1);
    app->article_scroll_request = 0.9f;
    frame();
    EXPECT_NEAR(area()->Scroll.y, 1.8f * visible, 2);

    // Another message starts at its top; the first one comes back where it was.
    open("<b@x>", lines("", 300));
    frame();
    EXPECT_FLOAT_EQ(area()->Scroll.y, 0);
    open("<a@x>", lines("", 300));
    frame();
    EXPECT_NEAR(area()->Scroll.y, 1.8f * visible, 2);

    // Far past the end: clamped, and the end is in view.
    app->scroll_to_offset = 1e7f;
    frame();
    frame();
    EXPECT_TRUE(app->article_end_visible);
    EXPECT_LE(*get_message_scroll(t.host.memory(), "<a@x>"), area()->ScrollMax.y + 0.5f);
}

TEST_F(ArticleViewFrames, AShortTextIsAtItsEndAtOnce) {
    open("<a@x>", "Only a line.\r\n");
    app->article_end_visible = false;
    frame();
    EXPECT_TRUE(app->article_end_visible);
}

TEST_F(ArticleViewFrames, ARightClickTakesTheSelectionAsTheReplySelection) {
    open("<a@x>", "First line.\r\nSecond line.\r\n");
    frame();
    gui::TextEditorState* state = box("<a@x>");
    ASSERT_NE(state, nullptr);
    state->editor.set_cursor(editor::CharRange{12, 24});
    const ImVec2 inside(area()->InnerRect.Min.x + 40, area()->InnerRect.Min.y + 10);
    imgui.io().MousePos = inside;
    frame();
    imgui.io().MouseDown[1] = true;
    frame();
    imgui.io().MouseDown[1] = false;
    frame();
    EXPECT_EQ(app->quote_text, "Second line.");
    // The menu keeps acting on the selection it opened with.
    frame();
    EXPECT_EQ(app->quote_text, "Second line.");
    // Closed, then opened on only white space: no reply selection.
    imgui.io().KeysDown[ImGuiKey_Escape] = true;
    frame();
    imgui.io().KeysDown[ImGuiKey_Escape] = false;
    frame();
    state->editor.set_cursor(editor::CharRange{11, 12});
    imgui.io().MouseDown[1] = true;
    frame();
    imgui.io().MouseDown[1] = false;
    frame();
    EXPECT_EQ(app->quote_text, std::nullopt);
}

// The article text's own entries: "Reply quoting selection" needs a
// selection and a group that takes posts; "Links" lists the message's links,
// and without any the entry is there but greyed.
TEST_F(ArticleViewFrames, TheTextMenusOwnEntriesAreEnabledOnlyWhenTheyApply) {
    const auto menu_with = [&](std::string id, std::string body) {
        open(id, body);
        frame();
        box(id)->editor.set_cursor(editor::CharRange{0, 5});
        imgui.io().MousePos = ImVec2(area()->InnerRect.Min.x + 40, area()->InnerRect.Min.y + 10);
        frame();
        imgui.io().MouseDown[1] = true;
        frame();
        imgui.io().MouseDown[1] = false;
        frame();
        frame();
    };
    // The entries the pointer finds down the open menu, greyed ones marked.
    const auto scan = [&] {
        std::vector<std::string> found;
        ImGuiWindow* menu = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
        if (!menu) return found;
        const ImRect r = menu->Rect();
        for (float y = r.Min.y + 1; y < r.Max.y; y += 2) {
            imgui.io().MousePos = ImVec2(r.Min.x + 20, y);
            frame();
            menu = GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.front().Window;
            if (!menu) break;
            for (const char* label :
                 {"Reply quoting selection", "Links", "Links (none in this message)", "Copy", "Select All"}) {
                if (GImGui->HoveredId != menu->GetID(label)) continue;
                const std::string entry = std::string(label) + (GImGui->HoveredIdDisabled ? " (greyed)" : "");
                if (std::find(found.begin(), found.end(), entry) == found.end()) found.push_back(entry);
            }
        }
        return found;
    };
    app->current_group = {"news", "misc.test"};
    menu_with("<links@x>", "Hello, see https://example.org/a and more.\r\n");
    EXPECT_EQ(scan(), (std::vector<std::string>{"Reply quoting selection", "Links", "Copy", "Select All"}));
    imgui.io().KeysDown[ImGuiKey_Escape] = true;
    frame();
    imgui.io().KeysDown[ImGuiKey_Escape] = false;
    frame();

    GroupView read_only;
    read_only.server = "news";
    read_only.group = "misc.test";
    read_only.posting = PostingStatus::No;
    app->group_view = std::move(read_only);
    menu_with("<none@x>", "Hello, no links here.\r\n");
    EXPECT_EQ(scan(), (std::vector<std::string>{"Reply quoting selection (greyed)",
                                                "Links (none in this message) (greyed)", "Copy", "Select All"}));
}

}  // namespace
}  // namespace rv::app
