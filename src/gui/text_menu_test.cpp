// The text boxes' right-click menu in headless frames: the entries act on
// the selection the box showed, count characters, paste as quotation
// through the paste filter, and give the box its focus back.
#include "gui/text_menu.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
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
    WidgetMemory memory;
    std::string text = "h\u00e9llo world";
    bool editable = true;
    std::optional<std::string> result;

    void frame() {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            gui::TextEditorOptions options;
            options.read_only = !editable;
            options.size = ImVec2(400, 200);
            gui::text_editor(memory, kBox, text, options);
            if (auto r = text_menu::show_plain(memory, kBox, editable)) result = r;
            ImGui::End();
        });
    }
    editor::Editor& editor() { return gui::text_editor_state(memory, kBox)->editor; }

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

}  // namespace
}  // namespace rv
