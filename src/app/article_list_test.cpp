// The article list panel's logic on a real App: its states, the own-post
// marks, row colours and texts, header clicks and the clicks carried out
// after the table.
#include "app/article_list.h"

#include <gtest/gtest.h>

#include "app/article_actions.h"
#include "app/test_app.h"

namespace rv {
namespace {

// A short form of an article, so that a test spells out only the fields it depends on. A date of 0
// asks view_of to supply one.
struct Post {
    std::string id;
    std::vector<std::string> refs;
    std::string subject = "s";
    std::string from = "Someone";
    std::string addr = "someone@example.invalid";
    std::int64_t date = 0;
    bool read = false;
};

// Numbers the articles from 1 in the order given and dates them upwards from 1000 where no date is
// set: the third post gets number 3 and, by default, date 1002. Later posts are therefore newer
// unless a test says otherwise.
std::unique_ptr<GroupView> view_of(const std::vector<Post>& posts) {
    std::vector<ArticleSummary> records;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        ArticleSummary a;
        a.message_id = posts[i].id;
        a.references = posts[i].refs;
        a.subject = posts[i].subject;
        a.from_name = posts[i].from;
        a.from_addr = posts[i].addr;
        a.artnum = static_cast<std::int64_t>(i) + 1;
        a.date = posts[i].date ? posts[i].date : 1000 + static_cast<std::int64_t>(i);
        a.read = posts[i].read;
        records.push_back(std::move(a));
    }
    return testing::group_view("misc.test", records);
}

class ArticleListPanel : public testing::NewsAppTest {
protected:
    // This overload hides the inherited one of the same name, so the call has to be qualified to
    // reach it.
    void open_and_load(const std::vector<Post>& posts) { NewsAppTest::open_and_load(view_of(posts)); }

    // The displayed rows from top to bottom as message ids, with "-" for a placeholder. Replies
    // under a collapsed node do not appear, which lets tests check sorting and collapsing with one
    // comparison.
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& row : app->rows)
            ids.emplace_back(row.article ? app->group_view->articles.message_id(*row.article) : "-");
        return ids;
    }

    // Looks up the article index, which is not a row position. An unknown id records a failure
    // without stopping the test, which then goes on with index 0.
    std::size_t index_of(std::string_view id) const {
        const auto& a = app->group_view->articles;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a.message_id(i) == id) return i;
        ADD_FAILURE() << id;
        return 0;
    }
};

// Walks one App through the states in the order a user meets them; each step depends on the one
// before.
TEST_F(ArticleListPanel, StatesFollowTheOpenGroup) {
    EXPECT_EQ(app::article_list_state(*app), ArticleListState::NoGroup);
    EXPECT_EQ(app::article_list_state_text(ArticleListState::NoGroup), "Choose a group on the left");
    app::open_group(*app, "news", "misc.test");
    EXPECT_EQ(app::article_list_state(*app), ArticleListState::Loading);
    EXPECT_EQ(app::article_list_state_text(ArticleListState::Loading), "Loading\u2026");
    // A loaded group with no articles has a view but no rows, which is what separates Empty from
    // Loading.
    open_and_load({});
    EXPECT_EQ(app::article_list_state(*app), ArticleListState::Empty);
    EXPECT_EQ(app::article_list_state_text(ArticleListState::Empty), "No articles yet");
    open_and_load({{"<a@x>", {}}});
    EXPECT_EQ(app::article_list_state(*app), ArticleListState::Table);
    EXPECT_EQ(app::article_list_state_text(ArticleListState::Table), "");
}

