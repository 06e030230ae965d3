/*
 * Drives the text box one headless ImGui frame at a time and checks the caller's text, the editor
 * state and the drawn vertices. The fixture keeps the widget memory, text and options between
 * frames, so a test queues input or changes one of them and then runs a frame to let the box see
 * it. The box's state exists only once a frame has drawn it, which is why the tests run a frame
 * before they touch that state.
 */
#include "gui/text_editor.h"

#include <gtest/gtest.h>

#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

const WidgetId kBox = WidgetId::named("box");

// One box in a window at a fixed place, run frame by frame.
class TextEditorTest : public ::testing::Test {
protected:
    // Runs one whole frame and returns what the box reported in it; `before` runs inside the
    // frame, ahead of the window.
    TextEditorResponse frame(std::function<void()> before = {}) {
        TextEditorResponse r;
        imgui.frame([&] {
            if (before) before();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            r = text_editor(memory, kBox, text, options);
            ImGui::End();
        });
        return r;
    }
    // Presses a key (with Ctrl when asked) for one frame, then releases it.
    TextEditorResponse key(ImGuiKey k, bool ctrl = false, bool shift = false) {
        imgui.io().KeyCtrl = ctrl;
        imgui.io().KeyShift = shift;
        imgui.key(k, true);
        // The response of the press frame is the one returned. The second frame only delivers the
        // release, so the next press of the same key counts as a new one.
        auto r = frame();
        imgui.key(k, false);
        imgui.io().KeyCtrl = false;
        imgui.io().KeyShift = false;
        frame();
        return r;
    }
    // Press and release each get a frame of their own, with Shift held through both.
    void click(ImVec2 p, bool shift = false) {
        imgui.io().KeyShift = shift;
        imgui.mouse(p, true);
        frame();
        imgui.mouse(p, false);
        frame();
        imgui.io().KeyShift = false;
    }
    // Dereferences without a check, so at least one frame must have run: the lookup gives null
    // before that.
    TextEditorState& state() { return *text_editor_state(memory, kBox); }

    guitest::HeadlessImGui imgui;
    // Holds the box's state from frame to frame; gtest builds a new fixture for each test, so
    // nothing carries over.
    WidgetMemory memory;
    std::string text;
    // Smaller than the 600 by 400 window, which leaves room to click beside the box, as at (560,
    // 380).
    TextEditorOptions options{.size = ImVec2(500, 300)};
};

TEST_F(TextEditorTest, TypingWhenFocusedOnlyAndWantTextInput) {
    frame();
    imgui.type("abc");
    frame();
    EXPECT_EQ(text, "");  // not focused: typing goes elsewhere
    click(ImVec2(100, 50));
    EXPECT_TRUE(state().focused());
    EXPECT_TRUE(imgui.io().WantTextInput);
    // The bytes C3 A9 are the single code point é, so this covers input beyond ASCII.
    imgui.type("h\xC3\xA9llo");
    auto r = frame();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(text, "h\xC3\xA9llo");
    // A click elsewhere leaves the box.
    click(ImVec2(560, 380));
    EXPECT_FALSE(state().focused());
    frame();
    EXPECT_FALSE(imgui.io().WantTextInput);
}

TEST_F(TextEditorTest, CtrlEnterSubmitsWithoutLineBreak) {
    text = "body";
    frame();
    // The request is only a flag that the box takes in its next frame, hence the frame after it.
    state().request_focus();
    frame();
    auto r = key(ImGuiKey_Enter, true);
    EXPECT_TRUE(r.submitted);
    EXPECT_EQ(text, "body");
    key(ImGuiKey_Enter);
    EXPECT_EQ(text, "body\n");
}

TEST_F(TextEditorTest, OneLineBoxReportsEnterAndKeepsOneLine) {
    options.multiline = false;
    options.size = ImVec2(300, 0);
    frame();
    state().request_focus();
    frame();
    auto r = key(ImGuiKey_Enter);
    EXPECT_TRUE(r.entered);
    EXPECT_EQ(text, "");
    ImGui::SetClipboardText("a\nb");
    key(ImGuiKey_V, true);
    // The pasted line break has become a space.
    EXPECT_EQ(text, "a b");
}

TEST_F(TextEditorTest, ClipboardKeysAndPasteHook) {
    text = "one two";
    options.paste_hook = [](std::string& t) { t = "> " + t; };
    frame();
    state().request_focus();
    frame();
    key(ImGuiKey_A, true);
    key(ImGuiKey_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "one two");
    key(ImGuiKey_X, true);
    EXPECT_EQ(text, "");
    key(ImGuiKey_V, true);
    EXPECT_EQ(text, "> one two");
    // Undo and redo of the paste.
    key(ImGuiKey_Z, true);
    // Undo takes back the paste alone: the text returns to the empty state after the cut, not to
    // "one two".
    EXPECT_EQ(text, "");
    key(ImGuiKey_Y, true);
    EXPECT_EQ(text, "> one two");
}

