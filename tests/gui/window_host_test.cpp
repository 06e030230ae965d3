// The window host in real windows: the demo program on a private Xvfb
// display, driven with xdotool and checked by screenshots and by the
// status file and window-state file it writes.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "base/testing.h"
#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

const Rgb kRed{220, 30, 30}, kGreen{30, 200, 60}, kMagenta{255, 0, 255}, kBlue{0, 0, 255}, kYellow{255, 220, 0};
const Rect kWakeSquare{610, 110, 80, 80};

class WindowHostTest : public DemoWindowTest {
protected:
    // The keyboard layouts are set on the display before the demo starts.
    void SetUp() override { start_display(); }

    // Starts the demo and waits for its window and first frame.
    void start_demo(std::vector<std::string> extra = {}) {
        launch(RV_HOST_DEMO, "Ravlo host demo", std::move(extra), "frame");
    }

    // Waits until the demo has drawn and then stopped drawing for a moment.
    void wait_settled() {
        std::string last;
        int same = 0;
        ASSERT_TRUE(wait_until(
            [&] {
                auto frames = status()["frame"];
                same = (!frames.empty() && frames == last) ? same + 1 : 0;
                last = frames;
                return same >= 5;
            },
            20, 0.1));
    }

    // A screenshot, taken once `ready` holds (see Display::screenshot_when).
    Image shot(const std::string& name, const std::function<bool(const Image&)>& ready) {
        auto image = shot_when(name, ready);
        EXPECT_TRUE(image) << image.error();
        return image ? std::move(*image) : Image{};
    }
    Image shot(const std::string& name) { return DemoWindowTest::shot(name); }
};

TEST_F(WindowHostTest, MainAndSecondWindowDrawTheirContent) {
    start_demo({"--second"});
    const std::optional<std::string> main_window = window;
    auto second = display->find_window("Second window");
    ASSERT_TRUE(second) << demo->output();
    // No window manager places windows: put the second one beside the main one.
    ASSERT_TRUE(display->move_window(*second, 1350, 100));
    wait_settled();
    EXPECT_EQ(status()["windows"], "2");
    EXPECT_EQ(status()["embedded"], "0");

    auto main_geometry = display->geometry(*main_window);
    ASSERT_TRUE(main_geometry);
    EXPECT_EQ(main_geometry->width, 1280);
    EXPECT_EQ(main_geometry->height, 820);
    auto g = display->geometry(*second);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 400);

    auto image = shot("two_windows", [&](const Image& i) {
        return i.fraction_near({g->x + 10, g->y + 30, g->width - 20, 120}, kMagenta) > 0.15 &&
               i.fraction_near(kWakeSquare, kRed) > 0.95;
    });
    // The second window's magenta square, below its line of text.
    EXPECT_GT(image.fraction_near({g->x + 10, g->y + 30, g->width - 20, 120}, kMagenta), 0.15);
    EXPECT_EQ(image.fraction_near({main_geometry->x, main_geometry->y, 1280, 820}, kMagenta), 0);
    // The main window: the unwoken square and the texture's checker.
    EXPECT_GT(image.fraction_near(kWakeSquare, kRed), 0.95);
    EXPECT_GT(image.fraction_near({802, 102, 12, 12}, kBlue), 0.9);
    EXPECT_GT(image.fraction_near({818, 102, 12, 12}, kYellow), 0.9);
}

TEST_F(WindowHostTest, TextBeyondLatin1IsDrawnWithItsOwnGlyphs) {
    start_demo();
    wait_settled();
    const Rect cyrillic{600, 260, 80, 80}, outside{700, 260, 80, 80};
    const Rgb white{255, 255, 255};
    auto image = shot("glyphs", [&](const Image& i) { return i.fraction_near(cyrillic, white, 60) > 0.03; });
    // "Ж" is drawn (white ink) ...
    EXPECT_GT(image.fraction_near(cyrillic, white, 60), 0.03);
    // ... and differs from the fallback glyph drawn for a character outside the font.
    EXPECT_GT(image.count_different(cyrillic, image, outside, 60), 200);
    // The line of Greek, Cyrillic and symbols under the text box has ink.
    EXPECT_GT(image.fraction_near({8, 60, 300, 20}, {255, 255, 255}, 80), 0.02);
}

TEST_F(WindowHostTest, RedrawsWhenWokenFromAnotherThreadAndIdlesWithoutCpu) {
    start_demo();
    wait_settled();
    auto red = [](const Image& i) { return i.fraction_near(kWakeSquare, kRed) > 0.95; };
    EXPECT_TRUE(red(shot("before_wake", red)));

    // Idle: nothing asks for frames, so none are drawn and no CPU is used
    // over two seconds (an observed quiet time, not a wait for the program).
    const auto frames = status()["frame"];
    const double cpu = demo->cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(demo->cpu_seconds() - cpu, 0.05);
    EXPECT_EQ(status()["frame"], frames);

    // SIGUSR1 makes the demo's own thread count a wake and wake the window.
    demo->signal(SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return status()["woken"] == "1" && status()["frame"] != frames; }))
        << status()["woken"];
    wait_settled();
    auto green = [](const Image& i) { return i.fraction_near(kWakeSquare, kGreen) > 0.95; };
    EXPECT_TRUE(green(shot("after_wake", green)));
}

