// The article view in a real window: the article view demo on a private
// Xvfb display, driven with xdotool, checked by the state it reports, the
// reply it opens and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class ArticleViewWindowTest : public DemoWindowTest {
protected:
    void SetUp() override { launch(RV_ARTICLE_VIEW_DEMO, "Ravlo article view demo", {}, "frame"); }

    bool wait_for(const std::function<bool(const std::map<std::string, std::string>&)>& ok, double timeout = 20) {
        return wait_until([&] { return ok(status()); }, timeout);
    }
    bool open(int which) {
        const std::string id = "<demo" + std::to_string(which) + "@example.invalid>";
        if (!display->key(std::to_string(which))) return false;
        if (!wait_for([&](const auto& s) { return s.at("open") == id && s.contains("area"); })) return false;
        // The status is written before its frame is shown, and the new text
        // is drawn from the frame after it: two more frames put it on screen.
        return settle();
    }
    static float number(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

    // The text area's place in the window: x, y, width, height.
    Rect area() const {
        std::istringstream in(get("area"));
        Rect r;
        char comma;
        float x, y, w, h;
        in >> x >> comma >> y >> comma >> w >> comma >> h;
        r = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
        return r;
    }
    Rect on_screen(Rect r) const { return {geometry.x + r.x, geometry.y + r.y, r.w, r.h}; }
    Rgb colour(const std::string& key) const { return parse_rgb(get(key)); }
    bool pointer(int x, int y) { return move_pointer({x, y}); }
    bool button(int which, int repeat = 1) {
        return static_cast<bool>(
            display->run({"xdotool", "click", "--repeat", std::to_string(repeat), "--delay", "80", std::to_string(which)}));
    }
};

TEST_F(ArticleViewWindowTest, QuoteLevelsAndTheSignatureShowInTheirColours) {
    ASSERT_TRUE(open(1));
    const Rect text = on_screen(area());
    const Image plain = shot("article_plain");
    EXPECT_EQ(plain.fraction_near(text, colour("quote1"), 30), 0.0);

    ASSERT_TRUE(open(2));
    const Image quoted = shot("article_quoted");
    EXPECT_GT(quoted.fraction_near(text, colour("quote1"), 30), 0.0001);
    EXPECT_GT(quoted.fraction_near(text, colour("quote2"), 30), 0.0001);
    EXPECT_GT(quoted.fraction_near(text, colour("text"), 30), 0.0001);

    ASSERT_TRUE(open(3));
    const Image signed_ = shot("article_signature");
    EXPECT_GT(signed_.fraction_near(text, colour("signature"), 30), 0.0001);
    // The quoted-looking line under the signature is not in a quote colour.
    EXPECT_EQ(signed_.fraction_near(text, colour("quote1"), 30), 0.0);

    // Non-Latin text is drawn (something beyond the blank box shows).
    ASSERT_TRUE(open(5));
    const Image non_latin = shot("article_non_latin");
    EXPECT_GT(non_latin.count_different(text, plain, text), 100);
}

TEST_F(ArticleViewWindowTest, AMessageFontChangeLaysTheOpenArticleOutAgain) {
    ASSERT_TRUE(open(1));
    const Rect text = on_screen(area());
    const Image small = shot("font_small");
    const std::string before = get("fonts");
    ASSERT_TRUE(display->key("7"));
    ASSERT_TRUE(wait_for([&](const auto& s) { return s.at("fonts") != before; }));
    // The frames that follow the change may all be drawn already: the window
    // idles once they settle, so the pointer's nudge brings one more.
    ASSERT_TRUE(settle());
    const Image changed = shot("font_changed");
    EXPECT_GT(changed.count_different(text, small, text), 100);
    // The open article looks as it does when opened afresh at the new size.
    ASSERT_TRUE(open(2));
    ASSERT_TRUE(open(1));
    const Image fresh = shot("font_fresh");
    EXPECT_EQ(fresh.count_different(text, changed, text), 0);
}

TEST_F(ArticleViewWindowTest, ALongLeadingQuoteIsSkippedAndShowItGoesBack) {
    ASSERT_TRUE(open(4));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("skip_shown") == "1" && number(s.at("offset")) > 100; }))
        << get("offset");
    shot("article_skipped");
    // "Show it" follows the bar's label, just above the text area.
    const Rect a = area();
    ASSERT_TRUE(pointer(a.x + 170, a.y - 13));
    ASSERT_TRUE(button(1));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("skip_shown") == "0" && s.at("offset") == "0"; }))
        << get("skip_shown") << " " << get("offset");
    shot("article_quote_shown");
}

