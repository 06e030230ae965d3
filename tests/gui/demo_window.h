// A fixture for window tests of a demo program that reports its state in a
// status file ("frame", "hovered" and its own keys): starts the demo on a
// private display and finds controls by the name the demo reports under the
// pointer, or clicks the points it reports for them ("x,y"), so no test
// depends on fixed coordinates.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {

struct Point {
    int x = 0, y = 0;
};

// What a button looks like on a screenshot: a run of its colour `min_width`
// to `max_width` pixels wide, starting within `starts_within` pixels of the
// area's left edge (0: anywhere), `min_height` to `max_height` tall.
struct ButtonLook {
    Rgb colour;
    int min_width = 30, max_width = 300;
    int min_height = 10, max_height = 40;
    int starts_within = 0;
};

// The buttons in `area` of a screenshot: runs of the button colour, grown up
// and down along their left edge (which a label never reaches), top to
// bottom and then left to right.
inline std::vector<Rect> find_buttons(const Image& image, const Rect& area, const ButtonLook& look) {
    auto is_button = [&](int x, int y) { return image.fraction_near({x, y, 1, 1}, look.colour, 3) == 1; };
    const int starts_end = area.x + (look.starts_within ? look.starts_within : area.w);
    std::vector<Rect> out;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < starts_end;) {
            if (!is_button(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < area.x + area.w && is_button(end, y)) ++end;
            if (end - x >= look.min_width && end - x <= look.max_width) {
                int top = y, bottom = y;
                while (is_button(x + 1, top - 1)) --top;
                while (is_button(x + 1, bottom + 1)) ++bottom;
                const Rect r{x, top, end - x, bottom - top + 1};
                // Rows through the label find gaps between letters: inside a known button.
                const bool known = std::any_of(out.begin(), out.end(), [&](const Rect& o) {
                    return r.x >= o.x && r.x + r.w <= o.x + o.w && r.y >= o.y && r.y + r.h <= o.y + o.h;
                });
                if (!known && r.h >= look.min_height && r.h <= look.max_height) out.push_back(r);
            }
            x = end;
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Rect& a, const Rect& b) { return a.y / 5 != b.y / 5 ? a.y < b.y : a.x < b.x; });
    return out;
}

// Places and sizes of rectangles, for a failure message.
inline std::string describe(const std::vector<Rect>& rects) {
    std::string out;
    for (const Rect& r : rects)
        out += " " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
               std::to_string(r.h);
    return out;
}

// A colour the demo reports as "r,g,b".
inline Rgb parse_rgb(const std::string& text) {
    Rgb c;
    std::sscanf(text.c_str(), "%d,%d,%d", &c.r, &c.g, &c.b);
    return c;
}

