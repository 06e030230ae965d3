// The built program: its command line and exit codes, and its main window
// on a private Xvfb display with a fresh settings folder.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

struct Run {
    int code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program without a display and waits for its end.
Run run_ravlo(const std::vector<std::string>& args, const fs::path& scratch, const std::string& log = "off") {
    std::string cmd = fmt::format("env -u DISPLAY -u WAYLAND_DISPLAY NO_COLOR=1 RAVLO_LOG={} '{}'", log, RV_RAVLO);
    for (const auto& a : args) cmd += fmt::format(" '{}'", a);
    cmd += fmt::format(" >'{}' 2>'{}'", (scratch / "out").string(), (scratch / "err").string());
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(scratch / "out"), slurp(scratch / "err")};
}

TEST(RavloCommandLine, HelpVersionAndBadArguments) {
    testing::TempDir dir;
    auto version = run_ravlo({"--version"}, dir.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.starts_with("ravlo 1.0.2 \u2014 ")) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);

    auto help = run_ravlo({"-h", "bogus"}, dir.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("\n\nUsage: ravlo [--config <file>]\n\n"
                            "  --config <file>  use this ravlo.toml (its folder holds all Ravlo files)\n"
                            "  -V, --version    print version\n\n"),
              std::string::npos)
        << help.out;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const auto& c : std::vector<Case>{
             {{"bogus", "--help"}, "ravlo: unknown argument 'bogus' (try --help)\n"},
             {{"--config"}, "ravlo: --config needs a file\n"},
             {{"--configure"}, "ravlo: unknown argument '--configure' (try --help)\n"},
         }) {
        auto r = run_ravlo(c.args, dir.path());
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(RavloCommandLine, SettingsThatCannotBeUsedEndWithCodeOne) {
    testing::TempDir dir;
    // A folder where the settings file should be cannot be read.
    fs::create_directories(dir.path() / "folder.toml");
    auto unreadable = run_ravlo({"--config", (dir.path() / "folder.toml").string()}, dir.path());
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_TRUE(unreadable.err.starts_with("ravlo: ")) << unreadable.err;
    EXPECT_NE(unreadable.err.find("folder.toml"), std::string::npos) << unreadable.err;

    testing::write_file(dir.path() / "bad.toml", "[ui]\nwrap_column = \"wide\"\n");
    auto bad = run_ravlo({"--config=" + (dir.path() / "bad.toml").string()}, dir.path());
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.starts_with("ravlo: ")) << bad.err;
    // The report frames the faulty line of the file.
    EXPECT_NE(bad.err.find("wrap_column = \"wide\""), std::string::npos) << bad.err;
}

TEST(RavloCommandLine, WithoutADisplayItSaysSoAndFails) {
    testing::TempDir dir;
    auto r = run_ravlo({"--config", (dir.path() / "ravlo.toml").string()}, dir.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;

    // The log goes to standard output; standard error keeps the one line.
    auto logged = run_ravlo({"--config", (dir.path() / "ravlo.toml").string()}, dir.path(), "info");
    EXPECT_EQ(logged.code, 1);
    EXPECT_NE(logged.out.find("starting Ravlo"), std::string::npos) << logged.out;
    EXPECT_EQ(logged.err, r.err);
}

// Asks a window to close the way a window manager's close button does.
bool send_close(const Display& display, const std::string& window) {
    ::Display* x = XOpenDisplay(display.name().c_str());
    if (!x) return false;
    Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(x, "WM_DELETE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window);
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(del);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    XFlush(x);
    XCloseDisplay(x);
    return true;
}

// A screenshot once the program has painted its window: a busy machine can
// take well over a second for the first frame under software OpenGL.
std::expected<Image, std::string> painted(const Display& display, const Geometry& at, const fs::path& png) {
    return display.screenshot_when(png, [&](const Image& shot) {
        return shot.fraction_near({at.x, at.y, at.width, at.height}, {8, 8, 8}, 8) < 0.5;
    });
}

TEST(RavloWindow, OpensWithAFreshSettingsFolderAndClosesCleanly) {
    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    testing::TempDir dir;
    Program program(display, {RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});

    std::string window = main_window(display);
    ASSERT_FALSE(window.empty()) << program.output();
    auto geometry = display.geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1280);
    EXPECT_EQ(geometry->height, 820);

    // The regions of the empty main window: the toolbar over a bordered
    // group pane on the left, the article list and view to its right.
    fs::path shot = dir.path() / "main.png";
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) shot = fs::path(keep) / "ravlo_main.png";
    auto image = painted(display, *geometry, shot);
    ASSERT_TRUE(image) << image.error();
    const int x0 = geometry->x, y0 = geometry->y;
    // The toolbar's buttons and the panes' borders draw at the top left.
    EXPECT_GT(image->count_different({x0 + 10, y0 + 60, 100, 40}, *image, {x0 + 1100, y0 + 600, 100, 40}), 30);
    // The empty article view right of the setup guide is plain background.
    auto background = image->at(x0 + 1100, y0 + 600);
    EXPECT_GT(image->fraction_near({x0 + 950, y0 + 500, 300, 100}, background), 0.99);
    // Not the cleared window alone: the window is painted over.
    EXPECT_LT(image->fraction_near({x0, y0, 1280, 820}, {8, 8, 8}, 2), 0.5);

    // Without a server the setup guide opens in the middle; its "Close"
    // button (bottom left of the guide) takes it away.
    // On a loaded machine a click can reach the window before the frame
    // that hovers the button, so it is repeated while the guide still shows.
    const Rect guide{x0 + 400, y0 + 250, 480, 300};
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) shot = fs::path(keep) / "ravlo_main_no_guide.png";
    std::expected<Image, std::string> closed;
    const bool gone = wait_until(
        [&] {
            if (!display.run({"xdotool", "mousemove", "--sync", std::to_string(x0 + 408), std::to_string(y0 + 611)}))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!display.click(x0 + 408, y0 + 611)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            closed = display.screenshot(shot);
            return closed && image->count_different(guide, *closed, guide) > 2000;
        },
        20, 0.5);
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_TRUE(gone);
    // Where the guide stood, right of the Identities window that a fresh
    // start opens next, the empty article view shows.
    EXPECT_GT(closed->fraction_near({x0 + 720, y0 + 420, 160, 180}, background), 0.99);

    ASSERT_TRUE(send_close(display, window));
    auto code = program.wait_exit(20);
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    auto state = dir.path() / "data" / "ui-state.ron";
    ASSERT_TRUE(fs::exists(state));
    EXPECT_NE(slurp(state).find("\"ravlo_last_group\": \"\""), std::string::npos) << slurp(state);
}

