// A fixture for window tests of a demo program that reports its state in a
// status file ("frame", "hovered" and its own keys): starts the demo on a
// private display and finds controls by the name the demo reports under the
// pointer, so no test depends on fixed coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {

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
        wait_until([&] { return frame() > before + 1; }, 3, 0.02);
        return status()["hovered"];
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

    bool click_at(std::pair<int, int> p) { return display->click(geometry.x + p.first, geometry.y + p.second); }

    // A screenshot, also kept under $RV_GUI_SHOTS when set.
    Image shot(const std::string& name) {
        const auto png = data.path() / (name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            std::filesystem::copy_file(png, std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        return image ? std::move(*image) : Image{};
    }

    testing::TempDir data{"rv-demo-window"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

}  // namespace rv::guitest
