// The list-and-editor window in a real window: the demo on a private Xvfb
// display, clicked with xdotool, checked by the state it reports and by
// screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class ListEditorWindowTest : public DemoWindowTest {
protected:
    void start(std::vector<std::string> args) {
        launch(RV_LIST_EDITOR_DEMO, "Ravlo list editor demo", std::move(args), "add");
    }
};

TEST_F(ListEditorWindowTest, AddSelectAndDeleteWithConfirmation) {
    start({"Alpha", "   "});
    EXPECT_EQ(get("names"), "Alpha|   ");
    EXPECT_EQ(get("selected"), "0");
    shot("list_editor_start");

    click("add");
    ASSERT_TRUE(wait_status("names", "Alpha|   |Thing 3")) << get("names") << " add at " << get("add");
    EXPECT_EQ(get("selected"), "2");
    EXPECT_EQ(get("changed"), "1");

    // Selecting is not a change.
    click("row0", 1);
    ASSERT_TRUE(wait_status("selected", "1"));
    EXPECT_EQ(get("changed"), "1");
    const Image before = shot("list_editor_selected");

    click("delete");
    ASSERT_TRUE(wait_status("confirm", "1"));
    EXPECT_EQ(get("names"), "Alpha|   |Thing 3");
    const Image asking = shot("list_editor_confirm");
    // The confirmation row appears at the top of the editor column.
    const Point editor = point("editor");
    const Rect row{geometry.x + editor.x, geometry.y + editor.y, 240, 18};
    EXPECT_GT(asking.count_different(row, before, row), 50);

    // Another entry clicked: the row goes, nothing is deleted.
    click("row0", 0);
    ASSERT_TRUE(wait_status("confirm", "0"));
    EXPECT_EQ(get("selected"), "0");
    EXPECT_EQ(get("names"), "Alpha|   |Thing 3");

    // The blank entry, confirmed: removed, the previous one selected.
    click("row0", 1);
    ASSERT_TRUE(wait_status("selected", "1"));
    click("delete");
    ASSERT_TRUE(wait_status("confirm", "1"));
    click("confirm_delete");
    ASSERT_TRUE(wait_status("names", "Alpha|Thing 3")) << get("names");
    EXPECT_EQ(get("selected"), "0");
    EXPECT_EQ(get("confirm"), "0");
    EXPECT_EQ(get("changed"), "2");
    shot("list_editor_deleted");

    click("close");
    ASSERT_TRUE(wait_status("closed", "1"));
    EXPECT_EQ(get("changed"), "2");
}

TEST_F(ListEditorWindowTest, ImmediateDeleteIsDisabledOnAnEmptyList) {
    start({"--immediate"});
    const Image empty = shot("list_editor_empty");
    click("delete");
    EXPECT_EQ(get("changed"), "0");

    click("add");
    ASSERT_TRUE(wait_status("names", "Thing 1"));
    click("add");
    ASSERT_TRUE(wait_status("names", "Thing 1|Thing 2"));
    EXPECT_EQ(get("selected"), "1");
    // The last of several entries deleted: the new last one is selected.
    click("delete");
    ASSERT_TRUE(wait_status("names", "Thing 1"));
    EXPECT_EQ(get("selected"), "0");
    click("delete");
    ASSERT_TRUE(wait_status("names", ""));
    EXPECT_EQ(get("changed"), "4");
    shot("list_editor_emptied");
}

}  // namespace
}  // namespace rv::guitest
