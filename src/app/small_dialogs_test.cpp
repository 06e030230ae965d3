// The small windows' headless half: reading a typed "[group:]number", the
// jump it makes in a real application over a filled message base, the
// cancel window's question and answers, and the About window's texts.
#include "app/small_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/startup.h"
#include "app/test_app.h"

namespace rv {
namespace {

using go_to_article_dialog::NotANumber;
using go_to_article_dialog::Nothing;
using go_to_article_dialog::Request;
using go_to_article_dialog::Target;
using testing::TestApp;

// Flattens a request into one string so that a table row can state the whole outcome. "-" stands
// for a missing group, and the brackets make stray blanks in a rejected text visible.
std::string describe(const Request& r) {
    if (std::holds_alternative<Nothing>(r)) return "nothing";
    if (auto* bad = std::get_if<NotANumber>(&r)) return "bad[" + bad->text + "]";
    const auto& t = std::get<Target>(r);
    return fmt::format("{}#{}", t.group.value_or("-"), t.number);
}

// The rows around 18446744073709551615 pin the 64-bit limit: that value is accepted, and one more
// is rejected instead of wrapping to 0. Rejected rows with a group expect the whole trimmed text
// back, not just the part after the colon.
TEST(GoToArticleParse, ReadsGroupAndNumber) {
    const struct {
        std::string_view typed;
        std::string_view expected;
    } cases[] = {
        {"42", "-#42"},
        {"  +42\t", "-#42"},
        {"0", "-#0"},
        {"007", "-#7"},
        {"18446744073709551615", "-#18446744073709551615"},
        {"other.group:42", "other.group#42"},
        {" other.group : 42 ", "other.group#42"},
        {"a:b:7", "a:b#7"},
        {":42", "-#42"},
        {"", "nothing"},
        {"   ", "nothing"},
        {"-42", "bad[-42]"},
        {"4x2", "bad[4x2]"},
        {"+", "bad[+]"},
        {"-", "bad[-]"},
        {"++4", "bad[++4]"},
        {"4 2", "bad[4 2]"},
        {"0x10", "bad[0x10]"},
        {"18446744073709551616", "bad[18446744073709551616]"},
        {"99999999999999999999", "bad[99999999999999999999]"},
        {"  other.group:  ", "bad[other.group:]"},
        {"g:-1", "bad[g:-1]"},
        {"4\xd9\xa2", "bad[4\xd9\xa2]"},  // an Arabic-Indic digit is not a digit here
    };
    // The typed text is printed on failure, because the loop shares one source line among all
    // rows.
    for (const auto& c : cases) EXPECT_EQ(describe(go_to_article_dialog::parse(c.typed)), c.expected) << c.typed;
}

// The subject holds "{}" and "%s" to show that it is inserted as data and never read as a format
// string.
TEST(CancelPostQuestion, QuotesTheSubjectAndJoinsTheGroupsInOrder) {
    const std::vector<std::string> two{"comp.lang.c", "alt.test"};
    EXPECT_EQ(cancel_post_dialog::question("Hello {} %s", two), "Cancel \"Hello {} %s\" in comp.lang.c, alt.test?");
    const std::vector<std::string> one{"misc.test"};
    EXPECT_EQ(cancel_post_dialog::question("", one), "Cancel \"\" in misc.test?");
}

TEST(AboutTexts, NameVersionAndTheFiveTaglinesInOrder) {
    EXPECT_EQ(about_dialog::heading(), "Ravlo 1.0.2");
    const auto lines = about_dialog::taglines();
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], main::tagline_at(i));
    // A second call must give the same lines, so the order does not vary between calls.
    EXPECT_EQ(about_dialog::taglines(), lines);
    // A set drops duplicates, so a size of 5 proves that the taglines all differ.
    EXPECT_EQ(std::set<std::string_view>(lines.begin(), lines.end()).size(), 5u);
    EXPECT_EQ(raw_message_dialog::title("Re: x"), "Raw message: Re: x");
}

// A group "misc.test" on a server that never answers, with articles 1, 2, 5 and 7.
class SmallDialogsApp : public ::testing::Test {
protected:
    TestApp t;
    // Null until `SetUp` has started the application; it refers to the object that `t.start()`
    // returns.
    App* app = nullptr;
    const std::vector<std::int64_t> numbers{1, 2, 5, 7};

    void SetUp() override {
        // The server and the stored articles are put in place before `start`, so the application
        // finds them when it comes up.
        t.add_unreachable_server();
        t.fill_store([&](Store& store) {
            auto id = store.set_subscribed("news", "misc.test", true);
            ASSERT_TRUE(id);
            std::vector<ArticleSummary> list;
            for (auto n : numbers) {
                ArticleSummary a;
                a.artnum = n;
                a.message_id = fmt::format("<{}@x>", n);
                a.subject = fmt::format("Subject {}", n);
                a.from_addr = "a@example.invalid";
                // Dates lie about an hour back and rise with the number: article 7 is two seconds
                // newer than article 5.
                a.date = testing::unix_now() - 3600 + n;
                // Article 7 answers article 5, which gives the tests a thread to collapse.
                if (n == 7) a.references = {"<5@x>"};
                list.push_back(std::move(a));
            }
            ASSERT_TRUE(store.insert_articles(*id, list, 7));
        });
        app = &t.start();
        // The tests compare the complete notice list, so anything the start added has to go first.
        app->notices.clear();
    }

