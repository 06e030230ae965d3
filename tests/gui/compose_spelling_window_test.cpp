// Spelling in a compose window on a real display: misspelled words are
// underlined in red, resting the pointer on one opens its suggestion, F7
// walks the words and wraps, a suggestion replaces its word in one undo
// step, "Add to dictionary" lasts beyond a restart, "Ignore" from the
// right-click menu takes the underline away, and a new From identity swaps
// the signature as one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = "New post: Spelling \u2014 Ravlo";
const std::string kStart = "Helo wrld, this is teh test.\n\n\n-- \nAlice\n";

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A run of underline pixels on one row of the screen.
struct Mark {
    int left = 0, right = 0, y = 0;
};

bool reddish(Rgb c) { return c.r > 150 && c.g < 110 && c.b < 110; }

// The wavy lines in a region of the screen, left to right and top to bottom.
std::string describe(const std::vector<Mark>& marks) {
    std::string out;
    for (const auto& m : marks)
        out += std::to_string(m.left) + "-" + std::to_string(m.right) + "@" + std::to_string(m.y) + " ";
    return out;
}

std::vector<Mark> marks_in(const Image& image, Rect region) {
    struct Pixel {
        int x, y;
    };
    std::vector<Pixel> pixels;
    for (int y = region.y; y < region.y + region.h; ++y)
        for (int x = region.x; x < region.x + region.w; ++x)
            if (reddish(image.at(x, y))) pixels.push_back({x, y});
    // Pixels a few points apart belong to one wavy line.
    std::vector<int> group(pixels.size(), -1);
    int groups = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (group[i] >= 0) continue;
        group[i] = groups;
        std::vector<std::size_t> todo{i};
        while (!todo.empty()) {
            const Pixel p = pixels[todo.back()];
            todo.pop_back();
            for (std::size_t j = 0; j < pixels.size(); ++j) {
                if (group[j] >= 0 || std::abs(pixels[j].x - p.x) > 4 || std::abs(pixels[j].y - p.y) > 3) continue;
                group[j] = groups;
                todo.push_back(j);
            }
        }
        ++groups;
    }
    std::vector<Mark> marks(static_cast<std::size_t>(groups), Mark{1 << 30, -1, 0});
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        Mark& m = marks[static_cast<std::size_t>(group[i])];
        m.left = std::min(m.left, pixels[i].x);
        m.right = std::max(m.right, pixels[i].x);
        m.y = std::max(m.y, pixels[i].y);
    }
    std::erase_if(marks, [](const Mark& m) { return m.right - m.left < 6; });
    std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
        return a.y / 8 != b.y / 8 ? a.y < b.y : a.left < b.left;
    });
    return marks;
}

class ComposeSpellingWindow : public DemoWindowTest {
protected:
    void start() {
        launch(RV_COMPOSE_SPELLING_DEMO, "Ravlo compose spelling demo", {});
        auto w = display->find_window(kTitle);
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(display->focus(window));
    }
    void restart() {
        demo.reset();
        display.reset();
        start();
    }
    std::string body() { return unhex(status()["body"]); }
    bool wait_body(const std::string& text) {
        return wait_until([&] { return body() == text; }, 20);
    }

