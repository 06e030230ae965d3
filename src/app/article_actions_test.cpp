// The article actions against a real core over a filled message base: what
// each does to the open group's list, the filters file, the status line
// and, through the core, the message base.
#include "app/article_actions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/test_app.h"

namespace rv {
namespace {

using testing::TestApp;

// One article of the test group. The references run from the thread's root to the direct parent;
// name or address may be empty.
struct Post {
    std::string id;
    std::string name;
    std::string address;
    std::vector<std::string> refs;
};

// A root with two replies, an article from an author with an address only,
// and one from an author with a name only.
const std::vector<Post> posts = {
    {"<r@x>", "Ann", "ann@example.invalid", {}},
    {"<a@x>", "Bob", "bob@example.invalid", {"<r@x>"}},
    {"<b@x>", "Cy", "cy@example.invalid", {"<r@x>", "<a@x>"}},
    {"<s@x>", "", "troll@example.invalid", {}},
    {"<n@x>", "NameOnly", "", {}},
};

// Builds the stored article text with CRLF line ends and a blank line before the body. It has no
// References header: the thread structure comes from the summaries that SetUp inserts.
std::string raw_article(const Post& p, const std::string& subject) {
    return fmt::format("From: {} <{}>\r\nNewsgroups: misc.test\r\nSubject: {}\r\nMessage-ID: {}\r\n"
                       "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\n\r\nHello from {}.\r\n",
                       p.name, p.address, subject, p.id, p.name);
}

// Gives each test a running App with misc.test open and five unread articles in it: a thread of
// three and two single ones. The App belongs to the TestApp; the pointer is null until SetUp has
// started it.
class ArticleActions : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;

    // Server, identity and message base are prepared before start(), so the App finds them all
    // when it starts.
    void SetUp() override {
        t.add_unreachable_server();
        t.add_identity("Me", "Me <me@example.invalid>");
        t.fill_store([](Store& store) {
            // Subscribing yields the group's id, which insert_articles needs below.
            auto id = store.set_subscribed("news", "misc.test", true);
            ASSERT_TRUE(id);
            std::vector<ArticleSummary> list;
            for (std::size_t i = 0; i < posts.size(); ++i) {
                ArticleSummary a;
                // Numbers run from 1 to 5, so the count passed to insert_articles is also the
                // highest article number.
                a.artnum = static_cast<std::int64_t>(i + 1);
                a.message_id = posts[i].id;
                a.subject = "Subject " + posts[i].id;
                a.from_name = posts[i].name;
                a.from_addr = posts[i].address;
                a.references = posts[i].refs;
                // The dates lie an hour back and rise by one second per article, so no two are
                // equal and none is in the future.
                a.date = testing::unix_now() - 3600 + static_cast<std::int64_t>(i);
                list.push_back(std::move(a));
                // With the text already in the message base, an article can be opened although the
                // server cannot be reached.
                ASSERT_TRUE(store.store_body(posts[i].id, raw_article(posts[i], "Subject " + posts[i].id), 1));
            }
            ASSERT_TRUE(store.insert_articles(*id, list, static_cast<std::int64_t>(posts.size())));
        });
        app = &t.start();
        app::open_group(*app, "news", "misc.test");
        // The group loads in the background, so frames run until all five articles are in the
        // list. The helpers below rely on that list.
        ASSERT_TRUE(
            t.frames_until([&] { return app->group_view && app->group_view->articles.size() == posts.size(); }));
        // The start's filters reload the open group once more; a reload read
        // before an action's change reaches the message base would undo the
        // list's marks until the next one.
        t.settle(std::chrono::milliseconds(300));
    }