TEST_F(WindowHostTest, WhatAWakeShowsInLaterFramesIsDrawnWithoutInput) {
    // The frame that takes the wake changes what the next one draws and
    // opens a popup that ImGui hides in its first frame; no input follows.
    start_demo({"--late"});
    wait_settled();
    demo->signal(SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return status()["woken"] == "1"; }));
    wait_settled();
    const Rect blue_square{610, 410, 80, 80};
    auto late = [&](const Image& i) {
        return i.fraction_near(blue_square, kBlue) > 0.95 && i.fraction_near({750, 400, 120, 120}, kYellow) > 0.3;
    };
    EXPECT_TRUE(late(shot("late", late)));
}

TEST_F(WindowHostTest, AWindowThatNeverSettlesStopsDrawingSoon) {
    start_demo({"--restless"});
    wait_settled();
    const int frames = std::atoi(status()["frame"].c_str());
    EXPECT_LT(frames, 60);
    // No frames and no CPU over a second (an observed quiet time, not a
    // wait for the program).
    const double cpu = demo->cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(demo->cpu_seconds() - cpu, 0.05);
    EXPECT_EQ(std::atoi(status()["frame"].c_str()), frames);
}

TEST_F(WindowHostTest, StateIsSavedAtCloseAndRestoredAfterRestart) {
    {
        ASSERT_TRUE(display->run({"setxkbmap", "-display", display->name(), "-layout", "us,gr"}));
        start_demo({"--notes-pos", "300,500"});
        wait_settled();
        ASSERT_TRUE(click_at({200, 56}));  // into the text box
        ASSERT_TRUE(display->type("hello Ωmega"));
        ASSERT_TRUE(wait_until([&] { return status()["note"] == "hello Ωmega"; })) << status()["note"];
        shot("typed");
        ASSERT_TRUE(display->key("ctrl+q"));
        auto code = demo->wait_exit(20);
        ASSERT_TRUE(code) << "still running after Ctrl+Q";
        EXPECT_EQ(*code, 0) << demo->output();
        // The wakes made after the close were harmless.
        EXPECT_NE(demo->output().find("closed cleanly"), std::string::npos) << demo->output();
    }
    const auto text = testing::read_file(data.path() / "ui-state.ron");
    EXPECT_NE(text.find("\"demo_note\": \"hello Ωmega\""), std::string::npos) << text;
    EXPECT_NE(text.find("[Window][Notes]\\nPos=300,500"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(data.path() / "ui-state.ron.tmp"));

    start_demo();
    wait_settled();
    EXPECT_EQ(status()["note"], "hello Ωmega");
    EXPECT_EQ(status()["notes_pos"], "300,500");
    shot("restored");
}

TEST_F(WindowHostTest, RepaintDeadlinesAndDiscardsDrawFramesWithoutInput) {
    // Each of the first ten frames asks for another one 0.1 s later; the
    // first frame is laid out twice. Nothing else happens on the display.
    start_demo({"--tick", "0.1", "--discard-first"});
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["frame"].c_str()) >= 11; })) << status()["frame"];
    wait_settled();
    const int frames = std::atoi(status()["frame"].c_str());
    // The deadlines stopped with the requests: each frame they drew is
    // followed by one more that finds the picture settled.
    EXPECT_LT(frames, 40);
    // One more update than frames: the discarded pass was not shown.
    EXPECT_EQ(std::atoi(status()["updates"].c_str()), frames + 1);
    auto red = [](const Image& i) { return i.fraction_near(kWakeSquare, kRed) > 0.95; };
    EXPECT_TRUE(red(shot("after_ticks", red)));
}

TEST_F(WindowHostTest, StateIsSavedWhileRunningAtTheAutoSaveInterval) {
    start_demo({"--autosave", "0.3"});
    wait_settled();
    ASSERT_TRUE(click_at({200, 56}));
    ASSERT_TRUE(display->type("kept"));
    const auto file = data.path() / "ui-state.ron";
    ASSERT_TRUE(wait_until([&] {
        return fs::exists(file) && testing::read_file(file).find("\"demo_note\": \"kept\"") != std::string::npos;
    }));
    EXPECT_TRUE(demo->running());
    // An unchanged state is not written again: a second is more than three
    // save intervals (an observed quiet time, not a wait for the program).
    const auto written = fs::last_write_time(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(fs::last_write_time(file), written);
}

TEST_F(WindowHostTest, FurtherWindowFallsBackInsideTheMainWindowAndCloses) {
    start_demo({"--second", "--no-extra-windows"});
    wait_settled();
    EXPECT_EQ(status()["windows"], "1");
    EXPECT_EQ(status()["embedded"], "1");
    // The embedded window stands at ImGui's default place (60,60) with its
    // default size, the magenta square inside it.
    auto magenta = [](const Image& i) { return i.fraction_near({60, 60, 420, 320}, kMagenta) > 0.03; };
    EXPECT_TRUE(magenta(shot("embedded", magenta)));

    // Its close button (right end of the title bar) asks to close it.
    ASSERT_TRUE(click_at({60 + 400 - 12, 60 + 9}));
    ASSERT_TRUE(wait_until([&] { return status()["second_closed"] == "1"; }));
    wait_settled();
    auto gone = [](const Image& i) { return i.fraction_near({0, 0, 1280, 820}, kMagenta) == 0; };
    EXPECT_TRUE(gone(shot("embedded_closed", gone)));
}

}  // namespace
}  // namespace rv::guitest
