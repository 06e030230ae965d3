// The rules of the core's events, the open group and the history, with the
// events handed to the App directly.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_app.h"
#include "message/thread.h"

namespace rv {
namespace {

struct Post {
    // Parameters and members share their names: inside the initialisers id and refs mean the
    // parameters, so the moves empty the arguments. As the constructor is not explicit, a list of
    // posts can be written as {{"<a>"}, {"<a1>", {"<a>"}}}, where the second post answers the
    // first.
    Post(std::string id, std::vector<std::string> refs = {}, bool read = false)
        : id(std::move(id)), refs(std::move(refs)), read(read) {}
    std::string id;
    std::vector<std::string> refs;
    bool read = false;
};

// Builds a view whose article i is posts[i]; the tests rely on that when they use bare indexes.
// Dates rise by a second per post (1000, 1001, ...), so the written order is also the order by
// date. All subjects are equal, which leaves the references as what tells threads apart.
std::unique_ptr<GroupView> view_of(const std::string& group, const std::vector<Post>& posts) {
    std::vector<ArticleSummary> records;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        ArticleSummary a;
        a.message_id = posts[i].id;
        a.references = posts[i].refs;
        a.subject = "s";
        a.date = 1000 + static_cast<std::int64_t>(i);
        a.read = posts[i].read;
        records.push_back(std::move(a));
    }
    return testing::group_view(group, records);
}

class Navigation : public testing::NewsAppTest {
protected:
    // Takes the event by value, so events that own a view or an article can be built in the call
    // and moved in; apply_event then works on this local copy.
    void event(CoreEvent e) { app::apply_event(*app, e); }

    // Delivers a view without opening the group first. Use it for a reload, for a view that should
    // be ignored, or after the App has switched groups by itself.
    void load(const std::string& group, const std::vector<Post>& posts) {
        event(CoreEvent::GroupLoaded{view_of(group, posts)});
    }

    void open_and_load(const std::string& group, const std::vector<Post>& posts) {
        // The base class must be named: this method hides the base's open_and_load, and an
        // unqualified call would find just the version with two parameters.
        NewsAppTest::open_and_load(view_of(group, posts));
    }

    // The selection is an index into the view's articles, so it is turned into a message id that
    // can be compared across reloads. Nothing selected gives an empty string.
    std::string selected_id() const {
        return app->selected ? std::string(app->group_view->articles.message_id(*app->selected)) : "";
    }

