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

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;

struct Point {
    int x = 0, y = 0;
};

class ToolsWindowTest : public ::testing::Test {
protected:
    void start(const std::string& which, const std::string& ready_key) {
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        demo = std::make_unique<Program>(
            *display, std::vector<std::string>{RV_TOOLS_DEMO, "--data", data.path().string(), "--window", which});
        auto w = display->find_window("Ravlo tools demo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->focus(window));
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(wait_until([&] { return status().contains(ready_key); }, 10)) << demo->output();
    }

    std::map<std::string, std::string> status() const { return read_status_file(data.path() / "status"); }
    std::string get(const std::string& key) const { return status()[key]; }
    bool wait_for(const std::string& key, const std::string& value) {
        return wait_until([&] { return get(key) == value; }, 10);
    }
    Point point(const std::string& key) const {
        const std::string v = status()[key];
        const auto comma = v.find(',');
        if (comma == std::string::npos) return {};
        return {std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
    }
    void click(const std::string& key, int step = 0, const std::string& step_key = "") {
        // The pointer moves a little while waiting, so that frames are drawn
        // (an opened list is placed in the frame after it opened).
        int wiggle = 0;
        ASSERT_TRUE(wait_until([&] {
            display->run({"xdotool", "mousemove", std::to_string(geometry.x + 700 + (++wiggle % 2)),
                          std::to_string(geometry.y + 500)});
            return status().contains(key);
        }, 10)) << key;
        Point p = point(key);
        if (step) p.y += step * point(step_key).y;
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y));
        // The host reads a click in the frame after the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string file(const char* name) const {
        const fs::path path = data.path() / name;
        return fs::exists(path) ? read_file(path) : std::string();
    }
    bool wait_for_file(const char* name, const std::string& part, double timeout = 10) {
        return wait_until([&] { return file(name).find(part) != std::string::npos; }, timeout);
    }
    // Replaces the condition's value. xdotool can lose a character before it
    // reaches X; a value that did not arrive whole is typed again.
    void type_value(const std::string& text) {
        const std::string saved = "value = \"" + text + "\"";
        for (int attempt = 0; attempt < 3; ++attempt) {
            click("cond_value");
            ASSERT_TRUE(display->key("ctrl+a"));
            ASSERT_TRUE(display->type(text));
            if (wait_for_file("filters.toml", saved, 4)) return;
        }
        FAIL() << "typed " << text << ", saved:\n" << file("filters.toml");
    }

    Image shot(const std::string& name) {
        // Away from the windows, so that nothing is drawn hovered.
        display->run({"xdotool", "mousemove", std::to_string(geometry.x + 810), std::to_string(geometry.y + 530)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(png, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        return image ? std::move(*image) : Image{};
    }

    rv::testing::TempDir data{"rv-tools"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

TEST_F(ToolsWindowTest, AFilterWithAConditionIsSavedAMomentLaterAndABadExpressionShowsItsProblem) {
    start("filters", "add");
    shot("filters_empty");
    EXPECT_FALSE(fs::exists(data.path() / "filters.toml"));

    click("add");
    ASSERT_TRUE(wait_for("rules", "1"));
    EXPECT_EQ(get("problems"), "Fill in every condition: until then this filter does nothing.");
    // Saved only after the pause.
    ASSERT_TRUE(wait_for_file("filters.toml", "Filter 1"));
    EXPECT_TRUE(wait_for("save_due", "0"));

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
    ASSERT_TRUE(wait_for("batches", "1"));
    ASSERT_TRUE(wait_for_file("batches.toml", "Batch 1")) << file("batches.toml");

    // The second subscribed group, alt.test.
    click("group0", 1, "group_step");
    ASSERT_TRUE(wait_for_file("batches.toml", "alt.test")) << file("batches.toml");
    EXPECT_EQ(file("batches.toml").find("misc.test"), std::string::npos) << file("batches.toml");
    shot("batches_ticked");

    // "Run now" starts it.
    EXPECT_EQ(get("run"), "");
    click("run_now");
    EXPECT_TRUE(wait_for("run", "Batch 1|"));
}

}  // namespace
}  // namespace rv::guitest