class DemoWindowTest : public ::testing::Test {
protected:
    // Starts `program` with "--data <folder>" and `args`, waits for the
    // window titled `title` and for the status file to hold `ready_key`.
    void launch(const std::string& program, const std::string& title, std::vector<std::string> args,
                const std::string& ready_key = "window") {
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
        std::vector<std::string> command{program, "--data", data.path().string()};
        command.insert(command.end(), args.begin(), args.end());
        demo = std::make_unique<Program>(*display, command);
        auto w = display->find_window(title);
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->focus(window));
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(wait_until([&] { return !status()[ready_key].empty(); }, 20)) << demo->output();
    }

    std::map<std::string, std::string> status() const { return read_status_file(data.path() / "status"); }
    std::string get(const std::string& key) const { return status()[key]; }
    bool wait_status(const std::string& key, const std::string& value, double timeout = 20) {
        return wait_until([&] { return status()[key] == value; }, timeout);
    }
    long frame() { return std::atol(status()["frame"].c_str()); }

    // Moves the pointer to a point of the window and gives the name of the
    // control under it once a frame has seen the pointer there.
    std::string hover(int x, int y) {
        const long before = frame();
        if (!display->run({"xdotool", "mousemove", "--sync", std::to_string(geometry.x + x),
                           std::to_string(geometry.y + y)}))
            return {};
        next_frames(before);
        return status()["hovered"];
    }

    // Waits (a little at most) until two frames after `before` were drawn,
    // so that the demo has seen what happened since.
    void next_frames(long before) { wait_until([&] { return frame() > before + 1; }, 3, 0.02); }
    void next_frames() { next_frames(frame()); }

    // A point the demo reports as "x,y" under `key`, in window coordinates.
    Point point(const std::string& key) const {
        const std::string v = get(key);
        const auto comma = v.find(',');
        if (comma == std::string::npos) return {};
        return {std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
    }

    // Waits until the demo reports `key`, moving the pointer a little away
    // from the window's controls meanwhile so that frames are drawn (an
    // opened list is placed in the frame after it opened).
    bool wait_reported(const std::string& key, double timeout = 10) {
        int wiggle = 0;
        return wait_until([&] {
            display->run({"xdotool", "mousemove", std::to_string(geometry.x + 700 + (++wiggle % 2)),
                          std::to_string(geometry.y + 500)});
            return status().contains(key);
        }, timeout);
    }

    // Clicks the point reported under `key`, `step` times the height
    // reported under `step_key` further down (the n-th row of a list).
    void click(const std::string& key, int step = 0, const std::string& step_key = "row_step",
               std::chrono::milliseconds settle = std::chrono::milliseconds(150)) {
        Point p = point(key);
        if (step) p.y += step * point(step_key).y;
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y));
        // The host reads a click in the frame after the press.
        std::this_thread::sleep_for(settle);
    }

    // Finds a control by moving the pointer down a column (or, with `along`,
    // along a row), in steps of 5 points; gives a point inside it.
    std::optional<std::pair<int, int>> find(const std::string& name, int x, int y, int end, bool along = false) {
        for (int p = along ? x : y; p <= end; p += 5) {
            const std::pair<int, int> at = along ? std::pair{p, y} : std::pair{x, p};
            if (hover(at.first, at.second) == name) return along ? std::pair{p + 4, y} : std::pair{x, p + 4};
        }
        return std::nullopt;
    }

    // Clicks a point of the window and lets the demo draw the frames that
    // see the click.
    bool click_at(std::pair<int, int> p) {
        const bool ok = display->click(geometry.x + p.first, geometry.y + p.second);
        next_frames();
        return ok;
    }

    // Clicks the middle of a rectangle on the screen (a button found on a screenshot).
    void click_centre(const Rect& r) { ASSERT_TRUE(display->click(r.x + r.w / 2, r.y + r.h / 2)); }

    // A screenshot, also kept under $RV_GUI_SHOTS when set.
    Image shot(const std::string& name) {
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        keep(png);
        return image ? std::move(*image) : Image{};
    }

    // A screenshot with the pointer first moved to `park` (away from every
    // control, so that none is drawn hovered) and the frame that shows it
    // given time to reach the screen.
    Image shot_parked(const std::string& name, Point park) {
        display->run({"xdotool", "mousemove", std::to_string(geometry.x + park.x), std::to_string(geometry.y + park.y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return shot(name);
    }

    // A screenshot taken once `ready` holds for one (see
    // Display::screenshot_when), also kept under $RV_GUI_SHOTS when set.
    std::expected<Image, std::string> shot_when(const std::string& name,
                                                const std::function<bool(const Image&)>& ready) {
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot_when(png, ready);
        if (image) keep(png);
        return image;
    }

    // Copies a screenshot under $RV_GUI_SHOTS when set.
    static void keep(const std::filesystem::path& png) {
        if (const char* folder = std::getenv("RV_GUI_SHOTS"))
            std::filesystem::copy_file(png, std::filesystem::path(folder) / png.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    testing::TempDir data{"rv-demo-window"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

}  // namespace rv::guitest