    // Looks the article up anew on each call, since a reload may move it. The id must be in the
    // list: the result is dereferenced unchecked.
    std::size_t index_of(std::string_view id) { return *app::find_article_row(*app, id); }
    bool read(std::string_view id) { return app->group_view->articles.read(index_of(id)); }
    // Waits until the message base itself satisfies the test. The list changes within the call,
    // but the core writes later, so a direct read could come too soon.
    bool stored_until(std::string_view id, const std::function<bool(const ArticleSummary&)>& test) {
        return t.stored_until("news", "misc.test", id, test);
    }
    // Returns -1 when the group is not listed, a value no expected count can equal.
    std::int64_t unread_count() {
        for (const auto& g : app->group_lists["news"])
            if (g.name == "misc.test") return g.unread;
        return -1;
    }
    // Reads the file from disk each time, so it shows what was really saved and not what the App
    // holds in memory. A failed load gives nullopt.
    std::optional<Filters> filters_file() {
        auto loaded = Filters::load(t.dir.path() / "filters.toml");
        return loaded ? std::optional<Filters>(*loaded) : std::nullopt;
    }
};

TEST_F(ArticleActions, ToggleReadTwiceRestoresTheMarkInTheListAndTheMessageBase) {
    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleRead);
    EXPECT_TRUE(read("<s@x>"));
    EXPECT_TRUE(stored_until("<s@x>", [](const ArticleSummary& a) { return a.read; }));
    // One of the five unread articles is now read, leaving 4; the second toggle brings the count
    // back to 5.
    EXPECT_TRUE(t.frames_until([&] { return unread_count() == 4; }));

    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleRead);
    EXPECT_FALSE(read("<s@x>"));
    EXPECT_TRUE(stored_until("<s@x>", [](const ArticleSummary& a) { return !a.read; }));
    EXPECT_TRUE(t.frames_until([&] { return unread_count() == 5; }));
}

TEST_F(ArticleActions, ToggleInterestingFlagsTheEntryAndTheStoredArticle) {
    auto rows = app->rows;
    app::article_action(*app, index_of("<a@x>"), ArticleAction::ToggleInteresting);
    EXPECT_TRUE(app->group_view->articles.flagged(index_of("<a@x>")));
    // Flagging must leave the rows as they were: nothing moves, appears or vanishes.
    EXPECT_EQ(app->rows, rows);
    EXPECT_TRUE(stored_until("<a@x>", [](const ArticleSummary& a) { return a.flagged; }));
    app::article_action(*app, index_of("<a@x>"), ArticleAction::ToggleInteresting);
    EXPECT_FALSE(app->group_view->articles.flagged(index_of("<a@x>")));
    EXPECT_TRUE(stored_until("<a@x>", [](const ArticleSummary& a) { return !a.flagged; }));
}

TEST_F(ArticleActions, MarkThreadReadMarksTheWholeThreadFromAnyOfItsArticles) {
    // Starts from the middle of the thread, so both the root above and the reply below have to be
    // found.
    app::article_action(*app, index_of("<a@x>"), ArticleAction::MarkThreadRead);
    for (auto id : {"<r@x>", "<a@x>", "<b@x>"}) EXPECT_TRUE(read(id)) << id;
    EXPECT_FALSE(read("<s@x>"));
    for (auto id : {"<r@x>", "<a@x>", "<b@x>"})
        EXPECT_TRUE(stored_until(id, [](const ArticleSummary& a) { return a.read; })) << id;
    // Three of the five are now read, which leaves <s@x> and <n@x>.
    EXPECT_TRUE(t.frames_until([&] { return unread_count() == 2; }));
    // A thread read already: nothing changes.
    app::article_action(*app, index_of("<b@x>"), ArticleAction::MarkThreadRead);
    EXPECT_TRUE(read("<r@x>"));
    EXPECT_FALSE(read("<s@x>"));
}

