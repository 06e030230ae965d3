// Batch runs and replies with the application's real core against the
// private INN server: a batch started by its timer fetches the new
// articles (and their texts), and a reply to an article whose text is not
// stored yet opens once the server has sent it.
#include <gtest/gtest.h>

#include "app/article_actions.h"
#include "app/batch_runs.h"
#include "app/inn_app.h"

namespace rv::app_inn_test {
namespace {

class ActionsInnTest : public InnAppTest {
protected:
    std::string group = unique("app.actions");
    std::string root = fmt::format("<{}@root>", unique("r"));
    std::string reply = fmt::format("<{}@reply>", unique("a"));

    void SetUp() override {
        add_identity("Me", "Me <me@example.invalid>");
        start_on_inn({group}, {article_text(group, root, "Question", "What is it?\r\n"),
                               article_text(group, reply, "Re: Question", "> What is it?\r\nThis.\r\n", root)});
    }
};

TEST_F(ActionsInnTest, ABatchOnItsMinutesFetchesTheNewArticlesAndTheirTexts) {
    // Let the start's own check fetch the headers first, so that the batch's count is its own.
    ASSERT_TRUE(frames_until([&] {
        auto list = app->group_lists.find("inn");
        return list != app->group_lists.end() && !list->second.empty() && list->second[0].count == 2;
    }));
    Batch daily;
    daily.name = "Daily";
    daily.groups = {{"inn", group}};
    daily.action = BatchAction::HeadersAndText;
    daily.every_minutes = 10;
    app->batches.batch = {daily};
    auto t0 = App::Clock::now();
    app::run_timers(*app, host, t0);
    EXPECT_TRUE(app->running_batches.empty());
    app::run_timers(*app, host, t0 + 10min);
    EXPECT_TRUE(app->running_batches.contains("Daily"));
    ASSERT_TRUE(frames_until([&] { return app->running_batches.empty(); }));
    EXPECT_EQ(app->status_texts["inn"], "Batch Daily: 0 new articles, 2 downloaded");
}

TEST_F(ActionsInnTest, AReplyOpensOnceTheServerSentTheArticle) {
    app::open_group(*app, "inn", group);
    ASSERT_TRUE(frames_until([&] { return app->group_view && app->group_view->articles.size() == 2; }));
    auto index = app::find_article_row(*app, reply);
    ASSERT_TRUE(index);
    app::article_action(*app, *index, ArticleAction::Reply);
    EXPECT_TRUE(app->compose_windows.empty());
    ASSERT_TRUE(frames_until([&] { return !app->compose_windows.empty(); })) << ::testing::PrintToString(app->notices);
    const auto& w = app->compose_windows[0];
    EXPECT_EQ(w.server, "inn");
    EXPECT_EQ(w.newsgroups, group);
    EXPECT_EQ(w.subject, "Re: Question");
    EXPECT_EQ(w.references, (std::vector<std::string>{root, reply}));
    EXPECT_NE(w.body.find("Tester wrote:\n>> What is it?\n> This.\n"), std::string::npos) << w.body;
    EXPECT_FALSE(app->pending_reply);
}

}  // namespace
}  // namespace rv::app_inn_test
