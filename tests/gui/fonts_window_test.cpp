// The Fonts window in a real window: the fonts demo on a private Xvfb
// display with a private set of installed fonts (DejaVu Serif with its bold
// face, DejaVu Sans Mono without one), driven with xdotool and checked by
// the font definitions it reports, the settings file and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FontsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only these fonts are installed for the demo.
        const fs::path fonts = dir.path() / "fonts";
        fs::create_directories(fonts);
        for (auto name : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"})
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / name, fonts / name);
        testing::write_file(dir.path() / "fonts.conf",
                            fmt::format("<?xml version=\"1.0\"?>\n<fontconfig><dir>{}</dir><cachedir>{}</cachedir>"
                                        "</fontconfig>\n",
                                        fonts.string(), (dir.path() / "fc-cache").string()));
        setenv("FONTCONFIG_FILE", (dir.path() / "fonts.conf").c_str(), 1);
        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        display = std::move(*d);
    }

    void start() {
        fs::create_directories(dir.path() / "data");
        fs::remove(dir.path() / "data" / "status");
        demo = std::make_unique<Program>(*display, std::vector<std::string>{RV_FONTS_DEMO, "--config", settings().string(),
                                                                            "--data", (dir.path() / "data").string()});
        auto w = display->find_window("Ravlo fonts demo");
        ASSERT_TRUE(w) << demo->output();
        window = *w;
        ASSERT_TRUE(display->focus(window));
        auto g = display->geometry(window);
        ASSERT_TRUE(g);
        geometry = *g;
        ASSERT_TRUE(wait_until([&] { return status()["scanned"] == "1" && !status()["chooser.4"].empty(); }))
            << demo->output();
    }

    fs::path settings() const { return dir.path() / "ravlo.toml"; }
    std::map<std::string, std::string> status() const { return read_status_file(dir.path() / "data" / "status"); }

    // The screen point of a role's control reported as "x,y" in the window.
    std::pair<int, int> place(const std::string& key) {
        auto v = status()[key];
        auto comma = v.find(',');
        return {geometry.x + static_cast<int>(std::stof(v.substr(0, comma))),
                geometry.y + static_cast<int>(std::stof(v.substr(comma + 1)))};
    }

    // Opens a role's family list, types the search and picks the first match.
    void choose_family(int role, const std::string& search) {
        auto [x, y] = place(fmt::format("chooser.{}", role));
        ASSERT_TRUE(display->click(x, y));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(display->type(search));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(display->key("Return"));
    }

    // Types a size into a role's size field (ctrl+click turns it into a text box).
    void type_size(int role, const std::string& value) {
        auto [x, y] = place(fmt::format("size.{}", role));
        auto moved = display->run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "keydown", "ctrl",
                                   "click", "1", "keyup", "ctrl"});
        ASSERT_TRUE(moved) << moved.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(display->key("ctrl+a"));
        ASSERT_TRUE(display->type(value));
        ASSERT_TRUE(display->key("Return"));
    }

    Image shot(const std::string& name) {
        const auto png = dir.path() / (name + ".png");
        // No hover text over what is compared.
        EXPECT_TRUE(display->run({"xdotool", "mousemove", std::to_string(geometry.x + geometry.width - 20),
                                  std::to_string(geometry.y + geometry.height - 20)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
        if (const char* keep = std::getenv("RV_GUI_SHOTS"))
            fs::copy_file(png, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
        return image ? std::move(*image) : Image{};
    }

    // The Message text preview: under its chooser, from the chooser's left edge.
    Rect message_preview() {
        auto [x, y] = place("chooser.3");
        auto [x4, y4] = place("chooser.4");
        return {x - 110, y + 14, 300, y4 - y - 30};
    }

    testing::TempDir dir{"rv-fonts"};
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> demo;
    std::string window;
    Geometry geometry;
};

TEST_F(FontsWindowTest, ChosenFamilyAndSizeShowAndHoldAfterARestart) {
    start();
    EXPECT_EQ(status()["family.rv-message"], "hack,noto-sans,dejavu-sans");
    const Rect preview = message_preview();
    Image before = shot("fonts_window_default");

    choose_family(3, "serif");
    ASSERT_TRUE(wait_until([&] { return status()["saves"] == "1"; }, 10)) << demo->output();
    ASSERT_TRUE(wait_until([&] {
        return status()["family.rv-message"] == "system:DejaVu Serif,noto-sans,dejavu-sans";
    }, 10)) << status()["family.rv-message"];
    type_size(3, "20");
    ASSERT_TRUE(wait_until([&] { return status()["saves"] == "2"; }, 10)) << demo->output();
    const std::string saved = slurp(settings());
    EXPECT_NE(saved.find("family = \"DejaVu Serif\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("size = 20"), std::string::npos) << saved;

    Image after = shot("fonts_window_serif");
    // The preview is drawn in the new family and size.
    EXPECT_GT(after.count_different(preview, before, preview), 200);

    demo.reset();
    start();
    EXPECT_EQ(status()["family.rv-message"], "system:DejaVu Serif,noto-sans,dejavu-sans");
    EXPECT_EQ(message_preview().y, preview.y);
    Image again = shot("fonts_window_restarted");
    EXPECT_LT(again.count_different(preview, after, preview), 20);
}

TEST_F(FontsWindowTest, AFamilyWithoutBoldDrawsBoldInItsRegularFace) {
    start();
    choose_family(0, "mono");
    ASSERT_TRUE(wait_until([&] { return status()["saves"] == "1"; }, 10)) << demo->output();
    ASSERT_TRUE(wait_until([&] {
        return status()["family.rv-interface-bold"] == "system:DejaVu Sans Mono,noto-sans-bold,dejavu-sans";
    }, 10)) << status()["family.rv-interface-bold"];
    EXPECT_EQ(status()["family.rv-groups-bold"], "system:DejaVu Sans Mono,noto-sans-bold,dejavu-sans");

    choose_family(1, "serif");
    ASSERT_TRUE(wait_until([&] { return status()["saves"] == "2"; }, 10)) << demo->output();
    ASSERT_TRUE(wait_until([&] {
        return status()["family.rv-groups-bold"] ==
               "system:DejaVu Serif:bold,system:DejaVu Serif,noto-sans-bold,dejavu-sans";
    }, 10)) << status()["family.rv-groups-bold"];
    shot("fonts_window_no_bold");
}

}  // namespace
}  // namespace rv::guitest