TEST_F(ArticleActions, TheBozoBinTakesAnAuthorByAddressAndTheFileIsWrittenAtOnce) {
    // Taken before the action, so the comparison with the entry's time holds even if the second
    // changes in between.
    auto before = testing::unix_now();
    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleBozo);
    ASSERT_EQ(app->filters.bozo.size(), 1u);
    // Refers to an element of the vector, so it must not be used after the second toggle, which
    // erases that element.
    const Bozo& entry = app->filters.bozo[0];
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.address, "troll@example.invalid");
    EXPECT_GE(entry.added, before);
    EXPECT_EQ(entry.action, BozoAction::MarkRead);
    EXPECT_FALSE(entry.whole_thread);
    // This author has no name, so the status line shows the address.
    EXPECT_EQ(app->status_texts["news"],
              "troll@example.invalid is in the bozo bin: their posts are marked read and shown faintly");
    // Written in the same frame, and the core re-filters the stored articles.
    EXPECT_FALSE(app->filters_save_due);
    auto saved = filters_file();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->bozo, app->filters.bozo);
    // The action never marks the article itself. The mark appears once the core has applied the
    // new filters to the stored articles.
    EXPECT_TRUE(stored_until("<s@x>", [](const ArticleSummary& a) { return a.bozo; }));

    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleBozo);
    EXPECT_TRUE(app->filters.bozo.empty());
    EXPECT_EQ(app->status_texts["news"], "troll@example.invalid is out of the bozo bin");
    saved = filters_file();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->bozo.empty());
    EXPECT_TRUE(stored_until("<s@x>", [](const ArticleSummary& a) { return !a.bozo; }));
}

TEST_F(ArticleActions, AnAuthorWithoutAnAddressIsKeptByName) {
    app::article_action(*app, index_of("<n@x>"), ArticleAction::ToggleBozo);
    ASSERT_EQ(app->filters.bozo.size(), 1u);
    EXPECT_EQ(app->filters.bozo[0].name, "NameOnly");
    EXPECT_EQ(app->filters.bozo[0].address, "");
    EXPECT_EQ(app->status_texts["news"],
              "NameOnly is in the bozo bin: their posts are marked read and shown faintly");

    // The two lists are independent: the author is still in the bozo bin while being added as a
    // notable poster.
    app::article_action(*app, index_of("<n@x>"), ArticleAction::ToggleNotable);
    ASSERT_EQ(app->filters.notable.size(), 1u);
    EXPECT_EQ(app->filters.notable[0].name, "NameOnly");
    EXPECT_EQ(app->filters.notable[0].address, "");
}

TEST_F(ArticleActions, TakingAnAuthorOutRemovesOnlyTheFirstMatchingEntry) {
    // All four entries match the author of <s@x>. The bozo list has the exact address first and
    // the notable list has the wider pattern first, which shows that position decides, not how
    // closely an entry fits.
    app->filters.bozo = {Bozo{"", "troll@example.invalid", 0}, Bozo{"", "*@example.invalid", 0}};
    app->filters.notable = {Notable{"", "*@example.invalid", 0}, Notable{"", "troll@*", 0}};
    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleBozo);
    EXPECT_EQ(app->filters.bozo, (std::vector<Bozo>{Bozo{"", "*@example.invalid", 0}}));
    app::article_action(*app, index_of("<s@x>"), ArticleAction::ToggleNotable);
    // The domain pattern stood first and is gone; "troll@*" stays, although it matches the author
    // too.
    EXPECT_EQ(app->filters.notable, (std::vector<Notable>{Notable{"", "troll@*", 0}}));
    EXPECT_EQ(app->status_texts["news"], "troll@example.invalid is no longer a notable poster");
    auto saved = filters_file();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->notable, app->filters.notable);
}

TEST_F(ArticleActions, ANotablePosterIsMarkedInTheMessageBase) {
    app::article_action(*app, index_of("<a@x>"), ArticleAction::ToggleNotable);
    ASSERT_EQ(app->filters.notable.size(), 1u);
    // Bob has a name and an address. The entry keeps the address alone, while the status line uses
    // the name.
    EXPECT_EQ(app->filters.notable[0].name, "");
    EXPECT_EQ(app->filters.notable[0].address, "bob@example.invalid");
    EXPECT_EQ(app->status_texts["news"], "Bob is a notable poster: their posts stand out");
    EXPECT_TRUE(stored_until("<a@x>", [](const ArticleSummary& a) { return a.notable; }));
    // The first half makes sure that a file could be loaded before the second half looks into it.
    EXPECT_TRUE(filters_file() && filters_file()->notable == app->filters.notable);
}

