// The Colours window in a real window: the colours demo on a private Xvfb
// display, clicked and typed into with xdotool, checked by the settings file
// it saves and by screenshot regions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class ColorsWindowTest : public DemoWindowTest {
protected:
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--config", config_file().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        launch(RV_COLORS_DEMO, "Ravlo colours demo", args, "w:Close");
    }

    fs::path config_file() const { return data.path() / "ravlo.toml"; }

    // A control's place on the screen, once it is drawn there steadily.
    std::optional<Rect> widget(const std::string& label) {
        auto r = DemoWindowTest::widget("w:" + label);
        if (!r) {
            shot("failure");
            return std::nullopt;
        }
        return Rect{geometry.x + r->x, geometry.y + r->y, r->w, r->h};
    }
    bool gone(const std::string& label) {
        if (wait_until([&] { return !status().contains("w:" + label); }, 20)) return true;
        ADD_FAILURE() << label << " still there in\n" << status_text();
        return false;
    }
    void click(const std::string& label) { DemoWindowTest::click("w:" + label); }
    // Presses at a point of a widget (offsets from its centre), drags to
    // another one and lets go, each step seen by the frames after it.
    void drag(const std::string& label, int x0, int y0, int x1, int y1) {
        auto r = DemoWindowTest::widget("w:" + label);
        ASSERT_TRUE(r) << "no widget " << label;
        const int cx = r->x + r->w / 2, cy = r->y + r->h / 2;
        auto button = [&](const char* action) {
            const long before = frame();
            ASSERT_TRUE(display->run({"xdotool", action, "1"}));
            ASSERT_TRUE(next_frames(before));
        };
        ASSERT_TRUE(move_pointer({cx + x0, cy + y0}));
        button("mousedown");
        ASSERT_TRUE(move_pointer({cx + (x0 + x1) / 2, cy + (y0 + y1) / 2 + 5}));
        ASSERT_TRUE(move_pointer({cx + x1, cy + y1}));
        button("mouseup");
    }
    int saves() {
        auto s = status();
        return s.contains("saves") ? std::stoi(s["saves"]) : 0;
    }
    // Waits for a save after `before` saves and gives the settings file read back.
    ColorsConfig saved_after(int before) {
        EXPECT_TRUE(wait_until([&] { return saves() > before; }, 20)) << "no save";
        auto loaded = Config::load(config_file());
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().text());
        return loaded ? loaded->config.colors : ColorsConfig{};
    }

    // Whether most of a swatch shows a colour, once the frame is on screen.
    bool swatch_shows(const std::string& label, Rgb colour) {
        auto r = widget(label);
        if (!r) return false;
        const Rect inner{r->x + 4, r->y + 4, r->w - 8, r->h - 8};
        auto shows = [&](const Image& i) { return i.fraction_near(inner, colour, 8) > 0.9; };
        auto image = display->screenshot_when(data.path() / "swatch.png", shows);
        return image && shows(*image);
    }
};