    // The id must be in the current view, directly or as a part in binary_map, since the row found
    // is dereferenced unchecked.
    void select(const std::string& id) { app::select_article(*app, *app::find_article_row(*app, id)); }
};

TEST_F(Navigation, NoticesStayAtTheNewestFive) {
    // Six notices for five places: "0" is the oldest and drops out.
    for (int i = 0; i < 6; ++i) app::add_notice(*app, std::to_string(i));
    EXPECT_EQ(app->notices, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // An Error event goes into the same list, as "Error", what was being done, a colon and the
    // message; it pushes "1" out.
    event(CoreEvent::Error{"fetching", "it broke"});
    EXPECT_EQ(app->notices, (std::vector<std::string>{"2", "3", "4", "5", "Error fetching: it broke"}));
}

TEST_F(Navigation, ARepeatedNoticeMovesUpInsteadOfPushingOthersOut) {
    for (const char* text : {"a", "b", "c", "d"}) app::add_notice(*app, text);
    // The same check failing again, and one bad filter reported twice.
    event(CoreEvent::Error{"getting headers for a.b", "refused"});
    // The list is already full with a to d and the first error, so appending the same text again
    // would lose "a".
    event(CoreEvent::Error{"getting headers for a.b", "refused"});
    EXPECT_EQ(app->notices, (std::vector<std::string>{"a", "b", "c", "d", "Error getting headers for a.b: refused"}));
    // An old notice named again moves from its place to the end, and the count stays at five.
    app::add_notice(*app, "b");
    EXPECT_EQ(app->notices, (std::vector<std::string>{"a", "c", "d", "Error getting headers for a.b: refused", "b"}));
}

// A failure is matched to the awaited article through the id inside the error's text, "fetching
// article <1@x>". The pair kept in failed_article is that id and the bare message.
TEST_F(Navigation, AnArticleThatCouldNotBeFetchedSaysWhyAndIsAskedForAgainWhenSelected) {
    open_and_load("a.b", {Post("<1@x>"), Post("<2@x>")});
    select("<1@x>");
    ASSERT_EQ(app->awaited_article, "<1@x>");
    // Another article's failure is not this one's.
    event(CoreEvent::Error{"fetching article <2@x>", "gone"});
    EXPECT_FALSE(app->failed_article);
    event(CoreEvent::Error{"fetching article <1@x>", "network error: Connection refused"});
    ASSERT_TRUE(app->failed_article);
    EXPECT_EQ(app->failed_article->first, "<1@x>");
    EXPECT_EQ(app->failed_article->second, "network error: Connection refused");
    // Selecting it again asks once more and waits anew.
    select("<1@x>");
    EXPECT_FALSE(app->failed_article);
    EXPECT_EQ(app->awaited_article, "<1@x>");
}

// The count decides the wording: 1 is singular, 0 and larger numbers are plural, and the
// downloaded part is left out when it is 0.
TEST_F(Navigation, StatusTextsOfBatchesAndPurges) {
    struct Case {
        CoreEvent::Value event;
        std::string text;
    };
    // The cases are pushed one at a time because an initialiser list would copy them, and event
    // values that own a view or an article through a unique_ptr can't be copied.
    std::vector<Case> cases;
    cases.push_back({CoreEvent::BatchDone{"Daily", 1, 0}, "Batch Daily: 1 new article"});
    cases.push_back({CoreEvent::BatchDone{"Daily", 3, 2}, "Batch Daily: 3 new articles, 2 downloaded"});
    cases.push_back({CoreEvent::BatchDone{"Daily", 0, 0}, "Batch Daily: 0 new articles"});
    cases.push_back({CoreEvent::PurgeDone{0}, "No articles were old enough to remove"});
    cases.push_back({CoreEvent::PurgeDone{1}, "Removed 1 old article"});
    cases.push_back({CoreEvent::PurgeDone{7}, "Removed 7 old articles"});
    for (auto& c : cases) {
        // The batch is put back before each case, so the check below shows what this one event did
        // to it.
        app->running_batches.insert("Daily");
        CoreEvent e{std::move(c.event)};
        app::apply_event(*app, e);
        EXPECT_EQ(app->status_texts["news"], c.text);
        // BatchDone takes "Daily" out of the running batches, while PurgeDone leaves it there.
        EXPECT_EQ(app->running_batches.empty(), e.is<CoreEvent::BatchDone>());
    }
}

TEST_F(Navigation, WithoutServersTheStatusHasNowhereToGo) {
    app->config.server.clear();
    app::set_status(*app, "hello");
    // Checked with empty() on the whole map: looking a key up with [] would itself add an entry.
    EXPECT_TRUE(app->status_texts.empty());
}

TEST_F(Navigation, TheGroupToReopenWaitsForItsServersList) {
    app->config.ui.reopen_last_group = true;
    // Records the wish alone; the group is opened when a Subscriptions event of its server names
    // it.
    app::restore_last_group(*app, std::pair<std::string, std::string>{"news", "b.group"});
    GroupSummary a;
    a.name = "a.group";
    event(CoreEvent::Subscriptions{"news", {a}});
    // The first list has no b.group, so the wish is kept and no group is opened yet.
    EXPECT_TRUE(app->group_to_reopen);
    EXPECT_FALSE(app->current_group);
    GroupSummary b;
    b.name = "b.group";
    event(CoreEvent::Subscriptions{"news", {a, b}});
    // The second list names the group: it is opened and the wish is used up, so a later list can't
    // open it again.
    EXPECT_FALSE(app->group_to_reopen);
    EXPECT_EQ(app->current_group, (std::pair<std::string, std::string>{"news", "b.group"}));
    EXPECT_EQ(app->group_lists["news"].size(), 2u);

    // With the setting off the remembered group is not even recorded.
    app->config.ui.reopen_last_group = false;
    app::restore_last_group(*app, std::pair<std::string, std::string>{"news", "c.group"});
    EXPECT_FALSE(app->group_to_reopen);
}

TEST_F(Navigation, AReloadKeepsTheSelectedArticleByItsMessageId) {
    open_and_load("g", {{"<a>"}, {"<b>"}, {"<c>"}});
    select("<b>");
    ASSERT_EQ(*app->selected, 1u);
    // New headers put an article in front: the index changes, the article stays selected.
    event(CoreEvent::HeadersFetched{"news", "g", 1});
    load("g", {{"<0>"}, {"<a>"}, {"<b>"}, {"<c>"}});
    // <0> takes index 0 and moves <b> from 1 to 2. A selection kept as a bare index would now be
    // on <a>.
    EXPECT_EQ(*app->selected, 2u);
    EXPECT_EQ(selected_id(), "<b>");
    // Purged: nothing is selected.
    load("g", {{"<a>"}, {"<c>"}});
    EXPECT_FALSE(app->selected);
}

TEST_F(Navigation, AViewOfAnotherGroupChangesNothing) {
    open_and_load("g", {{"<a>"}});
    // Set by hand after the load, so that the test can tell whether the other group's view uses it
    // up.
    app->pending_selection = PendingSelection{PendingSelection::FirstUnread{}};
    load("other", {{"<x>"}, {"<y>"}});
    EXPECT_EQ(app->group_view->group, "g");
    EXPECT_EQ(app->pending_selection, PendingSelection{PendingSelection::FirstUnread{}});
}

// The collapsed set holds message ids, so the user's choice for a thread outlives a reload even
// when indexes change.
TEST_F(Navigation, OnlyNewThreadsArriveCollapsed) {
    app->config.ui.collapse_threads = true;
    open_and_load("g", {{"<a>"}, {"<a1>", {"<a>"}}});
    EXPECT_TRUE(app->collapsed.contains("<a>"));
    // Opened by the user before the reload. <a> is a known thread by then, so the setting must not
    // collapse it a second time.
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Expand);
    load("g", {{"<a>"}, {"<a1>", {"<a>"}}, {"<b>"}, {"<b1>", {"<b>"}}});
    EXPECT_FALSE(app->collapsed.contains("<a>"));
    EXPECT_TRUE(app->collapsed.contains("<b>"));
    EXPECT_EQ(app->rows.size(), 3u);  // a, a1, b
}

TEST_F(Navigation, TheRememberedArticleIsSelectedOnOpening) {
    // Opened in separate steps rather than through open_and_load, because last_viewed has to be
    // set on the view before it is delivered.
    app::open_group(*app, "news", "g");
    auto view = view_of("g", {{"<a>"}, {"<b>", {"<a>"}}});
    view->last_viewed = "<b>";
    // The remembered article is a reply under <a>; selecting it has to open the thread, or the
    // selection would have no visible row.
    app->collapsed.insert("<a>");
    event(CoreEvent::GroupLoaded{std::move(view)});
    EXPECT_EQ(selected_id(), "<b>");
    EXPECT_EQ(app->awaited_article, "<b>");
    EXPECT_FALSE(app->collapsed.contains("<a>"));
    // The automatic selection counts as one visited place, just like one made by hand.
    EXPECT_EQ(app->history.entries.size(), 1u);
}

TEST_F(Navigation, AnArticleNotAwaitedIsDropped) {
    open_and_load("g", {{"<a>"}, {"<b>"}});
    select("<a>");
    // From here on <b> is awaited, so the answer for <a> comes too late: it is neither shown nor
    // marked read.
    select("<b>");
    event(CoreEvent::Article{"news", "<a>", std::make_unique<Article>()});
    EXPECT_FALSE(app->open_article);
    EXPECT_FALSE(app->group_view->articles[0].read);
    app->config.ui.skip_quotes = true;
    event(CoreEvent::Article{"news", "<b>", std::make_unique<Article>()});
    ASSERT_TRUE(app->open_article);
    EXPECT_EQ(app->open_article->message_id, "<b>");
    EXPECT_TRUE(app->group_view->articles[1].read);
    // With skip_quotes on, the arrival also notes which article the skipping is for.
    EXPECT_EQ(app->skip_quotes_article, "<b>");
    EXPECT_FALSE(app->article_end_visible);
}

// Selecting 600 articles in turn leaves <100> to <599>: the first hundred entries fall off the
// front, and the position is the last index, 499.
TEST_F(Navigation, TheHistoryKeepsTheLastFiveHundredPlaces) {
    std::vector<Post> posts;
    for (int i = 0; i < 600; ++i) posts.push_back({"<" + std::to_string(i) + ">"});
    open_and_load("g", posts);
    for (std::size_t i = 0; i < 600; ++i) app::select_article(*app, i);
    ASSERT_EQ(app->history.entries.size(), 500u);
    EXPECT_EQ(app->history.entries.front().message_id, "<100>");
    EXPECT_EQ(app->history.position, 499u);
    // Selecting the selected article again adds nothing.
    app::select_article(*app, 599);
    EXPECT_EQ(app->history.entries.size(), 500u);
    // 499 steps back from position 499 reach 0, the oldest entry.
    for (int i = 0; i < 499; ++i) app::move_in_history(*app, -1);
    EXPECT_EQ(selected_id(), "<100>");
    // One step further back has nowhere to go and changes neither the position nor the selection.
    app::move_in_history(*app, -1);
    EXPECT_EQ(app->history.position, 0u);
    EXPECT_EQ(selected_id(), "<100>");
}

TEST_F(Navigation, SelectingAfterBackDropsTheForwardPart) {
    open_and_load("g", {{"<a>"}, {"<b>"}, {"<c>"}});
    select("<a>");
    select("<b>");
    // Going back moves the position from 1 to 0 and keeps both entries, so that forward still
    // works.
    app::move_in_history(*app, -1);
    EXPECT_EQ(selected_id(), "<a>");
    EXPECT_EQ(app->history.entries.size(), 2u);
    // Selecting from position 0 cuts off <b> behind it and appends <c>: two entries again, the
    // second one different.
    select("<c>");
    ASSERT_EQ(app->history.entries.size(), 2u);
    EXPECT_EQ(app->history.entries[1].message_id, "<c>");
    // Already at the newest entry, so forward does nothing.
    app::move_in_history(*app, 1);
    EXPECT_EQ(selected_id(), "<c>");
}

// Going back to an article of another group takes two steps: the group is opened at once with no
// view, and the article is selected when the view arrives.
TEST_F(Navigation, BackToAnotherGroupOpensItThenSelects) {
    open_and_load("g", {{"<a>"}, {"<b>"}});
    select("<a>");
    open_and_load("h", {{"<x>"}});
    select("<x>");
    app::move_in_history(*app, -1);
    EXPECT_EQ(app->current_group->second, "g");
    EXPECT_FALSE(app->group_view);
    app->collapsed.insert("<a>");
    load("g", {{"<a>"}, {"<b>"}});
    EXPECT_EQ(selected_id(), "<a>");
    // The entries are <a> in g and <x> in h. The delayed selection comes from the history itself,
    // so it must not add a third or cut off <x>.
    EXPECT_EQ(app->history.entries.size(), 2u);
    EXPECT_EQ(app->history.position, 0u);
}

TEST_F(Navigation, NextUnreadInTheGroupWrapsButNeverToTheSelectedOne) {
    open_and_load("g", {{"<a>"}, {"<b>", {}, true}, {"<c>", {}, true}});
    // <c> is the last article, so the search has to start again at the top to find <a>, the one
    // unread article.
    select("<c>");
    app::next_unread(*app);
    EXPECT_EQ(selected_id(), "<a>");
    // The only unread article is the selected one, nothing elsewhere: it stays
    // selected and the status says there is nothing to go to.
    app->group_view->articles.set_read(0, false);
    app::next_unread(*app);
    EXPECT_EQ(selected_id(), "<a>");
    EXPECT_EQ(app->status_texts[""], "No unread articles");
}

TEST_F(Navigation, NextUnreadGoesToTheNextGroupWithUnreadArticles) {
    GroupSummary g, h, k;
    g.name = "g";
    h.name = "h";
    k.name = "k";
    k.unread = 4;
    g.unread = 9;
    // The order of this list is the order of the search: from h it goes on to k and then round to
    // g, though g has more unread articles.
    event(CoreEvent::Subscriptions{"news", {g, h, k}});
    open_and_load("h", {{"<a>", {}, true}});
    // True although the open group is all read: the counts of the group list matter too.
    EXPECT_TRUE(app::has_unread(*app));
    app::next_unread(*app);
    EXPECT_EQ(app->current_group->second, "k");
    // The articles of k are not there yet, so the choice is kept as "first unread" and made on
    // loading: <x> is read, so it falls on <y>.
    EXPECT_EQ(app->pending_selection, PendingSelection{PendingSelection::FirstUnread{}});
    load("k", {{"<x>", {}, true}, {"<y>"}});
    EXPECT_EQ(selected_id(), "<y>");
    // After the last group the list wraps round to the first.
    app->group_view->articles.set_read(1, true);
    // Index 1 is <y>. With it read, nothing unread is left in k and the search has to leave the
    // group.
    app::next_unread(*app);
    EXPECT_EQ(app->current_group->second, "g");
}

// No group is open and no group list has come, so both functions also have to manage without a
// view.
TEST_F(Navigation, NoUnreadArticlesAnywhere) {
    EXPECT_FALSE(app::has_unread(*app));
    app::next_unread(*app);
    EXPECT_EQ(app->status_texts[""], "No unread articles");
}

TEST_F(Navigation, CollapsingAllLeavesTheSelectedThreadOpen) {
    open_and_load("g", {{"<a>"}, {"<a1>", {"<a>"}}, {"<b>"}, {"<b1>", {"<b>"}}});
    select("<b1>");
    app::set_all_threads_collapsed(*app, true);
    EXPECT_TRUE(app->collapsed.contains("<a>"));
    EXPECT_FALSE(app->collapsed.contains("<b>"));
    // The rows are <a>, <b> and <b1>: only <a1> is hidden, as the thread of the selected <b1>
    // stays open.
    EXPECT_EQ(app->rows.size(), 3u);
    app::set_all_threads_collapsed(*app, false);
    EXPECT_EQ(app->rows.size(), 4u);
    // Two toggles cancel each other, which leaves all four rows.
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Toggle);
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Toggle);
    EXPECT_EQ(app->rows.size(), 4u);
}

