// What the article menus show: the shared article actions' labels and
// enabling, the facts read from a group, the Article and Navigate menus'
// entries against an App, and URL shortening.
#include "app/article_menus.h"

#include <gtest/gtest.h>

#include "app/test_app.h"

namespace rv {
namespace {

using article_menus::ArticleFacts;
using article_menus::Entry;

// The defaults describe an unread post by Ann, so a test spells out just the fields it is about.
struct Post {
    std::string id;
    std::vector<std::string> refs;
    bool read = false;
    std::string name = "Ann";
    std::string address = "ann@example.invalid";
};

// Builds a group view from short post descriptions, going through the same list and threading code
// as the application, so thread membership in the tests is computed and not made up.
GroupView view_of(const std::vector<Post>& posts, PostingStatus posting = PostingStatus::Yes) {
    GroupView view;
    view.server = "news";
    view.group = "misc.test";
    view.posting = posting;
    std::vector<ArticleSummary> records;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        ArticleSummary a;
        a.message_id = posts[i].id;
        a.references = posts[i].refs;
        a.subject = "Subject";
        a.from_name = posts[i].name;
        a.from_addr = posts[i].address;
        // Article numbers start at 1 while indexes start at 0, so the post at index 2 has number
        // 3.
        a.artnum = static_cast<std::int64_t>(i) + 1;
        a.read = posts[i].read;
        records.push_back(std::move(a));
    }
    view.articles = ArticleList::from_summaries(records);
    // Threading reads the finished article list, so it has to come after the line that fills it.
    view.roots = thread_articles(view.articles);
    return view;
}

// Returns a reference into `entries`, so the vector must outlive its use. Passing a temporary
// works just within one full expression. A missing action throws, which fails the test instead of
// comparing against a wrong entry.
const Entry& entry_of(const std::vector<article_menus::ActionEntry>& entries, ArticleAction action) {
    for (const auto& e : entries)
        if (e.action == action) return e.entry;
    throw std::runtime_error("no such entry");
}

TEST(ArticleMenuEntries, LabelsFollowTheArticlesState) {
    struct Case {
        ArticleFacts facts;
        ArticleAction action;
        std::string label;
    };
    ArticleFacts read;
    read.read = true;
    read.flagged = true;
    read.from_name = "Ann";
    // No display name is set, so the labels must fall back to the address. Its other flags stay
    // false, which covers the "not yet" wording of each toggle.
    ArticleFacts by_address;
    by_address.from_addr = "troll@example.invalid";
    // Starts as a copy of `read`, so it keeps the name Ann and differs just in being on both
    // lists.
    ArticleFacts listed = read;
    listed.is_bozo = true;
    listed.is_notable = true;
    const std::vector<Case> cases = {
        {read, ArticleAction::ToggleRead, "Mark as unread"},
        {by_address, ArticleAction::ToggleRead, "Mark as read"},
        {read, ArticleAction::ToggleInteresting, "Clear interesting flag"},
        {by_address, ArticleAction::ToggleInteresting, "Flag as interesting"},
        {by_address, ArticleAction::ToggleBozo, "Add troll@example.invalid to the bozo bin"},
        {by_address, ArticleAction::ToggleNotable, "Make troll@example.invalid a notable poster"},
        {listed, ArticleAction::ToggleBozo, "Take Ann out of the bozo bin"},
        {listed, ArticleAction::ToggleNotable, "Take Ann off the notable posters"},
    };
    // The expected label is printed on failure, as the loop would otherwise not tell which case
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(entry_of(article_menus::article_entries(c.facts), c.action).label, c.label) << c.label;
}

TEST(ArticleMenuEntries, OrderShortcutsAndSeparators) {
    // Default facts leave several entries greyed, yet all six must still be present and in order.
    const auto entries = article_menus::article_entries(ArticleFacts{});
    std::vector<ArticleAction> order;
    std::vector<bool> separators;
    for (const auto& e : entries) {
        order.push_back(e.action);
        separators.push_back(e.entry.separator_before);
    }
    EXPECT_EQ(order, (std::vector{ArticleAction::Reply, ArticleAction::ToggleRead, ArticleAction::MarkThreadRead,
                                  ArticleAction::ToggleInteresting, ArticleAction::ToggleNotable,
                                  ArticleAction::ToggleBozo}));
    // The two separators split the menu into three groups: replying, the article's own marks, and
    // the lists of posters.
    EXPECT_EQ(separators, (std::vector{false, true, false, false, true, false}));
    EXPECT_EQ(entries[0].entry.shortcut, "Ctrl+R");
    EXPECT_EQ(entries[3].entry.shortcut, "Ctrl+I");
}

TEST(ArticleMenuEntries, EnablingAndHovers) {
    ArticleFacts own;
    own.from_name = "Me";
    own.is_own_post = true;
    // can_post and thread_has_unread are left false, so this one set of facts covers three
    // different reasons for greying.
    auto entries = article_menus::article_entries(own);
    // A read-only group, a thread all read, the user's own post.
    EXPECT_FALSE(entry_of(entries, ArticleAction::Reply).enabled);
    EXPECT_EQ(entry_of(entries, ArticleAction::Reply).disabled_hover, article_menus::read_only_hover);
    EXPECT_FALSE(entry_of(entries, ArticleAction::MarkThreadRead).enabled);
    EXPECT_TRUE(entry_of(entries, ArticleAction::ToggleRead).enabled);
    EXPECT_TRUE(entry_of(entries, ArticleAction::ToggleInteresting).enabled);
    for (const ArticleAction a : {ArticleAction::ToggleBozo, ArticleAction::ToggleNotable}) {
        EXPECT_FALSE(entry_of(entries, a).enabled);
        EXPECT_EQ(entry_of(entries, a).disabled_hover, article_menus::thats_you_hover);
    }
    // An entry that already matches the user can always be taken away.
    own.is_bozo = true;
    own.is_notable = true;
    own.can_post = true;
    own.thread_has_unread = true;
    entries = article_menus::article_entries(own);
    // The loop covers the whole menu: with these facts no entry has a reason left to be greyed.
    for (const auto& e : entries) EXPECT_TRUE(e.entry.enabled) << e.entry.label;
    EXPECT_EQ(entry_of(entries, ArticleAction::ToggleNotable).hover,
              "Notable posters: their posts get a colour boost (Tools > Notable posters)");
}

TEST(ArticleMenuFacts, ReadFromTheGroupTheFiltersAndTheMarks) {
    // A root whose own flag is clear with all replies read, and a thread
    // read throughout.
    const GroupView view = view_of({{"<r@x>", {}, false},
                                    {"<a@x>", {"<r@x>"}, true},
                                    {"<b@x>", {"<r@x>", "<a@x>"}, true},
                                    {"<s@x>", {}, true, "", "troll@example.invalid"},
                                    {"<t@x>", {"<s@x>"}, true, "", "troll@example.invalid"}});
    Filters filters;
    // The bozo rule has an address but no name, and the notable rule below a name but no address.
    // Ann must match just the second, which shows that an empty field doesn't match everybody.
    filters.bozo.push_back(Bozo{"", "troll@example.invalid"});
    filters.notable.push_back(Notable{"Ann", ""});
    // Two marks for five articles: index 1 is the user's own post, and indexes 2 to 4 have no mark
    // at all.
    const std::vector<PostMark> marks = {PostMark::None, PostMark::MyArticle};

    // Index 2 is read itself, and so is its parent. The unread root at index 0 is what makes the
    // thread count as unread.
    const ArticleFacts reply = article_menus::facts_of(view, 2, filters, marks, true);
    EXPECT_TRUE(reply.thread_has_unread);
    EXPECT_TRUE(reply.read);
    EXPECT_TRUE(reply.is_notable);
    EXPECT_FALSE(reply.is_bozo);
    EXPECT_FALSE(reply.is_own_post);  // the marks list is shorter
    EXPECT_TRUE(reply.can_post);
    EXPECT_TRUE(article_menus::facts_of(view, 1, filters, marks, true).is_own_post);

    // Both posts of this second thread are read, so the unread root of the first thread must not
    // leak into the result. The empty name also checks that the address alone is enough for the
    // bozo rule.
    const ArticleFacts troll = article_menus::facts_of(view, 4, filters, marks, false);
    EXPECT_FALSE(troll.thread_has_unread);
    EXPECT_TRUE(troll.is_bozo);
    EXPECT_EQ(troll.from_addr, "troll@example.invalid");
    EXPECT_FALSE(troll.can_post);
}

TEST(ShortenUrl, KeepsFiftyCharactersAndCountsCharactersNotBytes) {
    // The prefix is 24 characters long, so 26 more reach the limit of 50 exactly.
    const std::string fifty = "https://example.invalid/" + std::string(26, 'a');
    ASSERT_EQ(fifty.size(), 50u);
    EXPECT_EQ(app::shorten_url(fifty), fifty);
    // 75 characters in all: the first 34 are kept, and the tail starts at 60.
    const std::string long_url = "https://example.invalid/" + std::string(26, 'a') + "bcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(app::shorten_url(long_url), long_url.substr(0, 34) + "\u2026" + long_url.substr(long_url.size() - 15));
    const std::string fifty_one = fifty + "z";
    // One character over the limit is the smallest cut: positions 34 and 35 go, and the tail
    // starts at 36.
    EXPECT_EQ(app::shorten_url(fifty_one), fifty.substr(0, 34) + "\u2026" + fifty_one.substr(36));
    // 50 two-byte characters stay whole; 51 are cut by characters.
    std::string wide;
    // Fifty characters but 100 bytes, so a limit counted in bytes would shorten this one wrongly.
    for (int i = 0; i < 50; ++i) wide += "\u00e9";
    EXPECT_EQ(app::shorten_url(wide), wide);
    // The 51 characters keep 34 at the front. The last 15 are 14 accented letters and the final x.
    const std::string shortened = app::shorten_url(wide + "x");
    std::string expected;
    for (int i = 0; i < 34; ++i) expected += "\u00e9";
    expected += "\u2026";
    for (int i = 0; i < 14; ++i) expected += "\u00e9";
    expected += "x";
    EXPECT_EQ(shortened, expected);
    EXPECT_EQ(app::shorten_url(""), "");
}

TEST(AttachmentMenu, CopyPictureOnlyForExactPictureTypes) {
    for (const char* type : {"image/jpeg", "image/webp", "image/png", "image/gif", "image/bmp"})
        EXPECT_TRUE(article_menus::is_copyable_picture(type)) << type;
    // The comparison is exact, so a different case or a trailing parameter is enough to be turned
    // down. SVG is an image type but not among the listed ones.
    for (const char* type : {"application/pdf", "IMAGE/PNG", "image/png; name=a.png", "image/svg+xml", ""})
        EXPECT_FALSE(article_menus::is_copyable_picture(type)) << type;
}

class ArticleBarMenu : public ::testing::Test {
protected:
    // Declared before `app` and owns what it points to, so the pointer stays usable for the length
    // of a test.
    testing::TestApp t;
    App* app = nullptr;

