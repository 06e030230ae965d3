// Every window of the program, opened as its menu entry opens it, is
// complete in its first settled frame: a screenshot taken once the frames
// have stopped, with no input since the window opened, equals one taken
// after the pointer moved by a point (which draws further frames).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demo_window.h"

namespace rv::guitest {
namespace {

// Where the pointer rests from before the program starts: inside the main
// window (placed at the top left without a window manager), on the empty
// status line, so that nothing is drawn hovered.
constexpr int kRestX = 1080, kRestY = 790;

class SettleWindowTest : public DemoWindowTest, public ::testing::WithParamInterface<std::string> {
protected:
    void start(const std::string& name) {
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        ASSERT_TRUE(display->run({"xdotool", "mousemove", "--sync", std::to_string(kRestX), std::to_string(kRestY)}));
        demo = std::make_unique<Program>(
            *display, std::vector<std::string>{RV_SETTLE_DEMO, "--data", data.path().string(), "--window", name});
        auto w = display->find_window("Ravlo settle demo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(kRestX > geometry.x && kRestX < geometry.x + geometry.width && kRestY > geometry.y &&
                    kRestY < geometry.y + geometry.height)
            << "the pointer must rest inside the window";
        ASSERT_TRUE(wait_until([&] { return !get("frame").empty(); }, 20)) << demo->output();
    }

    // Waits until no frame has been drawn for half a second; gives the count.
    long settled() {
        long last = -1;
        int same = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                const long now = frame();
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 5;
            },
            20, 0.1));
        return last;
    }
};

TEST_P(SettleWindowTest, FirstSettledFrameEqualsTheOneAfterAPointerMove) {
    start(GetParam());
    const long before = settled();
    const Image first = shot(GetParam() + "_first");
    ASSERT_TRUE(display->run({"xdotool", "mousemove", "--sync", std::to_string(kRestX + 1), std::to_string(kRestY)}));
    ASSERT_TRUE(wait_until([&] { return frame() > before; }, 10)) << "the pointer move drew no frame";
    settled();
    const Image moved = shot(GetParam() + "_moved");
    const Rect screen{0, 0, first.width(), first.height()};
    EXPECT_EQ(first.count_different(screen, moved, screen), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, SettleWindowTest,
                         ::testing::Values("main", "guide", "add_server", "identities", "colors", "fonts", "search",
                                           "filters", "bozo_bin", "notable_posters", "batches", "dictionaries",
                                           "about", "compose"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace rv::guitest