TEST_F(ArticleActions, ReplyToAnotherArticleWaitsForItsText) {
    app::article_action(*app, index_of("<s@x>"), ArticleAction::Reply);
    // The article is not open yet, so the call only records whose reply is wanted; no window
    // exists until its text has arrived.
    EXPECT_EQ(app->pending_reply, "<s@x>");
    EXPECT_TRUE(app->compose_windows.empty());
    ASSERT_TRUE(t.frames_until([&] { return !app->compose_windows.empty(); }));
    EXPECT_FALSE(app->pending_reply);
    ASSERT_TRUE(app->open_article);
    EXPECT_EQ(app->open_article->message_id, "<s@x>");
    EXPECT_EQ(app->compose_windows[0].subject, "Re: Subject <s@x>");
    // The article starts its own thread, so the reply's references consist of its id alone.
    EXPECT_EQ(app->compose_windows[0].references, (std::vector<std::string>{"<s@x>"}));

    // The open article's reply opens at once.
    app::article_action(*app, index_of("<s@x>"), ArticleAction::Reply);
    EXPECT_EQ(app->compose_windows.size(), 2u);
    // An unknown code is a reply too.
    app::article_action(*app, index_of("<s@x>"), static_cast<ArticleAction>(17));
    // Code 17 is outside the enum's named values and falls to the reply branch, adding a third
    // window.
    EXPECT_EQ(app->compose_windows.size(), 3u);
}

TEST_F(ArticleActions, RawMessageAndOwnArticle) {
    // With no article open, the question is answered with false and the viewer stays closed.
    EXPECT_FALSE(app::current_article_is_mine(*app));
    app::show_raw_message(*app);
    EXPECT_FALSE(app->dialogs.raw_message);

    app::select_article(*app, index_of("<r@x>"));
    ASSERT_TRUE(t.frames_until([&] { return app->open_article.has_value(); }));
    app::show_raw_message(*app);
    ASSERT_TRUE(app->dialogs.raw_message);
    EXPECT_EQ(app->dialogs.raw_message->subject, "Subject <r@x>");
    EXPECT_NE(app->dialogs.raw_message->raw.find("Message-ID: <r@x>"), std::string::npos);

    struct Case {
        std::string from;
        bool mine;
    };
    // The open article is Ann's, and the identity is what varies: letter case is ignored, a bare
    // address works as well as one with a name, another domain does not match, and an empty From
    // matches nothing.
    for (const auto& c : std::vector<Case>{{"Ann <ANN@Example.Invalid>", true},
                                           {"ann@example.invalid", true},
                                           {"Ann <ann@example.org>", false},
                                           {"", false}}) {
        app->config.identity[0].from = c.from;
        EXPECT_EQ(app::current_article_is_mine(*app), c.mine) << c.from;
    }
    // Trimmed, this address is empty and so equals the identity's. It must still not count as the
    // user's own.
    app->open_article->article.from_addr = "  ";
    app->config.identity[0].from = "";
    EXPECT_FALSE(app::current_article_is_mine(*app));
}

TEST(ArticleActionsWithoutAGroup, DoNothing) {
    TestApp t;
    auto& app = t.start();
    // Codes 0 to 6 cover every named action and one unknown code. The two that count as replies
    // have no open article to answer, and the others stop for want of a group.
    for (int code = 0; code < 7; ++code) app::article_action(app, 0, static_cast<ArticleAction>(code));
    EXPECT_TRUE(app.filters.bozo.empty());
    EXPECT_TRUE(app.compose_windows.empty());
    EXPECT_FALSE(app.pending_reply);
    // Both filter actions save at once when they act, so the missing file shows that neither got
    // that far.
    EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "filters.toml"));
}

}  // namespace
}  // namespace rv
