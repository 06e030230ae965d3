// The Filters and Batches windows of the application in a real window: the
// demo on a private Xvfb display, clicked and typed into with xdotool,
// checked by the files the application saves, the state the demo reports
// and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "base/testing.h"
#include "gui/gui_harness.h"
#include "gui/tools_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;

TEST_F(ToolsWindowTest, AFilterWithAConditionIsSavedAMomentLaterAndABadExpressionShowsItsProblem) {
    start("filters", "add");
    shot("filters_empty");
    EXPECT_FALSE(fs::exists(data.path() / "filters.toml"));

    click("add");
    ASSERT_TRUE(wait_status("rules", "1"));
    EXPECT_EQ(get("problems"), "Fill in every condition: until then this filter does nothing.");
    // Saved only after the pause.
    ASSERT_TRUE(wait_for_file("filters.toml", "Filter 1"));
    EXPECT_TRUE(wait_status("save_due", "0"));

    type_value("Sale");
    EXPECT_EQ(get("problems"), "");
    EXPECT_NE(file("filters.toml").find("contains"), std::string::npos);

    // Operator "matches regex" (the fifth entry), then an unclosed bracket.
    click("cond_op");
    shot("filters_operators");
    click("popup", 4, "popup_step");
    ASSERT_TRUE(wait_for_file("filters.toml", "regex")) << file("filters.toml");
    // No problem yet: nothing in the warning colour under the controls.
    Rgb warning;
    std::sscanf(get("warning").c_str(), "%d,%d,%d", &warning.r, &warning.g, &warning.b);
    const Point value = point("cond_value");
    const Rect under{geometry.x + value.x - 300, geometry.y + value.y + 20, 500, 120};
    EXPECT_LT(shot("filters_regex_chosen").fraction_near(under, warning, 30), 0.0001);

    type_value("Sale(");
    ASSERT_TRUE(wait_until([&] { return get("problems").starts_with("Filter \"Filter 1\": regex \"Sale(\""); }))
        << get("problems");

    // The problem is drawn in the warning colour under the rule's controls.
    EXPECT_GT(shot("filters_regex").fraction_near(under, warning, 30), 0.0005);
}

TEST_F(ToolsWindowTest, ANewBatchWithATickedGroupIsSavedAtOnce) {
    start("batches", "new_batch");
    shot("batches_empty");
    click("new_batch");
    ASSERT_TRUE(wait_status("batches", "1"));
    ASSERT_TRUE(wait_for_file("batches.toml", "Batch 1")) << file("batches.toml");

    // The second subscribed group, alt.test.
    click("group0", 1, "group_step");
    ASSERT_TRUE(wait_for_file("batches.toml", "alt.test")) << file("batches.toml");
    EXPECT_EQ(file("batches.toml").find("misc.test"), std::string::npos) << file("batches.toml");
    shot("batches_ticked");

    // "Run now" starts it.
    EXPECT_EQ(get("run"), "");
    click("run_now");
    EXPECT_TRUE(wait_status("run", "Batch 1|"));
}

}  // namespace
}  // namespace rv::guitest