TEST_F(ArticleListPanel, PostMarksAreRemadeOnlyWhenAddressesOrArticlesChange) {
    // Either return value is accepted on a new App; if nothing was recomputed, though, there must
    // be no marks.
    EXPECT_TRUE(app::refresh_post_marks(*app) || app->post_marks.empty());
    Identity me;
    me.name = "Me";
    me.from = "Me <ME@Example.invalid>";
    app->config.identity.push_back(me);
    open_and_load({{"<mine@x>", {}, "Mine", "Me", "me@example.invalid"},
                   {"<reply@x>", {"<mine@x>"}, "Re: Mine"},
                   {"<other@x>", {}, "Other", "Other", "other@example.invalid"}});
    // Made with the group's arrival, for the addresses of that moment.
    EXPECT_FALSE(app::refresh_post_marks(*app));
    // The identity's address is written with capitals and the article's without, yet they match.
    // The second post is marked because its references name the first, not because of its sender.
    EXPECT_EQ(app->post_marks, (std::vector<PostMark>{PostMark::MyArticle, PostMark::ReplyToMe, PostMark::None}));
    EXPECT_EQ(app->mark_addresses, std::vector<std::string>{"me@example.invalid"});
    EXPECT_FALSE(app::refresh_post_marks(*app));

    // An identity edit recolours at once, without a reload.
    app->config.identity[0].from = "Me <other@example.invalid>";
    // The number of articles is still 3, so the changed address alone must trigger the
    // recomputation.
    EXPECT_TRUE(app::refresh_post_marks(*app));
    // The first post is no longer the user's, so the reply to it loses its mark as well, while the
    // third post becomes the user's own.
    EXPECT_EQ(app->post_marks, (std::vector<PostMark>{PostMark::None, PostMark::None, PostMark::MyArticle}));

    // A loaded group brings its own marks.
    open_and_load({{"<one@x>", {}}});
    // The count went from 3 to 1, yet there is nothing left to do: loading has already made the
    // marks for the new articles.
    EXPECT_FALSE(app::refresh_post_marks(*app));
    EXPECT_EQ(app->post_marks.size(), 1u);

    // Without a group there are no marks.
    app::open_group(*app, "news", "other");
    // Opening another group leaves no view until its articles arrive, so the expected count is 0
    // against one stored mark. That difference clears the marks.
    EXPECT_TRUE(app::refresh_post_marks(*app));
    EXPECT_TRUE(app->post_marks.empty());
}

TEST_F(ArticleListPanel, ReplyNeedsAChosenGroupThatTakesPosts) {
    // No group is chosen yet, which is enough to refuse.
    EXPECT_FALSE(app::reply_permission(*app));
    open_and_load({{"<a@x>", {}}});
    EXPECT_TRUE(app::reply_permission(*app));
    app->group_view->posting = PostingStatus::Moderated;
    // Moderated groups still take replies; only PostingStatus::No refuses them.
    EXPECT_TRUE(app::reply_permission(*app));
    app->group_view->posting = PostingStatus::No;
    EXPECT_FALSE(app::reply_permission(*app));
}

