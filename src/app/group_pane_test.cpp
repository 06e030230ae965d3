// The group pane's and the toolbar's rules without drawing: row texts,
// retention as the group menu offers it, unsubscribing the open group, the
// toolbar's enabling and hovers, "Mark group read", the status line and
// the notices.
#include "app/group_pane.h"

#include <gtest/gtest.h>

#include "app/test_app.h"
#include "app/toolbar.h"
#include "base/testing.h"
#include "config/config.h"
#include "message/thread.h"

namespace rv {
namespace {

// Makes one article per entry of `read`, with Message-IDs counted from 0 and article numbers from
// 1: {false, true} gives an unread "<0@x>" numbered 1 and a read "<1@x>" numbered 2. The tests
// below name articles by these ids, so changing the pattern breaks them. Dates rise by one from
// 1000, so no two articles tie when sorted by date.
std::unique_ptr<GroupView> view_of(const std::string& group, std::vector<bool> read,
                                   PostingStatus posting = PostingStatus::Yes) {
    std::vector<ArticleSummary> records;
    for (std::size_t i = 0; i < read.size(); ++i) {
        ArticleSummary a;
        a.artnum = static_cast<std::int64_t>(i + 1);
        a.message_id = "<" + std::to_string(i) + "@x>";
        a.subject = "s";
        a.date = 1000 + static_cast<std::int64_t>(i);
        a.read = read[i];
        records.push_back(std::move(a));
    }
    return testing::group_view(group, records, posting);
}

GroupSummary summary(std::string name, std::int64_t unread) {
    GroupSummary g;
    g.name = std::move(name);
    g.unread = unread;
    return g;
}

// Lets a test describe a group by its read flags alone. The overload here hides the inherited
// open_and_load, which takes a finished view.
class PanelRules : public testing::NewsAppTest {
protected:
    void open_and_load(const std::string& group, std::vector<bool> read, PostingStatus posting = PostingStatus::Yes) {
        // The qualified name is needed, since an unqualified call would find just the overload
        // above, which doesn't accept a view.
        NewsAppTest::open_and_load(view_of(group, std::move(read), posting));
    }
};

// Covers the two special labels, 0 and 1, and plain counts beyond them: 3650 days stay days and
// aren't turned into years. A group without unread articles gets its bare name, not "(0)".
TEST(GroupPaneTexts, RetentionLabelsAndRowTexts) {
    EXPECT_EQ(app::retention_label(0), "forever");
    EXPECT_EQ(app::retention_label(1), "1 day");
    EXPECT_EQ(app::retention_label(14), "14 days");
    EXPECT_EQ(app::retention_label(3650), "3650 days");

    EXPECT_EQ(app::group_row_text(summary("alt.test", 0)), "alt.test");
    EXPECT_EQ(app::group_row_text(summary("alt.test", 3)), "alt.test (3)");
    EXPECT_EQ(app::group_row_text(summary("alt.test", 12345)), "alt.test (12345)");
}

// The expected 14 days come from the default of config.storage, which the test leaves alone until
// the end. A change of that default has to be followed here.
TEST(GroupPaneTexts, RetentionInEffectAndTheMenuTexts) {
    Config config;
    Server news;
    news.name = "news";
    // A limit that is set but 0 has to be told apart from no limit set, as on the "no.limit" group
    // below.
    news.group["own.zero"].purge_after_days = 0;
    news.group["own.one"].purge_after_days = 1;
    // The group has an entry in the config but no limit in it, which must give the same result as
    // a group without an entry.
    news.group["no.limit"] = GroupConfig{};
    config.server.push_back(news);

    struct Case {
        std::string server, group;
        app::GroupRetention expected;
        std::string title;
    };
    for (const auto& c : std::vector<Case>{
             {"news", "own.zero", {true, 0}, "Keep articles: forever"},
             {"news", "own.one", {true, 1}, "Keep articles: 1 day"},
             {"news", "no.limit", {false, 14}, "Keep articles: 14 days"},
             {"news", "unknown", {false, 14}, "Keep articles: 14 days"},
             // The same group name under a server that is not configured.
             {"other", "own.zero", {false, 14}, "Keep articles: 14 days"},
         }) {
        auto r = app::group_retention(config, c.server, c.group);
        EXPECT_EQ(r, c.expected) << c.server << " " << c.group;
        EXPECT_EQ(app::keep_articles_title(r), c.title);
    }
    EXPECT_EQ(app::default_retention_text(config), "As set in Tools (14 days)");
    // With the default at 0 too, the days no longer tell an own limit from the default: {false, 0}
    // here and {true, 0} for "own.zero" differ only in `custom`.
    config.storage.purge_after_days = 0;
    EXPECT_EQ(app::group_retention(config, "news", "no.limit"), (app::GroupRetention{false, 0}));
    EXPECT_EQ(app::default_retention_text(config), "As set in Tools (forever)");
}

// Three ways to an empty result: no entry for the server, an entry with an empty list, and a name
// that differs in case, as the lookup compares names exactly.
TEST_F(PanelRules, SubscribedGroupsOfAServer) {
    EXPECT_TRUE(app::subscribed_groups(*app, "news").empty());
    app->group_lists["news"] = {summary("a", 1), summary("b", 0)};
    app->group_lists["other"] = {};
    EXPECT_EQ(app::subscribed_groups(*app, "news").size(), 2u);
    EXPECT_TRUE(app::subscribed_groups(*app, "other").empty());
    EXPECT_TRUE(app::subscribed_groups(*app, "News").empty());
}

// Both halves of the pair have to match in full: the same group on another server fails, and so
// does a name that merely begins with the open one.
TEST_F(PanelRules, OnlyTheRowOfTheOpenGroupsServerIsTheOpenOne) {
    app::open_group(*app, "news", "alt.test");
    EXPECT_TRUE(app::is_open_group(*app, "news", "alt.test"));
    EXPECT_FALSE(app::is_open_group(*app, "other", "alt.test"));
    EXPECT_FALSE(app::is_open_group(*app, "news", "alt.test2"));
}

// Every field checked after the unsubscribing is given a value first, several of them by hand, so
// that an empty one at the end proves it was cleared. A field added to close_group needs a line in
// both halves.
TEST_F(PanelRules, UnsubscribingTheOpenGroupClosesItWithEverythingShownOrAwaited) {
    open_and_load("alt.test", {false, false, true});
    app::select_article(*app, 0);
    app->open_article = OpenArticle{"<0@x>", Article{}};
    app->awaited_article = "<1@x>";
    app->quote_text = "quoted";
    app->pending_reply = "<1@x>";
    app->skip_quotes_article = "<0@x>";
    app->dialogs.raw_message = RawMessageDialog{"s", "raw"};
    app->binary_map["<0@x>"] = {"<0@x>", "<1@x>"};
    app->post_marks.assign(3, PostMark{});
    // Without this check the later test for empty rows could pass because the load had produced
    // none.
    ASSERT_FALSE(app->rows.empty());

    app::unsubscribe_group(*app, "news", "alt.test");
    EXPECT_FALSE(app->current_group);
    EXPECT_FALSE(app->group_view);
    EXPECT_TRUE(app->rows.empty());
    EXPECT_FALSE(app->selected);
    EXPECT_FALSE(app->open_article);
    EXPECT_FALSE(app->awaited_article);
    EXPECT_FALSE(app->quote_text);
    EXPECT_FALSE(app->pending_reply);
    EXPECT_FALSE(app->skip_quotes_article);
    EXPECT_FALSE(app->dialogs.raw_message);
    EXPECT_TRUE(app->binary_map.empty());
    EXPECT_TRUE(app->post_marks.empty());

    // A late article or load of the group that is gone is not shown.
    CoreEvent article{CoreEvent::Article{"news", "<1@x>", std::make_unique<Article>()}};
    // "<1@x>" is the article that was awaited until the group closed, so this is the answer that
    // would have been shown had the wait survived.
    app::apply_event(*app, article);
    EXPECT_FALSE(app->open_article);
    CoreEvent loaded{CoreEvent::GroupLoaded{view_of("alt.test", {false})}};
    app::apply_event(*app, loaded);
    EXPECT_FALSE(app->group_view);
    EXPECT_TRUE(app->rows.empty());
}

// Each call matches the open group in one half of the pair only, so close_group must not run and
// the selection, the rows and the awaited article have to stay.
TEST_F(PanelRules, UnsubscribingAnotherGroupLeavesTheOpenOneAsItIs) {
    open_and_load("alt.test", {false, true});
    app::select_article(*app, 0);
    app::unsubscribe_group(*app, "news", "alt.other");
    // The same group name on another server is another group.
    app::unsubscribe_group(*app, "other", "alt.test");
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(app->current_group);
    EXPECT_EQ(app->current_group->second, "alt.test");
    EXPECT_TRUE(app->group_view);
    EXPECT_EQ(app->rows.size(), 2u);
    EXPECT_EQ(app->selected, 0u);
    // The wait began with select_article above; unsubscribing another group must not end it.
    EXPECT_EQ(app->awaited_article, "<0@x>");
}

// Back needs a position above 0 and forward needs an entry after the position. With 3 entries,
// position 1 allows both, while position 2 allows back alone, since 2 + 1 = 3 is past the last
// entry. The empty history is a case of its own because entries - 1 would wrap around in an
// unsigned type.
TEST_F(PanelRules, BackAndForwardFollowTheHistoryPosition) {
    struct Case {
        std::size_t entries, position;
        bool back, forward;
    };
    for (const auto& c : std::vector<Case>{{0, 0, false, false}, {3, 0, false, true}, {3, 1, true, true},
                                           {3, 2, true, false}, {1, 0, false, false}}) {
        // The entries are all alike, as enabling depends on how many there are and on the
        // position, not on what they name.
        app->history.entries.assign(c.entries, HistoryEntry{"news", "g", "<m@x>"});
        app->history.position = c.position;
        auto t = app::toolbar_state(*app);
        EXPECT_EQ(t.back.enabled, c.back) << c.entries << "/" << c.position;
        EXPECT_EQ(t.forward.enabled, c.forward) << c.entries << "/" << c.position;
    }
    // The state is still that of the last case, one entry at position 0, so back and forward are
    // disabled here and their hover texts must be filled in all the same.
    auto t = app::toolbar_state(*app);
    EXPECT_EQ(t.back.hover, "The article you were on before (Alt+Left)");
    EXPECT_EQ(t.back.disabled_hover, "");
    EXPECT_EQ(t.forward.hover, "Alt+Right");
    EXPECT_EQ(t.get_new_headers.hover, "All subscribed groups (F5)");
    EXPECT_TRUE(t.get_new_headers.enabled);
}

// Walks one App through its states in order: no group, a group still loading, a read-only group
// without and then with an open article, and a moderated group. Each step builds on the state the
// one before it left.
TEST_F(PanelRules, PostingButtonsFollowTheGroupItsLoadAndTheOpenArticle) {
    const std::string read_only = "This group is read-only: it doesn't take posts";
    auto t = app::toolbar_state(*app);
    EXPECT_FALSE(t.new_post.enabled);
    EXPECT_FALSE(t.reply.enabled);
    EXPECT_FALSE(t.mark_group_read.enabled);
    EXPECT_EQ(t.reply.disabled_hover, "Open an article to reply to it");
    EXPECT_EQ(t.new_post.hover, "Start a new thread in this group (Ctrl+N)");

    // Still loading: a new post may start; nothing to reply to.
    app::open_group(*app, "news", "ro.group");
    t = app::toolbar_state(*app);
    EXPECT_TRUE(t.new_post.enabled);
    EXPECT_FALSE(t.reply.enabled);
    EXPECT_TRUE(t.mark_group_read.enabled);

    // Loaded and read-only.
    CoreEvent e{CoreEvent::GroupLoaded{view_of("ro.group", {false}, PostingStatus::No)}};
    // Applied directly instead of through open_and_load, because the group was already opened
    // above to look at the loading state.
    app::apply_event(*app, e);
    t = app::toolbar_state(*app);
    EXPECT_FALSE(t.new_post.enabled);
    EXPECT_EQ(t.new_post.disabled_hover, read_only);
    EXPECT_EQ(t.reply.disabled_hover, "Open an article to reply to it");
    // The group was read-only before this too, yet the hover asked for an article. Only with one
    // open does it name the group as the reason, so the missing article takes precedence.
    app->open_article = OpenArticle{"<0@x>", Article{}};
    t = app::toolbar_state(*app);
    EXPECT_FALSE(t.reply.enabled);
    EXPECT_EQ(t.reply.disabled_hover, read_only);
    EXPECT_TRUE(app::status_line(*app).read_only);

    // A group that takes posts, moderated included.
    open_and_load("mod.group", {false}, PostingStatus::Moderated);
    app->open_article = OpenArticle{"<0@x>", Article{}};
    t = app::toolbar_state(*app);
    EXPECT_TRUE(t.new_post.enabled);
    EXPECT_TRUE(t.reply.enabled);
    EXPECT_EQ(t.reply.hover,
              "Reply to this article in the group (Ctrl+R). Select part of the message first to quote just that part.");
    EXPECT_FALSE(app::status_line(*app).read_only);
}

// Without a group there is nothing unread, so the button is off and says why. In the loaded group
// the first article is read and the second isn't, and that single unread one is enough to enable
// it.
TEST_F(PanelRules, NextUnreadFollowsTheUnreadArticles) {
    auto t = app::toolbar_state(*app);
    EXPECT_FALSE(t.next_unread.enabled);
    EXPECT_EQ(t.next_unread.disabled_hover, "No unread articles");
    open_and_load("alt.test", {true, false});
    t = app::toolbar_state(*app);
    EXPECT_TRUE(t.next_unread.enabled);
    EXPECT_EQ(t.next_unread.hover, "Next unread article, in this group or the next one (N or Space)");
}

// No event from the core is applied between the call and the checks, so the marks must have been
// made in the view already held. The rows stay at 3: marking read doesn't drop articles from the
// list.
TEST_F(PanelRules, MarkGroupReadShowsTheLoadedGroupReadAtOnce) {
    open_and_load("alt.test", {false, true, false});
    app::mark_group_read(*app);
    ASSERT_TRUE(app->group_view);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(app->group_view->articles.read(i)) << i;
    EXPECT_EQ(app->rows.size(), 3u);
    EXPECT_EQ(app::status_line(*app).counts, "3 articles, 0 unread");
    EXPECT_FALSE(app::has_unread(*app));
}

TEST_F(PanelRules, MarkGroupReadWhileLoadingEmptiesTheList) {
    open_and_load("alt.test", {false, true});
    // Opening the group again puts it back into the loading state.
    app::open_group(*app, "news", "alt.test");
    // A row is put in by hand, so that an empty list afterwards is the work of mark_group_read.
    app->rows = {ListRow{}};
    app::mark_group_read(*app);
    EXPECT_TRUE(app->rows.empty());
    EXPECT_TRUE(app->current_group);

    // Without a chosen group nothing happens.
    app->current_group.reset();
    // Here the row put in by hand must survive, which shows that the call leaves the list alone
    // when no group is chosen.
    app->rows = {ListRow{}};
    app::mark_group_read(*app);
    EXPECT_EQ(app->rows.size(), 1u);
}

TEST_F(PanelRules, GetNewHeadersRestartsTheCheckInterval) {
    // Starts from the clock's epoch, so the check can pass only if the call sets the time anew.
    // The comparison allows equality because two readings of the clock may fall on the same tick.
    app->last_check = App::Clock::time_point{};
    auto before = App::Clock::now();
    app::get_new_headers(*app);
    EXPECT_GE(app->last_check, before);
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 articles". Both numbers are given
// even when nothing is unread.
TEST_F(PanelRules, StatusLineServersCountsAndReadOnly) {
    EXPECT_EQ(app::article_counts(1, 1), "1 article, 1 unread");
    EXPECT_EQ(app::article_counts(0, 0), "0 articles, 0 unread");
    EXPECT_EQ(app::article_counts(250, 12), "250 articles, 12 unread");

    // Drops what the set-up may have left, as the list of servers is compared as a whole below.
    app->status_texts.clear();
    app->status_texts["zeta"] = "Fetching";
    app->status_texts["alpha"] = "Connecting";
    app->status_texts["cleared"] = "";
    app->status_texts[""] = "No unread articles";
    auto line = app::status_line(*app);
    // The texts come out ordered by server name, not in the order they were set. The empty name
    // sorts first and gets no "name: " prefix, and a server whose text is empty is left out.
    EXPECT_EQ(line.servers,
              (std::vector<std::string>{"No unread articles", "alpha: Connecting", "zeta: Fetching"}));
    EXPECT_FALSE(line.counts);
    EXPECT_FALSE(line.read_only);

    open_and_load("alt.test", {true});
    EXPECT_EQ(app::status_line(*app).counts, "1 article, 0 unread");
    // A loaded group without articles still has counts, unlike the state above, where no group was
    // loaded and there were none.
    open_and_load("alt.empty", {});
    EXPECT_EQ(app::status_line(*app).counts, "0 articles, 0 unread");
}

TEST_F(PanelRules, DismissingANoticeKeepsTheOthersInOrder) {
    app->notices.clear();
    for (const char* n : {"first", "middle", "last"}) app::add_notice(*app, n);
    app::dismiss_notice(*app, 1);
    EXPECT_EQ(app->notices, (std::vector<std::string>{"first", "last"}));
    // Two notices are left, so index 5 is out of range and must be ignored.
    app::dismiss_notice(*app, 5);
    EXPECT_EQ(app->notices.size(), 2u);
    // Index 0 is dismissed twice because the rest move up: once "first" is gone, "last" stands at
    // 0.
    app::dismiss_notice(*app, 0);
    app::dismiss_notice(*app, 0);
    EXPECT_TRUE(app->notices.empty());
}

}  // namespace
}  // namespace rv
