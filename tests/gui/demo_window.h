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
#include <sstream>
#include <string>
#include <string_view>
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
    // The display is started by the first launch and kept by later ones (a
    // demo started again over what the one before saved).
    void launch(const std::string& program, const std::string& title, std::vector<std::string> args,
                const std::string& ready_key = "window") {
        ASSERT_NO_FATAL_FAILURE(start_display());
        demo.reset();
        std::filesystem::remove(data.path() / "status");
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

    // Moves the window to a place on the screen (a display without a window
    // manager puts every window at the top left) and waits until it is there
    // and drawn there.
    bool place_window(int x, int y) {
        if (!display->move_window(window, x, y)) {
            ADD_FAILURE() << "the window could not be moved";
            return false;
        }
        const bool there = wait_until([&] {
            auto g = display->geometry(window);
            if (!g || g->x != x || g->y != y) return false;
            geometry = *g;
            return true;
        });
        if (!there) {
            ADD_FAILURE() << "the window did not move to " << x << "," << y;
            return false;
        }
        return settle();
    }

    // Starts the private display unless it runs already.
    void start_display() {
        if (display) return;
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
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
        if (!move_pointer({x, y})) return {};
        return status()["hovered"];
    }

    // The pointer's place on the screen.
    std::optional<Point> pointer_place() const {
        auto out = display->run({"xdotool", "getmouselocation", "--shell"});
        if (!out) return std::nullopt;
        Point p;
        std::istringstream lines(*out);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("X=")) p.x = std::atoi(line.c_str() + 2);
            if (line.starts_with("Y=")) p.y = std::atoi(line.c_str() + 2);
        }
        return p;
    }

    // Moves the pointer to a point of the window and waits until the frame
    // that saw it there is on the screen (nothing to wait for when it was
    // there already: no frame is drawn without an event). False, with a
    // failure, when that did not happen.
    bool move_pointer(Point p) {
        const Point to{geometry.x + p.x, geometry.y + p.y};
        const auto at = pointer_place();
        if (at && at->x == to.x && at->y == to.y) return true;
        const long before = frame();
        auto moved = display->run({"xdotool", "mousemove", "--sync", std::to_string(to.x), std::to_string(to.y)});
        if (!moved) {
            ADD_FAILURE() << moved.error();
            return false;
        }
        return next_frames(before);
    }

    // Waits until two frames after `before` were drawn: the first one saw
    // what happened since, and the second one was only begun once the first
    // had reached the screen. False, with a failure, after `timeout` seconds.
    bool next_frames(long before, double timeout = 20) {
        if (wait_until([&] { return frame() > before + 1; }, timeout, 0.02)) return true;
        if (!status().contains("frame")) ADD_FAILURE() << "the demo reports no \"frame\" count";
        ADD_FAILURE() << "the demo drew no further frames after frame " << before << " within " << timeout << " s\n"
                      << demo->output();
        return false;
    }
    bool next_frames() { return next_frames(frame()); }

    // Waits until the demo has seen everything sent to it so far and the
    // frame that shows the outcome is on the screen: the pointer moves by a
    // point (left and right in turn, so that it does not wander), X hands the
    // demo that move after every earlier event, and two frames follow it.
    bool settle() {
        auto at = pointer_place();
        if (!at) {
            ADD_FAILURE() << "no pointer place";
            return false;
        }
        Point p{at->x - geometry.x + (nudge_ ? -1 : 1), at->y - geometry.y};
        nudge_ = !nudge_;
        if (p.x < 0 || p.y < 0 || p.x >= geometry.width || p.y >= geometry.height)
            p = {geometry.width - 20, geometry.height - 20};
        return move_pointer(p);
    }

    // Presses keys (xdotool key syntax: "ctrl+a") or types text, and settles.
    bool key(std::string_view keys) {
        if (!display->key(keys)) {
            ADD_FAILURE() << "xdotool key " << keys << " failed";
            return false;
        }
        return settle();
    }
    bool type(std::string_view text) {
        if (!display->type(text)) {
            ADD_FAILURE() << "xdotool type failed";
            return false;
        }
        return settle();
    }

    // A point the demo reports as "x,y" under `key`, in window coordinates
    // (the middle of a rectangle reported as "x,y,w,h").
    Point point(const std::string& key) const {
        const Rect r = parse_rect(get(key));
        return {r.x + r.w / 2, r.y + r.h / 2};
    }

    // "x,y" or "x,y,w,h" (numbers may have fractions) as a rectangle; a
    // point is one without size.
    static Rect parse_rect(const std::string& text) {
        float v[4] = {0, 0, 0, 0};
        std::sscanf(text.c_str(), "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]);
        return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }

    // The one way to find a control: by the key the demo reports its place
    // under ("x,y" for a point inside it, "x,y,w,h" for its rectangle, in
    // window coordinates). Waits until the demo reports it, and at the same
    // place over two frames (a window that has just appeared takes its
    // place in its next frame). Nothing, with a failure, when it did not
    // within `timeout` seconds.
    std::optional<Rect> widget(const std::string& key, double timeout = 20) {
        std::optional<Rect> last;
        bool frames_stopped = false;
        const bool found = wait_until(
            [&] {
                const auto s = status();
                const auto it = s.find(key);
                std::optional<Rect> now;
                if (it != s.end()) now = parse_rect(it->second);
                const bool steady =
                    now && last && now->x == last->x && now->y == last->y && now->w == last->w && now->h == last->h;
                last = now;
                // A demo draws no frame without an event: nudge it for the next one.
                if (steady) return true;
                frames_stopped = !settle();
                return frames_stopped;
            },
            timeout, 0.01);
        if (found && !frames_stopped) return last;
        ADD_FAILURE() << "the demo did not report " << key << " steadily within " << timeout << " s; it reports:\n"
                      << status_text() << demo->output();
        return std::nullopt;
    }

    // The status file as text, for a failure message.
    std::string status_text() const {
        std::string out;
        for (const auto& [k, v] : status()) out += k + "=" + v + "\n";
        return out;
    }

    // Waits until the demo reports `key`, moving the pointer a little away
    // from the window's controls meanwhile so that frames are drawn (an
    // opened list is placed in the frame after it opened).
    bool wait_reported(const std::string& key, double timeout = 20) {
        int wiggle = 0;
        return wait_until([&] {
            display->run({"xdotool", "mousemove", std::to_string(geometry.x + 700 + (++wiggle % 2)),
                          std::to_string(geometry.y + 500)});
            return status().contains(key);
        }, timeout);
    }

    // Clicks the point reported under `key`, `step` times the height
    // reported under `step_key` further down (the n-th row of a list), and
    // waits for the frames that see the click.
    void click(const std::string& key, int step = 0, const std::string& step_key = "row_step") {
        const auto r = widget(key);
        ASSERT_TRUE(r);
        Point p{r->x + r->w / 2, r->y + r->h / 2};
        if (step) p.y += step * point(step_key).y;
        ASSERT_TRUE(click_at({p.x, p.y}));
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

    // Clicks a point of the window: the pointer rests there first (the
    // toolkit reads its place once a frame, and a control acts on a press
    // over it when hovered), then the press and release, and waits for the
    // frames that see the click.
    bool click_at(std::pair<int, int> p) {
        if (!move_pointer({p.first, p.second})) return false;
        const long before = frame();
        auto clicked = display->run({"xdotool", "click", "1"});
        if (!clicked) {
            ADD_FAILURE() << clicked.error();
            return false;
        }
        return next_frames(before);
    }

    // Presses ("mousedown"), releases ("mouseup") or clicks ("click") a
    // mouse button where the pointer is, and waits for the frames that see it.
    bool mouse(const std::string& action, int button = 1) {
        const long before = frame();
        auto done = display->run({"xdotool", action, std::to_string(button)});
        if (!done) {
            ADD_FAILURE() << done.error();
            return false;
        }
        return next_frames(before);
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
    // control, so that none is drawn hovered), once the frame that shows it
    // is on the screen.
    Image shot_parked(const std::string& name, Point park) {
        move_pointer(park);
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

private:
    bool nudge_ = false;
};

}  // namespace rv::guitest
