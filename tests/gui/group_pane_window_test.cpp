// The program's group pane, toolbar and status line in its real window
// against the private INN server: two servers with their subscribed groups
// and unread counts, opening a group, a group's right-click menu, its
// retention changed through the menu, and unsubscribing the open group.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/gui_harness.h"
#include "store/store.h"
#include "support/inn_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A group name no earlier run used: the server keeps its groups.
std::string unique(std::string_view stem) {
    static int counter = 0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("{}{}x{}x{}", stem, ::getpid(),
                       std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 100000000, counter++);
}

void inn_script(const std::string& args) {
    ASSERT_EQ(std::system(fmt::format("'{}' {} >/dev/null", RV_INN_SCRIPT, args).c_str()), 0) << args;
}

// A new group on the server holding `count` articles.
void group_with_articles(const testing::TempDir& dir, const std::string& group, int count) {
    inn_script(fmt::format("newgroup '{}' '{}' y", harness::inn().dir, group));
    auto folder = dir.path() / ("post-" + group);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        testing::write_file(folder / fmt::format("{:04}", i),
                            fmt::format("From: Tester <tester@example.invalid>\r\nNewsgroups: {}\r\nSubject: "
                                        "Article {}\r\nMessage-ID: <{}.{}@pane.invalid>\r\n\r\nText {}\r\n",
                                        group, i, group, i, i));
    inn_script(fmt::format("post '{}' '{}'", harness::inn().dir, folder.string()));
}


std::optional<GroupSummary> stored_group(const fs::path& db, const std::string& server, const std::string& group) {
    auto store = Store::open(db);
    if (!store) return std::nullopt;
    auto found = store->get_group(server, group);
    return found && *found ? std::optional<GroupSummary>(**found) : std::nullopt;
}

