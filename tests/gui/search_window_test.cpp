// The Search window in the program's real window: articles stored in the
// message base are found by a word of their subject, the hits are listed,
// and clicking one opens its group with the article selected.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/gui_harness.h"
#include "store/store.h"
#include "store/test_util.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


fs::path shot_path(const testing::TempDir& dir, std::string_view name) {
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) return fs::path(keep) / name;
    return dir.path() / name;
}

TEST(SearchWindow, FindsStoredArticlesAndOpensAHit) {
    testing::TempDir dir;
    // No server answers on port 9: the program works from the message base.
    testing::write_file(dir.path() / "ravlo.toml",
                        "[ui]\ntheme = \"light\"\n\n[[server]]\nname = \"news\"\nhost = \"127.0.0.1\"\nport = 9\n"
                        "[server.group.\"misc.test\"]\n");
    {
        fs::create_directories(dir.path() / "data");
        auto store = Store::open(dir.path() / "data" / "ravlo.db");
        ASSERT_TRUE(store);
        auto id = store->set_subscribed("news", "misc.test", true);
        ASSERT_TRUE(id);
        std::vector<ArticleSummary> list;
        const char* subjects[] = {"Spelling bee results", "Gardening in winter", "More spelling %s %n"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto n = static_cast<std::int64_t>(i);
            list.push_back(testing::article_summary()
                               .artnum(n + 1)
                               .message_id(fmt::format("<{}@search.invalid>", n + 1))
                               .subject(subjects[i])
                               .from(i == 2 ? "" : "Tester", "tester@example.invalid")
                               .date(1700000000 + n * 3600));
        }
        ASSERT_TRUE(store->insert_articles(*id, list, 3));
    }

    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto& display = **d;
    Program program(display, {RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});
    std::string window = main_window(display);
    ASSERT_FALSE(window.empty()) << program.output();
    auto geometry = display.geometry(window);
    ASSERT_TRUE(geometry);
    const int x0 = geometry->x, y0 = geometry->y;
    std::this_thread::sleep_for(500ms);

    // Tools > Search…
    ASSERT_TRUE(display.press(x0 + 309, y0 + 12));
    auto menu = display.screenshot(shot_path(dir, "search_menu.png"));
    ASSERT_TRUE(menu) << menu.error();
    ASSERT_TRUE(display.press(x0 + 321, y0 + 42));
    ASSERT_TRUE(display.run({"xdotool", "type", "--delay", "60", "spell"}));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(display.key("Return"));
    std::this_thread::sleep_for(800ms);
    auto found = display.screenshot(shot_path(dir, "search_found.png"));
    ASSERT_TRUE(found) << found.error();
    // The window opens at the top left: two rows under the header, newest
    // first, the third row empty.
    const Rect first{x0 + 70, y0 + 240, 400, 16}, second{x0 + 70, y0 + 262, 400, 16}, third{x0 + 70, y0 + 284, 400, 16};
    const auto empty = found->at(x0 + 300, y0 + 400);
    EXPECT_LT(found->fraction_near(first, empty, 8), 0.97);
    EXPECT_LT(found->fraction_near(second, empty, 8), 0.97);
    EXPECT_GT(found->fraction_near(third, empty, 8), 0.95);

    // The older hit: its group opens in the article list with it selected.
    ASSERT_TRUE(display.press(x0 + 308, y0 + 270));
    std::this_thread::sleep_for(800ms);
    auto opened = display.screenshot(shot_path(dir, "search_opened.png"));
    ASSERT_TRUE(opened) << opened.error();
    const Rect list{x0 + 830, y0 + 90, 420, 200};
    EXPECT_GT(opened->count_different(list, *found, list), 500);
}

}  // namespace
}  // namespace rv::guitest
