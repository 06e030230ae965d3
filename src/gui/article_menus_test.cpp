// The article menus in headless frames over a real App: each menu is opened
// as a popup, the pointer is moved onto an entry and clicks it, and the
// effect on the App (or the menu's result) is checked.
#include "gui/article_menus.h"

#include <gtest/gtest.h>

#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "base/text.h"
#include "platform/url_opener.h"
#include "gui/headless_imgui.h"

namespace rv {
namespace {

// A group with a single article at index 0. The threads are built from the article list, so the
// list has to be filled first.
GroupView one_article_view(PostingStatus posting) {
    GroupView view;
    view.server = "news";
    view.group = "misc.test";
    view.posting = posting;
    ArticleSummary a;
    a.message_id = "<a@x>";
    a.subject = "Hello";
    // The "##" would start the hidden id part of an ImGui label if it got through unchanged.
    a.from_name = "Ann ## #1";
    a.from_addr = "ann@example.invalid";
    a.artnum = 1;
    const std::vector<ArticleSummary> records{a};
    view.articles = ArticleList::from_summaries(records);
    view.roots = thread_articles(view.articles);
    return view;
}

// Holds one popup, "menu", whose content each test supplies. A test calls open, moves the pointer
// with point_at, clicks with click_at and then checks the App or the result. The App is declared
// after the host and the credentials it is created with, so it is destroyed before them.
class ArticleMenuFrames : public ::testing::Test {
protected:
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui{ImVec2(800, 600)};
    // Called in every frame in which the popup is open. The tests' lambdas capture locals by
    // reference, so those must live as long as frames are drawn.
    std::function<void()> body;
    bool open_now = false;

    void SetUp() override {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
    }

    void frame() {
        imgui.window_frame("main", [&] {
            // The popup is opened in one frame only. Opening it in every frame would bring it back
            // after a click had closed it, and the checks for a closed menu would fail.
            if (open_now) {
                ImGui::SetNextWindowPos(ImVec2(10, 10));
                ImGui::OpenPopup("menu");
                open_now = false;
            }
            if (ImGui::BeginPopup("menu")) {
                body();
                ImGui::EndPopup();
            }
        });
    }

    // The pointer is parked in the far corner so that no entry starts out hovered. The second
    // frame is there because ImGui knows the size of a new popup only after drawing it once, and
    // point_at reads that size.
    void open(std::function<void()> draw) {
        body = std::move(draw);
        imgui.mouse(ImVec2(790, 590), false);
        open_now = true;
        frame();
        frame();
    }

    // The innermost open popup, or null once a click has closed it, which is how the tests tell
    // whether an entry took the click.
    ImGuiWindow* menu() {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }

    // Moves the pointer down the open menu until the entry is under it.
    std::optional<ImVec2> point_at(const char* label) {
        ImGuiWindow* w = menu();
        return w ? point_at(w->GetID(label)) : std::nullopt;
    }
    // Steps of two pixels are smaller than an entry's height, so none is skipped. A frame follows
    // each move because ImGui sets the hovered id while drawing. Greyed entries are found as well.
    // On success the pointer stays on the entry, which the tooltip checks need.
    std::optional<ImVec2> point_at(ImGuiID id) {
        ImGuiWindow* w = menu();
        if (!w) return std::nullopt;
        const ImRect r = w->Rect();
        for (float y = r.Min.y + 1; y < r.Max.y; y += 2) {
            const ImVec2 p(r.GetCenter().x, y);
            imgui.mouse(p, false);
            frame();
            if (GImGui->HoveredId == id) return p;
        }
        return std::nullopt;
    }

    void click_at(ImVec2 p) {
        imgui.press_release(p, [&] { frame(); });
    }