TEST(GroupPaneWindow, TwoServersCountsMenusRetentionAndUnsubscribing) {
    testing::TempDir dir;
    // Names of one length, so that the rows of both lie where the test looks.
    const std::string first = unique("pane.a"), second = unique("pane.b");
    group_with_articles(dir, first, 3);
    group_with_articles(dir, second, 1);
    const auto& inn = harness::inn();
    const std::string server = fmt::format("host = \"{}\"\nport = {}\ncompress = false\n", inn.host, inn.plain_port);
    testing::write_file(dir.path() / "ravlo.toml",
                        fmt::format("[ui]\ntheme = \"light\"\n\n"
                                    "[[identity]]\nname = \"Ann\"\nfrom = \"Ann <ann@example.invalid>\"\n\n"
                                    "[[server]]\nname = \"Alpha\"\n{0}\n[server.group.\"{1}\"]\n\n"
                                    "[server.group.\"{2}\"]\n\n"
                                    "[[server]]\nname = \"Beta\"\n{0}\n[server.group.\"{2}\"]\n",
                                    server, first, second));
    const fs::path db = dir.path() / "data" / "ravlo.db";

    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    Program program(display, {RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});
    std::string window = main_window(display);
    ASSERT_FALSE(window.empty()) << program.output();
    auto geometry = display.geometry(window);
    ASSERT_TRUE(geometry);
    const int x0 = geometry->x, y0 = geometry->y;

    // The start's check of all groups brings the counts.
    ASSERT_TRUE(wait_until(
        [&] {
            auto a = stored_group(db, "Alpha", first), b = stored_group(db, "Beta", second);
            return a && b && a->unread == 3 && b->unread == 1;
        },
        60))
        << program.output();

    auto shot = [&](std::string_view name) {
        fs::path png = dir.path() / fmt::format("{}.png", name);
        if (const char* keep = std::getenv("RV_GUI_SHOTS")) png = fs::path(keep) / fmt::format("pane_{}.png", name);
        std::this_thread::sleep_for(300ms);
        auto image = display.screenshot(png);
        EXPECT_TRUE(image) << image.error();
        return image ? std::move(*image) : Image{};
    };
    // Rows of the pane, one text line apart: Alpha, its two groups, Beta, its group.
    const int row = 22;
    const int pane_x = x0 + 12, pane_w = 200;
    auto row_rect = [&](int n) { return Rect{pane_x, y0 + 84 + n * row, pane_w, row - 2}; };
    const Rect status{x0 + 12, y0 + 774, 400, 24};

    // The counts reach the window a little after the message base: wait
    // until every row is drawn.
    Image start;
    ASSERT_TRUE(wait_until(
        [&] {
            start = shot("start");
            const Rgb bg = start.at(x0 + 100, y0 + 500);
            for (int n = 0; n < 5; ++n)
                if (start.fraction_near(row_rect(n), bg, 8) >= 0.97) return false;
            return true;
        },
        30));
    const Rgb background = start.at(x0 + 100, y0 + 500);
    for (int n = 0; n < 5; ++n) EXPECT_LT(start.fraction_near(row_rect(n), background, 8), 0.97) << "row " << n;
    // Below the last row the pane is empty.
    EXPECT_GT(start.fraction_near(Rect{pane_x, y0 + 84 + 5 * row + 4, pane_w, 200}, background, 8), 0.99);
    // The two groups' rows differ: names and counts.
    EXPECT_GT(start.count_different(row_rect(1), start, row_rect(2)), 20);
    // No group is open: the status line is empty.
    EXPECT_GT(start.fraction_near(status, background, 8), 0.99);

    // A selected row is filled with the selection colour; others show the background.
    auto selected = [&](const Image& image, int n) { return image.fraction_near(row_rect(n), background, 8) < 0.5; };
    for (int n = 0; n < 5; ++n) EXPECT_FALSE(selected(start, n)) << "row " << n;

    // Opening the first group: its row shows selected, the status line its counts.
    ASSERT_TRUE(display.press(pane_x + 40, row_rect(1).y + row / 2));
    Image opened = shot("opened");
    EXPECT_TRUE(selected(opened, 1));
    for (int n : {0, 2, 3, 4}) EXPECT_FALSE(selected(opened, n)) << "row " << n;
    EXPECT_TRUE(wait_until([&] {
        auto image = display.screenshot(dir.path() / "status.png");
        return image && image->fraction_near(status, background, 8) < 0.99;
    }));

    // The second group's menu, then its "Keep articles" submenu. Entries
    // lie one line apart below the click.
    const int click_x = pane_x + 40, click_y = row_rect(2).y + row / 2;
    ASSERT_TRUE(display.press(click_x, click_y, 3));
    Image menu = shot("menu");
    const Rect beside{pane_x + 60, row_rect(2).y + 10, 150, 80};
    EXPECT_GT(menu.count_different(beside, opened, beside), 500);
    const int menu_x = click_x + 60, keep_y = click_y + 65;
    ASSERT_TRUE(display.run({"xdotool", "mousemove", "--sync", std::to_string(menu_x), std::to_string(keep_y)}));
    Image submenu = shot("submenu");
    const Rect right_of_menu{menu_x + 120, keep_y - 10, 250, 60};
    EXPECT_GT(submenu.count_different(right_of_menu, menu, right_of_menu), 500);
    auto settings = [&] { return slurp(dir.path() / "ravlo.toml"); };
    // The table of the second group under Alpha (the first of its name in the file).
    auto alpha_second = [&] {
        std::string text = settings();
        auto at = text.find(fmt::format("[server.group.\"{}\"]", second));
        if (at == std::string::npos) return std::string();
        auto end = text.find("\n[", at);
        return text.substr(at, end == std::string::npos ? end : end - at);
    };
    EXPECT_EQ(alpha_second().find("purge_after_days"), std::string::npos);

    // "For this group:" gives the group the limit in effect as its own,
    // saved at once.
    const int radio_x = menu_x + 168, own_y = keep_y + 31, tools_y = keep_y + 3;
    ASSERT_TRUE(display.run({"xdotool", "mousemove", "--sync", std::to_string(radio_x), std::to_string(keep_y)}));
    ASSERT_TRUE(display.press(radio_x, own_y));
    EXPECT_TRUE(wait_until([&] { return alpha_second().find("purge_after_days = 14\n") != std::string::npos; }))
        << settings();
    shot("own_limit");

    // Dragging the number to the right raises the limit.
    const int field_x = radio_x + 164;
    ASSERT_TRUE(display.run({"xdotool", "mousemove", "--sync", std::to_string(field_x), std::to_string(own_y)}));
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(display.run({"xdotool", "mousedown", "1"}));
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(40ms);
        ASSERT_TRUE(display.run({"xdotool", "mousemove_relative", "--sync", "3", "0"}));
    }
    ASSERT_TRUE(display.run({"xdotool", "mouseup", "1"}));
    EXPECT_TRUE(wait_until([&] {
        auto table = alpha_second();
        return table.find("purge_after_days = 14\n") == std::string::npos &&
               table.find("purge_after_days = ") != std::string::npos;
    })) << settings();
    shot("dragged");

    // Back to the default: the limit goes from the file, the group's entry stays.
    ASSERT_TRUE(display.press(radio_x, tools_y));
    EXPECT_TRUE(wait_until([&] {
        auto table = alpha_second();
        return table.find("subscribed = true") != std::string::npos &&
               table.find("purge_after_days") == std::string::npos;
    })) << settings();

    // Closing the menus, then unsubscribing the open group from its own menu:
    // the article list, the view and the status line go back to empty, and
    // the row leaves the pane when the core reports the server's groups.
    ASSERT_TRUE(display.press(x0 + 700, y0 + 500));
    ASSERT_TRUE(display.press(click_x, row_rect(1).y + row / 2, 3));
    shot("open_group_menu");
    ASSERT_TRUE(display.press(click_x + 20, row_rect(1).y + row / 2 + 91));
    EXPECT_TRUE(wait_until([&] {
        auto g = stored_group(db, "Alpha", first);
        return g && !g->subscribed;
    }));
    Image gone = shot("unsubscribed");
    EXPECT_TRUE(wait_until([&] {
        auto image = display.screenshot(dir.path() / "gone.png");
        // Alpha keeps one group: the Beta heading moves up to row 2.
        return image && image->fraction_near(status, background, 8) > 0.99 &&
               image->count_different(row_rect(2), start, row_rect(3), 8) < 10;
    })) << program.output();
    gone = shot("unsubscribed");
    for (int n = 0; n < 4; ++n) EXPECT_FALSE(selected(gone, n)) << "row " << n;
    // The server heading's own menu opens on its name (Beta, now on row 2).
    ASSERT_TRUE(display.press(pane_x + 34, row_rect(2).y + row / 2, 3));
    Image server_menu = shot("server_menu");
    const Rect below_name{pane_x + 40, row_rect(2).y + row, 150, 50};
    EXPECT_GT(server_menu.count_different(below_name, gone, below_name), 300);
    ASSERT_TRUE(display.press(x0 + 700, y0 + 500));

    // The settings file still subscribes it: that entry is not touched.
    EXPECT_NE(settings().find(fmt::format("[server.group.\"{}\"]", first)), std::string::npos);
}

}  // namespace
}  // namespace rv::guitest