TEST_F(ArticleViewWindowTest, AMegabyteArticleOpensAndPagesWithTheKeys) {
    ASSERT_TRUE(open(6));
    EXPECT_EQ(get("at_end"), "0");
    const Rect a = area();
    ASSERT_TRUE(pointer(a.x + 100, a.y + 40));
    ASSERT_TRUE(button(1));
    ASSERT_TRUE(display->key("Next"));
    ASSERT_TRUE(wait_for([](const auto& s) { return number(s.at("offset")) > 50; }));
    const float page = number(get("offset"));
    ASSERT_TRUE(display->key("Next"));
    ASSERT_TRUE(wait_for([&](const auto& s) { return number(s.at("offset")) > page * 1.5f; }));
    EXPECT_NEAR(number(get("offset")), 2 * page, 2);
    ASSERT_TRUE(display->key("Prior"));
    ASSERT_TRUE(wait_for([&](const auto& s) { return number(s.at("offset")) < page * 1.5f; }));
    ASSERT_TRUE(display->key("ctrl+End"));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("at_end") == "1"; })) << get("offset");
    shot("article_megabyte_end");
    // Figures for the notes, not a check.
    std::cout << "1 MB article: first frame " << get("first_ms") << " ms, longest later frame " << get("longest_ms")
              << " ms\n";
}

TEST_F(ArticleViewWindowTest, ReplyQuotingTheSelectedWord) {
    ASSERT_TRUE(open(1));
    const Rect a = area();
    // "Hello" opens the text: a double click selects it.
    ASSERT_TRUE(pointer(a.x + 20, a.y + 10));
    ASSERT_TRUE(button(1, 2));
    ASSERT_TRUE(button(3));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("reply_selection") == "Hello"; }))
        << get("reply_selection");
    shot("article_text_menu");
    // The menu opens at the pointer; its first entry is "Reply quoting selection".
    ASSERT_TRUE(pointer(a.x + 60, a.y + 10 + 14));
    ASSERT_TRUE(button(1));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("compose") == "1"; }));
    const std::string body = testing::read_file(data.path() / "compose");
    EXPECT_NE(body.find("Ann Example wrote:\n> Hello\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("everyone"), std::string::npos) << body;
}

TEST_F(ArticleViewWindowTest, ALinkIsCopiedFromTheTextMenuWhichAlsoOpensFromTheKeyboard) {
    ASSERT_TRUE(open(1));
    const Rect a = area();
    ASSERT_TRUE(pointer(a.x + 40, a.y + 10));
    ASSERT_TRUE(button(3));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("menus") == "1"; }));
    // Down to "Links", then right into its "Copy" and on to the link.
    const auto links = find("Links", a.x + 70, a.y + 10, a.y + 310);
    ASSERT_TRUE(links);
    const auto copy = find("Copy", links->first, links->second, links->first + 500, true);
    ASSERT_TRUE(copy);
    const auto link = find("link0", copy->first, copy->second, copy->first + 500, true);
    ASSERT_TRUE(link);
    shot("article_link_menu");
    ASSERT_TRUE(button(1));
    std::string clip;
    EXPECT_TRUE(wait_until([&] {
        auto out = display->run({"xclip", "-o", "-selection", "clipboard"}, 5);
        clip = out ? *out : "";
        return clip == "https://example.org/page";
    }, 10)) << clip;
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("menus") == "0"; }));

    // The text has its focus back: a double click on "Hello", then Shift+F10
    // opens the menu at the cursor, acting on that selection.
    ASSERT_TRUE(pointer(a.x + 20, a.y + 10));
    ASSERT_TRUE(button(1, 2));
    ASSERT_TRUE(pointer(a.x + 600, a.y + 300));
    ASSERT_TRUE(display->key("shift+F10"));
    ASSERT_TRUE(wait_for([](const auto& s) { return s.at("menus") == "1" && s.at("reply_selection") == "Hello"; }))
        << get("menus") << " " << get("reply_selection");
    // A new menu is sized in its first frame and drawn in the next.
    ASSERT_TRUE(settle());
    const Image keyboard = shot("article_text_menu_keyboard");
    ASSERT_TRUE(display->key("Escape"));
    EXPECT_TRUE(wait_for([](const auto& s) { return s.at("menus") == "0"; }));
    ASSERT_TRUE(settle());
    const Image closed = shot("article_text_menu_closed");
    // The menu was drawn just below the selected word, not at the pointer.
    const Rect below{geometry.x + a.x, geometry.y + a.y + 20, 150, 60};
    const Rect at_pointer{geometry.x + a.x + 600, geometry.y + a.y + 300, 150, 60};
    EXPECT_GT(keyboard.count_different(below, closed, below), 200);
    EXPECT_EQ(keyboard.count_different(at_pointer, closed, at_pointer), 0);
}

}  // namespace
}  // namespace rv::guitest
