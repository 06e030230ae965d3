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
    EXPECT_EQ(f.state.problems.lines, Lines{"Filter \"Filter 3\": Lines: \"lots\" isn't a number"});
    // Drawing changes nothing, not even a condition whose operator its
    // field does not offer.
    f.filters.filter[2].conditions = {{Field::Bytes, Op::Contains, "", true}};
    const Filters odd = f.filters;
    EXPECT_EQ(f.frame(), WindowResult{});
    EXPECT_EQ(f.filters, odd);
    EXPECT_EQ(f.state.problems.lines, Lines{"Fill in every condition: until then this filter does nothing."});
    EXPECT_NE(f.filters, before);
}

}  // namespace
}  // namespace rv
