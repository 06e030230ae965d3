// The text editor in a real window: the editor demo on a private Xvfb
// display, typed into with xdotool, checked by the text it reports, the
// real clipboard (xclip) and screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

class TextEditorWindowTest : public DemoWindowTest {
protected:
    void SetUp() override { launch(RV_EDITOR_DEMO, "Ravlo editor demo", {}, "frame"); }

    std::string text() const { return unhex(get("text")); }
    bool wait_text(const std::string& expected) {
        return wait_until([&] { return text() == expected; }, 20);
    }
    // A point inside the box's text, relative to the window.
    void click_box(int x, int y) { ASSERT_TRUE(click_at({20 + x, 40 + y})); }
    // The menu entry named `label`, found going down from (x, y).
    std::optional<std::pair<int, int>> find_entry(const std::string& label, int x, int y) {
        return find(label, x, y, y + 200);
    }
};

TEST_F(TextEditorWindowTest, TypesBeyondTheBmpAndCtrlEnterKeepsTheText) {
    click_box(100, 100);
    const std::string typed = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E ok";  // Grüß 😀 𝄞 ok
    // One character at a time, each seen before the next: xdotool remaps a
    // spare key for every character outside the keyboard map, and under load
    // a remap can still lose its character before it reaches X. A character
    // that never arrived (the text unchanged) is typed again.
    std::string sent;
    for (std::size_t i = 0; i < typed.size();) {
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(typed[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        const std::string one = typed.substr(i, n);
        const std::string before = sent;
        sent += one;
        i += n;
        bool seen = false;
        for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
            ASSERT_TRUE(display->type(one));
            seen = wait_until([&] { return text() == sent; }, 4);
            if (!seen) {
                ASSERT_EQ(text(), before) << "typed " << one;
            }
        }
        ASSERT_TRUE(seen) << text();
    }
    ASSERT_TRUE(display->key("ctrl+Return"));
    ASSERT_TRUE(wait_status("submitted", "1"));
    EXPECT_EQ(text(), typed);
    shot("editor_typed");
}

TEST_F(TextEditorWindowTest, MouseSelectionCopyAndPasteThroughTheClipboard) {
    click_box(100, 100);
    ASSERT_TRUE(display->type("alpha beta"));
    ASSERT_TRUE(wait_text("alpha beta"));
    // Drag from the start of the text to well past its end: all of it.
    // The host reads the pointer's place once a frame: each step is seen by
    // a frame before the next.
    const int x0 = 20 + 2, y0 = 40 + 12;
    ASSERT_TRUE(move_pointer({x0, y0}));
    ASSERT_TRUE(mouse("mousedown"));
    ASSERT_TRUE(move_pointer({x0 + 300, y0}));
    ASSERT_TRUE(move_pointer({x0 + 400, y0}));
    ASSERT_TRUE(mouse("mouseup"));
    ASSERT_TRUE(display->key("ctrl+c"));
    std::string clip;
    ASSERT_TRUE(wait_until([&] {
        auto out = display->run({"xclip", "-o", "-selection", "clipboard"}, 5);
        clip = out ? *out : "";
        return clip == "alpha beta";
    }, 10)) << clip;
    shot("editor_selected");
    // Another program's clipboard text pasted at the end.
    ASSERT_TRUE(display->run({"sh", "-c", "printf 'x\\303\\251' | xclip -i -selection clipboard"}));
    ASSERT_TRUE(display->key("End"));
    ASSERT_TRUE(display->key("ctrl+v"));
    EXPECT_TRUE(wait_text("alpha betax\xC3\xA9")) << text();
}

TEST_F(TextEditorWindowTest, ProgramEditUndoesInOneStep) {
    click_box(100, 100);
    ASSERT_TRUE(display->type("mine"));
    ASSERT_TRUE(wait_text("mine"));
    ASSERT_TRUE(display->key("F5"));
    ASSERT_TRUE(wait_text("Program text. mine")) << text();
    ASSERT_TRUE(display->key("ctrl+z"));
    EXPECT_TRUE(wait_text("mine")) << text();
}

TEST_F(TextEditorWindowTest, TheTextMenuPastesAsQuotationAndOpensFromTheKeyboard) {
    click_box(100, 100);
    ASSERT_TRUE(display->type("Hi "));
    ASSERT_TRUE(wait_text("Hi "));
    ASSERT_TRUE(display->run({"sh", "-c", "printf 'a\\r\\n\\r\\n> b\\r\\n' | xclip -i -selection clipboard"}));

    // A right click opens the menu at the pointer; the entry is found by
    // the name the demo reports under the pointer.
    const int x = 200, y = 150;
    ASSERT_TRUE(move_pointer({x, y}));
    ASSERT_TRUE(mouse("click", 3));
    ASSERT_TRUE(wait_status("menu", "1"));
    const auto entry = find_entry("Paste as Quotation", x + 30, y);
    ASSERT_TRUE(entry);
    shot("text_menu_pointer");
    ASSERT_TRUE(click_at(*entry));
    EXPECT_TRUE(wait_text("Hi > a\n>\n>> b\n")) << text();
    EXPECT_EQ(status()["chosen"], "menu: Paste as Quotation");
    // The box has its focus back, so the next ordinary paste goes in unquoted.
    ASSERT_TRUE(wait_status("focused", "1"));
    ASSERT_TRUE(display->key("ctrl+v"));
    EXPECT_TRUE(wait_text("Hi > a\n>\n>> b\na\n\n> b\n")) << text();

    // Shift+F10 opens it below the text cursor, without the pointer.
    ASSERT_TRUE(display->key("shift+F10"));
    ASSERT_TRUE(wait_status("menu", "1"));
    int mx = 0, my = 0;
    ASSERT_EQ(std::sscanf(status()["menu_pos"].c_str(), "%d,%d", &mx, &my), 2);
    EXPECT_LT(my, y + 100);  // at the text's last row, not where the pointer was
    shot("text_menu_keyboard");
    const auto all = find_entry("Select All", mx + 30, my);
    ASSERT_TRUE(all);
    ASSERT_TRUE(click_at(*all));
    EXPECT_TRUE(wait_status("chosen", "menu: Select All"));
    ASSERT_TRUE(wait_status("focused", "1"));
    // The Menu key opens it too; Escape closes it and the box has its focus back.
    ASSERT_TRUE(display->key("Menu"));
    ASSERT_TRUE(wait_status("menu", "1"));
    ASSERT_TRUE(display->key("Escape"));
    EXPECT_TRUE(wait_until([&] { return status()["menu"] == "0" && status()["focused"] == "1"; }, 10));
}

}  // namespace
}  // namespace rv::guitest
