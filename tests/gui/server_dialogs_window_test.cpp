// The add-server, password and subscribe windows in a real window: the
// server dialogs demo on a private Xvfb display, driven with xdotool,
// checked by the state it reports, the settings file and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class ServerDialogsWindowTest : public DemoWindowTest {
protected:
    void start(const std::string& which) {
        launch(RV_SERVER_DIALOGS_DEMO, "Ravlo server dialogs demo", {"--window", which}, "frame");
    }

    // Clicks a text field and replaces its text.
    void retype(std::pair<int, int> field, const std::string& text) {
        ASSERT_TRUE(click_at(field));
        ASSERT_TRUE(display->key("ctrl+a"));
        ASSERT_TRUE(display->key("BackSpace"));
        if (!text.empty()) {
            ASSERT_TRUE(display->type(text));
        }
        ASSERT_TRUE(settle());
    }
};

TEST_F(ServerDialogsWindowTest, AddServerValidatesThenSavesAndOpensSubscribe) {
    start("new_server");
    ASSERT_TRUE(wait_status("new_server", "1"));

    auto name = find("##name", 200, 80, 360);
    ASSERT_TRUE(name) << "no name field found";
    auto host = find("##host", 200, name->second, 400);
    ASSERT_TRUE(host) << "no host field found";
    auto secret = find("##secret", 200, host->second, 480);
    ASSERT_TRUE(secret) << "no secret field found";
    auto add = find("Add server", 70, secret->second, 600);
    ASSERT_TRUE(add) << "no Add server button found";
    // Drawn by now: the form on the first built-in server.
    shot("new_server_preset");

    // Without a name the settings do not validate: the form stays.
    retype(*name, "");
    ASSERT_TRUE(click_at(*add));
    ASSERT_TRUE(wait_until([&] { return !status()["error"].empty(); }, 10));
    EXPECT_EQ(status()["new_server"], "1");
    EXPECT_EQ(status()["servers"], "0");
    shot("new_server_error");

    retype(*name, "Local");
    retype(*host, "127.0.0.1");
    retype(*secret, "pass phrase");
    shot("new_server_filled");
    // The error line moved the button down.
    add = find("Add server", 70, secret->second, 600);
    ASSERT_TRUE(add) << "no Add server button found";
    ASSERT_TRUE(click_at(*add));
    ASSERT_TRUE(wait_status("new_server", "0")) << status()["error"];
    EXPECT_EQ(status()["servers"], "1");
    EXPECT_EQ(status()["subscribe"], "Local");
    EXPECT_EQ(status()["stored"], "pass phrase");
    const std::string saved = testing::read_file(data.path() / "ravlo.toml");
    EXPECT_NE(saved.find("name = \"Local\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("host = \"127.0.0.1\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("pass phrase"), std::string::npos);
    shot("new_server_added");
}

TEST_F(ServerDialogsWindowTest, PasswordIsSavedToTheStore) {
    start("password");
    ASSERT_TRUE(wait_status("password_open", "1"));
    auto secret = find("##secret", 150, 80, 300);
    ASSERT_TRUE(secret) << "no secret field found";
    retype(*secret, std::string(30, 'x'));
    shot("password_long");
    // Enter does not save.
    ASSERT_TRUE(display->key("Return"));
    next_frames();
    EXPECT_EQ(status()["password_open"], "1");
    auto save = find("Save", 60, secret->second, 400);
    ASSERT_TRUE(save) << "no Save button found";
    ASSERT_TRUE(click_at(*save));
    ASSERT_TRUE(wait_status("password_open", "0"));
    EXPECT_EQ(status()["stored"], std::string(30, 'x'));
}

TEST_F(ServerDialogsWindowTest, SubscribeFiltersAndTicks) {
    start("subscribe");
    ASSERT_TRUE(wait_status("ticked", "alt.test "));
    shot("subscribe_all");
    auto filter = find("##filter", 150, 80, 300);
    ASSERT_TRUE(filter) << "no filter field found";
    retype(*filter, "LANG");
    const Image filtered = shot("subscribe_filtered");
    EXPECT_GT(filtered.width(), 0);
    // The first visible row is comp.lang.c: tick it by its box.
    bool ticked = false;
    for (int y = filter->second + 20; y < filter->second + 90 && !ticked; y += 4) {
        ASSERT_TRUE(click_at({40 + 22, y}));
        ticked = status()["ticked"] != "alt.test ";
    }
    ASSERT_TRUE(ticked);
    EXPECT_EQ(status()["ticked"], "alt.test comp.lang.c ");
}

TEST_F(ServerDialogsWindowTest, MessageBaseSubmenuSavesAndPurges) {
    start("subscribe");
    ASSERT_TRUE(wait_status("ticked", "alt.test "));
    // The menu bar's "Tools" title sits after File, Server, View, Article and Navigate.
    auto tools = std::pair{309, 10};
    ASSERT_TRUE(click_at(tools));
    bool open = false;
    int row = 30;
    for (; row < 500 && !open; row += 6) {
        hover(tools.first + 10, row);
        open = status()["submenu"] == "1";
    }
    ASSERT_TRUE(open) << "the Message base submenu did not open";
    row -= 6;
    // Sideways along the entry's row into the submenu keeps it open; then
    // down its column.
    const int submenu_x = tools.first + 308;
    for (int x = tools.first + 10; x <= submenu_x; x += 20) hover(x, row);
    auto flagged = find("Never remove flagged articles", submenu_x, row - 10, row + 60);
    ASSERT_TRUE(flagged) << "no tick box found";
    shot("message_base_menu");
    ASSERT_TRUE(click_at(*flagged));
    ASSERT_TRUE(wait_until(
        [&] {
            return testing::read_file(data.path() / "ravlo.toml").find("keep_flagged = false") != std::string::npos;
        },
        10));
    auto purge = find("Remove old articles now", flagged->first, flagged->second, flagged->second + 120);
    ASSERT_TRUE(purge) << "no purge button found";
    ASSERT_TRUE(click_at(*purge));
    EXPECT_TRUE(wait_status("submenu", "0"));
}

}  // namespace
}  // namespace rv::guitest
