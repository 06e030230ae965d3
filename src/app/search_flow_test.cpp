// The search window's round trip through the real core: a run is answered
// with the stored articles, only the answer to the latest run is kept, and
// opening a hit of another group opens it with the article selected.
#include <gtest/gtest.h>

#include "app/dialog_host.h"
#include "app/menus.h"
#include "app/search_dialog.h"
#include "app/test_app.h"

namespace rv {
namespace {

using testing::TestApp;

class SearchFlow : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;

    void SetUp() override {
        t.add_unreachable_server();
        t.fill_store([](Store& store) {
            auto id = store.set_subscribed("news", "misc.test", true);
            ASSERT_TRUE(id);
            std::vector<ArticleSummary> list;
            const char* subjects[] = {"Spelling bee results", "Gardening in winter", "More spelling"};
            for (std::size_t i = 0; i < 3; ++i) {
                ArticleSummary a;
                a.artnum = static_cast<std::int64_t>(i + 1);
                a.message_id = "<" + std::to_string(i + 1) + "@x>";
                a.subject = subjects[i];
                a.from_addr = "a@example.org";
                a.date = testing::unix_now() - 3600 + static_cast<std::int64_t>(i);
                list.push_back(std::move(a));
            }
            ASSERT_TRUE(store.insert_articles(*id, list, 3));
        });
        app = &t.start();
        app->show_setup_guide = false;
        menus::open_search(*app);
    }

    void run(std::string words) {
        app->dialogs.search->words = std::move(words);
        dialog_host::search_result(*app, search_dialog::run(*app->dialogs.search, app->current_group));
    }
};

TEST_F(SearchFlow, OnlyTheLatestRunIsAnsweredAndAHitOpensItsGroup) {
    run("gardening");
    run("spell");
    ASSERT_TRUE(t.frames_until([&] { return app->dialogs.search->results.has_value(); }));
    // The first run's answer may still be on its way: it must not replace.
    t.settle(std::chrono::milliseconds(200));
    auto& d = *app->dialogs.search;
    ASSERT_EQ(d.results->size(), 2u);
    EXPECT_EQ((*d.results)[0].article.subject, "More spelling");  // newest first
    EXPECT_EQ((*d.results)[0].group, "misc.test");
    EXPECT_EQ(search_dialog::status_text(d), "2 articles found");

    dialog_host::search_result(*app, {SearchAction::Open{"news", "misc.test", "<1@x>"}});
    ASSERT_TRUE(t.frames_until([&] { return app->group_view && app->selected; }));
    EXPECT_EQ(app->group_view->articles.message_id(*app->selected), "<1@x>");
    EXPECT_TRUE(app->dialogs.search);

    run("nowhere");
    ASSERT_TRUE(t.frames_until([&] { return app->dialogs.search->results.has_value(); }));
    EXPECT_EQ(search_dialog::status_text(*app->dialogs.search), "Nothing found for nowhere");
}

TEST_F(SearchFlow, AnAnswerAfterClosingIsDropped) {
    run("spell");
    dialog_host::search_result(*app, {SearchAction::Close{}});
    t.settle(std::chrono::milliseconds(200));
    EXPECT_FALSE(app->dialogs.search);
}

}  // namespace
}  // namespace rv
