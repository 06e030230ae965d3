// The first-start guide in a real window: the guide demo (a real
// application object over fresh folders) on a private Xvfb display, driven
// with xdotool. A fresh start shows the guide; following it — a server
// pointing at the private INN server, an identity, a group — ticks each
// step; the XanaNews offer follows what the registry holds. Then the search
// window over articles fetched from that server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing.h"
#include "config/config.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"
#include "reading/reading_support.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SetupGuideWindow : public DemoWindowTest {
protected:
    // Where the demo keeps the windows the guide opens.
    static constexpr int side_x = 1140;

    void start() {
        launch(RV_GUIDE_DEMO, "Ravlo guide demo", {}, "window");
        // The guide fits its height to its contents over its first frames.
        ASSERT_TRUE(wait_until([&] {
            const std::string rect = status()["window"];
            return std::sscanf(rect.c_str(), "%f,%f,%f,%f", &gx, &gy, &gw, &gh) == 4 && gh > 200;
        })) << status()["window"];
        // And the frames after show it there.
        const long now = frame();
        ASSERT_TRUE(wait_until([&] { return frame() > now + 2; }));
    }

    // Every labelled control met going down a column of the guide, with a
    // point inside each.
    std::map<std::string, std::pair<int, int>> scan_guide(int x_offset) {
        std::map<std::string, std::pair<int, int>> found;
        for (int y = static_cast<int>(gy) + 24; y < static_cast<int>(gy + gh); y += 4) {
            const std::string name = hover(static_cast<int>(gx) + x_offset, y);
            if (!name.empty() && !found.contains(name)) found[name] = {static_cast<int>(gx) + x_offset, y + 3};
        }
        return found;
    }

    // The guide's controls in its left column (tick boxes, buttons under
    // them) and further right (buttons beside a label).
    std::map<std::string, std::pair<int, int>> guide_controls(bool beside = true) {
        auto found = scan_guide(18);
        for (auto& [name, at] : scan_guide(50)) found.try_emplace(name, at);
        if (beside)
            for (auto& [name, at] : scan_guide(250)) found.try_emplace(name, at);
        return found;
    }

    bool click_and_wait(std::pair<int, int> at, const std::string& key, const std::string& value) {
        if (!click_at(at)) return false;
        return wait_status(key, value);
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

    static constexpr const char* steps[] = {"1. Your news server", "2. Who you post as", "3. Groups to read",
                                            "Where Ravlo keeps your settings"};

    // What the guide shows now: its controls, and which steps are ticked.
    struct Marks {
        std::map<std::string, std::pair<int, int>> controls;
        std::vector<bool> ticked;
    };

    // The guide stays centred, so it moves as its height follows its
    // steps: its place is read again and its controls found, then each
    // step's box is looked at for the dark pixels of its tick.
    Marks look(const std::string& shot_name) {
        Marks marks;
        EXPECT_TRUE(settle());
        std::sscanf(status()["window"].c_str(), "%f,%f,%f,%f", &gx, &gy, &gw, &gh);
        marks.controls = guide_controls(false);
        EXPECT_TRUE(move_pointer({5, 300}));
        const Image image = shot(shot_name);
        for (const char* step : steps) {
            if (!marks.controls.contains(step)) {
                ADD_FAILURE() << "no tick box for " << step;
                return marks;
            }
            // The point found lies 3 to 6 points under the box's top edge;
            // the box is a frame high (about 19 points) from the guide's
            // left padding on, its label to the right of it.
            const int top = marks.controls.at(step).second - 3;
            const Rect box{geometry.x + static_cast<int>(gx) + 9, geometry.y + top, 16, 18};
            const double dark = image.fraction_near(box, Rgb{0, 0, 0}, 90);
            EXPECT_TRUE(dark < 0.01 || dark > 0.04) << step << ": " << dark << " of the box is dark";
            marks.ticked.push_back(dark > 0.04);
        }
        return marks;
    }

    float gx = 0, gy = 0, gw = 0, gh = 0;
};

TEST_F(SetupGuideWindow, WithoutXanaNewsTheImportIsOfferedForAnExportFileOnly) {
    start();
    EXPECT_EQ(status()["xananews"], "0");
    const auto controls = guide_controls();
    EXPECT_TRUE(controls.contains("Import its settings…"));
    EXPECT_FALSE(controls.contains("Bring over my XanaNews setup…"));
    EXPECT_TRUE(controls.contains("Add a news server…"));
    shot("guide_no_xananews");
}

