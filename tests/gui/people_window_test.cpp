// The Bozo bin and Notable posters windows in a real window: the people demo
// on a private Xvfb display, driven with xdotool, checked by the state it
// reports, the filters file it writes and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class PeopleWindowTest : public DemoWindowTest {
protected:
    void start(const std::string& which) { launch(RV_PEOPLE_DEMO, "Ravlo people demo", {"--window", which}); }

    // Types a name and an address into the add row and clicks "Add".
    void add_person(const std::string& name, const std::string& address) {
        auto name_box = find("##add_name", 150, 60, 420);
        ASSERT_TRUE(name_box) << "no name box found";
        ASSERT_TRUE(click_at(*name_box));
        ASSERT_TRUE(display->type(name));
        auto address_box = find("##add_address", name_box->first, name_box->second, 600, true);
        ASSERT_TRUE(address_box) << "no address box found";
        ASSERT_TRUE(click_at(*address_box));
        ASSERT_TRUE(display->type(address));
        auto add = find("Add##add_button", address_box->first, address_box->second, 700, true);
        ASSERT_TRUE(add) << "no Add button found";
        ASSERT_TRUE(click_at(*add));
    }

    fs::path filters_file() const { return data.path() / "home/filters.toml"; }
};

TEST_F(PeopleWindowTest, BozoBinAddsAnEntryAndTheFiltersAreSavedShortlyAfter) {
    // An entry past the expiry days goes at the start; one without a date stays.
    testing::write_file(filters_file(),
                        "bozo_expire_days = 30\n\n[[bozo]]\nname = \"Long Gone\"\nadded = 1000\n\n"
                        "[[bozo]]\nname = \"Undated\"\n");
    start("bozo");
    ASSERT_TRUE(wait_status("open", "1"));
    EXPECT_EQ(status()["bozo"], "1");
    const Image empty = shot("bozo_bin_before");
    EXPECT_GT(empty.width(), 0);

    add_person("  Noisy Person ", "noisy@example.com");
    ASSERT_TRUE(wait_status("bozo", "2")) << demo->output();
    // Saved once the short delay has passed, with the trimmed name.
    ASSERT_TRUE(wait_until(
        [&] { return testing::read_file(filters_file()).find("Noisy Person") != std::string::npos; }, 10));
    ASSERT_TRUE(wait_status("save_pending", "0"));
    const std::string saved = testing::read_file(filters_file());
    EXPECT_NE(saved.find("\"Noisy Person\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("noisy@example.com"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Undated"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Long Gone"), std::string::npos) << saved;

    // The table replaces the empty-bin text.
    const Rect body{geometry.x + 40, geometry.y + 80, 860, 120};
    auto table = shot_when("bozo_bin_entry",
                           [&](const Image& image) { return image.count_different(body, empty, body) > 500; });
    ASSERT_TRUE(table);

    // "Close" empties the slot.
    auto close = find("Close", 70, 300, 470);
    ASSERT_TRUE(close) << "no Close button found";
    ASSERT_TRUE(click_at(*close));
    ASSERT_TRUE(wait_status("open", "0"));
    ASSERT_TRUE(display->key("ctrl+q"));
    EXPECT_EQ(demo->wait_exit(20), 0);
}

TEST_F(PeopleWindowTest, NotablePostersAddsAnEntryAndSavesIt) {
    testing::write_file(filters_file(), "[[notable]]\nname = \"Old Friend\"\nadded = 86400\n");
    start("notable");
    ASSERT_TRUE(wait_status("notable", "1"));
    add_person("", "  fan@example.com");
    ASSERT_TRUE(wait_status("notable", "2")) << demo->output();
    ASSERT_TRUE(wait_until(
        [&] { return testing::read_file(filters_file()).find("fan@example.com") != std::string::npos; }, 10));
    const std::string saved = testing::read_file(filters_file());
    EXPECT_NE(saved.find("Old Friend"), std::string::npos) << saved;
    auto image = shot_when("notable_posters", [](const Image&) { return true; });
    ASSERT_TRUE(image);
}

}  // namespace
}  // namespace rv::guitest