TEST_F(Navigation, CollapsingOneThreadGivesTheRowsOfANewBuild) {
    open_and_load("g", {{"<a>", {}, false},
                        {"<a1>", {"<a>"}, false},
                        {"<a2>", {"<a>", "<a1>"}, false},
                        {"<b>", {}, false},
                        {"<b1>", {"<b>"}, true}});
    // Builds the rows from nothing with the state at the moment of the call, as the standard that
    // the rows kept up to date in place must equal.
    auto fresh = [&] { return threads::build_rows(*app->group_view, app->collapsed, app->sort); };
    app::set_thread_collapsed(*app, "<a1>", app::CollapseChange::Collapse);
    EXPECT_EQ(app->rows, fresh());
    // Collapsing the inner <a1> hides <a2> alone, which leaves <a>, <a1>, <b> and <b1>.
    EXPECT_EQ(app->rows.size(), 4u);
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Toggle);
    EXPECT_EQ(app->rows, fresh());
    // Closing <a> hides <a1> as well, itself still collapsed: <a>, <b> and <b1> are left.
    EXPECT_EQ(app->rows.size(), 3u);
    // A sort changed without a new build yet: the rows are built anew.
    app->sort = app->sort.clicked(SortColumn::Number);
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Expand);
    EXPECT_EQ(app->rows, fresh());
    app::set_thread_collapsed(*app, "<b>", app::CollapseChange::Collapse);
    EXPECT_EQ(app->rows, fresh());
    EXPECT_EQ(app->rows.size(), 3u);  // <a>, <a1> collapsed, <b> collapsed
}

