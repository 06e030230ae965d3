// The text boxes' right-click menu in headless frames: the entries act on
// the selection the box showed, count characters, paste as quotation
// through the paste filter, open from the keyboard at the text cursor, and
// give the box its selection and focus back.
#include "gui/text_menu.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "gui/headless_imgui.h"
#include "gui/text_editor.h"

namespace rv {
namespace {

const WidgetId kBox = WidgetId::named("box");

WidgetMemory* filter_memory = nullptr;
std::string filtered;

// The window host's clipboard: the App's paste filter quotes a paste while
// the quote flag is set.
const char* filtered_clipboard(void*) {
    filtered = "first line\nsecond";
    if (filter_memory && text_menu::take_quote_next_paste(*filter_memory)) filtered = app::quote_paste(filtered);
    return filtered.c_str();
}

class TextMenuFrames : public ::testing::Test {
protected:
    guitest::HeadlessImGui imgui{ImVec2(600, 400)};
    FakeUiHost host;
    WidgetMemory& memory = host.memory();
    std::string text = "h\u00e9llo world";
    bool editable = true;
    std::optional<std::string> result;
    gui::TextEditorResponse output;

    void frame() {
        imgui.window_frame("w", [&] {
            gui::TextEditorOptions options;
            options.read_only = !editable;
            options.size = ImVec2(400, 200);
            const auto before = text_menu::editor_selection(memory, kBox);
            output = gui::text_editor(memory, kBox, text, options);
            text_menu::remember_selection(host, output, kBox, before, !editable);
            if (auto r = text_menu::show_plain(host, output, kBox, editable)) result = r;
        });
    }
    editor::Editor& editor() { return gui::text_editor_state(memory, kBox)->editor; }
    bool box_focused() { return gui::text_editor_state(memory, kBox)->focused(); }

    void left_click(ImVec2 at) { imgui.press_release(at, [&] { frame(); }); }
    void key(int code, bool shift = false) {
        imgui.io().KeyShift = shift;
        imgui.io().KeysDown[code] = true;
        frame();
        imgui.io().KeysDown[code] = false;
        imgui.io().KeyShift = false;
        frame();
    }

    void right_click() {
        imgui.mouse(ImVec2(100, 100), false);
        frame();
        imgui.io().MouseDown[1] = true;
        frame();
        imgui.io().MouseDown[1] = false;
        frame();
    }
    ImGuiWindow* menu() {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    // Points at the entry and clicks it; false when it is not in the menu.
    bool choose(const char* label) {
        ImGuiWindow* w = menu();
        if (!w) return false;
        const ImGuiID id = w->GetID(label);
        for (float y = w->Rect().Min.y + 1; y < w->Rect().Max.y; y += 2) {
            const ImVec2 p(w->Rect().GetCenter().x, y);
            imgui.mouse(p, false);
            frame();
            if (GImGui->HoveredId != id) continue;
            imgui.mouse(p, true);
            frame();
            imgui.mouse(p, false);
            frame();
            return true;
        }
        return false;
    }
};

TEST_F(TextMenuFrames, CopyAndCutActOnTheSelectionAndCountCharacters) {
    frame();
    // A selection made backwards, over "héllo".
    editor().set_cursor(editor::CharRange{5, 0});
    right_click();
    ASSERT_NE(menu(), nullptr);
    ASSERT_TRUE(choose("Copy"));
    EXPECT_EQ(result, "menu: Copy 5 chars");
    EXPECT_STREQ(ImGui::GetClipboardText(), "h\u00e9llo");
    right_click();
    ASSERT_TRUE(choose("Cut"));
    EXPECT_EQ(result, "menu: Cut 5 chars");
    frame();
    EXPECT_EQ(text, " world");
    EXPECT_EQ(editor().cursor(), (editor::CharRange{0, 0}));
    EXPECT_TRUE(gui::text_editor_state(memory, kBox)->focus_requested || gui::text_editor_state(memory, kBox)->focused());
}

TEST_F(TextMenuFrames, WithoutASelectionCutAndCopyDoNothing) {
    frame();
    editor().set_cursor(editor::CharRange{2, 2});
    right_click();
    EXPECT_TRUE(choose("Copy"));
    EXPECT_FALSE(result);
    EXPECT_NE(menu(), nullptr);  // a greyed entry leaves the menu open
    EXPECT_TRUE(choose("Select All"));
    EXPECT_EQ(result, "menu: Select All");
    EXPECT_EQ(editor().selected_text(), text);
}

TEST_F(TextMenuFrames, ReadOnlyTextsOfferNoCutOrPaste) {
    editable = false;
    frame();
    right_click();
    ASSERT_NE(menu(), nullptr);
    EXPECT_FALSE(choose("Cut"));
    EXPECT_FALSE(choose("Paste"));
    EXPECT_FALSE(choose("Paste as Quotation"));
    EXPECT_TRUE(choose("Select All"));
}

TEST_F(TextMenuFrames, PasteAsQuotationQuotesOnlyThatPaste) {
    filter_memory = &memory;
    imgui.io().GetClipboardTextFn = filtered_clipboard;
    text.clear();
    frame();
    right_click();
    ASSERT_TRUE(choose("Paste as Quotation"));
    EXPECT_EQ(result, "menu: Paste as Quotation");
    frame();
    EXPECT_EQ(text, app::quote_paste("first line\nsecond"));
    EXPECT_NE(text, "first line\nsecond");
    const std::string quoted = text;
    right_click();
    ASSERT_TRUE(choose("Paste"));
    frame();
    EXPECT_EQ(text, quoted + "first line\nsecond");
    filter_memory = nullptr;
}

TEST_F(TextMenuFrames, ShiftF10OpensAtTheCursorOnlyInTheFocusedBox) {
    text = "one\ntwo\nthree";
    frame();
    // Not focused: the key is left to others and no menu opens.
    key(GLFW_KEY_F10, true);
    EXPECT_EQ(menu(), nullptr);

    left_click(ImVec2(100, 100));
    ASSERT_TRUE(box_focused());
    editor().set_cursor(editor::CharRange{4, 7});  // "two", cursor after it
    frame();
    const ImVec2 below = output.below_cursor;
    key(GLFW_KEY_F10, true);
    ImGuiWindow* w = menu();
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Pos.x, below.x, 1);
    EXPECT_NEAR(w->Pos.y, below.y, 1);
    // Below the second row, right of "two".
    EXPECT_GT(below.y, ImGui::GetFontSize() * 2);
    EXPECT_GT(below.x, ImGui::CalcTextSize("tw").x);
    // The entries act on the selection the box showed.
    host.repaints = 0;
    ASSERT_TRUE(choose("Copy"));
    EXPECT_EQ(result, "menu: Copy 3 chars");
    // The box takes its focus back in a frame of its own, which is asked for.
    EXPECT_GT(host.repaints, 0);
    frame();
    EXPECT_TRUE(box_focused());
    EXPECT_EQ(editor().cursor(), (editor::CharRange{4, 7}));

