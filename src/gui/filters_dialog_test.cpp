/*
 * Runs the Filters window in headless ImGui frames and checks both the result of each frame and
 * what it leaves in the rules and the dialog state. The fixture owns the state, the rules and the
 * server names, so a test can change them directly between frames. Mouse and keyboard input is
 * queued first and takes effect in the next call of frame().
 */
#include "gui/filters_dialog.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/filters_dialog.h"
#include "gui/headless_imgui.h"

namespace rv {
namespace {

using Lines = std::vector<std::string>;

struct Fixture {
    guitest::HeadlessImGui imgui;
    FiltersDialog state;
    Filters filters;
    Lines servers = {"news.example.com"};

    WindowResult frame() {
        WindowResult r;
        imgui.frame([&] { r = filters_dialog::show(state, filters, servers); });
        return r;
    }
};

TEST(FiltersWindow, OpensAt760By460AndReportsNothingWithoutInput) {
    Fixture f;
    EXPECT_EQ(f.frame(), WindowResult{});
    const ImGuiWindow* window = ImGui::FindWindowByName("Filters");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 760);
    EXPECT_EQ(window->Size.y, 460);
    EXPECT_TRUE(f.state.problems.lines.empty());  // no rule, no editor
}

TEST(FiltersWindow, ShowsTheProblemsOfTheSelectedRuleWhateverItsScope) {
    Fixture f;
    // The argument is the count before the push, so the calls pass 0, 1 and 2; the rule made with
    // 2 is the "Filter 3" expected below.
    for (int i = 0; i < 3; ++i) f.filters.filter.push_back(filters_dialog::new_filter(f.filters.filter.size()));
    Filter& last = f.filters.filter[2];
    last.enabled = false;
    last.server = "gone.example.org";  // no longer configured
    last.groups = {"alt.*"};
    last.conditions = {{Field::Lines, Op::Is, "lots", false}};
    // A selection past the end is limited to the last rule.
    f.state.selected = 7;
    const Filters before = f.filters;
    EXPECT_EQ(f.frame(), WindowResult{});
    EXPECT_EQ(f.state.selected, 2u);
    // The bad number is the one line expected: being switched off or naming an unknown server adds
    // none.
    EXPECT_EQ(f.state.problems.lines, Lines{"Filter \"Filter 3\": Lines: \"lots\" isn't a number"});
    // Drawing changes nothing, not even a condition whose operator its
    // field does not offer.
    f.filters.filter[2].conditions = {{Field::Bytes, Op::Contains, "", true}};
    const Filters odd = f.filters;
    EXPECT_EQ(f.frame(), WindowResult{});
    EXPECT_EQ(f.filters, odd);
    EXPECT_EQ(f.state.problems.lines, Lines{"Fill in every condition: until then this filter does nothing."});
    // Shows that comparing filters notices a changed condition, so the equality checks above mean
    // something.
    EXPECT_NE(f.filters, before);
}

// The first window whose name starts with `prefix` and holds `part`.
ImGuiWindow* find_window(std::string_view prefix, std::string_view part) {
    // Active leaves out windows that ImGui remembers from earlier frames but that the last one did
    // not draw.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name = w->Name;
        if (w->Active && name.starts_with(prefix) && name.find(part) != std::string_view::npos) return w;
    }
    return nullptr;
}

TEST(FiltersWindow, TheGroupsBoxKeepsTheTypedTextWhileEveryEditReplacesThePatterns) {
    Fixture f;
    f.filters.filter.push_back(filters_dialog::new_filter(0));
    f.frame();
    f.frame();  // the grid settles
    ImVec2 groups;
    {
        // ImGui names a child window "parent/name_id", hence the two parts searched for.
        ImGuiWindow* editor = find_window("Filters/", "/editor_");
        ASSERT_NE(editor, nullptr);
        // The table's id is hashed from the child window's id, so it must be asked of the editor
        // and not of the outer window.
        ImGuiTable* scope = ImGui::TableFindByID(editor->GetID("scope"));
        ASSERT_NE(scope, nullptr);
        const float frame = ImGui::GetFrameHeight();
        // The third row: two rows of a box and 6 points above each.
        groups = ImVec2(scope->OuterRect.Max.x - 40, scope->OuterRect.Min.y + 2 * (frame + 6) + 3 + frame / 2);
    }
    // Press and release go into separate frames, so that the box sees a full click and takes the
    // focus; neither counts as a change.
    f.imgui.mouse(groups, true);
    EXPECT_EQ(f.frame(), WindowResult{});
    f.imgui.mouse(groups, false);
    EXPECT_EQ(f.frame(), WindowResult{});

    struct Step {
        const char* typed;
        Lines groups;
    };
    const Step steps[] = {
        {"comp.lang.*", {"comp.lang.*"}},
        {",", {"comp.lang.*"}},  // still a change
        {" alt.test", {"comp.lang.*", "alt.test"}},
        {",,", {"comp.lang.*", "alt.test"}},
    };
    // The texts add up in one box, ending as "comp.lang.*, alt.test,,". Empty parts give no
    // pattern, yet each edit is reported as a change.
    for (const Step& step : steps) {
        f.imgui.type(step.typed);
        EXPECT_TRUE(f.frame().changed) << step.typed;
        EXPECT_EQ(f.filters.filter[0].groups, step.groups) << step.typed;
    }
    // Left: nothing more changes.
    f.imgui.mouse(ImVec2(5, 5), true);
    f.frame();
    f.imgui.mouse(ImVec2(5, 5), false);
    EXPECT_FALSE(f.frame().changed);
    EXPECT_EQ(f.filters.filter[0].groups, (Lines{"comp.lang.*", "alt.test"}));
}

}  // namespace
}  // namespace rv
