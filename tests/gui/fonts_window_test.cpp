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
#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FontsWindowTest : public DemoWindowTest {
protected:
    void SetUp() override {
        // Only these fonts are installed for the demo.
        const fs::path fonts = data.path() / "fonts";
        fs::create_directories(fonts);
        for (auto name : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"})
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / name, fonts / name);
        testing::write_file(data.path() / "fonts.conf",
                            fmt::format("<?xml version=\"1.0\"?>\n<fontconfig><dir>{}</dir><cachedir>{}</cachedir>"
                                        "</fontconfig>\n",
                                        fonts.string(), (data.path() / "fc-cache").string()));
        setenv("FONTCONFIG_FILE", (data.path() / "fonts.conf").c_str(), 1);
    }

    void start() {
        launch(RV_FONTS_DEMO, "Ravlo fonts demo", {"--config", settings().string()}, "scanned");
        ASSERT_TRUE(wait_until([&] { return status()["scanned"] == "1" && !status()["chooser.4"].empty(); }))
            << demo->output();
    }

    fs::path settings() const { return data.path() / "ravlo.toml"; }

    // Opens a role's family list, types the search and picks the first match.
    void choose_family(int role, const std::string& search) {
        ASSERT_TRUE(click_at(at(fmt::format("chooser.{}", role))));
        ASSERT_TRUE(type(search));
        ASSERT_TRUE(key("Return"));
    }

    // Types a size into a role's size field (ctrl+click turns it into a text box).
    void type_size(int role, const std::string& value) {
        ASSERT_TRUE(move_pointer(point(fmt::format("size.{}", role))));
        auto clicked = display->run({"xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl"});
        ASSERT_TRUE(clicked) << clicked.error();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(display->key("ctrl+a"));
        ASSERT_TRUE(display->type(value));
        ASSERT_TRUE(key("Return"));
    }

    std::pair<int, int> at(const std::string& key) const {
        const Point p = point(key);
        return {p.x, p.y};
    }

    // No hover text over what is compared.
    Image shot(const std::string& name) {
        EXPECT_TRUE(move_pointer({geometry.width - 20, geometry.height - 20}));
        return DemoWindowTest::shot(name);
    }

    // The Message text preview: under its chooser, from the chooser's left
    // edge, on the screen.
    Rect message_preview() {
        const Point c3 = point("chooser.3"), c4 = point("chooser.4");
        return {geometry.x + c3.x - 110, geometry.y + c3.y + 14, 300, c4.y - c3.y - 30};
    }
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

    start();
    // The installed families are scanned in the background, so the chosen
    // family comes into effect once the scan has arrived, a few frames in.
    ASSERT_TRUE(wait_until([&] {
        return status()["family.rv-message"] == "system:DejaVu Serif,noto-sans,dejavu-sans";
    }, 10)) << status()["family.rv-message"];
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
