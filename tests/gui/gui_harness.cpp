/*
 * Launches Xvfb and test programs as child processes, drives them by running command-line tools,
 * and turns screenshots into pixels that tests can compare. Children start through spawn and are
 * collected by wait_child, which polls against a deadline so that a hung process cannot block a
 * test for good. Display::start must succeed first: the other Display methods and Program take
 * their environment from it, which points at the private server. Window searches and screenshots
 * that depend on a program's progress are repeated through wait_until. Failures come back as
 * values: an error text, an empty optional, false, or an empty string.
 */
#include "gui/gui_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace rv::guitest {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of `v`, so `v` must outlive the result and stay unchanged.
// The closing null is the end mark that the exec call needs.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Makes up a name and creates nothing; two random numbers keep test runs that share the temporary
// folder apart.
fs::path temp_file(std::string_view stem) {
    std::random_device rd;
    return fs::temp_directory_path() / (std::string(stem) + "-" + std::to_string(rd()) + std::to_string(rd()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for the child to end; its exit code (128 + signal when killed), or
// nothing when `timeout` passed first.
std::optional<int> wait_child(pid_t pid, double timeout) {
    // The status is checked before the deadline, so a timeout of 0 still makes one check without
    // sleeping.
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // An exit code of 3 gives 3, while an end by SIGKILL (9) gives 128 + 9 = 137.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // An error, such as a pid that was already collected, counts as ended with -1, so callers
        // do not take it for a timeout.
        if (r < 0) return -1;
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void kill_and_reap(pid_t pid) {
    // A failed fork leaves -1 here, and kill() with -1 would signal every process the user may
    // signal; 0 would hit the caller's own group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // SIGTERM gives the child 3 seconds to clean up; SIGKILL cannot be ignored. Waiting after
    // either one also collects the child, so that no zombie stays behind.
    if (!wait_child(pid, 3)) {
        kill(pid, SIGKILL);
        wait_child(pid, 5);
    }
}

// Starts argv with `env`, standard output to `out_fd` and standard error to
// `err_fd` (-1: /dev/null). The descriptor `keep_fd` stays open in the child.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd, int err_fd, int keep_fd = -1) {
    // Both arrays are built before the fork, so the child need not allocate memory, which is risky
    // there if another thread held the allocator's lock.
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    pid_t pid = fork();
    if (pid != 0) return pid;
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(out_fd >= 0 ? out_fd : devnull, 1);
    dup2(err_fd >= 0 ? err_fd : devnull, 2);
    // Closes what the child inherited from the test runner. This comes after the dup2 calls, which
    // still need the original descriptors.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    // Own process group, so that a kill reaches nothing of the test runner.
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached when exec failed. The parent sees exit code 127, as from a shell that cannot find a
    // command; _exit skips the runner's exit handlers and buffered output, which the fork copied.
    _exit(127);
}

}  // namespace

// ---- Image ----

std::expected<Image, std::string> Image::load(const fs::path& png) {
    int w = 0, h = 0, channels = 0;
    // The last argument asks for 3 channels whatever the file holds, so `channels` (the file's own
    // count) is not used for the size below.
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
    if (!pixels) return std::unexpected("cannot read " + png.string() + ": " + stbi_failure_reason());
    Image image;
    image.width_ = w;
    image.height_ = h;
    image.rgb_.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(pixels);
    return image;
}

Rgb Image::at(int x, int y) const {
    // Off the image the result is far from any real colour, so with usual tolerances it never
    // matches one. Two off-image points do match each other, which matters in count_different.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1000, -1000, -1000};
    // Rows are packed without padding, 3 bytes a pixel: with a width of 100, the point (5, 2)
    // starts at (2 * 100 + 5) * 3 = 615.
    const auto* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
}

namespace {
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
}  // namespace

double Image::fraction_near(Rect region, Rgb colour, int tolerance) const {
    // An empty region gives 0 instead of dividing by zero. Otherwise the divisor is the full
    // region: if half of a 10 by 10 region lies off the image and the rest matches, the result is
    // 50 / 100 = 0.5.
    if (region.w <= 0 || region.h <= 0) return 0;
    long hits = 0;
    for (int y = region.y; y < region.y + region.h; ++y)
        for (int x = region.x; x < region.x + region.w; ++x) hits += near(at(x, y), colour, tolerance);
    return static_cast<double>(hits) / (static_cast<double>(region.w) * region.h);
}

// Walks both regions by the same offsets, so the size of `other_region` is ignored and only its
// corner counts.
int Image::count_different(Rect region, const Image& other, Rect other_region, int tolerance) const {
    int count = 0;
    for (int dy = 0; dy < region.h; ++dy)
        for (int dx = 0; dx < region.w; ++dx)
            count += !near(at(region.x + dx, region.y + dy), other.at(other_region.x + dx, other_region.y + dy),
                           tolerance);
    return count;
}

// ---- Display ----

std::expected<std::unique_ptr<Display>, std::string> Display::start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // -displayfd: the server takes the first free display number and writes it to us.
    pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                      env, -1, -1, fds[1]);
    // With the parent's copy of the write end closed, a server that dies early causes end of file
    // on the pipe, and the loop stops at once instead of running out its 20 seconds.
    close(fds[1]);
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
            // The number may arrive in pieces; the newline marks it as complete.
            if (number.find('\n') != std::string::npos) break;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
        kill_and_reap(pid);
        return std::unexpected("Xvfb did not start (is the xvfb package installed?)");
    }
    // The constructor is private, so std::make_unique could not call it.
    auto display = std::unique_ptr<Display>(new Display());
    display->xvfb_ = pid;
    display->name_ = ":" + number;
    return display;
}