// Checks the precedence in row_colour_item by giving most cases two properties that compete for
// the colour. Swapping two of the tested rules there should make the case that pairs them fail.
TEST(RowColour, TheFirstRuleThatAppliesGivesTheItem) {
    // With `placeholder` set the article is passed as null, so the four article flags have no
    // effect in that case.
    struct Case {
        const char* name;
        bool unread;
        PostMark mark;
        bool placeholder, bozo, hidden, notable, highlighted;
        ColorItem want;
    };
    using M = PostMark;
    const Case cases[] = {
        {"read", false, M::None, false, false, false, false, false, ColorItem::ReadArticle},
        {"unread", true, M::None, false, false, false, false, false, ColorItem::UnreadArticle},
        {"placeholder", false, M::None, true, false, false, false, false, ColorItem::ReadArticle},
        {"placeholder over unread", true, M::None, true, false, false, false, false, ColorItem::UnreadArticle},
        {"bozo reply to me", true, M::ReplyToMe, false, true, false, false, false, ColorItem::BozoArticle},
        {"bozo and hidden", false, M::None, false, true, true, false, false, ColorItem::BozoArticle},
        {"hidden reply to me", false, M::ReplyToMe, false, false, true, false, false, ColorItem::FilteredArticle},
        {"notable reply to me", false, M::ReplyToMe, false, false, false, true, false, ColorItem::ReplyToMe},
        {"notable and mine", false, M::MyArticle, false, false, false, true, false, ColorItem::NotableArticle},
        {"mine and highlighted", true, M::MyArticle, false, false, false, false, true, ColorItem::MyArticle},
        {"highlighted unread", true, M::None, false, false, false, false, true, ColorItem::HighlightedArticle},
    };
    // The flags are set on a summary and read back through a list of one article, since
    // row_colour_item takes an ArticleRef. The case name is printed on failure to tell the rows of
    // the table apart.
    for (const Case& c : cases) {
        ArticleSummary s;
        s.bozo = c.bozo;
        s.hidden = c.hidden;
        s.notable = c.notable;
        s.highlighted = c.highlighted;
        const ArticleList list = ArticleList::from_summaries(std::vector<ArticleSummary>{s});
        const ArticleRef ref = list[0];
        EXPECT_EQ(app::row_colour_item(c.unread, c.mark, c.placeholder ? nullptr : &ref), c.want) << c.name;
    }
}

TEST(RowColour, SelectedRowsKeepTheSelectionColourAndUnreadOnesAreBold) {
    Palette palette = colors::resolve_palette(ColorsConfig{}, ColorMode::Dark);
    // Pins the unread colour to a known value, so the expectation below does not depend on the
    // default palette.
    palette.items[ColorItem(ColorItem::UnreadArticle).index()].value = ItemColor::Exact{Color32::rgb(1, 2, 3)};
    const ArticleList list = ArticleList::from_summaries(std::vector<ArticleSummary>{ArticleSummary{}});
    const ArticleRef ref = list[0];

    const RowText unread = app::article_row_colour(true, false, PostMark::None, &ref, "Hello", palette);
    EXPECT_EQ(unread, (RowText{"Hello", Color32::rgb(1, 2, 3), true, false}));
    // The mark would normally choose the MyArticle colour; selection suppresses it and leaves the
    // colour unset, while the bold of an unread row remains.
    const RowText selected = app::article_row_colour(true, true, PostMark::MyArticle, &ref, "Hello", palette);
    EXPECT_EQ(selected, (RowText{"Hello", std::nullopt, true, false}));
    const RowText read = app::article_row_colour(false, false, PostMark::None, &ref, "Hello", palette);
    EXPECT_FALSE(read.bold);
    // ReadArticle was not overridden above, so its colour comes from the base colour the item
    // defaults to.
    EXPECT_EQ(read.colour, palette.base_color(ColorItem(ColorItem::ReadArticle).default_base()));
}

TEST(RowTexts, SubjectsAsStoredWithTheHiddenUnreadCount) {
    ArticleSummary s;
    // Holds printf conversions and "##" to show that the stored subject comes through unchanged,
    // without being treated as a format or cut short.
    s.subject = "Re: %s%n##x";
    const ArticleList list = ArticleList::from_summaries(std::vector<ArticleSummary>{s});
    const ArticleRef ref = list[0];
    // A default row is not collapsed and hides nothing, so no suffix is added.
    ListRow row;
    EXPECT_EQ(app::subject_text(row, &ref), "Re: %s%n##x");
    EXPECT_EQ(app::subject_text(row, nullptr), "(missing article)");
    row.has_children = true;
    row.collapsed = true;
    row.hidden_unread = 3;
    EXPECT_EQ(app::subject_text(row, &ref), "Re: %s%n##x  [+3 unread]");
    // Still collapsed, but a count of 0 must not produce "[+0 unread]".
    row.hidden_unread = 0;
    EXPECT_EQ(app::subject_text(row, &ref), "Re: %s%n##x");
    // A row over hidden unread replies counts as unread even when read itself.
    ArticleSummary read;
    read.read = true;
    const ArticleList one = ArticleList::from_summaries(std::vector<ArticleSummary>{read});
    row.article = 0;
    // The article is read and the hidden count is still 0 from above, so neither reason for unread
    // applies.
    EXPECT_FALSE(app::row_is_unread(row, one));
    row.hidden_unread = 2;
    EXPECT_TRUE(app::row_is_unread(row, one));
    // Index 0 is already past the end of an empty mark list; the bounds check has to answer None
    // instead of reading it.
    EXPECT_EQ(app::post_mark_of(std::vector<PostMark>{}, 0), PostMark::None);
    EXPECT_EQ(app::post_mark_of(std::vector<PostMark>{PostMark::ReplyToMe}, 0), PostMark::ReplyToMe);
    EXPECT_EQ(app::post_mark_of(std::vector<PostMark>{PostMark::ReplyToMe}, std::nullopt), PostMark::None);
}

