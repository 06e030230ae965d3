// Testing a desktop program the way a person checks it: run it on a private
// X display (Xvfb on a free display number; no window manager), drive it
// with xdotool, take screenshots of the whole screen and compare regions
// and pixels. Works on a machine without any display, also as root.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv::guitest {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A screenshot (or any PNG) as RGB pixels.
class Image {
public:
    static std::expected<Image, std::string> load(const std::filesystem::path& png);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const;
    // The share (0..1) of the region's pixels within `tolerance` of `colour`
    // on every channel. Parts of the region off the image count as misses.
    double fraction_near(Rect region, Rgb colour, int tolerance = 24) const;
    // How many pixels of `region` here differ by more than `tolerance` on
    // some channel from the same-sized region at `other_region` of `other`.
    int count_different(Rect region, const Image& other, Rect other_region, int tolerance = 24) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<unsigned char> rgb_;
};

// Position and size of a window on the screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// A private X server. Tools and programs started through it see only it.
class Display {
public:
    // Starts Xvfb with one screen of this size on a display number it picks itself.
    static std::expected<std::unique_ptr<Display>, std::string> start(int width = 1800, int height = 1000);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // ":N"
    const std::string& name() const { return name_; }
    // The environment for a program on this display: the caller's, with
    // DISPLAY set and llvmpipe kept to two threads.
    std::vector<std::string> environment() const;

    // Runs a tool (xdotool, import, ...) to its end; its standard output, or
    // an error naming the exit status and what it wrote to standard error.
    std::expected<std::string, std::string> run(const std::vector<std::string>& argv, double timeout = 20) const;

    // The id of the first visible window whose title is exactly `title`, waiting for it.
    std::optional<std::string> find_window(std::string_view title, double timeout = 20) const;
    std::optional<Geometry> geometry(const std::string& window) const;
    // Gives the window the keyboard focus and waits until it has it.
    bool focus(const std::string& window) const;
    bool key(std::string_view keys) const;  // xdotool key syntax: "ctrl+q"
    bool type(std::string_view text) const;
    bool click(int x, int y) const;  // screen coordinates, left button
    // A click held long enough for a frame to see the button down, then up,
    // the pointer resting first so that the control under it is hovered,
    // and a moment after it for the frames that act on it.
    bool press(int x, int y, int button = 1) const;
    bool move_window(const std::string& window, int x, int y) const;

    // Saves the whole screen to `png` and loads it.
    std::expected<Image, std::string> screenshot(const std::filesystem::path& png) const;
    // A program may still be drawing what it already reported: takes
    // screenshots until `ready` holds or `timeout` seconds have passed, and
    // gives the last one for the test to check in detail.
    std::expected<Image, std::string> screenshot_when(const std::filesystem::path& png,
                                                      const std::function<bool(const Image&)>& ready,
                                                      double timeout = 15) const;

private:
    Display() = default;
    pid_t xvfb_ = -1;
    std::string name_;
};

// A program started on a display; killed when the object goes.
class Program {
public:
    Program(const Display& display, std::vector<std::string> argv);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Its exit code once it has ended within `timeout` seconds (128 + signal
    // when killed), else nothing.
    std::optional<int> wait_exit(double timeout);
    void signal(int sig) const;
    // CPU time used so far by all its threads (user and system), from /proc.
    double cpu_seconds() const;
    // What it wrote to standard output and standard error so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_file_;
};

// The id of the program's main window (titled "Ravlo — …") once it shows, or
// empty when it did not show within the polling time.
std::string main_window(const Display& display);

// Polls `condition` until it holds or `timeout` seconds have passed.
bool wait_until(const std::function<bool()>& condition, double timeout = 20, double step = 0.05);

// A test program's status file as key=value pairs (empty while it is missing).
std::map<std::string, std::string> read_status_file(const std::filesystem::path& path);

}  // namespace rv::guitest
