// A compose window's attachments in a real window: the demo on a private
// Xvfb display, the attach button's file dialog answered through a file, the
// widgets clicked with xdotool at the places the demo reports, and what the
// window holds checked by its status file and by screenshots.
#include <gtest/gtest.h>

#include <thread>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::write_file;

struct Point {
    int x = 0, y = 0;
};

class AttachWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(data.path() / "one.txt", "0123456789");
        write_file(data.path() / "two.bin", std::string(2000, '\x01'));
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        demo = std::make_unique<Program>(*display,
                                         std::vector<std::string>{RV_ATTACH_DEMO, "--data", data.path().string()});
        auto w = display->find_window("New post: Files \xe2\x80\x94 Ravlo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->move_window(window, 500, 40));
        ASSERT_TRUE(display->focus(window));
        ASSERT_TRUE(wait_until([&] {
            auto g = display->geometry(window);
            if (!g || g->x != 500 || g->y != 40) return false;
            geometry = *g;
            return status().contains("attach");
        })) << demo->output();
    }

    std::map<std::string, std::string> status() const { return read_status_file(data.path() / "status"); }

    Point point(const std::string& key) const {
        const std::string v = status()[key];
        const auto comma = v.find(',');
        if (comma == std::string::npos) return {};
        return {std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
    }

    void click(const std::string& key) {
        ASSERT_TRUE(wait_until([&] { return status().contains(key); }, 10)) << key;
        const Point p = point(key);
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y)) << key;
    }

    // Chooses files in the dialog the attach button opens.
    void attach(const std::vector<std::string>& paths) {
        std::string answer;
        for (const auto& p : paths) answer += p + "\n";
        write_file(data.path() / "answer.tmp", answer);
        fs::rename(data.path() / "answer.tmp", data.path() / "answer");
        click("attach");
    }

    bool status_is(const std::string& key, const std::string& want, double timeout = 10) {
        return wait_until([&] { return status()[key] == want; }, timeout);
    }

    Image shot(const std::string& name) {
        fs::path png = data.path() / (name + ".png");
        if (const char* keep = std::getenv("RV_GUI_SHOTS")) png = fs::path(keep) / ("attach_" + name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        return image ? std::move(*image) : Image();
    }

    // The Attach row: from the left edge of the window to its right edge,
    // one frame high around the attach button's line.
    Rect attach_row() const {
        const Point p = point("attach");
        return {geometry.x, geometry.y + p.y - 10, geometry.width, 20};
    }

    rv::testing::TempDir data{"rv-attach"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

TEST_F(AttachWindowTest, AttachTwoFilesRemoveOneAndChooseYenc) {
    EXPECT_EQ(status()["attachments"], "");
    EXPECT_EQ(status()["dirty"], "0");
    const Image empty = shot("empty");

    attach({(data.path() / "one.txt").string(), (data.path() / "two.bin").string()});
    ASSERT_TRUE(status_is("attachments", "one.txt:10|two.bin:2000")) << status()["attachments"] << demo->output();
    EXPECT_EQ(status()["dirty"], "1");
    EXPECT_EQ(status()["failed"], "");
    EXPECT_EQ(rv::testing::read_file(data.path() / "asked"), "Attach files\n");
    // Let the row settle, then compare it with the empty one: the names,
    // their remove buttons and the combo appeared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Image two = shot("two_files");
    EXPECT_GT(two.count_different(attach_row(), empty, attach_row()), 200);

    click("x0");
    ASSERT_TRUE(status_is("attachments", "two.bin:2000")) << status()["attachments"];
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Image one = shot("one_file");
    EXPECT_GT(one.count_different(attach_row(), two, attach_row()), 50);

    EXPECT_EQ(status()["encoding"], "mime");
    click("combo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot("combo_open");
    click("yenc");
    ASSERT_TRUE(status_is("encoding", "yenc")) << status()["encoding"];

    // Removing the last file hides the combo, and the choice is kept.
    click("x0");
    ASSERT_TRUE(status_is("attachments", ""));
    EXPECT_EQ(status()["encoding"], "yenc");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Image none = shot("none_again");
    EXPECT_LT(none.count_different(attach_row(), empty, attach_row()), 20);
}

TEST_F(AttachWindowTest, UnreadableChoiceShowsWhyAndTheOthersAreAttached) {
    attach({(data.path() / "one.txt").string(), "/dev/zero", (data.path() / "two.bin").string()});
    ASSERT_TRUE(status_is("attachments", "one.txt:10|two.bin:2000")) << status()["attachments"] << demo->output();
    EXPECT_EQ(status()["failed"], "Couldn't read /dev/zero: not a regular file");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot("failed");
}

}  // namespace
}  // namespace rv::guitest