    void SetUp() override {
        Server news;
        news.name = "news";
        // The server has to be in the configuration before start() is called, because the App is
        // created from it.
        t.config.server.push_back(news);
        app = &t.start();
    }
};

TEST_F(ArticleBarMenu, NewPostFollowsTheOpenGroupsPostingStatus) {
    // Nothing is open yet, so the entry is greyed without a reason to show.
    EXPECT_FALSE(article_menus::new_post_entry(*app).enabled);
    // No group: greyed, but not for being read-only.
    EXPECT_FALSE(article_menus::new_post_entry(*app).disabled_hover);
    // The group is named but no group view is loaded, so its posting status isn't known yet.
    app->current_group = {"news", "misc.test"};
    // Still loading: counts as taking posts.
    EXPECT_TRUE(article_menus::new_post_entry(*app).enabled);
    app->group_view = view_of({{"<r@x>", {}}}, PostingStatus::No);
    const Entry entry = article_menus::new_post_entry(*app);
    EXPECT_FALSE(entry.enabled);
    EXPECT_EQ(entry.disabled_hover, article_menus::read_only_hover);
    EXPECT_EQ(entry.shortcut, "Ctrl+N");
    // Moderated groups take posts as well, so No is the status that greys the entry.
    app->group_view->posting = PostingStatus::Moderated;
    EXPECT_TRUE(article_menus::new_post_entry(*app).enabled);
}

TEST_F(ArticleBarMenu, WithoutASelectionOrOpenArticle) {
    EXPECT_FALSE(article_menus::selected_facts(*app));
    app->current_group = {"news", "misc.test"};
    app->group_view = view_of({{"<r@x>", {}}}, PostingStatus::No);
    EXPECT_FALSE(article_menus::selected_facts(*app));
    // The view holds one article, so index 0 is the one valid selection.
    app->selected = 5;  // out of range
    EXPECT_FALSE(article_menus::selected_facts(*app));
    app->selected = 0;
    // Selecting is enough for the facts, while the entries checked below depend on an open article
    // and stay greyed.
    const auto facts = article_menus::selected_facts(*app);
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->can_post);
    EXPECT_FALSE(article_menus::cancel_entry(*app).enabled);
    EXPECT_EQ(article_menus::cancel_entry(*app).disabled_hover,
              "Only for your own posts (From is one of your identities)");
    EXPECT_FALSE(article_menus::raw_message_entry(*app).enabled);
    // Cancel with nothing open opens nothing.
    article_menus::cancel_post(*app);
    EXPECT_FALSE(app->dialogs.cancel_post);
}