TEST(SortHeader, CtrlOnDateTakesTheThreadStartAndItsArrowStaysInDate) {
    for (SortColumn c : all_sort_columns) {
        // Started has no header cell of its own; it is reached only through Ctrl on Date.
        if (c == SortColumn::Started) continue;
        EXPECT_EQ(app::header_click_column(c, false), c);
        EXPECT_EQ(app::header_click_column(c, true), c == SortColumn::Date ? SortColumn::Started : c);
    }
    // The fields are ascending, threaded and column, in that order.
    SortSettings started{false, true, SortColumn::Started};
    EXPECT_TRUE(app::header_shows_arrow(SortColumn::Date, started));
    EXPECT_FALSE(app::header_shows_arrow(SortColumn::Subject, started));
    SortSettings subject{true, true, SortColumn::Subject};
    EXPECT_TRUE(app::header_shows_arrow(SortColumn::Subject, subject));
    EXPECT_FALSE(app::header_shows_arrow(SortColumn::Date, subject));
    EXPECT_EQ(app::header_tooltip(SortColumn::Date),
              "Sort by newest reply; click again to reverse.\nCtrl+click: by when the thread started.");
    EXPECT_EQ(app::header_tooltip(SortColumn::Lines), "Click to sort, click again to reverse");
}

// Four articles in three threads, with dates chosen so that newest reply and thread start
// disagree: <a> starts first, at 1000, but its reply at 4000 is the newest article of all.
TEST_F(ArticleListPanel, HeaderClicksResortAndAskToShowTheSelection) {
    open_and_load({{"<b@x>", {}, "beta", "B", "b@x", 3000},
                   {"<a@x>", {}, "Alpha", "A", "a@x", 1000},
                   {"<c@x>", {}, "gamma", "C", "c@x", 2000},
                   {"<c2@x>", {"<a@x>"}, "Re: Alpha", "C", "c@x", 4000}});
    // The default settings sort by Date, newest first, with threads. Changing sort or collapsed
    // directly does not touch the rows, hence the explicit rebuild.
    app->sort = SortSettings{};
    app->collapsed.clear();
    app::rebuild_rows(*app);
    // Newest reply first: the thread of <a> has the newest date.
    EXPECT_EQ(order(), (std::vector<std::string>{"<a@x>", "<c2@x>", "<b@x>", "<c@x>"}));
    app->scroll_to_selection = false;

    // One header click with the sort settings and row order expected after it. The steps run on
    // the same App, so each starts from the settings the previous one left.
    struct Step {
        SortColumn click;
        SortSettings want;
        std::vector<std::string> rows;
    };
    // A repeated click reverses the direction; a new column starts in its own, ascending for
    // Subject and From, descending for Date, Started and Number. Threads move as a whole with the
    // reply below its root, even when reversed. By Started the root dates 3000, 2000 and 1000 give
    // <b>, <c>, <a>. By Number <a> ranks by its own number 2, not its reply's 4, and so falls
    // between <c> with 3 and <b> with 1.
    const Step steps[] = {
        {SortColumn::Subject, {true, true, SortColumn::Subject}, {"<a@x>", "<c2@x>", "<b@x>", "<c@x>"}},
        {SortColumn::Subject, {false, true, SortColumn::Subject}, {"<c@x>", "<b@x>", "<a@x>", "<c2@x>"}},
        {SortColumn::Date, {false, true, SortColumn::Date}, {"<a@x>", "<c2@x>", "<b@x>", "<c@x>"}},
        {SortColumn::Started, {false, true, SortColumn::Started}, {"<b@x>", "<c@x>", "<a@x>", "<c2@x>"}},
        {SortColumn::Started, {true, true, SortColumn::Started}, {"<a@x>", "<c2@x>", "<c@x>", "<b@x>"}},
        {SortColumn::Date, {false, true, SortColumn::Date}, {"<a@x>", "<c2@x>", "<b@x>", "<c@x>"}},
        {SortColumn::From, {true, true, SortColumn::From}, {"<a@x>", "<c2@x>", "<b@x>", "<c@x>"}},
        {SortColumn::Number, {false, true, SortColumn::Number}, {"<c@x>", "<a@x>", "<c2@x>", "<b@x>"}},
    };
    for (const Step& s : steps) {
        ArticleListResults r;
        r.clicked_header = s.click;
        app::apply_article_list_results(*app, r);
        EXPECT_EQ(app->sort, s.want) << sort_column_name(s.click);
        EXPECT_EQ(order(), s.rows) << sort_column_name(s.click);
        EXPECT_TRUE(app->scroll_to_selection);
        // Cleared so that the next step proves its own click sets the request again.
        app->scroll_to_selection = false;
    }
    // The flat list keeps the threaded flag as it was.
    app->sort.threaded = false;
    ArticleListResults r;
    r.clicked_header = SortColumn::Lines;
    app::apply_article_list_results(*app, r);
    EXPECT_FALSE(app->sort.threaded);
    EXPECT_EQ(app->sort.column, SortColumn::Lines);
    // Lines was not the sort column before, so this is its starting direction and not a reversal.
    EXPECT_FALSE(app->sort.ascending);
}