TEST_F(Navigation, NextUnreadOpensTheCollapsedThreadAboveIt) {
    app->config.ui.collapse_threads = true;
    open_and_load("g", {{"<a>", {}, true}, {"<a1>", {"<a>"}, true}, {"<a2>", {"<a>", "<a1>"}}});
    app::select_article(*app, 0);
    // Both levels are closed by name, so that <a2> lies under two collapsed ancestors and
    // next_unread has to open each of them.
    app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Collapse);
    app::set_thread_collapsed(*app, "<a1>", app::CollapseChange::Collapse);
    ASSERT_EQ(app->rows.size(), 1u);
    app::next_unread(*app);
    EXPECT_EQ(selected_id(), "<a2>");
    EXPECT_FALSE(app->collapsed.contains("<a>"));
    EXPECT_FALSE(app->collapsed.contains("<a1>"));
    EXPECT_EQ(app->rows.size(), 3u);
}

// Reading a group with N, each article marked read as it arrives, keeps the
// rows equal to a new build at every step: threads opened in place above
// the next article, read marks inside collapsed threads counted again, in a
// threaded and in a flat list.
TEST_F(Navigation, ReadingWithNKeepsTheRowsOfANewBuild) {
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "flat");
        // Five articles start unread: <a2>, <a3>, <b>, <b1> and <c1>. The last is marked read by
        // hand below, so four are left for the loop to visit.
        open_and_load("g", {{"<a>", {}, true},
                            {"<a1>", {"<a>"}, true},
                            {"<a2>", {"<a>", "<a1>"}},
                            {"<a3>", {"<a>", "<a1>", "<a2>"}},
                            {"<b>", {}, false},
                            {"<b1>", {"<b>"}, false},
                            {"<c>", {}, true},
                            {"<c1>", {"<c>"}, false}});
        app->sort.threaded = threaded;
        // The sort was changed after the rows were built, so they have to be built again before
        // any change in place can be compared.
        app::rebuild_rows(*app);
        auto fresh = [&] { return threads::build_rows(*app->group_view, app->collapsed, app->sort); };
        app::set_thread_collapsed(*app, "<a1>", app::CollapseChange::Collapse);
        app::set_thread_collapsed(*app, "<a>", app::CollapseChange::Collapse);
        app::set_thread_collapsed(*app, "<c>", app::CollapseChange::Collapse);
        ASSERT_EQ(app->rows, fresh());
        // A read mark on an article inside a collapsed thread.
        app::set_read_flag(*app, "<c1>", true);
        EXPECT_EQ(app->rows, fresh());
        std::vector<std::string> read_in_order;
        // Ten rounds are more than the four articles need; the bound keeps a next_unread that
        // never finishes from hanging the test.
        for (int k = 0; k < 10 && app->status_texts[""] != "No unread articles"; ++k) {
            app::next_unread(*app);
            ASSERT_EQ(app->rows, fresh()) << k;
            // When nothing unread is left, the selection stays on the article just marked read,
            // and that ends the loop.
            if (!app->selected || app->group_view->articles.read(*app->selected)) break;
            read_in_order.push_back(selected_id());
            app::set_read_flag(*app, selected_id(), true);
            ASSERT_EQ(app->rows, fresh()) << k;
        }
        EXPECT_EQ(read_in_order.size(), 4u);
        EXPECT_EQ(app->group_view->articles.unread_count(), 0u);
        // Both must be reset for the flat round: the old status text would end its loop before the
        // first step, and threads left collapsed would change its start.
        app->status_texts.erase("");
        app->collapsed.clear();
    }
}