    // Opens the group and waits until all four stored articles are in the view. Without the wait a
    // jump could search a view that is still missing or incomplete. Notices are cleared last,
    // after settling, so that those raised while loading don't reach the comparisons.
    void open_group() {
        app::open_group(*app, "news", "misc.test");
        ASSERT_TRUE(t.frames_until([&] { return app->group_view && app->group_view->articles.size() == 4; }));
        t.settle(std::chrono::milliseconds(200));
        app->notices.clear();
    }

    // Plays one frame of the window in which a text was confirmed: the slot holds the text, and
    // the same text comes back as the result. `closed` is false, so the empty slot afterwards
    // shows that a result alone closes the window, whether the text was usable or not.
    void go_to(const std::string& typed) {
        app->dialogs.go_to_article = typed;
        dialog_host::go_to_article_result(*app, typed, false);
        EXPECT_FALSE(app->dialogs.go_to_article) << typed;
    }

    // `selected` is an index into the view's articles, so it is translated to an article number
    // before the tests compare it. Gives nothing without a selection or a view.
    std::optional<std::int64_t> selected_number() const {
        if (!app->selected || !app->group_view) return std::nullopt;
        return app->group_view->articles.artnum(*app->selected);
    }
};

// The steps build on each other: the selection left by one jump is the starting point of the next.
// Successful jumps must add no notice, so the list at the end holds just what the failing ones
// said.
TEST_F(SmallDialogsApp, GoToSelectsTheArticleOrSaysWhyNot) {
    open_group();
    go_to("5");
    EXPECT_EQ(selected_number(), 5);
    EXPECT_TRUE(app->scroll_to_selection);
    EXPECT_TRUE(app->notices.empty());
    // The reply under 5 is revealed when its thread was collapsed.
    app::set_all_threads_collapsed(*app, true);
    go_to(" +7 ");
    EXPECT_EQ(selected_number(), 7);
    // Being selected isn't enough: article 7 must also have a row in the list, which shows that
    // its collapsed thread was opened. Rows that carry no article are passed over.
    EXPECT_TRUE(std::any_of(app->rows.begin(), app->rows.end(), [&](const ListRow& r) {
        return r.article && app->group_view->articles.artnum(*r.article) == 7;
    }));
    // The prefix names the open group, so the jump happens at once and no "Opened" notice appears.
    go_to("misc.test:1");
    EXPECT_EQ(selected_number(), 1);
    EXPECT_TRUE(app->notices.empty());

    // None of these four may move the selection. The missing number and the malformed one each
    // leave a notice, while the empty and the blank text ask for nothing and stay silent.
    go_to("3");
    go_to("misc.test:4x2");
    go_to("");
    go_to("   ");
    EXPECT_EQ(selected_number(), 1);
    EXPECT_EQ(app->notices, (std::vector<std::string>{"Article 3 isn't in the headers Ravlo has for this group",
                                                      "\"misc.test:4x2\" isn't an article number"}));
}

// The typed group differs from the open one, so it is opened on the same server and the number is
// only repeated in the notice. No article is selected, because the new group's headers are not
// searched in this call.
TEST_F(SmallDialogsApp, AnotherGroupIsOpenedAndTheJumpLeftForLater) {
    open_group();
    go_to("other.group:42");
    ASSERT_TRUE(app->current_group);
    EXPECT_EQ(app->current_group->first, "news");
    EXPECT_EQ(app->current_group->second, "other.group");
    EXPECT_FALSE(app->selected);
    EXPECT_EQ(app->notices,
              (std::vector<std::string>{"Opened other.group; press Ctrl+J again for article 42 once it has loaded"}));
}

// The fixture's `open_group` is deliberately not called. The group in "misc.test:1" is then not
// opened, since there is no current server to take, and both requests end in the same final
// notice.
TEST_F(SmallDialogsApp, WithoutAnOpenGroupNothingIsOpened) {
    go_to("misc.test:1");
    go_to("1");
    EXPECT_FALSE(app->current_group);
    // Both say the same: one notice.
    EXPECT_EQ(app->notices, (std::vector<std::string>{"Article 1 isn't in the headers Ravlo has for this group"}));
}

