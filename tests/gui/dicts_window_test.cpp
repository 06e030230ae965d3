// The Dictionaries window in a real window: the demo on a private Xvfb
// display, its buttons found on screenshots by their colour and clicked with
// xdotool, the folder dialog answered through a file, and what it shows
// checked by the status file, the saved settings and screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;
using rv::testing::write_file;

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string piece; std::getline(in, piece, '|');) out.push_back(piece);
    return out;
}

class DictsWindowTest : public DemoWindowTest {
protected:
    void SetUp() override {
        // Two folders with a dictionary each, and one without any.
        write_file(data.path() / "dicts-de" / "de_DE_frami.aff", "SET UTF-8\n");
        write_file(data.path() / "dicts-de" / "de_DE_frami.dic", "1\nWort\n");
        write_file(data.path() / "dicts-fr" / "fr_FR.aff", "SET UTF-8\n");
        write_file(data.path() / "dicts-fr" / "fr_FR.dic", "1\nmot\n");
        fs::create_directories(data.path() / "empty");
        launch(RV_DICTS_DEMO, "Ravlo dictionaries demo", {}, "found");
        button_colour = parse_rgb(get("button"));
    }

    int found() const { return std::atoi(status()["found"].c_str()); }

    // The Dictionaries window on the screen (placed at 20,20 in the main window).
    Rect dialog() const { return {geometry.x + 20, geometry.y + 20, 560, 420}; }

    // The buttons in the window's left part, top to bottom, below its title
    // bar (which has the same colour but is far wider).
    std::vector<Rect> buttons(const Image& image) const {
        const Rect area = dialog();
        return find_buttons(image, {area.x, area.y + 20, area.w, area.h - 20},
                            {.colour = button_colour, .max_width = 200, .max_height = area.h, .starts_within = 260});
    }

    // Away from every button, so that none is drawn hovered.
    Image shot(const std::string& name) { return shot_parked(name, {700, 500}); }

    // Clicks the n-th button (from the top) of a fresh screenshot.
    void click_button(std::size_t n, std::size_t expected_count, const std::string& shot_name) {
        auto image = shot(shot_name);
        auto found = buttons(image);
        ASSERT_EQ(found.size(), expected_count) << shot_name << describe(found);
        click_centre(found[n]);
    }

    void answer(const std::string& text) {
        ASSERT_TRUE(wait_until([&] { return status()["waiting"] == "1"; })) << status()["waiting"];
        ASSERT_TRUE(wait_until([&] { return fs::exists(data.path() / "asked"); }));
        write_file(data.path() / "answer", text);
        ASSERT_TRUE(wait_until([&] { return status()["waiting"] == "0"; }));
        fs::remove(data.path() / "asked");
    }

    Rgb button_colour;
};

TEST_F(DictsWindowTest, AddsAndRemovesFoldersAndShowsWhatWasFound) {
    const int builtin = found();
    ASSERT_GE(builtin, 4);
    EXPECT_EQ(status()["dirs"], "");
    const auto de = (data.path() / "dicts-de").string(), fr = (data.path() / "dicts-fr").string();

    // Without folders: "Add folder…" and "Close".
    Image initial = shot("dicts_initial");
    click_button(0, 2, "dicts_initial");
    ASSERT_TRUE(wait_until([&] { return status()["waiting"] == "1"; }));
    // While the dialog is open the button is disabled (drawn faded), so only
    // "Close" keeps the button colour.
    Image waiting = shot("dicts_waiting");
    EXPECT_EQ(buttons(waiting).size(), 1u);
    answer(de);
    ASSERT_TRUE(wait_until([&] { return found() == builtin + 1; })) << status()["found"];
    EXPECT_EQ(status()["dirs"], de);
    EXPECT_NE(read_file(data.path() / "ravlo.toml").find("dicts-de"), std::string::npos);
    Image one = shot("dicts_one_folder");
    // The folder row and the new dictionary row changed the picture.
    EXPECT_GT(one.count_different(dialog(), initial, dialog()), 200);

    // The same folder again, a cancel and a folder without dictionaries.
    click_button(1, 3, "dicts_again");
    answer(de);
    click_button(1, 3, "dicts_cancel");
    answer("cancel");
    EXPECT_EQ(status()["dirs"], de);
    click_button(1, 3, "dicts_empty");
    answer((data.path() / "empty").string());
    click_button(2, 4, "dicts_fr");
    answer(fr);
    ASSERT_TRUE(wait_until([&] { return found() == builtin + 2; }));
    EXPECT_EQ(split(status()["dirs"]), (std::vector<std::string>{de, (data.path() / "empty").string(), fr}));
    shot("dicts_three_folders");

    // Removing the first folder: its dictionary goes, the others move up.
    click_button(0, 5, "dicts_before_remove");
    ASSERT_TRUE(wait_until([&] { return found() == builtin + 1; }));
    EXPECT_EQ(split(status()["dirs"]), (std::vector<std::string>{(data.path() / "empty").string(), fr}));
    const auto saved = read_file(data.path() / "ravlo.toml");
    EXPECT_EQ(saved.find("dicts-de"), std::string::npos);
    EXPECT_NE(saved.find("dicts-fr"), std::string::npos);
    shot("dicts_removed");

    // "Close" closes the window.
    click_button(3, 4, "dicts_before_close");
    ASSERT_TRUE(wait_until([&] { return status()["open"] == "0"; }));
    Image closed = shot("dicts_closed");
    EXPECT_EQ(buttons(closed).size(), 0u);
}

TEST_F(DictsWindowTest, AFolderDialogThatCannotOpenBecomesANotice) {
    click_button(0, 2, "dicts_fail");
    answer("fail:neither zenity nor kdialog is installed");
    ASSERT_TRUE(wait_until([&] { return !status()["notices"].empty(); }));
    EXPECT_EQ(status()["notices"], "Couldn't open the folder dialog: neither zenity nor kdialog is installed");
    EXPECT_EQ(status()["dirs"], "");
    // The button works again.
    click_button(0, 2, "dicts_after_fail");
    answer("cancel");
}

}  // namespace
}  // namespace rv::guitest
