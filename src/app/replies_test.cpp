// Replies and new posts, the identity prompt, the signature file and the
// From helpers.
#include "app/replies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/datefmt.h"
#include "app/dialog_host.h"
#include "app/identities_dialog.h"
#include "app/test_app.h"
#include "message/compose.h"

namespace rv {
namespace {

using testing::TestApp;
using testing::write_file;

// Without a third argument the identity has no signature file at all, which differs from one that
// names an empty file.
Identity identity(std::string name, std::string from, std::optional<std::filesystem::path> signature = {}) {
    Identity i;
    i.name = std::move(name);
    i.from = std::move(from);
    i.signature_file = std::move(signature);
    return i;
}

// Followup-To names a different group than the one the tests open, so a reply that ignored it
// would show up in the newsgroups and in the dictionary. The last two lines are a signature, which
// must not turn up in a quote.
constexpr std::string_view parent_text =
    "From: Ann <ann@example.invalid>\r\n"
    "Newsgroups: misc.test,alt.test\r\n"
    "Followup-To: alt.test\r\n"
    "Subject: Question\r\n"
    "Message-ID: <p@x>\r\n"
    "References: <a@x> <b@x>\r\n"
    "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\n"
    "\r\n"
    "First line of the question.\r\n"
    "Second line.\r\n"
    "-- \r\n"
    "Ann's signature\r\n";

// Each test starts with misc.test open on the server "news", the parent article open in it, and
// two identities of which only the one at index 1 can post.
class Replies : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;

    void SetUp() override {
        t.add_unreachable_server();
        // The first identity cannot post yet; the second one can.
        t.config.identity = {identity("Draft", "not an address"),
                             identity("Home", "Me <me@example.invalid>", "sig.txt")};
        // The blank lines at the end are there to be trimmed: the signature expected throughout is
        // "-- \nMe at home\n".
        write_file(t.dir.path() / "sig.txt", "Me at home\n\n  \n");
        app = &t.start();
        // open() writes through app, so it has to come after start().
        open("misc.test", PostingStatus::Yes);
        app->open_article = OpenArticle{"<p@x>", article::parse_article(parent_text)};
    }

