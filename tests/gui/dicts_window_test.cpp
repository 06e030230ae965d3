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

class DictsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two folders with a dictionary each, and one without any.
        write_file(data.path() / "dicts-de" / "de_DE_frami.aff", "SET UTF-8\n");
        write_file(data.path() / "dicts-de" / "de_DE_frami.dic", "1\nWort\n");
        write_file(data.path() / "dicts-fr" / "fr_FR.aff", "SET UTF-8\n");
        write_file(data.path() / "dicts-fr" / "fr_FR.dic", "1\nmot\n");
        fs::create_directories(data.path() / "empty");
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        demo = std::make_unique<Program>(*display,
                                         std::vector<std::string>{RV_DICTS_DEMO, "--data", data.path().string()});
        auto w = display->find_window("Ravlo dictionaries demo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->focus(window));
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(wait_until([&] { return !status()["found"].empty(); })) << demo->output();
        std::sscanf(status()["button"].c_str(), "%d,%d,%d", &button_colour.r, &button_colour.g, &button_colour.b);
    }

    std::map<std::string, std::string> status() const { return read_status_file(data.path() / "status"); }
    int found() const { return std::atoi(status()["found"].c_str()); }

    // The Dictionaries window on the screen (placed at 20,20 in the main window).
    Rect dialog() const { return {geometry.x + 20, geometry.y + 20, 560, 420}; }

    // The buttons in the window's left part, top to bottom: a row of button
    // colour 30 to 200 pixels wide (a row above or below the label), grown up
    // and down along its left edge, which the label never reaches. The title
    // bar has the same colour but is far wider.
    std::vector<Rect> buttons(const Image& image) const {
        const Rect area = dialog();
        auto is_button = [&](int x, int y) { return image.fraction_near({x, y, 1, 1}, button_colour, 3) == 1; };
        std::vector<Rect> out;
        for (int y = area.y + 20; y < area.y + area.h; ++y) {
            for (int x = area.x; x < area.x + 260;) {
                if (!is_button(x, y)) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < area.x + area.w && is_button(end, y)) ++end;
                if (end - x >= 30 && end - x <= 200) {
                    int top = y, bottom = y;
                    while (is_button(x + 1, top - 1)) --top;
                    while (is_button(x + 1, bottom + 1)) ++bottom;
                    const Rect r{x, top, end - x, bottom - top + 1};
                    // Rows through the label find gaps between letters: inside a known button.
                    const bool known = std::any_of(out.begin(), out.end(), [&](const Rect& o) {
                        return r.x >= o.x && r.x + r.w <= o.x + o.w && r.y >= o.y && r.y + r.h <= o.y + o.h;
                    });
                    if (!known && r.h >= 10) out.push_back(r);
                }
                x = end;
            }
        }
        std::sort(out.begin(), out.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
        return out;
    }

    Image shot(const std::string& name) {
        // Away from every button, so that none is drawn hovered.
        display->run({"xdotool", "mousemove", std::to_string(geometry.x + 700), std::to_string(geometry.y + 500)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(png, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        return image ? std::move(*image) : Image{};
    }

    // Clicks the n-th button (from the top) of a fresh screenshot.
    void click_button(std::size_t n, std::size_t expected_count, const std::string& shot_name) {
        auto image = shot(shot_name);
        auto found = buttons(image);
        std::string where;
        for (const Rect& r : found) where += " " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
        ASSERT_EQ(found.size(), expected_count) << shot_name << where;
        const Rect& b = found[n];
        ASSERT_TRUE(display->click(b.x + b.w / 2, b.y + b.h / 2));
    }

    void answer(const std::string& text) {
        ASSERT_TRUE(wait_until([&] { return status()["waiting"] == "1"; })) << status()["waiting"];
        ASSERT_TRUE(wait_until([&] { return fs::exists(data.path() / "asked"); }));
        write_file(data.path() / "answer", text);
        ASSERT_TRUE(wait_until([&] { return status()["waiting"] == "0"; }));
        fs::remove(data.path() / "asked");
    }

    rv::testing::TempDir data{"rv-dicts"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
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