// The theme setting and the chosen base theme decide the painted colours:
// the empty article view shows the theme's background.
TEST(RavloWindow, ThemesPaintTheirColours) {
    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    struct Case {
        const char* settings;
        Rgb background;
    };
    const Case cases[] = {
        {"[ui]\ntheme = \"light\"\n\n[colors.light]\nbase = \"Paper\"\n", {0xf4, 0xef, 0xe4}},
        {"[ui]\ntheme = \"dark\"\n\n[colors.dark]\nbase = \"Slate\"\n", {0x1e, 0x25, 0x30}},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        testing::write_file(dir.path() / "ravlo.toml", c.settings);
        Program program(display, {RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});
        std::string window = main_window(display);
        ASSERT_FALSE(window.empty()) << program.output();
        auto geometry = display.geometry(window);
        ASSERT_TRUE(geometry);
        fs::path shot = dir.path() / "theme.png";
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            shot = fs::path(keep) / fmt::format("ravlo_theme_{}.png", c.background.r);
        auto image = painted(display, *geometry, shot);
        ASSERT_TRUE(image) << image.error();
        // Right of the setup guide, which opens without a server.
        EXPECT_GT(image->fraction_near({geometry->x + 950, geometry->y + 500, 300, 100}, c.background, 2), 0.99)
            << c.settings;
        ASSERT_TRUE(send_close(display, window));
        auto code = program.wait_exit(20);
        ASSERT_TRUE(code) << program.output();
    }
}

// The interface font from the settings: the toolbar's buttons are drawn in it.
TEST(RavloWindow, DrawsInTheInterfaceFontOfTheSettings) {
    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    const char* settings[] = {"", "[ui.font_interface]\nfamily = \"DejaVu Serif\"\nsize = 22.0\n"};
    std::vector<Image> shots;
    Geometry at;
    for (const char* text : settings) {
        testing::TempDir dir;
        testing::write_file(dir.path() / "ravlo.toml", text);
        Program program(display, {RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});
        std::string window = main_window(display);
        ASSERT_FALSE(window.empty()) << program.output();
        auto geometry = display.geometry(window);
        ASSERT_TRUE(geometry);
        at = *geometry;
        fs::path shot = dir.path() / "font.png";
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            shot = fs::path(keep) / fmt::format("ravlo_font_{}.png", shots.size());
        auto image = painted(display, *geometry, shot);
        ASSERT_TRUE(image) << image.error();
        shots.push_back(std::move(*image));
        ASSERT_TRUE(send_close(display, window));
        ASSERT_TRUE(program.wait_exit(20)) << program.output();
    }
    // The toolbar's first buttons, top left.
    const Rect name{at.x + 10, at.y + 60, 120, 40};
    EXPECT_GT(shots[1].count_different(name, shots[0], name), 100);
}