// Runs one App through each kind of result in turn, except the header click. Selection, collapsed
// threads and the scroll request carry over from step to step, so the order of the blocks matters.
TEST_F(ArticleListPanel, ClicksOnRowsExpandersAndFlagsAreCarriedOutAfterTheTable) {
    open_and_load({{"<root@x>", {}, "Root"}, {"<reply@x>", {"<root@x>"}, "Re: Root"}, {"<single@x>", {}, "Single"}});
    app->collapsed.clear();
    app::rebuild_rows(*app);
    const std::size_t root = index_of("<root@x>"), reply = index_of("<reply@x>");

    ArticleListResults click;
    click.clicked_article = reply;
    app::apply_article_list_results(*app, click);
    EXPECT_EQ(app->selected, reply);
    // Selecting an article also asks for its row to be scrolled into view; the following steps use
    // up this request.
    EXPECT_TRUE(app->scroll_to_selection);
    EXPECT_EQ(app::selected_row(*app), threads::row_of_article(app->rows, reply));

    // Collapsing the thread of the selected article leaves no selected row;
    // the scroll request waits for the row.
    ArticleListResults toggle;
    // The key of the thread's top node is the message id of its root article here.
    toggle.thread_to_toggle = "<root@x>";
    app::apply_article_list_results(*app, toggle);
    EXPECT_TRUE(app->collapsed.contains("<root@x>"));
    // Three rows become two, as the reply disappears under its root. app->selected still names the
    // reply, but no row shows it.
    EXPECT_EQ(app->rows.size(), 2u);
    EXPECT_EQ(app::selected_row(*app), std::nullopt);
    EXPECT_FALSE(app::take_scroll_request(*app, app::selected_row(*app)));
    EXPECT_TRUE(app->scroll_to_selection);
    // Applying the same toggle again expands the thread, which brings the reply's row back and
    // lets the waiting request be taken.
    app::apply_article_list_results(*app, toggle);
    EXPECT_EQ(app->rows.size(), 3u);
    EXPECT_TRUE(app::take_scroll_request(*app, app::selected_row(*app)));
    EXPECT_FALSE(app->scroll_to_selection);
    // The request is good for one scroll only; the row is still there, but the flag has been
    // consumed.
    EXPECT_FALSE(app::take_scroll_request(*app, app::selected_row(*app)));

    // The flag changes in the list at once; the rows stay as they were.
    const auto rows_before = app->rows;
    ArticleListResults flag;
    flag.flag_to_toggle = root;
    app::apply_article_list_results(*app, flag);
    EXPECT_TRUE(app->group_view->articles.flagged(root));
    EXPECT_EQ(app->rows, rows_before);
    // The action is a toggle, so applying the same results a second time clears the flag again.
    app::apply_article_list_results(*app, flag);
    EXPECT_FALSE(app->group_view->articles.flagged(root));

    // A menu action goes to the shared article actions.
    ArticleListResults menu;
    menu.menu_action = std::pair{root, static_cast<int>(ArticleAction::ToggleRead)};
    app::apply_article_list_results(*app, menu);
    // The root was loaded as unread, so one toggle makes it read.
    EXPECT_TRUE(app->group_view->articles.read(root));
}

