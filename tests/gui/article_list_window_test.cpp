// The article list in the program's main window, on a private Xvfb display,
// with groups loaded from the private INN server: the empty states, sorting
// by header clicks, selecting, flagging and collapsing with the pointer,
// and a subject that looks like a format string shown as written. Checked
// through the state the demo reports and screenshot regions.
#include <gtest/gtest.h>

#include <ctime>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "support/inn_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

std::string unique(std::string_view stem) {
    static int counter = 0;
    return fmt::format("{}{}x{}x{}", stem, ::getpid(), std::time(nullptr) % 100000000, counter++);
}

int run_script(const std::string& args) {
    return std::system(fmt::format("'{}' {} >/dev/null", RV_INN_SCRIPT, args).c_str());
}

std::string rfc_date(std::time_t t) {
    char text[64];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return text;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct Shot {
    Image image;
    fs::path path;
};

class ArticleListWindow : public DemoWindowTest {
protected:
    std::string group = unique("list.full");
    std::string empty = unique("list.empty");
    std::string root = fmt::format("<{}@root>", unique("r"));
    std::string reply = fmt::format("<{}@reply>", unique("a"));
    std::string odd = fmt::format("<{}@odd>", unique("p"));
    std::string zulu = fmt::format("<{}@zulu>", unique("z"));
    std::string orphan = fmt::format("<{}@orphan>", unique("o"));
    std::string orphan2 = fmt::format("<{}@orphan>", unique("o"));
    std::string gone = fmt::format("<{}@gone>", unique("g"));
    const std::string placeholder = "-";
    void SetUp() override {
        const auto& inn = harness::inn();
        ASSERT_EQ(run_script(fmt::format("newgroup '{}' '{}' y", inn.dir, group)), 0);
        ASSERT_EQ(run_script(fmt::format("newgroup '{}' '{}' y", inn.dir, empty)), 0);
        const std::time_t now = std::time(nullptr);
        struct Article {
            std::string id, subject, from, refs;
            std::time_t date;
        };
        const Article articles[] = {
            {root, "Alpha thread", "Ann <ann@example.invalid>", "", now - 4000},
            {odd, "%s%n##x", "Cy <cy@example.invalid>", "", now - 3000},
            {zulu, "Zulu", "Dee <dee@example.invalid>", "", now - 2000},
            {reply, "Re: Alpha thread", "Bob <bob@example.invalid>", root, now - 1000},
            {orphan, "Re: Lost parent", "Eve <eve@example.invalid>", gone, now - 5000},
            {orphan2, "Re: Lost parent", "Fay <fay@example.invalid>", gone, now - 4500},
        };
        fs::create_directories(data.path() / "post");
        int n = 0;
        for (const auto& a : articles) {
            testing::write_file(
                data.path() / "post" / fmt::format("{:04}", n++),
                fmt::format("From: {}\r\nNewsgroups: {}\r\nSubject: {}\r\nMessage-ID: {}\r\nDate: {}\r\n"
                            "{}\r\nbody\r\n",
                            a.from, group, a.subject, a.id, rfc_date(a.date),
                            a.refs.empty() ? "" : "References: " + a.refs + "\r\n"));
        }
        ASSERT_EQ(run_script(fmt::format("post '{}' '{}'", inn.dir, (data.path() / "post").string())), 0);

        testing::write_file(data.path() / "ravlo.toml",
                            fmt::format("[ui]\ntheme = \"dark\"\n\n"
                                        "[[identity]]\nname = \"Ann\"\nfrom = \"Ann <ann@example.invalid>\"\n\n"
                                        "[[server]]\nname = \"inn\"\nhost = \"{}\"\nport = {}\ncompress = false\n\n"
                                        "[server.group.\"{}\"]\nsubscribed = true\n\n"
                                        "[server.group.\"{}\"]\nsubscribed = true\n",
                                        inn.host, inn.plain_port, group, empty));
        launch(RV_ARTICLE_LIST_DEMO, "Ravlo article list demo",
               {"--config", (data.path() / "ravlo.toml").string(), "--group", group, "--empty", empty}, "frame");
    }

    void TearDown() override {
        if (demo && demo->running()) {
            display->key("ctrl+q");
            EXPECT_TRUE(demo->wait_exit(20)) << demo->output();
        }
    }

    bool wait_status(const std::string& key, const std::string& value, double timeout = 30) {
        return DemoWindowTest::wait_status(key, value, timeout);
    }
    std::vector<std::string> rows() { return words(status()["rows"]); }
    std::vector<std::string> ids(std::initializer_list<const std::string*> list) {
        std::vector<std::string> out;
        for (auto* s : list) out.push_back(*s);
        return out;
    }

    // The table's geometry as the demo reports it, in window coordinates.
    std::pair<float, float> column(int n) {
        const auto cols = words(status()["columns"]);
        const auto& c = cols.at(static_cast<std::size_t>(n));
        const auto colon = c.find(':');
        return {std::stof(c.substr(0, colon)), std::stof(c.substr(colon + 1))};
    }
    float row_height() { return std::stof(status()["row_height"]); }
    float table_top() { return std::stof(status()["table_top"]); }
    // A point in a column of row i (-1: the header).
    std::pair<int, int> cell(int n, int i, float dx = -1) {
        auto [min, max] = column(n);
        const float x = dx < 0 ? (min + max) / 2 : min + dx;
        return {static_cast<int>(x), static_cast<int>(table_top() + row_height() * (static_cast<float>(i) + 1.5f))};
    }
    Rect cell_rect(int n, int i) {
        auto [min, max] = column(n);
        const float top = table_top() + row_height() * static_cast<float>(i + 1);
        return {geometry.x + static_cast<int>(min), geometry.y + static_cast<int>(top), static_cast<int>(max - min),
                static_cast<int>(row_height())};
    }

    // A click on a point of the window, with a modifier key held when given.
    void click(std::pair<int, int> p, const char* modifier = nullptr) {
        if (modifier) {
            ASSERT_TRUE(display->run({"xdotool", "keydown", modifier}));
        }
        ASSERT_TRUE(click_at(p));
        if (modifier) {
            ASSERT_TRUE(display->run({"xdotool", "keyup", modifier}));
        }
    }

    Shot shot(const std::string& name) {
        fs::path path = data.path() / (name + ".png");
        if (const char* keep = std::getenv("RV_GUI_SHOTS")) path = fs::path(keep) / ("article_list_" + name + ".png");
        // Once the frame showing the last change is on the screen.
        EXPECT_TRUE(settle());
        auto image = display->screenshot(path);
        EXPECT_TRUE(image) << image.error();
        return {image ? std::move(*image) : Image{}, path};
    }

    // The share of the rectangle's columns holding any pixel unlike the
    // rectangle's top-left background.
    int inked_width(const Image& image, Rect r) {
        const Rgb bg = image.at(r.x + 1, r.y + 1);
        int first = -1, last = -1;
        for (int x = r.x; x < r.x + r.w; ++x)
            for (int y = r.y; y < r.y + r.h; ++y) {
                const Rgb p = image.at(x, y);
                if (std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 90) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        return first < 0 ? 0 : last - first + 1;
    }
};

TEST_F(ArticleListWindow, EmptyStatesThenSortSelectFlagAndCollapse) {
    // No group chosen: one label in the middle of the list.
    ASSERT_TRUE(wait_status("state", "Choose a group on the left")) << demo->output();
    Shot start = shot("no_group");

    // A group without articles.
    ASSERT_TRUE(display->key("ctrl+e"));
    ASSERT_TRUE(wait_status("state", "No articles yet")) << demo->output();
    EXPECT_NE(status()["seen"].find("Loading\u2026"), std::string::npos) << status()["seen"];
    Shot none = shot("no_articles");
    // Each label is drawn in the list's middle; the article view below stays empty.
    const Rect middle{geometry.x + 450, geometry.y + 205, 600, 55};
    const Rect blank{geometry.x + 450, geometry.y + 500, 600, 55};
    EXPECT_GT(start.image.count_different(middle, start.image, blank), 100);
    EXPECT_GT(none.image.count_different(middle, none.image, blank), 100);
    EXPECT_GT(none.image.count_different(middle, start.image, middle), 20);

    // The group with its six articles, newest reply first; the two replies
    // to an article the server does not have hang under a placeholder row.
    ASSERT_TRUE(display->key("ctrl+o"));
    ASSERT_TRUE(wait_until([&] { return rows().size() == 7 && !status()["columns"].empty(); }, 60))
        << status()["rows"] << demo->output();
    EXPECT_EQ(rows(), ids({&root, &reply, &zulu, &odd, &placeholder, &orphan, &orphan2}));
    Shot loaded = shot("loaded");

    // The format-like subject shows whole: wider than its first half would be.
    const Rect odd_subject = cell_rect(2, 3);
    const Rect zulu_subject = cell_rect(2, 2);
    const int odd_width = inked_width(loaded.image, {odd_subject.x + 20, odd_subject.y, 200, odd_subject.h});
    const int zulu_width = inked_width(loaded.image, {zulu_subject.x + 20, zulu_subject.y, 200, zulu_subject.h});
    EXPECT_GT(odd_width, zulu_width * 3 / 2) << odd_width << " vs " << zulu_width << " in " << loaded.path;

    // Subject: ascending, the arrow moves from Date to Subject.
    const Rect subject_header = cell_rect(2, -1), date_header = cell_rect(4, -1);
    click(cell(2, -1));
    ASSERT_TRUE(wait_status("sort", std::to_string(1 << 16 | 1 << 8 | 1))) << status()["sort"];
    // A placeholder root sorts by the first article below it.
    EXPECT_EQ(rows(), ids({&odd, &root, &reply, &placeholder, &orphan, &orphan2, &zulu}));
    // Saved in the settings file's keys in the next frame at the latest.
    EXPECT_TRUE(wait_status("sort_setting", "subject,1"));
    Shot by_subject = shot("by_subject");
    EXPECT_GT(by_subject.image.count_different(subject_header, loaded.image, subject_header), 10);
    EXPECT_GT(by_subject.image.count_different(date_header, loaded.image, date_header), 10);

    // Again: descending.
    click(cell(2, -1));
    ASSERT_TRUE(wait_status("sort", std::to_string(1 << 16 | 1 << 8))) << status()["sort"];
    EXPECT_EQ(rows(), ids({&zulu, &placeholder, &orphan, &orphan2, &root, &reply, &odd}));

    // Ctrl on Date: thread start, newest first; the arrow back in Date.
    click(cell(4, -1), "ctrl");
    ASSERT_TRUE(wait_status("sort", std::to_string(4 << 16 | 1 << 8))) << status()["sort"];
    EXPECT_EQ(rows(), ids({&zulu, &odd, &root, &reply, &placeholder, &orphan, &orphan2}));
    Shot started = shot("by_start");
    EXPECT_LT(started.image.count_different(date_header, loaded.image, date_header, 40), 10);

    // A click on a row selects its article and paints it selected.
    click(cell(3, 1));
    ASSERT_TRUE(wait_status("selected", odd)) << status()["selected"];
    Shot selected = shot("selected");
    const Rect odd_row = cell_rect(4, 1);
    EXPECT_GT(selected.image.count_different(odd_row, started.image, odd_row), odd_row.w * odd_row.h / 2);

    // The flag of the first row, and the expander of the thread's root.
    click(cell(0, 0, 12));
    ASSERT_TRUE(wait_status("flagged", zulu + " ")) << status()["flagged"];
    click(cell(2, 2, 10));
    ASSERT_TRUE(wait_until([&] { return rows().size() == 6; })) << status()["rows"];
    Shot collapsed = shot("collapsed");
    EXPECT_EQ(status()["selected"], odd);
}

TEST_F(ArticleListWindow, TheRowMenuActsOnTheRowUnderThePointer) {
    ASSERT_TRUE(display->key("ctrl+o"));
    ASSERT_TRUE(wait_until([&] { return rows().size() == 7 && !status()["columns"].empty(); }, 60))
        << status()["rows"] << demo->output();
    click(cell(3, 0));
    ASSERT_TRUE(wait_status("selected", root)) << status()["selected"];
    // A right click on the third row (not the selected one) opens its menu.
    const auto [x, y] = cell(3, 2);
    ASSERT_TRUE(move_pointer({x, y}));
    ASSERT_TRUE(mouse("click", 3));
    ASSERT_TRUE(wait_status("menus", "1"));
    // Down the menu to "Flag as interesting" (the third action).
    const auto entry = find("action2", x + 30, y, y + 200);
    ASSERT_TRUE(entry);
    shot("row_menu");
    ASSERT_TRUE(click_at(*entry));
    ASSERT_TRUE(wait_status("flagged", zulu + " ")) << status()["flagged"];
    EXPECT_EQ(status()["selected"], root);
    EXPECT_EQ(status()["menus"], "0");
}

}  // namespace
}  // namespace rv::guitest