TEST_F(ArticleBarMenu, NavigateEntriesFollowTheHistory) {
    struct Case {
        std::size_t entries;
        std::size_t position;
        bool back;
        bool forward;
    };
    // The cases cover an empty history, a single entry, and the start, middle and end of a history
    // of three.
    for (const Case c : {Case{0, 0, false, false}, Case{1, 0, false, false}, Case{3, 0, false, true},
                         Case{3, 1, true, true}, Case{3, 2, true, false}}) {
        // The entries may all be equal, because Back and Forward look at the count and the
        // position and not at the contents.
        app->history.entries.assign(c.entries, HistoryEntry{"news", "misc.test", "<r@x>"});
        app->history.position = c.position;
        EXPECT_EQ(article_menus::back_entry(*app).enabled, c.back) << c.entries << "/" << c.position;
        EXPECT_EQ(article_menus::forward_entry(*app).enabled, c.forward) << c.entries << "/" << c.position;
    }
    EXPECT_EQ(article_menus::next_unread_entry(*app).shortcut, "N / Space");
    // No group is loaded at this point. The post added next is unread by default, which is what
    // enables the entry.
    EXPECT_FALSE(article_menus::next_unread_entry(*app).enabled);
    app->current_group = {"news", "misc.test"};
    app->group_view = view_of({{"<r@x>", {}}});
    EXPECT_TRUE(article_menus::next_unread_entry(*app).enabled);
}

TEST_F(ArticleBarMenu, GoToArticleOpensWithAnEmptyText) {
    // A leftover number is put in first, as an empty field at the start would let the test pass
    // without any reset.
    app->dialogs.go_to_article = "123";
    article_menus::open_go_to_article(*app);
    EXPECT_EQ(app->dialogs.go_to_article, "");
}

}  // namespace
}  // namespace rv