    // Sets the open group and its view together, as the code under test reads both. The name is
    // copied into current_group first and moved into the view last; the other way round the pair
    // would get a moved-from string.
    void open(std::string group, PostingStatus posting) {
        app->current_group = std::pair<std::string, std::string>{"news", group};
        GroupView view;
        view.server = "news";
        view.group = std::move(group);
        view.posting = posting;
        app->group_view = std::move(view);
    }
};

TEST_F(Replies, AReplyQuotesTheArticleUnderItsAttributionAndSignsWithTheFirstUsableIdentity) {
    // The language is set for alt.test, where the reply goes, and not for the open misc.test. The
    // fr_FR dictionary is second in the list, so merely taking the first one would fail the check
    // below.
    app->config.server[0].group["alt.test"].spell_language = "fr_FR";
    app->spell.dictionaries = {DictionaryInfo{"en_US", DictionaryInfo::BuiltIn{}},
                               DictionaryInfo{"fr_FR", DictionaryInfo::BuiltIn{}}};
    app::start_reply(*app);
    ASSERT_EQ(app->compose_windows.size(), 1u);
    const auto& w = app->compose_windows[0];
    const auto& article = app->open_article->article;
    ASSERT_TRUE(article.date);
    auto attribution = fmt::format("On {}, Ann wrote:", datefmt::format_local_time(*article.date));
    // The expected quote is built by the same function with no selection and a width of 72, so
    // this also holds the default wrap column to a value that gives the same text.
    auto quote = compose::quote_reply(article, std::nullopt, attribution, 72);
    EXPECT_TRUE(quote.starts_with(attribution + "\n> First line of the question.\n> Second line.\n")) << quote;
    EXPECT_EQ(quote.find("signature"), std::string::npos);
    EXPECT_EQ(w.server, "news");
    // Index 0 is "Draft", whose From is not an address, so it is skipped.
    EXPECT_EQ(w.identity, 1u);
    EXPECT_EQ(w.newsgroups, "alt.test");  // the Followup-To
    EXPECT_EQ(w.subject, "Re: Question");
    // The parent's own references come first and its Message-ID last.
    EXPECT_EQ(w.references, (std::vector<std::string>{"<a@x>", "<b@x>", "<p@x>"}));
    EXPECT_EQ(w.body, quote + "\n\n\n-- \nMe at home\n");
    EXPECT_EQ(w.signature, "-- \nMe at home\n");
    EXPECT_EQ(w.dictionary, "fr_FR");  // the first target group's language

    // With spelling turned off no dictionary is chosen, even though the group still names a
    // language.
    app->config.spell.enabled = false;
    app::start_reply(*app);
    EXPECT_FALSE(app->compose_windows.back().dictionary);
}

TEST_F(Replies, AttributionWithoutADateOrAName) {
    // Each start_reply appends a window, so back() is the one made from the article as just
    // changed.
    app->open_article->article.date.reset();
    app::start_reply(*app);
    auto body = app->compose_windows.back().body;
    EXPECT_TRUE(body.starts_with("Ann wrote:\n> First")) << body;
    app->open_article->article.from_name.clear();
    app::start_reply(*app);
    EXPECT_TRUE(app->compose_windows.back().body.starts_with("ann@example.invalid wrote:\n"));
}

TEST_F(Replies, QuotesAreWrappedAtTheSettingButNeverBelowThirty) {
    // The words of y and z make 21 characters with the space between them: too long for a width of
    // 20 but not for 30, so the two widths break the text differently.
    app->open_article->article.body = std::string(40, 'x') + " " + std::string(10, 'y') + " " + std::string(10, 'z') +
                                      " end of a long line that needs wrapping somewhere\n";
    // Without a date the attribution is just "Ann wrote:", which the expected quotes below can
    // spell out.
    app->open_article->article.date.reset();
    app->config.ui.quote_wrap_column = 20;
    app::start_reply(*app);
    const auto& article = app->open_article->article;
    auto at30 = compose::quote_reply(article, std::nullopt, "Ann wrote:", 30);
    // Guards the test itself: if both widths gave the same text, the check after it would pass
    // without the lower bound being applied.
    ASSERT_NE(at30, compose::quote_reply(article, std::nullopt, "Ann wrote:", 20));
    EXPECT_TRUE(app->compose_windows.back().body.starts_with(at30));
}

TEST_F(Replies, ASelectionIsQuotedInsteadOfTheWholeText) {
    // The text has to be found behind a quote mark, and the first line of the article must be
    // gone.
    app->quote_text = "Second line.";
    app::start_reply(*app);
    auto body = app->compose_windows.back().body;
    EXPECT_NE(body.find("> Second line.\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("First line"), std::string::npos) << body;
}

TEST_F(Replies, NothingStartsWhereNoPostCanGo) {
    open("misc.test", PostingStatus::No);
    app::start_reply(*app);
    app::start_new_post(*app);
    EXPECT_TRUE(app->compose_windows.empty());

    open("misc.test", PostingStatus::Yes);
    // The group takes posts again here, so the missing article alone stops the reply.
    app->open_article.reset();
    app::start_reply(*app);
    EXPECT_TRUE(app->compose_windows.empty());

    app->current_group.reset();
    app->group_view.reset();
    app::start_new_post(*app);
    EXPECT_TRUE(app->compose_windows.empty());
    EXPECT_FALSE(app->dialogs.identities);

    // A moderated group takes posts, and so does a group whose articles are still loading.
    open("misc.test", PostingStatus::Moderated);
    app::start_new_post(*app);
    // The group stays open while its view is gone, which must not count as a refusal.
    app->group_view.reset();
    app::start_new_post(*app);
    EXPECT_EQ(app->compose_windows.size(), 2u);
}

TEST_F(Replies, ANewPostGoesToTheOpenGroup) {
    app::start_new_post(*app);
    ASSERT_EQ(app->compose_windows.size(), 1u);
    const auto& w = app->compose_windows[0];
    // The draft carries the identity's index 1 and no subject or references. Its body is an empty
    // line to write on, another empty line, and the signature.
    EXPECT_EQ(w.to_draft(), (Draft{"news", 1, "misc.test", "", "", {}, "\n\n-- \nMe at home\n"}));

    // Without a signature the body is a single line break.
    app->config.identity[1].signature_file.reset();
    app::start_new_post(*app);
    EXPECT_EQ(app->compose_windows[1].body, "\n");
    EXPECT_EQ(app->compose_windows[1].signature, "");
}

TEST_F(Replies, WithoutAUsableIdentityThePostWaitsForTheIdentitiesWindow) {
    // With no identity at all, the prompt adds one named "Me" with an empty From. That one cannot
    // post either, so the reply still waits.
    app->config.identity.clear();
    app::start_reply(*app);
    EXPECT_TRUE(app->compose_windows.empty());
    ASSERT_EQ(app->config.identity.size(), 1u);
    EXPECT_EQ(app->config.identity[0], identity("Me", ""));
    ASSERT_TRUE(app->dialogs.identities);
    const auto& dialog = *app->dialogs.identities;
    EXPECT_EQ(dialog.prompt, std::string(app::post_identity_prompt));
    EXPECT_TRUE(dialog.post_waiting);
    EXPECT_EQ(dialog.selected, 0u);
    // The edited name comes from the From header and not from the identity's own name, so the new
    // "Me" has an entirely empty edit.
    EXPECT_EQ(dialog.edits, (std::vector<IdentityEdit>{IdentityEdit{}}));
    EXPECT_EQ(app->waiting_post, WaitingPost::Reply);

    // Closing the window with an identity that can post gives the waiting reply, which opens as usual.
    app->config.identity[0].from = "Me <me@example.invalid>";
    // Hands back the kind of post that waited and clears it, but opens no compose window itself:
    // the start_reply below makes the first one.
    EXPECT_EQ(dialog_host::identities_result(*app, WindowResult{false, true}), WaitingPost::Reply);
    EXPECT_EQ(app->waiting_post, WaitingPost::None);
    app::start_reply(*app);
    EXPECT_EQ(app->compose_windows.size(), 1u);

    // Makes the only identity unusable again, which must bring the prompt back for a new post
    // without adding to the list.
    app->config.identity[0].from = "no address";
    app::start_new_post(*app);
    EXPECT_EQ(app->config.identity.size(), 1u);  // an identity exists: no second "Me"
    EXPECT_EQ(app->waiting_post, WaitingPost::NewPost);
    // A From without angle brackets is shown as the address as a whole, so the user can correct
    // what was typed.
    EXPECT_EQ(app->dialogs.identities->edits[0].address, "no address");
}

TEST_F(Replies, TheIdentityPromptReplacesAnOpenWindow) {
    // Every field set here differs from what a fresh dialog holds, so anything carried over from
    // the old window would be noticed.
    IdentitiesDialog open_before;
    open_before.selected = 1;
    open_before.post_waiting = true;
    open_before.confirm_delete = true;
    app->dialogs.identities = std::move(open_before);
    app::open_identity_prompt(*app, "You need an identity to be able to post.");
    const auto& dialog = *app->dialogs.identities;
    EXPECT_EQ(dialog.prompt, "You need an identity to be able to post.");
    EXPECT_EQ(dialog.selected, 0u);
    // The prompt alone leaves no post waiting; that flag is set only when a post asked for the
    // window.
    EXPECT_FALSE(dialog.post_waiting);
    EXPECT_FALSE(dialog.confirm_delete);
    ASSERT_EQ(dialog.edits.size(), 2u);
    // The name and address are split from the From header, and the third field is the text of
    // sig.txt without its trailing blank lines.
    EXPECT_EQ(dialog.edits[1], (IdentityEdit{"Me", "me@example.invalid", "Me at home"}));
}

TEST(ComposeWindowCreate, BodyOfRepliesAndNewPosts) {
    struct Case {
        std::string quote, signature, body;
    };
    // The four cases cover a quote and a signature, each present or absent. The expected bodies
    // all have one line break for the writer's own line, one more after a quote and one more
    // before a signature: with both, three stand between "> q\n" and "-- \n".
    for (const auto& c : std::vector<Case>{
             {"> q\n", "-- \ns\n", "> q\n\n\n\n-- \ns\n"},
             {"> q\n", "", "> q\n\n\n"},
             {"", "-- \ns\n", "\n\n-- \ns\n"},
             {"", "", "\n"},
         }) {
        // An absent identity is accepted, and several groups are joined with a comma and a space.
        auto w = ComposeWindow::create("news", std::nullopt, {"a.b", "c.d"}, "S", {"<r@x>"}, c.quote, c.signature);
        EXPECT_EQ(w.body, c.body);
        EXPECT_EQ(w.newsgroups, "a.b, c.d");
        EXPECT_EQ(w.signature, c.signature);
        EXPECT_EQ(w.send_state, SendState{});
    }
}

TEST(ReadSignature, Files) {
    TestApp t;
    auto& app = t.start();
    auto dir = t.dir.path();
    struct Case {
        std::string name;
        std::optional<std::string> content;  // none: the file is not made
        std::string signature;
    };
    // One byte short of the limit: with "\n" added the file is exactly at the limit and is read,
    // with "ab" it is one byte over and gives no signature at all, not a shortened one.
    std::string limit(identities_dialog::signature_limit - 1, 'a');
    // Only the end of the text is trimmed: leading spaces and the line ends inside it stay as they
    // are. The byte \xe9 is not valid UTF-8 on its own and becomes the replacement character,
    // \xef\xbf\xbd.
    for (const auto& c : std::vector<Case>{
             {"text.txt", "Text\n\n  \n", "-- \nText\n"},
             {"indented.txt", "  two\r\n  lines\t\n", "-- \n  two\r\n  lines\n"},
             {"blank.txt", " \n\t\n", ""},
             {"empty.txt", "", ""},
             {"latin1.txt", "Caf\xe9\n", "-- \nCaf\xef\xbf\xbd\n"},
             {"limit.txt", limit + "\n", "-- \n" + limit + "\n"},
             {"over.txt", limit + "ab", ""},
             {"missing.txt", std::nullopt, ""},
         }) {
        if (c.content) write_file(dir / c.name, *c.content);
        // The file is named by a relative path, so read_signature has to look for it beside the
        // configuration file.
        app.config.identity = {identity("A", "a@x", c.name)};
        EXPECT_EQ(app::read_signature(app, 0), c.signature) << c.name;
    }

    // A pipe or a folder is no signature, and reading it does not wait.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does so here, so a plain open would hang the test.
    for (auto name : {"fifo", "folder"}) {
        app.config.identity = {identity("A", "a@x", name)};
        EXPECT_EQ(app::read_signature(app, 0), "") << name;
    }

    // An absolute path is used as it is.
    testing::TempDir elsewhere;
    // The file has no line break at its end; the signature gets one all the same.
    write_file(elsewhere.path() / "sig", "Away");
    app.config.identity = {identity("A", "a@x", elsewhere.path() / "sig"), identity("B", "b@x")};
    EXPECT_EQ(app::read_signature(app, 0), "-- \nAway\n");
    EXPECT_EQ(app::read_signature(app, 1), "");  // no signature file
    // An index one past the end is answered with an empty signature instead of reading outside the
    // list.
    EXPECT_EQ(app::read_signature(app, 2), "");  // no such identity
    EXPECT_EQ(app::read_signature(app, std::nullopt), "");
}

TEST(IdentitiesDialog, SplitFromAndUsableIdentities) {
    struct Case {
        std::string from;
        std::string name, address;
    };
    // Quotes around the name, spaces around the address and text after the closing bracket are
    // dropped. In " a > b < c " no bracket closes after the opening one, so the whole trimmed text
    // is taken as the address.
    for (const auto& c : std::vector<Case>{
             {"Ann Smith <ann@example.invalid>", "Ann Smith", "ann@example.invalid"},
             {"  \"Smith, Ann\"  < ann@example.invalid > trailing", "Smith, Ann", "ann@example.invalid"},
             {"ann@example.invalid", "", "ann@example.invalid"},
             {" a > b < c ", "", "a > b < c"},
             {"<only@x>", "", "only@x"},
             {"", "", ""},
         }) {
        auto [name, address] = identities_dialog::split_from(c.from);
        EXPECT_EQ(name, c.name) << c.from;
        EXPECT_EQ(address, c.address) << c.from;
    }
    EXPECT_TRUE(identity("Home", "Me <me@x>").is_usable());
    EXPECT_TRUE(identity("Home", "me@x").is_usable());
    // An identity whose own name is blank is not usable, however good its address.
    EXPECT_FALSE(identity(" \t", "me@x").is_usable());
    EXPECT_FALSE(identity("Home", "Me <>").is_usable());
    // The part in brackets is the address, so an @ in the name before it does not help.
    EXPECT_FALSE(identity("Home", "me@x <nobody>").is_usable());
}

}  // namespace
}  // namespace rv