    // The Menu key does the same; at the end of a long text the menu stays
    // within the display.
    imgui.io().DisplaySize = ImVec2(600, 250);
    text = std::string(30, '\n') + "end";
    frame();
    editor().set_cursor(editor::CharRange{33, 33});
    frame();
    key(GLFW_KEY_MENU);
    w = menu();
    ASSERT_NE(w, nullptr);
    frame();
    EXPECT_LT(w->Pos.y, output.below_cursor.y);
    EXPECT_LE(w->Pos.y + w->Size.y, 250.5f);
}

TEST_F(TextMenuFrames, EscapeOrAClickElsewhereGivesBackSelectionAndFocus) {
    frame();
    editor().set_cursor(editor::CharRange{1, 4});
    right_click();
    ASSERT_NE(menu(), nullptr);
    EXPECT_FALSE(box_focused());
    key(ImGuiKey_Escape);
    EXPECT_EQ(menu(), nullptr);
    frame();
    EXPECT_TRUE(box_focused());
    EXPECT_EQ(editor().cursor(), (editor::CharRange{1, 4}));
    EXPECT_FALSE(result);

    right_click();
    ASSERT_NE(menu(), nullptr);
    left_click(ImVec2(550, 350));  // outside box and menu
    EXPECT_EQ(menu(), nullptr);
    frame();
    EXPECT_EQ(editor().cursor(), (editor::CharRange{1, 4}));
}

TEST_F(TextMenuFrames, AMiddlePressKeepsTheEarlierSelectionWhereTheCallerAsks) {
    editable = false;  // the fixture asks for the middle button in read-only boxes
    frame();
    imgui.mouse(ImVec2(100, 100), false);
    frame();
    editor().set_cursor(editor::CharRange{0, 5});
    // A press that lands as the selection changes: the earlier one is put back.
    imgui.io().MouseDown[2] = true;
    imgui.window_frame("w", [&] {
        gui::TextEditorOptions options;
        options.read_only = true;
        options.size = ImVec2(400, 200);
        const auto before = text_menu::editor_selection(memory, kBox);
        output = gui::text_editor(memory, kBox, text, options);
        editor().set_cursor(editor::CharRange{2, 2});
        text_menu::remember_selection(host, output, kBox, before, true);
    });
    imgui.io().MouseDown[2] = false;
    EXPECT_EQ(editor().cursor(), (editor::CharRange{0, 5}));
}

TEST(TextMenuText, SelectedTextAndReplaceRangeCountCharacters) {
    struct Case {
        text_menu::Selection selection;
        std::optional<std::string> selected;
        std::string replaced;  // with "X"
        std::size_t after;
    };
    const std::string text = "h\u00e9llo w\u00f6rld";
    const Case cases[] = {
        {editor::CharRange{0, 5}, "h\u00e9llo", "X w\u00f6rld", 1},
        {editor::CharRange{5, 0}, "h\u00e9llo", "X w\u00f6rld", 1},
        {editor::CharRange{7, 9}, "\u00f6r", "h\u00e9llo wXld", 8},
        {editor::CharRange{3, 3}, std::nullopt, "h\u00e9lXlo w\u00f6rld", 4},
        {std::nullopt, std::nullopt, "h\u00e9llo w\u00f6rldX", 12},
        {editor::CharRange{9, 40}, "ld", "h\u00e9llo w\u00f6rX", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_menu::selected_text(text, c.selection), c.selected);
        editor::Editor ed(text);
        EXPECT_EQ(text_menu::replace_range(ed, c.selection, "X"), c.after);
        EXPECT_EQ(ed.text(), c.replaced);
        // One undo step brings the text back.
        EXPECT_TRUE(ed.undo());
        EXPECT_EQ(ed.text(), text);
    }
    EXPECT_EQ(text_menu::shortcut_text('X'), "Ctrl+X");
}

}  // namespace
}  // namespace rv