TEST_F(ColorsWindowTest, PickerSaveAsSwitchAndRevert) {
    start();
    const Rgb white{255, 255, 255}, red{255, 0, 0};
    ASSERT_TRUE(swatch_shows("Server name colour", white));  // "Ravlo dark" strong

    // A new colour for the server name, typed into the picker's hex box.
    int before = saves();
    click("Server name colour");
    click("picker/New colour\xE2\x80\xA6");
    ASSERT_TRUE(widget("picker/Colour wheel"));
    // Dragged from the centre to the rim below it: a quarter turn from red.
    drag("picker/Colour wheel", 0, 0, 0, 88);
    ASSERT_TRUE(swatch_shows("picker/After", Rgb{0xbc, 0xff, 0x00}));
    shot("colors_picker");
    click("picker/Hex");
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(type("#ff0000"));
    ASSERT_TRUE(swatch_shows("picker/After", red));
    click("picker/Use this colour");
    ColorsConfig saved = saved_after(before);
    EXPECT_EQ(saved.dark.override_edits, (TextTable{{"server", "#ff0000"}}));
    ASSERT_TRUE(gone("picker/Cancel"));
    ASSERT_TRUE(swatch_shows("Server name colour", red));
    shot("colors_window");

    // Saved as a new override theme: the edit becomes the theme.
    before = saves();
    click("override/Save as\xE2\x80\xA6");
    click("override/Name");
    ASSERT_TRUE(type("Reds"));
    ASSERT_TRUE(key("Return"));
    saved = saved_after(before);
    ASSERT_EQ(saved.override_theme.size(), 1u);
    EXPECT_EQ(saved.override_theme[0].name, "Reds");
    EXPECT_EQ(saved.override_theme[0].items, (TextTable{{"server", "#ff0000"}}));
    EXPECT_EQ(saved.dark.overrides, "Reds");
    EXPECT_TRUE(saved.dark.override_edits.empty());

    // Another theme, then back.
    before = saves();
    click("override/Theme");
    click("override/Unread in accent colour");
    saved = saved_after(before);
    EXPECT_EQ(saved.dark.overrides, "Unread in accent colour");
    ASSERT_TRUE(swatch_shows("Server name colour", white));
    before = saves();
    click("override/Theme");
    click("override/Reds (yours)");
    saved = saved_after(before);
    EXPECT_EQ(saved.dark.overrides, "Reds");
    ASSERT_TRUE(swatch_shows("Server name colour", red));

    // A change, reverted: back to the theme, no edit left.
    before = saves();
    click("Server name colour");
    click("picker/Use Accent");
    saved = saved_after(before);
    EXPECT_EQ(saved.dark.override_edits, (TextTable{{"server", "accent"}}));
    ASSERT_TRUE(swatch_shows("Server name colour", Rgb{0xe8, 0xa3, 0x17}));
    before = saves();
    click("override/Revert");
    saved = saved_after(before);
    EXPECT_TRUE(saved.dark.override_edits.empty());
    EXPECT_EQ(saved.dark.overrides, "Reds");
    EXPECT_TRUE(swatch_shows("Server name colour", red));
}

TEST_F(ColorsWindowTest, BaseThemeChangesTheLookAndUndoAllRestoresIt) {
    start();
    // The background of the window behind follows the working palette.
    const Rect corner{geometry.x + geometry.width - 60, geometry.y + geometry.height - 60, 40, 40};
    auto image = display->screenshot_when(data.path() / "bg.png",
                                          [&](const Image& i) { return i.fraction_near(corner, {27, 27, 27}, 2) > 0.95; });
    ASSERT_TRUE(image);
    int before = saves();
    click("base/Theme");
    click("base/Slate");
    ColorsConfig saved = saved_after(before);
    EXPECT_EQ(saved.dark.base, "Slate");
    image = display->screenshot_when(data.path() / "bg.png", [&](const Image& i) {
        return i.fraction_near(corner, {0x1e, 0x25, 0x30}, 2) > 0.95;
    });
    ASSERT_TRUE(image);
    EXPECT_GT(image->fraction_near(corner, {0x1e, 0x25, 0x30}, 2), 0.95);

    // A base colour from the picker, with the "Undo" beside it.
    before = saves();
    click("Accent colour");
    click("picker/Use Error");
    saved = saved_after(before);
    EXPECT_EQ(saved.dark.base_edits, (TextTable{{"accent", "#f06a6a"}}));
    ASSERT_TRUE(widget("Accent colour/Undo"));
    shot("colors_base_edit");

    before = saves();
    click("Undo all changes");
    saved = saved_after(before);
    EXPECT_EQ(saved, ColorsConfig{});
    image = display->screenshot_when(data.path() / "bg.png",
                                     [&](const Image& i) { return i.fraction_near(corner, {27, 27, 27}, 2) > 0.95; });
    ASSERT_TRUE(image);
    EXPECT_TRUE(gone("Accent colour/Undo"));

    click("Close");
    EXPECT_TRUE(wait_status("open", "0"));
}

TEST_F(ColorsWindowTest, LightModeWindowEditsTheOtherModeOnRequest) {
    start({"--light"});
    ASSERT_TRUE(widget("Dark mode"));
    click("Dark mode");
    int before = saves();
    click("Server name colour");
    click("picker/Use Link");
    ColorsConfig saved = saved_after(before);
    EXPECT_EQ(saved.dark.override_edits, (TextTable{{"server", "link"}}));
    EXPECT_TRUE(saved.light.override_edits.empty());
    shot("colors_other_mode");
}

}  // namespace
}  // namespace rv::guitest