TEST_F(SmallDialogsApp, GoToWindowStaysWithoutResultAndClosesOnItsButton) {
    app->dialogs.go_to_article = "12";
    // No result and no close is an ordinary frame while the user types, so the text must survive
    // it.
    dialog_host::go_to_article_result(*app, std::nullopt, false);
    EXPECT_EQ(app->dialogs.go_to_article, "12");
    dialog_host::go_to_article_result(*app, std::nullopt, true);
    EXPECT_FALSE(app->dialogs.go_to_article);
    EXPECT_TRUE(app->notices.empty());
}

// The From header and `from_addr` name different domains, so the domain of a new Message-ID tells
// which of the two was used. The header's name is a parameter to let a test vary its letter case.
Article own_post(std::string from_header_name) {
    Article a;
    a.headers = {{std::move(from_header_name), "Me <me@mine.example>"}, {"Subject", "Mine"}};
    a.subject = "Mine";
    a.from_addr = "other@elsewhere.example";
    a.message_id = "<mine@mine.example>";
    a.newsgroups = {"misc.test", "alt.test"};
    return a;
}

TEST_F(SmallDialogsApp, KeepSendsNothingAndCancelRecordsThePendingCancel) {
    app->dialogs.cancel_post = CancelPostDialog{"news", own_post("From")};
    // `None` must leave the window open; the `Keep` that follows then closes it without a pending
    // entry.
    dialog_host::cancel_post_result(*app, CancelAnswer::None);
    EXPECT_TRUE(app->dialogs.cancel_post);
    dialog_host::cancel_post_result(*app, CancelAnswer::Keep);
    EXPECT_FALSE(app->dialogs.cancel_post);
    EXPECT_TRUE(app->pending_cancels.empty());

    // A From header written in capitals counts: the new ID takes its domain.
    app->dialogs.cancel_post = CancelPostDialog{"news", own_post("FROM")};
    dialog_host::cancel_post_result(*app, CancelAnswer::Cancel);
    EXPECT_FALSE(app->dialogs.cancel_post);
    ASSERT_EQ(app->pending_cancels.size(), 1u);
    // Binds to a copy of the entry, which stays valid after the map drops the original further
    // down.
    const auto [id, subject] = *app->pending_cancels.begin();
    EXPECT_TRUE(id.ends_with("@mine.example>")) << id;
    // The cancel is a post of its own and must not reuse the ID of the article it cancels.
    EXPECT_NE(id, "<mine@mine.example>");
    EXPECT_EQ(subject, "Mine");

    // The server can't be reached: the entry goes and a notice says why.
    ASSERT_TRUE(t.frames_until([&] { return app->pending_cancels.empty(); }));
    // (The start's own header fetch may add a notice of its own.)
    EXPECT_EQ(std::count_if(app->notices.begin(), app->notices.end(),
                            [](const std::string& n) { return n.starts_with("Couldn't cancel your post \"Mine\": "); }),
              1)
        << ::testing::PrintToString(app->notices);
}

// Feeds the answers in as events, so the outcome does not depend on reaching a server.
TEST_F(SmallDialogsApp, TheServersAnswerEndsThePendingCancel) {
    const std::string id = app::send_cancel(*app, "news", own_post("From"), testing::unix_now());
    const std::string other = app::send_cancel(*app, "news", own_post("From"), testing::unix_now());
    // Both cancels are for the same article and usually the same second. With equal IDs the second
    // would overwrite the first in the pending map, leaving one entry for two posts.
    ASSERT_NE(id, other);
    ASSERT_EQ(app->pending_cancels.size(), 2u);
    CoreEvent posted{CoreEvent::Posted{"news", id}};
    app::apply_event(*app, posted);
    // The event carries just the server and the ID; the subject in this text was kept with the
    // pending cancel. Success goes to the server's status text, while a refusal becomes a notice
    // with the server's own words.
    EXPECT_EQ(app->status_texts["news"], "Cancelled your post \"Mine\"");
    CoreEvent refused{CoreEvent::PostFailed{"news", other, "441 not allowed"}};
    app::apply_event(*app, refused);
    EXPECT_TRUE(app->pending_cancels.empty());
    EXPECT_EQ(app->notices.back(), "Couldn't cancel your post \"Mine\": 441 not allowed");
}

TEST_F(SmallDialogsApp, CancelOpensOnTheOpenArticleOnly) {
    // Neither an article nor a group is open yet, so the call must refuse and leave the slot
    // empty.
    EXPECT_FALSE(app::open_cancel_post(*app));
    EXPECT_FALSE(app->dialogs.cancel_post);
    // Group and article are set by hand, which is enough because opening the window reads just
    // these two fields.
    app->current_group = std::pair{std::string("news"), std::string("misc.test")};
    app->open_article = OpenArticle{"<mine@mine.example>", own_post("From")};
    ASSERT_TRUE(app::open_cancel_post(*app));
    // The server is the first half of the group pair; "misc.test" here would mean the halves were
    // swapped.
    EXPECT_EQ(app->dialogs.cancel_post->server, "news");
    EXPECT_EQ(app->dialogs.cancel_post->article.message_id, "<mine@mine.example>");
}

}  // namespace
}  // namespace rv