    bool tooltip_shown() {
        // ImGui keeps a tooltip's window after hiding it, so finding it is not enough: it must
        // also be active in the last frame.
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip && tip->Active;
    }
};

TEST_F(ArticleMenuFrames, NavigateOpensGoToArticleAfresh) {
    // A leftover number, so that the empty text expected below proves the entry cleared it.
    app->dialogs.go_to_article = "42";
    open([&] { app::show_navigate_menu(*app); });
    // Back is greyed with an empty history: a click leaves the menu open.
    const auto back = point_at("Back###back");
    ASSERT_TRUE(back);
    click_at(*back);
    ASSERT_NE(menu(), nullptr);
    const auto go = point_at("Go to article #\u2026");
    ASSERT_TRUE(go);
    click_at(*go);
    EXPECT_EQ(app->dialogs.go_to_article, "");
    EXPECT_EQ(menu(), nullptr);
}

TEST_F(ArticleMenuFrames, ArticleMenuActsOnTheSelectedArticle) {
    app->current_group = {"news", "misc.test"};
    // No posting greys Reply but leaves flagging enabled, so one menu shows both cases.
    app->group_view = one_article_view(PostingStatus::No);
    app->selected = 0;
    open([&] { app::show_article_bar_menu(*app); });
    // Reply is greyed in a read-only group and says why.
    const auto reply = point_at("Reply###action0");
    ASSERT_TRUE(reply);
    frame();
    EXPECT_TRUE(tooltip_shown());
    click_at(*reply);
    ASSERT_NE(menu(), nullptr);
    // The author's name, "#" and all, is the label's text, not its id.
    EXPECT_TRUE(point_at("Add Ann #1 to the bozo bin###action4"));
    const auto flag = point_at("Flag as interesting###action2");
    ASSERT_TRUE(flag);
    click_at(*flag);
    EXPECT_TRUE(app->group_view->articles.flagged(0));
}

TEST_F(ArticleMenuFrames, LinksAreCopiedAndVisitedWhole) {
    std::vector<Link> links;
    const std::string long_url = "https://example.invalid/" + std::string(60, 'p');
    links.push_back({long_url, long_url});
    // Together with the long link this makes 61, one more than the menu lists.
    for (int i = 0; i < 60; ++i) links.push_back({"", "https://example.invalid/" + std::to_string(i)});
    FakeUrlOpener opener;
    std::optional<std::string> result;
    open([&] { app::show_link_copy_list(links, result); });
    ImGuiWindow* w = menu();
    ASSERT_NE(w, nullptr);
    // Only the first 60 links are listed: each row is one line high.
    const float rows = (w->ContentSize.y + ImGui::GetStyle().ItemSpacing.y) /
                       (ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y);
    // Sixty rows have 59 gaps between them; adding one more gap makes the height 60 times line
    // plus gap, so the division gives 60. A 61st row would give 61 and fail.
    EXPECT_NEAR(rows, 60.0f, 0.5f);
    // The first entry, under its position's id.
    const auto entry_id = [&](const char* id) { return ImHashStr(id, 0, menu()->GetID(0)); };
    const auto first = point_at(entry_id("##copy"));
    ASSERT_TRUE(first);
    frame();
    EXPECT_TRUE(tooltip_shown());
    click_at(*first);
    EXPECT_EQ(result, "menu: Copy link " + long_url);
    EXPECT_STREQ(ImGui::GetClipboardText(), long_url.c_str());

    // Cleared so that the text checked next can come only from the "Visit" click.
    result.reset();
    std::optional<std::string> refused;
    open([&] { app::show_link_visit_list(links, result, opener, refused); });
    w = menu();
    ASSERT_NE(w, nullptr);
    const auto visit = point_at(entry_id("##visit"));
    ASSERT_TRUE(visit);
    click_at(*visit);
    EXPECT_EQ(result, "menu: Visit " + long_url);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{long_url});
    EXPECT_EQ(refused, std::nullopt);
}

TEST_F(ArticleMenuFrames, InvisibleControlsAreShownAndARefusedLinkSaysWhy) {
    // Shown as written, the first would read ".../exe.jpg".
    const std::string rlo = "https://x.example/\xe2\x80\xaegpj.exe";
    // The prefix alone is 18 bytes, so the whole link is 18 bytes over the limit.
    const std::string overlong = "https://x.example/" + std::string(url_opener::max_url_bytes, 'a');
    const std::vector<Link> links{{rlo, rlo}, {overlong, overlong}};
    EXPECT_EQ(app::shorten_url(text::show_invisible(rlo)), "https://x.example/<U+202E>gpj.exe");

    FakeUrlOpener opener;
    std::optional<std::string> result, refused;
    open([&] { app::show_link_visit_list(links, result, opener, refused); });
    const auto entry_id = [&](const char* id) { return ImHashStr(id, 0, menu()->GetID(0)); };
    const auto first = point_at(entry_id("##visit"));
    ASSERT_TRUE(first);
    click_at(*first);
    EXPECT_EQ(refused, "Couldn't open https://x.example/<U+202E>gpj.exe: the link contains the invisible control "
                       "character <U+202E>");
    EXPECT_TRUE(opener.opened().empty());

    // Without this the first link's notice could pass for the second's.
    refused.reset();
    open([&] { app::show_link_visit_list(links, result, opener, refused); });
    // The second link is drawn under position 1, so its id is seeded with 1 instead of 0.
    const auto second_id = ImHashStr("##visit", 0, menu()->GetID(1));
    const auto second = point_at(second_id);
    ASSERT_TRUE(second);
    click_at(*second);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->ends_with(": the link is longer than 2048 bytes")) << *refused;
    EXPECT_TRUE(opener.opened().empty());
}

TEST_F(ArticleMenuFrames, AttachmentMenuOffersCopyOnlyForPictures) {
    std::optional<AttachmentAction> chosen;
    Attachment pdf;
    pdf.mime_type = "application/pdf";
    open([&] { app::show_attachment_menu(chosen, 3, pdf); });
    // The pointer has gone down the whole menu without meeting the entry, so it was not drawn, not
    // even greyed.
    EXPECT_FALSE(point_at("Copy picture"));
    Attachment png;
    png.mime_type = "image/png";
    open([&] { app::show_attachment_menu(chosen, 3, png); });
    const auto copy = point_at("Copy picture");
    ASSERT_TRUE(copy);
    click_at(*copy);
    // The 3 passed in comes back in the action, which shows that the menu hands the index on
    // unchanged; the picture menu below does the same with 2.
    EXPECT_EQ(chosen, AttachmentAction{AttachmentAction::CopyPicture{3}});
    chosen.reset();
    open([&] { app::show_picture_menu(chosen, 2); });
    const auto save = point_at("Save picture as\u2026");
    ASSERT_TRUE(save);
    click_at(*save);
    EXPECT_EQ(chosen, AttachmentAction{AttachmentAction::Save{2}});
}

}  // namespace
}  // namespace rv
