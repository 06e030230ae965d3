// The list-and-editor window in a real window: the demo on a private Xvfb
// display, clicked with xdotool, checked by the state it reports and by
// screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

struct Point {
    int x = 0, y = 0;
};

class ListEditorWindowTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> args) {
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        std::vector<std::string> argv{RV_LIST_EDITOR_DEMO, "--data", data.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        demo = std::make_unique<Program>(*display, argv);
        auto w = display->find_window("Ravlo list editor demo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->focus(window));
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(wait_until([&] { return status().contains("add"); }, 10));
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
    void click(const std::string& key, int row = 0) {
        Point p = point(key);
        p.y += row * point("row_step").y;
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y));
        // The host reads a click in the frame after the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    Image shot(const std::string& name) {
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(png, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        return image ? std::move(*image) : Image{};
    }

    testing::TempDir data{"rv-list-editor"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

TEST_F(ListEditorWindowTest, AddSelectAndDeleteWithConfirmation) {
    start({"Alpha", "   "});
    EXPECT_EQ(get("names"), "Alpha|   ");
    EXPECT_EQ(get("selected"), "0");
    shot("list_editor_start");

    click("add");
    ASSERT_TRUE(wait_for("names", "Alpha|   |Thing 3")) << get("names") << " add at " << get("add");
    EXPECT_EQ(get("selected"), "2");
    EXPECT_EQ(get("changed"), "1");

    // Selecting is not a change.
    click("row0", 1);
    ASSERT_TRUE(wait_for("selected", "1"));
    EXPECT_EQ(get("changed"), "1");
    const Image before = shot("list_editor_selected");

    click("delete");
    ASSERT_TRUE(wait_for("confirm", "1"));
    EXPECT_EQ(get("names"), "Alpha|   |Thing 3");
    const Image asking = shot("list_editor_confirm");
    // The confirmation row appears at the top of the editor column.
    const Point editor = point("editor");
    const Rect row{geometry.x + editor.x, geometry.y + editor.y, 240, 18};
    EXPECT_GT(asking.count_different(row, before, row), 50);

    // Another entry clicked: the row goes, nothing is deleted.
    click("row0", 0);
    ASSERT_TRUE(wait_for("confirm", "0"));
    EXPECT_EQ(get("selected"), "0");
    EXPECT_EQ(get("names"), "Alpha|   |Thing 3");

    // The blank entry, confirmed: removed, the previous one selected.
    click("row0", 1);
    ASSERT_TRUE(wait_for("selected", "1"));
    click("delete");
    ASSERT_TRUE(wait_for("confirm", "1"));
    click("confirm_delete");
    ASSERT_TRUE(wait_for("names", "Alpha|Thing 3")) << get("names");
    EXPECT_EQ(get("selected"), "0");
    EXPECT_EQ(get("confirm"), "0");
    EXPECT_EQ(get("changed"), "2");
    shot("list_editor_deleted");

    click("close");
    ASSERT_TRUE(wait_for("closed", "1"));
    EXPECT_EQ(get("changed"), "2");
}

TEST_F(ListEditorWindowTest, ImmediateDeleteIsDisabledOnAnEmptyList) {
    start({"--immediate"});
    const Image empty = shot("list_editor_empty");
    click("delete");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(get("changed"), "0");

    click("add");
    ASSERT_TRUE(wait_for("names", "Thing 1"));
    click("add");
    ASSERT_TRUE(wait_for("names", "Thing 1|Thing 2"));
    EXPECT_EQ(get("selected"), "1");
    // The last of several entries deleted: the new last one is selected.
    click("delete");
    ASSERT_TRUE(wait_for("names", "Thing 1"));
    EXPECT_EQ(get("selected"), "0");
    click("delete");
    ASSERT_TRUE(wait_for("names", ""));
    EXPECT_EQ(get("changed"), "4");
    shot("list_editor_emptied");
}

}  // namespace
}  // namespace rv::guitest