TEST_F(TextEditorTest, ReadOnlyBoxSelectsAndCopiesButNeverEdits) {
    options.read_only = true;
    text = "article text";
    frame();
    state().request_focus();
    frame();
    imgui.type("x");
    frame();
    key(ImGuiKey_Backspace);
    key(ImGuiKey_A, true);
    key(ImGuiKey_X, true);
    // One check covers the typed letter, Backspace and Ctrl+X, since none of them may change the
    // text.
    EXPECT_EQ(text, "article text");
    key(ImGuiKey_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "article text");
}

TEST_F(TextEditorTest, MouseClickShiftClickAndDoubleClickSelect) {
    text = "alpha beta gamma";
    frame();
    const ImVec2 origin = ImGui::GetStyle().FramePadding;
    const float row = ImGui::GetFontSize();
    // The width of "alpha " is where the b starts. One pixel further is still in its left half, so
    // the cursor lands before character 6.
    const float x_of_beta = ImGui::GetFont()->CalcTextSizeA(row, 1e9f, 0, "alpha ").x;
    click(ImVec2(origin.x + 8 + x_of_beta + 1, origin.y + 8 + row / 2));
    ASSERT_TRUE(state().editor.cursor());
    EXPECT_EQ(state().editor.cursor()->end, 6u);
    // Far right of the row's last glyph, so the cursor goes to the end and the selection runs from
    // 6 to 16.
    click(ImVec2(origin.x + 8 + 400, origin.y + 8 + row / 2), true);
    EXPECT_EQ(state().editor.selected_text(), "beta gamma");
    // Double click: the word.
    const ImVec2 p(origin.x + 8 + 2, origin.y + 8 + row / 2);
    // The first half of the double click; the earlier click was too far away to pair with this
    // one.
    click(p);
    imgui.mouse(p, true);
    frame();
    imgui.mouse(p, false);
    frame();
    EXPECT_EQ(state().editor.selected_text(), "alpha");
}

TEST_F(TextEditorTest, ProgramEditUndoesInOneStepAndCallerTextWins) {
    text = "Hello";
    frame();
    auto& ed = state().editor;
    ed.remember_for_undo();
    // Edits the editor between frames, so `text` still holds "Hello" until the next frame writes
    // the change back.
    ed.replace({0, 5}, "Goodbye, world");
    state().request_focus();
    frame();
    EXPECT_EQ(text, "Goodbye, world");
    key(ImGuiKey_Z, true);
    EXPECT_EQ(text, "Hello");
    // A text set by the caller replaces the box's.
    text = "from outside";
    frame();
    EXPECT_EQ(state().editor.text(), "from outside");
}

TEST_F(TextEditorTest, DrawsOnlyVisibleRows) {
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    frame();
    int vertices = 0;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
        vertices += ImGui::GetDrawData()->CmdLists[i]->VtxBuffer.Size;
    // The limit is 1600 vertices, four per glyph. Drawing every row would need 32000 for the word
    // "line" alone (2000 rows of 4 glyphs).
    EXPECT_LT(vertices, 4 * 10 * 40);  // about 20 rows of ten glyphs, not 2000
}

TEST_F(TextEditorTest, UnderlinesAndSectionsAreDrawn) {
    text = "speling";
    int asked = 0;
    options.underlines = [&](std::string_view t, std::vector<Underline>& out) {
        ++asked;
        // The range is in bytes and covers the whole text.
        out.push_back({0, t.size(), IM_COL32(255, 0, 0, 255)});
    };
    options.layouter = [](std::string_view t, std::vector<editor::Section>& out) {
        out.push_back({0, t.size(), 0, IM_COL32(0, 255, 0, 255), false});
    };
    frame();
    EXPECT_EQ(asked, 1);
    // Each vertex carries its colour, so finding the two colours in any draw list shows that both
    // the section and the underline were drawn.
    bool green = false, red = false;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
        for (const auto& v : ImGui::GetDrawData()->CmdLists[i]->VtxBuffer) {
            green |= v.col == IM_COL32(0, 255, 0, 255);
            red |= v.col == IM_COL32(255, 0, 0, 255);
        }
    EXPECT_TRUE(green);
    EXPECT_TRUE(red);
}

}  // namespace
}  // namespace rv::gui