// The menu bar: a switch of the View menu is written to the settings file at
// once, Tools opens a window (its screenshot region changes), and File > Quit
// closes the program with its state saved. Positions are those of the
// built-in interface font at its default size.
TEST(RavloWindow, MenusTakeEffectAndQuitSavesTheState) {
    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    testing::TempDir dir;
    const auto settings = dir.path() / "ravlo.toml";
    Program program(display, {RV_RAVLO, "--config", settings.string()});
    std::string window = main_window(display);
    ASSERT_FALSE(window.empty()) << program.output();
    auto geometry = display.geometry(window);
    ASSERT_TRUE(geometry);
    const int x0 = geometry->x, y0 = geometry->y;
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    auto click = [&](int x, int y) {
        ASSERT_TRUE(display.click(x0 + x, y0 + y));
        settle();
    };
    ASSERT_TRUE(painted(display, *geometry, dir.path() / "start.png"));

    // View > Show filtered articles (the third switch).
    click(125, 12);
    click(200, 100);
    ASSERT_TRUE(wait_until([&] { return slurp(settings).find("show_filtered = true") != std::string::npos; }, 10))
        << slurp(settings);

    // Tools > Identities… opens its window over the article list.
    const fs::path before_shot = dir.path() / "before.png", after_shot = dir.path() / "after.png";
    click(800, 600);  // a click outside closes the menu
    auto before = display.screenshot(before_shot);
    ASSERT_TRUE(before) << before.error();
    click(309, 12);
    click(325, 68);
    auto after = display.screenshot(after_shot);
    ASSERT_TRUE(after) << after.error();
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) fs::copy_file(after_shot, fs::path(keep) / "ravlo_identities.png",
                                                                     fs::copy_options::overwrite_existing);
    EXPECT_GT(after->count_different({x0 + 300, y0 + 150, 600, 400}, *before, {x0 + 300, y0 + 150, 600, 400}), 1000);

    // File > Quit, the row after the separator.
    click(22, 12);
    click(40, 90);
    auto code = program.wait_exit(20);
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "ui-state.ron"));
}


// Keys of the main window in the running program: Ctrl+J opens the
// "Go to article #" prompt and Escape closes it; a digit typed without a
// loaded group opens nothing.
TEST(RavloWindow, KeysOpenTheGoToPromptOnlyWhenTheyShould) {
    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    testing::TempDir dir;
    const auto settings = dir.path() / "ravlo.toml";
    // A server where nothing listens, so that no setup guide shows, and an
    // identity that can post, so that no identity prompt shows either.
    testing::write_file(settings, "[ui]\ntheme = \"light\"\n\n"
                                  "[[server]]\nname = \"news\"\nhost = \"127.0.0.1\"\nport = 9\n\n"
                                  "[[identity]]\nname = \"Ann\"\nfrom = \"Ann <ann@example.invalid>\"\n");
    Program program(display, {RV_RAVLO, "--config", settings.string()});
    std::string window = main_window(display);
    ASSERT_FALSE(window.empty()) << program.output();
    auto geometry = display.geometry(window);
    ASSERT_TRUE(geometry);
    ASSERT_TRUE(display.focus(window));
    const int x0 = geometry->x, y0 = geometry->y;
    // The panes above the status line, where the prompt opens.
    const Rect middle{x0 + 240, y0 + 80, 1000, 560};
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
    auto keep = [&](const fs::path& shot, const char* name) {
        if (const char* folder = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(shot, fs::path(folder) / name, fs::copy_options::overwrite_existing);
    };
    auto before = painted(display, *geometry, dir.path() / "before.png");
    ASSERT_TRUE(before) << before.error();

    // Without a loaded group a typed digit does nothing.
    ASSERT_TRUE(display.type("7"));
    settle();
    auto typed = display.screenshot(dir.path() / "typed.png");
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_LT(typed->count_different(middle, *before, middle), 50);

    ASSERT_TRUE(display.key("ctrl+j"));
    auto prompt = display.screenshot_when(dir.path() / "prompt.png", [&](const Image& shot) {
        return shot.count_different(middle, *before, middle) > 1000;
    });
    ASSERT_TRUE(prompt) << prompt.error();
    keep(dir.path() / "prompt.png", "ravlo_go_to_prompt.png");
    EXPECT_GT(prompt->count_different(middle, *before, middle), 1000);

    ASSERT_TRUE(display.key("Escape"));
    auto closed = display.screenshot_when(dir.path() / "closed.png", [&](const Image& shot) {
        return shot.count_different(middle, *before, middle) < 50;
    });
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_LT(closed->count_different(middle, *before, middle), 50);

    ASSERT_TRUE(send_close(display, window));
    auto code = program.wait_exit(20);
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
}

}  // namespace
}  // namespace rv::guitest
