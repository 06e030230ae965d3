// The spelling decorations in headless frames: the wavy lines drawn, and
// the choices the popup's two forms and the menu entries give when clicked.
#include "gui/compose_spelling.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "gui/headless_imgui.h"
#include "gui/text_editor.h"

namespace rv {
namespace {

using tokenize::Range;

// A test puts the widgets it checks into `content`, which frame() runs inside the window "w";
// click then looks for one of them with the pointer. `content` captures the test's locals by
// reference, so a click shows its result in them directly.
class SpellingFrames : public ::testing::Test {
protected:
    guitest::HeadlessImGui imgui{ImVec2(600, 400)};
    std::function<void()> content = [] {};
    // Null until the first frame and set again on each one.
    ImGuiWindow* window = nullptr;

    void frame() {
        imgui.window_frame("w", [&] {
            window = ImGui::GetCurrentWindow();
            content();
        });
    }
    // ImGui seeds ids with the window's name, so this has to open the same "w" as frame() and push
    // the index as the suggestion buttons do.
    ImGuiID suggestion_id(int index) {
        ImGuiID id = 0;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PushID(index);
            id = ImGui::GetID("##suggestion");
            ImGui::PopID();
            ImGui::End();
        });
        return id;
    }
    // Points at the widget and clicks it; false when it is not there.
    bool click(ImGuiID id) {
        // ImGui looks for the hovered window among those it already knows, so the window is drawn
        // once before the pointer moves.
        frame();
        // Covers 400 by 200 pixels in steps of 6 and 3, so what is tested has to lie in that area
        // and be at least that large. Up to 67 rows of 67 points are tried before giving up.
        for (float y = 1; y < 200; y += 3) {
            for (float x = 1; x < 400; x += 6) {
                imgui.mouse(ImVec2(x, y), false);
                frame();
                if (GImGui->HoveredId != id) continue;
                imgui.press_release(ImVec2(x, y), [&] { frame(); });
                return true;
            }
        }
        return false;
    }
    bool click(const char* label) {
        frame();
        // Hashes the label with the window's own seed, which fits widgets drawn outside any
        // PushID; suggestions need suggestion_id instead. The frame before it makes sure `window`
        // is set.
        return click(window->GetID(label));
    }
};

TEST_F(SpellingFrames, WavyLinesAreDrawnForEveryRangeButTheLeftOut) {
    editor::Editor ed("teh cat sat on teh mat");
    std::size_t without = 0, one = 0, two = 0;
    content = [&] {
        gui::ImGuiGlyphMetrics metrics;
        ed.set_style({&metrics, {}, 0, 0, 500});
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const auto vertices = [&](std::vector<Range> ranges, std::optional<Range> leave_out) {
            // Only the growth of the buffer is counted, so what the window itself draws does not
            // matter.
            const int before = draw->VtxBuffer.Size;
            gui::compose::paint_misspelling_underlines(draw, ed.layout(), ed.buffer(), ImVec2(10, 10), ranges,
                                                      leave_out, IM_COL32(255, 0, 0, 255));
            return static_cast<std::size_t>(draw->VtxBuffer.Size - before);
        };
        without = vertices({}, std::nullopt);
        // Both ranges cover a "teh", at 0 to 3 and at 15 to 18; leaving out the second must draw
        // one wave.
        one = vertices({{0, 3}, {15, 18}}, Range{15, 18});
        two = vertices({{0, 3}, {15, 18}}, std::nullopt);
    };
    frame();
    EXPECT_EQ(without, 0u);
    EXPECT_GT(one, 0u);
    // The two words are the same and equally wide, so two waves take exactly twice the vertices of
    // one.
    EXPECT_EQ(two, one * 2);
}

TEST_F(SpellingFrames, SearchPopupOffersEverySuggestionAddAndIgnore) {
    SpellingPopup popup;
    popup.word = "teh";
    popup.suggestions = {"the", "ten", "tea"};
    popup.from_search = true;
    std::optional<SpellingChoice> choice;
    content = [&] { gui::compose::spelling_popup(popup, choice); };
    // The third suggestion: a popup that offered only the first would fail here.
    ASSERT_TRUE(click(suggestion_id(2)));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Replace{"tea"}}));
    choice.reset();
    ASSERT_TRUE(click("Add to dictionary"));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Add{}}));
    ASSERT_TRUE(click("Ignore"));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Ignore{}}));
}

TEST_F(SpellingFrames, HoverPopupOffersOnlyTheFirstSuggestion) {
    SpellingPopup popup;
    popup.word = "teh";
    popup.suggestions = {"the", "ten", "tea"};
    std::optional<SpellingChoice> choice;
    content = [&] { gui::compose::spelling_popup(popup, choice); };
    // `from_search` is not set, so this is the form the pointer opens. A false from click means
    // that the sweep met no such widget, not that a click had no effect.
    EXPECT_FALSE(click(suggestion_id(1)));
    EXPECT_FALSE(click("Add to dictionary"));
    ASSERT_TRUE(click(suggestion_id(0)));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Replace{"the"}}));
    // Without suggestions there is nothing to click.
    popup.suggestions.clear();
    choice.reset();
    EXPECT_FALSE(click(suggestion_id(0)));
    EXPECT_FALSE(choice);
}

TEST_F(SpellingFrames, MenuEntriesOnlyWithATarget) {
    std::optional<SpellingMenuTarget> target;
    std::optional<SpellingChoice> choice;
    content = [&] { gui::compose::spelling_menu(target, choice); };
    EXPECT_FALSE(click("Ignore"));
    // `content` refers to `target`, so the next frame draws the entries without being set up
    // again.
    target = SpellingMenuTarget{"teh", {"the"}, 0, 3, ComposeField::Body};
    ASSERT_TRUE(click(suggestion_id(0)));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Replace{"the"}}));
    ASSERT_TRUE(click("Ignore"));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Ignore{}}));
    // An empty list replaces only the suggestion buttons with a text; the other two entries have
    // to stay.
    target->suggestions.clear();
    ASSERT_TRUE(click("Add to dictionary"));
    EXPECT_EQ(choice, (SpellingChoice{SpellingChoice::Add{}}));
}

}  // namespace
}  // namespace rv