TEST_F(SetupGuideWindow, WithXanaNewsItsSetupIsOfferedAndOpensTheImport) {
    testing::write_file(data.path() / "wine/user.reg",
                        "WINE REGISTRY Version 2\n\n[Software\\\\Woozle\\\\XanaNews] 1\n\"Version\"=\"1.19\"\n");
    start();
    EXPECT_EQ(status()["xananews"], "1");
    const auto controls = guide_controls();
    EXPECT_FALSE(controls.contains("Import its settings…"));
    ASSERT_TRUE(controls.contains("Bring over my XanaNews setup…"));
    ASSERT_TRUE(controls.contains("Add a news server…"));
    // The offer comes before the fresh start.
    EXPECT_LT(controls.at("Bring over my XanaNews setup…").second, controls.at("Add a news server…").second);
    shot("guide_xananews");
    ASSERT_TRUE(click_and_wait(controls.at("Bring over my XanaNews setup…"), "import", "1"));
    EXPECT_EQ(status()["guide"], "1");
}

TEST_F(SetupGuideWindow, FollowingTheStepsTicksEachOne) {
    const std::string group = reading_test::unique("ravlo.guide");
    reading_test::new_group(group);
    const auto& inn = harness::inn();

    start();
    // A fresh start: nothing done, no groups to choose from, "Close" to finish.
    EXPECT_EQ(status()["servers"], "0");
    EXPECT_EQ(status()["identity"], "");
    EXPECT_EQ(status()["groups"], "0");
    Marks marks = look("guide_fresh");
    for (const char* name :
         {"Add a news server…", "Set up your identity…", "Choose groups…", "Make it portable…", "Close"})
        EXPECT_TRUE(marks.controls.contains(name)) << name;
    EXPECT_FALSE(marks.controls.contains("Start reading"));
    EXPECT_EQ(marks.ticked, (std::vector<bool>{false, false, false, true}));

    // "Choose groups…" is disabled without a server.
    ASSERT_TRUE(click_at(marks.controls.at("Choose groups…")));
    EXPECT_EQ(status()["subscribe"], "");
    // A click on a tick box changes nothing.
    ASSERT_TRUE(click_at(marks.controls.at(steps[0])));
    EXPECT_EQ(look("guide_box_clicked").ticked, (std::vector<bool>{false, false, false, true}));

    // 1. A server pointing at the private INN server.
    ASSERT_TRUE(click_and_wait(marks.controls.at("Add a news server…"), "new_server", "1"));
    const int form_x = side_x + 200;
    auto name = find("##name", form_x, 40, 400);
    ASSERT_TRUE(name) << "no name field found";
    auto host = find("##host", form_x, name->second, 400);
    ASSERT_TRUE(host) << "no host field found";
    auto port = find("##port", form_x, host->second, 420);
    ASSERT_TRUE(port) << "no port field found";
    retype(*name, "Local");
    retype(*host, inn.host);
    // A number field takes typed text after a double click.
    ASSERT_TRUE(display->run({"xdotool", "mousemove", "--sync", std::to_string(geometry.x + port->first),
                              std::to_string(geometry.y + port->second)}));
    ASSERT_TRUE(display->run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display->key("ctrl+a"));
    ASSERT_TRUE(display->type(std::to_string(inn.plain_port)));
    ASSERT_TRUE(key("Return"));
    shot("guide_server_form");
    auto add = find("Add server", side_x + 40, port->second, 560);
    ASSERT_TRUE(add) << "no Add server button found";
    ASSERT_TRUE(click_and_wait(*add, "new_server", "0")) << status()["error"];
    ASSERT_TRUE(wait_status("servers", "1"));
    const std::string saved = testing::read_file(data.path() / "roaming/ravlo/config/ravlo.toml");
    EXPECT_NE(saved.find(fmt::format("port = {}", inn.plain_port)), std::string::npos) << saved;
    // The guide stays open; its first step is ticked now.
    EXPECT_EQ(status()["guide"], "1");
    marks = look("guide_server_added");
    EXPECT_EQ(marks.ticked, (std::vector<bool>{true, false, false, true}));
    EXPECT_TRUE(marks.controls.contains("Add another…"));
    EXPECT_FALSE(marks.controls.contains("Add a news server…"));

    // 2. An identity: the guide adds "Me" and opens the identities window.
    ASSERT_TRUE(marks.controls.contains("Set up your identity…"));
    ASSERT_TRUE(click_and_wait(marks.controls.at("Set up your identity…"), "identities", "1"));
    auto your_name = find("##your_name", side_x + 400, 40, 500);
    ASSERT_TRUE(your_name) << "no name field found";
    auto email = find("##email", side_x + 400, your_name->second, 520);
    ASSERT_TRUE(email) << "no address field found";
    retype(*your_name, "Tester");
    retype(*email, "tester@example.invalid");
    ASSERT_TRUE(wait_status("identity", "Tester <tester@example.invalid>"));
    marks = look("guide_identity");
    EXPECT_EQ(marks.ticked, (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(marks.controls.contains("Identities…"));

    // 3. Groups, from the first server's list.
    ASSERT_TRUE(marks.controls.contains("Choose groups…"));
    ASSERT_TRUE(click_and_wait(marks.controls.at("Choose groups…"), "subscribe", "Local"));
    ASSERT_TRUE(wait_until([&] { return std::atoi(status()["listed"].c_str()) > 0; }, 60)) << demo->output();
    auto filter = find("##filter", side_x + 150, 500, 700);
    ASSERT_TRUE(filter) << "no filter field found";
    retype(*filter, group);
    auto row = find("group0", side_x + 22, filter->second, 800);
    ASSERT_TRUE(row) << "the group's row was not found";
    ASSERT_TRUE(click_at(*row));
    ASSERT_TRUE(wait_status("ticked", group + " ", 10));
    ASSERT_TRUE(wait_status("groups", "1", 60)) << demo->output();
    marks = look("guide_groups");
    EXPECT_EQ(marks.ticked, (std::vector<bool>{true, true, true, true}));

    // All done: "Start reading" closes the guide.
    EXPECT_FALSE(marks.controls.contains("Close"));
    ASSERT_TRUE(marks.controls.contains("Start reading"));
    ASSERT_TRUE(click_and_wait(marks.controls.at("Start reading"), "guide", "0"));
}

// The search window over articles fetched from the private INN server:
// found by a word of their subjects, and a hit of another group opens that
// group with the article selected.
TEST_F(SetupGuideWindow, SearchFindsFetchedArticlesAndOpensAHit) {
    // Names of one length, so that both rows lie one line apart.
    const std::string first = reading_test::unique("ravlo.srcha"), second = reading_test::unique("ravlo.srchb");
    reading_test::new_group(first);
    reading_test::new_group(second);
    const std::string spelling = fmt::format("<{}@search.test>", reading_test::unique("s"));
    const std::string more = fmt::format("<{}@search.test>", reading_test::unique("m"));
    reading_test::post(data,
                       {reading_test::article_text(first, spelling, "Spelling bee results", "Text.\n"),
                        reading_test::article_text(first, fmt::format("<{}@search.test>", reading_test::unique("w")),
                                                   "Weather today", "Text.\n"),
                        reading_test::article_text(first, more, "More spelling news", "Text.\n"),
                        reading_test::article_text(second, fmt::format("<{}@search.test>", reading_test::unique("o")),
                                                   "Other things", "Text.\n")});
    Config config;
    Identity me;
    me.name = "Me";
    me.from = "Tester <tester@example.invalid>";
    config.identity.push_back(me);
    config.server.push_back(reading_test::inn_server_config(
        "inn", {{first, reading_test::subscribed_group()}, {second, reading_test::subscribed_group()}}));
    ASSERT_TRUE(config.save(data.path() / "roaming/ravlo/config/ravlo.toml"));
    launch(RV_GUIDE_DEMO, "Ravlo guide demo", {}, "frame");
    EXPECT_EQ(status()["guide"], "0");

    // Opening each group fetches its headers. The pane lists the server,
    // then its groups one line apart.
    auto open_group = [&](const std::string& group, int row, const std::string& count) {
        bool opened = false;
        for (int y : {row, row + 4, row - 4, row + 8}) {
            ASSERT_TRUE(click_at({60, y}));
            if ((opened = wait_status("group", "inn/" + group, 3))) break;
        }
        ASSERT_TRUE(opened) << "could not open " << group;
        ASSERT_TRUE(wait_status("articles", count, 60)) << demo->output();
    };
    open_group(first, 103, "3");
    open_group(second, 125, "1");

    // Ctrl+Shift+F opens the window with the keyboard in its words field.
    ASSERT_TRUE(display->key("ctrl+shift+f"));
    ASSERT_TRUE(wait_status("search", "1"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display->type("spell"));
    ASSERT_TRUE(display->key("Return"));
    ASSERT_TRUE(wait_status("results", "2", 30)) << demo->output();
    shot("search_inn_found");

    // The hits belong to the first group; the second is open.
    auto hit = find("hit0", 1000 + 300, 120, 460);
    ASSERT_TRUE(hit) << "no result row found";
    ASSERT_TRUE(click_at(*hit));
    ASSERT_TRUE(wait_status("group", "inn/" + first, 20));
    ASSERT_TRUE(wait_until([&] {
        const std::string selected = status()["selected"];
        return selected == spelling || selected == more;
    }, 30)) << status()["selected"];
    shot("search_inn_opened");
}

}  // namespace
}  // namespace rv::guitest
