// The application object driven like the window drives it (an update per
// frame) with its real core against the private INN server: opening groups,
// reading, moving to the next unread article across groups, the history,
// events that arrive after the user moved on, and a core restart.
#include <gtest/gtest.h>

#include "app/inn_app.h"

namespace rv::app_inn_test {
namespace {

// Two new groups: the first with a thread of two and a single article, the
// second with one article.
struct Groups {
    std::string first = unique("app.first");
    std::string second = unique("app.second");
    std::string root = fmt::format("<{}@root>", unique("r"));
    std::string reply = fmt::format("<{}@reply>", unique("a"));
    std::string single = fmt::format("<{}@single>", unique("s"));
    std::string other = fmt::format("<{}@other>", unique("o"));
};

class AppInnTest : public InnAppTest {
protected:
    Groups groups;

    void SetUp() override {
        start_on_inn({groups.first, groups.second},
                     {article_text(groups.first, groups.root, "Root", "root\r\n"),
                      article_text(groups.first, groups.reply, "Re: Root", "reply\r\n", groups.root),
                      article_text(groups.first, groups.single, "Single", "single\r\n"),
                      article_text(groups.second, groups.other, "Other", "other\r\n")});
    }

    std::int64_t unread(const std::string& group) {
        for (const auto& g : app->group_lists["inn"])
            if (g.name == group) return g.unread;
        return -1;
    }

    bool loaded(const std::string& group) { return app->group_view && app->group_view->group == group; }

    std::string selected_id() {
        return app->selected && app->group_view
                   ? std::string(app->group_view->articles.message_id(*app->selected))
                   : "";
    }

    bool showing(const std::string& message_id) {
        return app->open_article && app->open_article->message_id == message_id && selected_id() == message_id;
    }

    void wait_for_headers() {
        ASSERT_TRUE(frames_until([&] { return unread(groups.first) == 3 && unread(groups.second) == 1; }))
            << ::testing::PrintToString(app->notices);
    }
};

TEST_F(AppInnTest, ReadsEveryUnreadArticleAcrossGroupsThenMovesThroughTheHistory) {
    wait_for_headers();
    app::open_group(*app, "inn", groups.first);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.first) && app->group_view->articles.size() == 3; }));
    // Lets the header fetch that opening the group started reload it, so
    // that its reload cannot undo a read mark made meanwhile.
    settle(1s);
    EXPECT_FALSE(app->selected);
    EXPECT_EQ(app->rows.size(), 3u);
    EXPECT_TRUE(app::has_unread(*app));

    // Next unread goes through the group in display order: the thread of two, then the single article.
    for (const auto& id : {groups.root, groups.reply, groups.single}) {
        app::next_unread(*app);
        ASSERT_TRUE(frames_until([&] { return showing(id); })) << id << " / " << selected_id();
        EXPECT_EQ(app->open_article->article.subject.empty(), false);
        EXPECT_TRUE(app->group_view->articles[*app->selected].read);
    }

    // Nothing unread is left here: the next group with unread articles opens at its first unread one.
    app::next_unread(*app);
    EXPECT_EQ(app->current_group, (std::pair<std::string, std::string>{"inn", groups.second}));
    ASSERT_TRUE(frames_until([&] { return loaded(groups.second) && showing(groups.other); }));
    ASSERT_EQ(app->history.entries.size(), 4u);
    EXPECT_EQ(app->history.position, 3u);

    // Back opens the first group and selects the last article read there, adding no place.
    app::move_in_history(*app, -1);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.first) && showing(groups.single); }));
    app::move_in_history(*app, -1);
    EXPECT_EQ(selected_id(), groups.reply);
    ASSERT_TRUE(frames_until([&] { return showing(groups.reply); }));
    EXPECT_EQ(app->history.entries.size(), 4u);
    EXPECT_EQ(app->history.position, 1u);

    // Forward returns to the second group.
    app::move_in_history(*app, 1);
    app::move_in_history(*app, 1);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.second) && showing(groups.other); }));
    EXPECT_EQ(app->history.position, 3u);
    app::move_in_history(*app, 1);
    EXPECT_EQ(app->history.position, 3u);

    // The core keeps the read marks: every group reports nothing unread once reloaded.
    app::open_group(*app, "inn", groups.first);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.first); }));
    EXPECT_TRUE(std::all_of(app->group_view->articles.begin(), app->group_view->articles.end(),
                            [](const ArticleRef& a) { return a.read; }));
}

TEST_F(AppInnTest, EventsForWhatTheUserLeftAreDropped) {
    wait_for_headers();
    // The first group's load is answered after the second group was opened.
    app::open_group(*app, "inn", groups.first);
    app::open_group(*app, "inn", groups.second);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.second); }));
    std::this_thread::sleep_for(300ms);
    app->update(host);
    EXPECT_TRUE(loaded(groups.second));

    // An article asked for and then left for another comes too late.
    app::open_group(*app, "inn", groups.first);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.first) && app->group_view->articles.size() == 3; }));
    auto index_of = [&](const std::string& id) { return *app::find_article_row(*app, id); };
    app::select_article(*app, index_of(groups.root));
    app::select_article(*app, index_of(groups.single));
    ASSERT_TRUE(frames_until([&] { return showing(groups.single); }));
    std::this_thread::sleep_for(300ms);
    app->update(host);
    EXPECT_TRUE(showing(groups.single));
    EXPECT_FALSE(app->group_view->articles[index_of(groups.root)].read);
    // Leaving with the article list of another group shown: nothing is selected there.
    app::open_group(*app, "inn", groups.second);
    EXPECT_FALSE(app->selected);
    EXPECT_FALSE(app->open_article);
}

TEST_F(AppInnTest, RestartingTheCoreWhileAJobRunsLeavesAWorkingCore) {
    wait_for_headers();
    app->running_batches.insert("Daily");
    app::send_command(*app, CoreCommand::RunBatch{"Daily", {{"inn", groups.first}, {"inn", groups.second}}, true});
    app::send_command(*app, CoreCommand::FetchAllHeaders{});
    app::start_core(*app);
    ASSERT_TRUE(app->core);
    EXPECT_TRUE(app->running_batches.empty());
    // The new core reports the subscriptions anew and opens groups.
    app->group_lists.clear();
    ASSERT_TRUE(frames_until([&] { return unread(groups.first) >= 0; }));
    app::open_group(*app, "inn", groups.first);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.first) && app->group_view->articles.size() == 3; }));
}

TEST_F(AppInnTest, TheLastGroupReopensWhenItsServerReports) {
    app->config.ui.reopen_last_group = true;
    app::restore_last_group(*app, std::pair{std::string("inn"), groups.second});
    ASSERT_TRUE(frames_until([&] { return loaded(groups.second) && app->group_view->articles.size() == 1; }));
    EXPECT_FALSE(app->group_to_reopen);
    // The group's remembered article is selected on the next opening.
    app::select_article(*app, 0);
    ASSERT_TRUE(frames_until([&] { return showing(groups.other); }));
    app::open_group(*app, "inn", groups.first);
    app::open_group(*app, "inn", groups.second);
    ASSERT_TRUE(frames_until([&] { return loaded(groups.second) && showing(groups.other); }));
}

}  // namespace
}  // namespace rv::app_inn_test