Display::~Display() { kill_and_reap(xvfb_); }

std::vector<std::string> Display::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        // The old values are dropped, not just followed by new ones, so that no name appears
        // twice. Without WAYLAND_DISPLAY a toolkit cannot pick the caller's Wayland session over
        // the private X server.
        if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("LP_NUM_THREADS=")) continue;
        env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + name_);
    env.push_back("LP_NUM_THREADS=2");
    return env;
}

// Output goes to files, not pipes: a tool that writes a lot cannot stall on a full pipe while
// wait_child merely waits for its end.
std::expected<std::string, std::string> Display::run(const std::vector<std::string>& argv, double timeout) const {
    const auto out_path = temp_file("rv-gui-out"), err_path = temp_file("rv-gui-err");
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = spawn(argv, environment(), out, err);
    close(out);
    close(err);
    auto code = wait_child(pid, timeout);
    // The tool is ended before its files are read and removed.
    if (!code) kill_and_reap(pid);
    std::string output = read_all(out_path), errors = read_all(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    if (!code) return std::unexpected(argv[0] + " timed out");
    if (*code != 0) return std::unexpected(argv[0] + " exited with " + std::to_string(*code) + ": " + errors);
    return output;
}

std::optional<std::string> Display::find_window(std::string_view title, double timeout) const {
    std::optional<std::string> found;
    wait_until(
        [&] {
            // xdotool matches a regular expression: quote the title's special characters.
            std::string pattern = "^";
            // A title "C++ (x)" becomes the pattern "^C\+\+ \(x\)$", which matches the whole title
            // and not a part of it.
            for (char c : title) {
                if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
                pattern += c;
            }
            pattern += "$";
            auto out = run({"xdotool", "search", "--onlyvisible", "--name", pattern}, 5);
            // xdotool fails when no window matches, so an error here means "not yet" and polling
            // goes on.
            if (!out || out->empty()) return false;
            // xdotool prints one id a line; the first is taken.
            found = out->substr(0, out->find('\n'));
            return true;
        },
        timeout, 0.1);
    return found;
}

std::optional<Geometry> Display::geometry(const std::string& window) const {
    // With --shell the tool prints lines such as X=10. Names not listed below are skipped, and a
    // value that is missing stays 0.
    auto out = run({"xdotool", "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    Geometry g;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        int value = std::atoi(line.c_str() + eq + 1);
        auto name = line.substr(0, eq);
        if (name == "X") g.x = value;
        else if (name == "Y") g.y = value;
        else if (name == "WIDTH") g.width = value;
        else if (name == "HEIGHT") g.height = value;
    }
    return g;
}

bool Display::focus(const std::string& window) const {
    // No window manager runs: focus is set directly, and --sync waits for it.
    return run({"xdotool", "windowfocus", "--sync", window}).has_value();
}

bool Display::key(std::string_view keys) const { return run({"xdotool", "key", std::string(keys)}).has_value(); }

bool Display::type(std::string_view text) const {
    // The delay spaces the keystrokes by about 120 ms, so a text of some 160 characters comes near
    // the 20 second default limit of run.
    return run({"xdotool", "type", "--delay", "120", std::string(text)}).has_value();
}

bool Display::click(int x, int y) const {
    // --sync returns after the pointer has moved, so the click lands at the new place. Nothing is
    // clicked when the move failed.
    return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}).has_value() &&
           run({"xdotool", "click", "1"}).has_value();
}

