// The Batches window against the private INN server, in a real window: a
// new batch, its group ticked among the subscribed ones, "Run now", and the
// group's new headers stored and reported when the batch is done.
#include <gtest/gtest.h>

#include <thread>

#include "base/testing.h"
#include "config/config.h"
#include "gui/gui_harness.h"
#include "gui/tools_window.h"
#include "reading/reading_support.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

class ToolsInnTest : public ToolsWindowTest {
protected:
    // Posts `texts` to the private INN server.
    void post(const std::vector<std::string>& texts) { reading_test::post(data, texts); }

    // Settings with the private INN server, `group` subscribed on it.
    void subscribe(const std::string& group) {
        Config config;
        config.server.push_back(reading_test::inn_server_config("inn", {{group, reading_test::subscribed_group()}}));
        ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));
    }

    // Keeps the window's look under $RV_GUI_SHOTS when set.
    void keep_shot(const std::string& name) {
        if (const char* keep = std::getenv("RV_GUI_SHOTS")) {
            auto image = display->screenshot(fs::path(keep) / (name + ".png"));
            EXPECT_TRUE(image) << image.error();
        }
    }
};

// `count` new articles for `group`, numbered from `first` + 1.
std::vector<std::string> articles(const std::string& group, int first, int count, const char* stem) {
    std::vector<std::string> texts;
    for (int i = first; i < first + count; ++i)
        texts.push_back(reading_test::article_text(group, fmt::format("<{}@tools.test>", reading_test::unique(stem)),
                                                   fmt::format("Article {}", i + 1), "Text.\n"));
    return texts;
}

TEST_F(ToolsInnTest, RunNowFetchesTheHeadersOfTheTickedGroup) {
    const std::string group = reading_test::unique("ravlo.batchwin");
    reading_test::new_group(group);
    post(articles(group, 0, 3, "b"));
    subscribe(group);

    start("batches", "new_batch");

    // The subscription report lists the group.
    ASSERT_TRUE(wait_until([&] { return status()["groups"].starts_with("inn:" + group + ":"); }, 30))
        << status()["groups"] << demo->output();
    click("new_batch");
    ASSERT_TRUE(wait_for_file("batches.toml", "Batch 1"));
    click("group0");
    ASSERT_TRUE(wait_for_file("batches.toml", group)) << file("batches.toml");

    // Opening the server already fetched the three; two more arrive for the batch.
    ASSERT_TRUE(wait_until([&] { return status()["groups"] == "inn:" + group + ":3:3|"; }, 30)) << status()["groups"];
    post(articles(group, 3, 2, "b"));
    click("run_now");
    ASSERT_TRUE(wait_until([&] { return status()["run"] == "Batch 1|"; }, 10));
    ASSERT_TRUE(wait_until([&] { return status()["status"] == "Batch Batch 1: 2 new articles|"; }, 60))
        << status()["status"];
    EXPECT_EQ(status()["running"], "0");
    EXPECT_TRUE(wait_until([&] { return status()["groups"] == "inn:" + group + ":5:5|"; }, 10)) << status()["groups"];
    keep_shot("batches_inn_run");
}

TEST_F(ToolsInnTest, AFilterOnThePosterHidesTheirArticlesInTheOpenGroup) {
    const std::string group = reading_test::unique("ravlo.filterwin");
    reading_test::new_group(group);
    std::vector<std::string> texts = articles(group, 0, 3, "f");
    // The second and third come from someone else.
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::string from = "Tester <tester@example.invalid>";
        texts[i].replace(texts[i].find(from), from.size(), "Loud <loud@troll.example>");
    }
    post(texts);
    subscribe(group);

    start("filters", "add");

    const std::string all = "tester@example.invalid|loud@troll.example|loud@troll.example|";
    ASSERT_TRUE(wait_until([&] { return status()["authors"] == all; }, 30)) << status()["authors"] << demo->output();

    // A rule: From contains "troll.example", hide.
    click("add");
    // Once saved, the new rule's grid has settled on the screen.
    ASSERT_TRUE(wait_for_file("filters.toml", "Filter 1"));
    click("cond_field");
    click("popup", 1, "popup_step");
    type_value("troll.example");
    EXPECT_NE(file("filters.toml").find("field = \"from\""), std::string::npos) << file("filters.toml");
    ASSERT_TRUE(wait_until([&] { return status()["authors"] == "tester@example.invalid|"; }, 30))
        << status()["authors"];
    keep_shot("filters_inn_hidden");
}

}  // namespace
}  // namespace rv::guitest
