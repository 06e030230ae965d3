// The Batches window against the private INN server, in a real window: a
// new batch, its group ticked among the subscribed ones, "Run now", and the
// group's new headers stored and reported when the batch is done.
#include <gtest/gtest.h>

#include <thread>

#include "base/testing.h"
#include "config/config.h"
#include "gui/gui_harness.h"
#include "reading/reading_support.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;

struct Point {
    int x = 0, y = 0;
};

TEST(ToolsInnTest, RunNowFetchesTheHeadersOfTheTickedGroup) {
    rv::testing::TempDir data{"rv-tools-inn"};
    const std::string group = reading_test::unique("ravlo.batchwin");
    reading_test::new_group(group);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i)
        texts.push_back(reading_test::article_text(group, fmt::format("<{}@tools.test>", reading_test::unique("b")),
                                                   fmt::format("Article {}", i + 1), "Text.\n"));
    reading_test::post(data, texts);

    Config config;
    config.server.push_back(reading_test::inn_server_config("inn", {{group, reading_test::subscribed_group()}}));
    ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));

    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto display = std::move(*d);
    Program demo(*display, {RV_TOOLS_DEMO, "--data", data.path().string(), "--window", "batches"});
    auto w = display->find_window("Ravlo tools demo");
    ASSERT_TRUE(w) << demo.output();
    ASSERT_TRUE(display->focus(*w));
    auto g = display->geometry(*w);
    ASSERT_TRUE(g);
    const Geometry geometry = *g;

    auto status = [&] { return read_status_file(data.path() / "status"); };
    auto point = [&](const std::string& key) {
        const std::string v = status()[key];
        const auto comma = v.find(',');
        return comma == std::string::npos ? Point{} : Point{std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
    };
    auto click = [&](const std::string& key) {
        ASSERT_TRUE(wait_until([&] { return status().contains(key); }, 10)) << key;
        const Point p = point(key);
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    auto batches_file = [&] {
        const fs::path path = data.path() / "batches.toml";
        return fs::exists(path) ? read_file(path) : std::string();
    };

    // The subscription report lists the group.
    ASSERT_TRUE(wait_until([&] { return status()["groups"].starts_with("inn:" + group + ":"); }, 30))
        << status()["groups"] << demo.output();
    click("new_batch");
    ASSERT_TRUE(wait_until([&] { return batches_file().find("Batch 1") != std::string::npos; }, 10));
    click("group0");
    ASSERT_TRUE(wait_until([&] { return batches_file().find(group) != std::string::npos; }, 10)) << batches_file();

    // Opening the server already fetched the three; two more arrive for the batch.
    ASSERT_TRUE(wait_until([&] { return status()["groups"] == "inn:" + group + ":3:3|"; }, 30)) << status()["groups"];
    texts.clear();
    for (int i = 3; i < 5; ++i)
        texts.push_back(reading_test::article_text(group, fmt::format("<{}@tools.test>", reading_test::unique("b")),
                                                   fmt::format("Article {}", i + 1), "Text.\n"));
    reading_test::post(data, texts);
    click("run_now");
    ASSERT_TRUE(wait_until([&] { return status()["run"] == "Batch 1|"; }, 10));
    ASSERT_TRUE(wait_until([&] { return status()["status"] == "Batch Batch 1: 2 new articles|"; }, 60))
        << status()["status"];
    EXPECT_EQ(status()["running"], "0");
    EXPECT_TRUE(wait_until([&] { return status()["groups"] == "inn:" + group + ":5:5|"; }, 10)) << status()["groups"];
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) {
        auto image = display->screenshot(fs::path(keep) / "batches_inn_run.png");
        EXPECT_TRUE(image) << image.error();
    }
}

TEST(ToolsInnTest, AFilterOnThePosterHidesTheirArticlesInTheOpenGroup) {
    rv::testing::TempDir data{"rv-tools-inn"};
    const std::string group = reading_test::unique("ravlo.filterwin");
    reading_test::new_group(group);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i) {
        std::string text = reading_test::article_text(
            group, fmt::format("<{}@tools.test>", reading_test::unique("f")), fmt::format("Article {}", i + 1),
            "Text.\n");
        // The second and third come from someone else.
        if (i > 0) {
            const std::string from = "Tester <tester@example.invalid>";
            text.replace(text.find(from), from.size(), "Loud <loud@troll.example>");
        }
        texts.push_back(std::move(text));
    }
    reading_test::post(data, texts);

    Config config;
    config.server.push_back(reading_test::inn_server_config("inn", {{group, reading_test::subscribed_group()}}));
    ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));

    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    auto display = std::move(*d);
    Program demo(*display, {RV_TOOLS_DEMO, "--data", data.path().string(), "--window", "filters"});
    auto w = display->find_window("Ravlo tools demo");
    ASSERT_TRUE(w) << demo.output();
    ASSERT_TRUE(display->focus(*w));
    auto g = display->geometry(*w);
    ASSERT_TRUE(g);
    const Geometry geometry = *g;

    auto status = [&] { return read_status_file(data.path() / "status"); };
    auto point = [&](const std::string& key) {
        const std::string v = status()[key];
        const auto comma = v.find(',');
        return comma == std::string::npos ? Point{} : Point{std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
    };
    auto click = [&](const std::string& key, int step = 0, const std::string& step_key = "") {
        // The pointer moves a little while waiting, so that frames are drawn
        // (an opened list is placed in the frame after it opened).
        int wiggle = 0;
        ASSERT_TRUE(wait_until([&] {
            display->run({"xdotool", "mousemove", std::to_string(geometry.x + 700 + (++wiggle % 2)),
                          std::to_string(geometry.y + 500)});
            return status().contains(key);
        }, 10)) << key;
        Point p = point(key);
        if (step) p.y += step * point(step_key).y;
        ASSERT_TRUE(display->click(geometry.x + p.x, geometry.y + p.y));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };

    const std::string all = "tester@example.invalid|loud@troll.example|loud@troll.example|";
    ASSERT_TRUE(wait_until([&] { return status()["authors"] == all; }, 30)) << status()["authors"] << demo.output();

    // A rule: From contains "troll.example", hide.
    click("add");
    // Once saved, the new rule's grid has settled on the screen.
    ASSERT_TRUE(wait_until([&] {
        return fs::exists(data.path() / "filters.toml") &&
               read_file(data.path() / "filters.toml").find("Filter 1") != std::string::npos;
    }));
    click("cond_field");
    click("popup", 1, "popup_step");
    // xdotool can lose a character before it reaches X: a value that did
    // not arrive whole is typed again.
    auto saved = [&] { return read_file(data.path() / "filters.toml"); };
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        click("cond_value");
        ASSERT_TRUE(display->key("ctrl+a"));
        ASSERT_TRUE(display->type("troll.example"));
        typed = wait_until([&] { return saved().find("value = \"troll.example\"") != std::string::npos; }, 4);
    }
    ASSERT_TRUE(typed) << saved();
    EXPECT_NE(saved().find("field = \"from\""), std::string::npos) << saved();
    ASSERT_TRUE(wait_until([&] { return status()["authors"] == "tester@example.invalid|"; }, 30))
        << status()["authors"];
    if (const char* keep = std::getenv("RV_GUI_SHOTS")) {
        auto image = display->screenshot(fs::path(keep) / "filters_inn_hidden.png");
        EXPECT_TRUE(image) << image.error();
    }
}

}  // namespace
}  // namespace rv::guitest