    // The underlined words of the compose window once `count` are marked.
    std::vector<Mark> marks(std::size_t count, const std::string& name) {
        std::vector<Mark> found;
        auto image = display->screenshot_when(data.path() / (name + ".png"), [&](const Image& img) {
            found = marks_in(img, {geometry.x, geometry.y, geometry.width, geometry.height});
            return found.size() >= count;
        });
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(data.path() / (name + ".png"), fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
        return found;
    }
    // Points at a screen position and waits for two frames.
    void point(int x, int y) { move_pointer({x - geometry.x, y - geometry.y}); }
    // Walks down from a window point until the demo reports `name` under the
    // pointer, and clicks it there.
    bool click_control(const std::string& name, int x, int from_y, int to_y) {
        for (int y = from_y; y <= to_y; y += 4) {
            point(geometry.x + x, geometry.y + y);
            if (status()["hovered"] != name) continue;
            return display->run({"xdotool", "click", "1"}).has_value();
        }
        return false;
    }
    // The popup's word rectangle in window points.
    std::vector<int> popup_rect() {
        std::vector<int> r;
        std::stringstream in(status()["popup_rect"]);
        for (std::string part; std::getline(in, part, ',');) r.push_back(static_cast<int>(std::stof(part)));
        return r;
    }
    // Ctrl+Z or Ctrl+Y until the body reads `expected`, pressed again only
    // while the body has not changed.
    bool key_to_body(const std::string& keys, const std::string& expected) {
        const std::string before = body();
        for (int attempt = 0; attempt < 3; ++attempt) {
            display->key(keys);
            if (wait_until([&] { return body() == expected; }, 5)) return true;
            if (body() != before) return false;
        }
        return false;
    }
    // Presses the keys until the status shows `value` (a press and release
    // that X delivers within one frame can go unseen under load; the key is
    // pressed again only while nothing has changed).
    bool press(const std::string& keys, const std::string& key, const std::string& value) {
        const auto before = status();
        for (int attempt = 0; attempt < 3; ++attempt) {
            display->key(keys);
            if (wait_status(key, value, 5)) return true;
            const auto now = status();
            if (now.at("popup") != before.at("popup") || now.at("body") != before.at("body")) return false;
        }
        return false;
    }
};

TEST_F(ComposeSpellingWindow, UnderlinesHoverPopupAndIgnoreFromTheMenu) {
    start();
    ASSERT_TRUE(wait_status("body_ranges", "3")) << demo->output();
    // The cursor starts on the empty line, so all three words are marked.
    auto found = marks(3, "underlines");
    auto plain = Image::load(data.path() / "underlines.png");
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_EQ(found.size(), 3u) << describe(found);
    EXPECT_NEAR(found[0].y, found[1].y, 2);
    EXPECT_LT(found[0].right, found[1].left);

    // Resting on the first word opens its popup after half a second.
    point(found[0].left + 4, found[0].y - 5);
    ASSERT_TRUE(wait_status("popup", "Helo")) << status()["hovered"];
    EXPECT_EQ(status()["popup_search"], "0");
    // The popup shows under the word.
    const Rect below{found[0].left, found[0].y + 4, 60, 30};
    auto popup_shot = display->screenshot_when(data.path() / "hover_popup.png", [&](const Image& img) {
        return img.count_different(below, *plain, below) > 100;
    });
    ASSERT_TRUE(popup_shot) << popup_shot.error();
    EXPECT_GT(popup_shot->count_different(below, *plain, below), 100);
    if (const char* keep = std::getenv("RV_GUI_SHOTS"))
        fs::copy_file(data.path() / "hover_popup.png", fs::path(keep) / "hover_popup.png",
                      fs::copy_options::overwrite_existing);
    // Moving away closes it.
    point(geometry.x + geometry.width / 2, geometry.y + geometry.height - 120);
    ASSERT_TRUE(wait_status("popup", ""));

    // The right-click menu of the second word: Ignore.
    point(found[1].left + 4, found[1].y - 5);
    display->run({"xdotool", "click", "3"});
    ASSERT_TRUE(wait_status("menu", "wrld"));
    shot("spelling_menu");
    // The menu opens at the pointer, moved up when it would not fit.
    ASSERT_TRUE(click_control("menu:ignore", found[1].left - geometry.x + 20, 4, geometry.height - 4));
    ASSERT_TRUE(wait_status("ignored", "wrld,"));
    ASSERT_TRUE(wait_status("body_ranges", "2"));
    EXPECT_EQ(marks(2, "after_ignore").size(), 2u);
    EXPECT_EQ(body(), kStart);
}

TEST_F(ComposeSpellingWindow, F7WalksReplacesUndoesAndAddsForGood) {
    start();
    ASSERT_TRUE(wait_status("body_ranges", "3")) << demo->output();
    for (const char* word : {"Helo", "wrld", "teh", "Helo"}) {
        ASSERT_TRUE(press("F7", "popup", word)) << word << " / " << status()["popup"];
        EXPECT_EQ(status()["popup_search"], "1");
    }
    // Escape closes it and leaves the body focused.
    ASSERT_TRUE(press("Escape", "popup", ""));
    EXPECT_TRUE(wait_status("body_focused", "1"));
    ASSERT_TRUE(press("F7", "popup", "wrld"));
    ASSERT_TRUE(press("F7", "popup", "teh")) << status()["popup"];
    ASSERT_TRUE(press("F7", "popup", "Helo")) << status()["popup"];
    shot("f7_popup");
    const std::string first = status()["popup_first"];
    ASSERT_FALSE(first.empty());
    auto r = popup_rect();
    ASSERT_EQ(r.size(), 4u);
    ASSERT_TRUE(click_control("popup:suggestion0", r[0] + 14, r[3] + 5, r[3] + 80));
    const std::string replaced = first + kStart.substr(4);
    ASSERT_TRUE(wait_body(replaced)) << body();
    ASSERT_TRUE(wait_status("popup", ""));
    // One Ctrl+Z brings the word back.
    ASSERT_TRUE(key_to_body("ctrl+z", kStart)) << body();

    // F7 from the cursor left after "Helo": "Add to dictionary" on "wrld".
    ASSERT_TRUE(press("F7", "popup", "wrld"));
    r = popup_rect();
    ASSERT_TRUE(click_control("popup:add", r[0] + 14, r[3] + 5, r[3] + 300));
    ASSERT_TRUE(wait_status("body_ranges", "2"));
    std::ifstream in(data.path() / "user.dic");
    std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(words.find("wrld"), std::string::npos) << words;

    // After a restart the word is still known.
    restart();
    ASSERT_TRUE(wait_status("body_ranges", "2")) << demo->output();
    EXPECT_EQ(marks(2, "after_restart").size(), 2u);
}

TEST_F(ComposeSpellingWindow, NewIdentitySwapsTheSignatureInOneUndoStep) {
    start();
    ASSERT_TRUE(wait_status("body_focused", "1")) << demo->output();
    std::ofstream(data.path() / "identity") << "1";
    const std::string with_bob = "Helo wrld, this is teh test.\n\n\n-- \nBob\n";
    ASSERT_TRUE(wait_body(with_bob)) << body();
    EXPECT_EQ(unhex(status()["signature"]), "-- \nBob\n");
    ASSERT_TRUE(key_to_body("ctrl+z", kStart)) << body();

    // Typing undoes word by word: "one two", Ctrl+Z leaves "one ".
    ASSERT_TRUE(key_to_body("ctrl+y", with_bob)) << body();
    display->type("one two");
    const std::string typed = "Helo wrld, this is teh test.\none two\n\n-- \nBob\n";
    ASSERT_TRUE(wait_body(typed)) << body();
    ASSERT_TRUE(key_to_body("ctrl+z", "Helo wrld, this is teh test.\none \n\n-- \nBob\n")) << body();
    ASSERT_TRUE(key_to_body("ctrl+z", with_bob)) << body();

    // A misspelled word being typed is not marked until the cursor leaves it.
    display->type("helo");
    ASSERT_TRUE(wait_status("body_ranges", "4")) << body();
    EXPECT_EQ(marks(3, "typing").size(), 3u);
    display->key("Home");
    auto found = marks(4, "after_typing");
    EXPECT_EQ(found.size(), 4u) << describe(found);
}

TEST_F(ComposeSpellingWindow, F7ScrollsAWordOutOfViewBackAndOpensItsPopupUnderIt) {
    start();
    ASSERT_TRUE(wait_status("body_ranges", "3")) << demo->output();
    ASSERT_TRUE(wait_status("body_focused", "1"));
    // Forty empty lines push the first line out of view. On a busy machine
    // the keys can all be lost before the window takes them; more lines
    // only push the word further out.
    std::vector<std::string> enters{"xdotool", "key", "--delay", "40"};
    for (int i = 0; i < 40; ++i) enters.push_back("Return");
    const auto pushed_out = [&] {
        const std::string text = body();
        return std::count(text.begin(), text.end(), '\n') >= 35;
    };
    bool scrolled = false;
    for (int tries = 0; tries < 3 && !scrolled; ++tries) {
        ASSERT_TRUE(display->run(enters, 60));
        scrolled = wait_until(pushed_out, 10);
    }
    ASSERT_TRUE(scrolled) << body();
    ASSERT_TRUE(press("F7", "popup", "Helo"));
    const auto r = popup_rect();
    ASSERT_EQ(r.size(), 4u);
    // Under the word on the box's first row, not above the window.
    EXPECT_GT(r[1], 60);
    EXPECT_LT(r[3], 200);
    shot("f7_scrolled");
}

}  // namespace
}  // namespace rv::guitest