TEST_F(ArticleListPanel, LeftAndRightCollapseAndExpandTheSelectedThread) {
    open_and_load({{"<root@x>", {}, "Root"},
                   {"<reply@x>", {"<root@x>"}, "Re: Root"},
                   {"<deep@x>", {"<root@x>", "<reply@x>"}, "Re: Root"},
                   {"<single@x>", {}, "Single"}});
    app->collapsed.clear();
    // Ascending numbers keep the posts in the order given, with the three-article thread on top
    // and the single article last.
    app->sort = SortSettings{true, true, SortColumn::Number};
    app::rebuild_rows(*app);
    // Nothing selected: nothing happens.
    app::collapse_thread_of_selection(*app, true);
    // Without a selection there is no row to start from, so the function returns before it touches
    // the collapsed set.
    EXPECT_TRUE(app->collapsed.empty());

    // The selected article sits two levels down, in row 2. The collapse must climb to the root
    // instead of folding the branch around the selection.
    app::select_article(*app, index_of("<deep@x>"));
    app::collapse_thread_of_selection(*app, true);
    EXPECT_EQ(app->collapsed, (std::unordered_set<std::string>{"<root@x>"}));
    EXPECT_EQ(order(), (std::vector<std::string>{"<root@x>", "<single@x>"}));
    // The selection moves to the root, because the row of <deep@x> is now hidden.
    EXPECT_EQ(app->selected, index_of("<root@x>"));
    app::collapse_thread_of_selection(*app, false);
    EXPECT_TRUE(app->collapsed.empty());
    EXPECT_EQ(app->rows.size(), 4u);
    // Expanding does not restore the earlier selection; it stays on the root.
    EXPECT_EQ(app->selected, index_of("<root@x>"));

    // In the flat list every row is its own thread.
    app->sort.threaded = false;
    app::rebuild_rows(*app);
    // With threading off, the climb to the top row stops at the selected row itself. Collapsing
    // therefore neither moves the selection to <root@x> nor hides a row.
    app::select_article(*app, index_of("<reply@x>"));
    app::collapse_thread_of_selection(*app, true);
    EXPECT_EQ(app->selected, index_of("<reply@x>"));
    EXPECT_EQ(app->rows.size(), 4u);
}

}  // namespace
}  // namespace rv