// Loading turns four records into two: the two numbered image parts become one article, and the
// hidden one is left out.
TEST_F(Navigation, ALoadedGroupIsPreparedBeforeItIsShown) {
    auto view = std::make_unique<GroupView>();
    view->server = "news";
    view->group = "g";
    std::vector<ArticleSummary> records(4);
    const char* subjects[] = {"img (1/2)", "img (2/2)", "hidden", "plain"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].message_id = "<" + std::to_string(i) + ">";
        records[i].subject = subjects[i];
        records[i].from_addr = "x@y";
        records[i].date = 100 + static_cast<std::int64_t>(i);
    }
    records[2].hidden = true;
    view->articles = ArticleList::from_summaries(records);
    // The threads are built from the articles, so the list has to be in place first.
    view->roots = thread_articles(view->articles);
    app::open_group(*app, "news", "g");
    // Nine old marks, a number that fits no group here, show whether loading replaces the list or
    // just keeps it.
    app->post_marks.assign(9, PostMark::MyArticle);
    // Copied before the view is delivered, because loading takes the view over and merges and
    // drops articles in it.
    auto shown = std::make_unique<GroupView>(*view);
    event(CoreEvent::GroupLoaded{std::move(view)});
    ASSERT_EQ(app->group_view->articles.size(), 2u);
    EXPECT_EQ(app->group_view->articles.subject(0), "img (2 parts)");
    // The map is keyed by the first part's id, and its list includes that first part as well.
    EXPECT_EQ(app->binary_map.at("<0>"), (std::vector<std::string>{"<0>", "<1>"}));
    // The marks of the user's posts come with the group, one per article.
    EXPECT_EQ(app->post_marks.size(), 2u);
    EXPECT_EQ(app->rows.size(), 2u);
    // Kept in view when filtered articles are shown.
    app->config.ui.show_filtered = true;
    event(CoreEvent::GroupLoaded{std::move(shown)});
    // The merged image, the hidden article and the plain one.
    EXPECT_EQ(app->group_view->articles.size(), 3u);
}

TEST_F(Navigation, ABinaryHeadsPartsCountForTheHead) {
    open_and_load("g", {{"<head>"}, {"<other>"}});
    // Filled in by hand: the parts have no article of their own in the view, so their ids can be
    // found through this map alone.
    app->binary_map["<head>"] = {"<p1>", "<p2>", "<p3>"};
    // A part's id leads to the row of its head, index 0; an id known to neither the view nor the
    // map gives nothing.
    EXPECT_EQ(app::find_article_row(*app, "<p2>"), 0u);
    EXPECT_EQ(app::find_article_row(*app, "<other>"), 1u);
    EXPECT_FALSE(app::find_article_row(*app, "<none>"));
    app::set_read_flag(*app, "<head>", true);
    EXPECT_TRUE(app->group_view->articles[0].read);
}

}  // namespace
}  // namespace rv