bool Display::press(int x, int y, int button) const {
    using namespace std::chrono_literals;
    if (!run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)})) return false;
    std::this_thread::sleep_for(250ms);
    if (!run({"xdotool", "mousedown", std::to_string(button)})) return false;
    std::this_thread::sleep_for(120ms);
    if (!run({"xdotool", "mouseup", std::to_string(button)})) return false;
    std::this_thread::sleep_for(400ms);
    return true;
}

bool Display::move_window(const std::string& window, int x, int y) const {
    return run({"xdotool", "windowmove", "--sync", window, std::to_string(x), std::to_string(y)}).has_value();
}

std::expected<Image, std::string> Display::screenshot(const fs::path& png) const {
    // The "png:" prefix fixes the format whatever the file name's ending.
    if (auto r = run({"import", "-display", name_, "-window", "root", "png:" + png.string()}); !r)
        return std::unexpected(r.error());
    return Image::load(png);
}

std::expected<Image, std::string> Display::screenshot_when(const fs::path& png,
                                                           const std::function<bool(const Image&)>& ready,
                                                           double timeout) const {
    std::expected<Image, std::string> last = std::unexpected("no screenshot taken");
    wait_until(
        [&] {
            last = screenshot(png);
            // A failed screenshot ends the polling too, and its error is returned. When time runs
            // out the last image is returned as a success, so the caller must still check it.
            return !last || ready(*last);
        },
        timeout, 0.2);
    return last;
}

// ---- Program ----

Program::Program(const Display& display, std::vector<std::string> argv) {
    output_file_ = temp_file("rv-gui-program");
    int out = open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Both streams share one open file and its write position, so they do not overwrite each
    // other. A program that cannot be started shows up later, as exit code 127.
    pid_ = spawn(std::move(argv), display.environment(), out, out);
    close(out);
}

Program::~Program() {
    // Once the child was collected, the system may give its pid to another process, so a known
    // status rules out any further signal.
    if (!status_) kill_and_reap(pid_);
    std::error_code ec;
    // The overload with an error code does not throw, as a destructor must not.
    fs::remove(output_file_, ec);
}

bool Program::running() { return !wait_exit(0); }

std::optional<int> Program::wait_exit(double timeout) {
    // A child can be collected just once, so the status is kept; asking again would give -1
    // instead of the real code.
    if (!status_) status_ = wait_child(pid_, timeout);
    return status_;
}

void Program::signal(int sig) const {
    if (!status_) kill(pid_, sig);
}

double Program::cpu_seconds() const {
    std::string stat = read_all("/proc/" + std::to_string(pid_) + "/stat");
    // Fields after the command name (which may hold spaces) in parentheses.
    auto close_paren = stat.rfind(')');
    // Also the case once the process has been collected: its /proc entry is gone and the text is
    // empty.
    if (close_paren == std::string::npos) return -1;
    // Skips the parenthesis and the space, so field 3 of the line becomes f[0] and field n becomes
    // f[n - 3].
    std::istringstream fields(stat.substr(close_paren + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 here, from 0).
    if (f.size() < 13) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // The times are in clock ticks: at 100 a second, 250 user and 50 system ticks give 3 seconds.
    return (std::stod(f[11]) + std::stod(f[12])) / ticks;
}

// Can be read while the program runs, but text still in the program's own buffers is not there
// yet.
std::string Program::output() const { return read_all(output_file_); }

bool wait_until(const std::function<bool()>& condition, double timeout, double step) {
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        // Tested before the deadline, so the condition runs at least once, even with a timeout of
        // 0. A slow condition is not interrupted and can overrun the timeout.
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
    }
}

std::map<std::string, std::string> read_status_file(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". For a
        // repeated key the last line wins.
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string main_window(const Display& display) {
    std::string window;
    wait_until([&] {
        // The pattern has no closing "$" because the rest of the title varies, which is why
        // find_window, with its exact match, does not serve here.
        auto found = display.run({"xdotool", "search", "--onlyvisible", "--name", "^Ravlo \u2014 "});
        if (!found || found->empty()) return false;
        window = found->substr(0, found->find('\n'));
        return true;
    });
    return window;
}

}  // namespace rv::guitest
