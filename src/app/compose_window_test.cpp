// The compose window's record: making it, its draft, its dirty test, the
// group lists and notes of its header rows, and the checks before sending.
#include "app/compose_window.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

// The name is fixed; tests vary the From text, and leave the two optional fields unset unless they
// check them.
Identity identity(std::string from, std::optional<std::string> reply_to = {},
                  std::optional<std::string> organization = {}) {
    Identity i;
    i.name = "Ann";
    i.from = std::move(from);
    i.reply_to = std::move(reply_to);
    i.organization = std::move(organization);
    return i;
}

// The blanks around From are deliberate: they let a test see that the address is trimmed on its
// way into the post. Being the only entry, it is reached by index 0, which `reply` uses.
const std::vector<Identity> ann = {identity("  Ann <ann@example.invalid> ", "r@example.invalid", "Org")};

// With the defaults the body starts as "> a\n\n\n-- \nbye\n", so the known non-blank lines are ">
// a", "-- " and "bye". The one reference is what makes this a reply.
ComposeWindow reply(std::string quote = "> a", std::string signature = "-- \nbye\n") {
    return ComposeWindow::create("news", 0, {"a.b"}, "Re: Hi", {"<p@x>"}, quote, signature);
}

// Each row gives the expected body and the cursor, which sits after the quote and its added
// newline. For "> a" that is 3 characters plus 1, so 4; with no quote it is 0, even when a
// signature follows.
TEST(ComposeWindowNew, BodyCursorAndStartingTexts) {
    struct Case {
        std::string quote, signature, body;
        std::size_t cursor;
    };
    for (const auto& c : std::vector<Case>{
             {"> a", "-- \nbye\n", "> a\n\n\n-- \nbye\n", 4},
             {"> \u00e9t\u00e9\n", "", "> \u00e9t\u00e9\n\n\n", 7},  // characters, not bytes
             {"", "-- \ns\n", "\n\n-- \ns\n", 0},
             {"", "", "\n", 0},
         }) {
        auto w = ComposeWindow::create("news", 1, {"a.b", "c.d"}, "S", {}, c.quote, c.signature);
        EXPECT_EQ(w.body, c.body);
        EXPECT_EQ(w.pending_cursor, c.cursor) << c.body;
        EXPECT_EQ(w.newsgroups, "a.b, c.d");
        EXPECT_EQ(w.saved_body, w.body);
        EXPECT_EQ(w.saved_subject, "S");
        EXPECT_EQ(w.saved_newsgroups, "a.b, c.d");
        EXPECT_EQ(w.saved_followup_to, "");
        EXPECT_EQ(w.signature, c.signature);
        EXPECT_EQ(w.signature_identity, 1u);
        EXPECT_EQ(w.send_state, SendState{});
        EXPECT_TRUE(w.focus_body);
        EXPECT_TRUE(w.show_underlines);
        EXPECT_EQ(w.encoding, AttachmentEncoding::Mime);
        EXPECT_FALSE(w.notice);
        // Holds because the starting copies are taken from the finished texts, signature included.
        EXPECT_FALSE(w.is_dirty());
    }
}

// Both windows are made from the same arguments, so only the counter can tell them apart. Text box
// ids build on the window id and must also be stable: asking twice for the same field gives the
// same id.
TEST(ComposeWindowNew, EveryWindowHasIdsOfItsOwn) {
    auto a = reply();
    auto b = reply();
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.editor_id(ComposeField::Body), b.editor_id(ComposeField::Body));
    EXPECT_NE(a.editor_id(ComposeField::Subject), a.editor_id(ComposeField::Body));
    EXPECT_EQ(a.editor_id(ComposeField::Body), a.editor_id(ComposeField::Body));
}

TEST(ComposeWindowDraft, ARecoveredDraftKeepsItsTextsAndCountsAsChanged) {
    // The groups have no space after the comma, so rejoining them would show up as "a.b, c.d".
    Draft draft{"news", 2, "a.b,c.d", "x.y", "Subject", {"<r@x>"}, "h\u00e9llo\n"};
    auto w = ComposeWindow::from_draft(draft, "-- \nsig\n");
    EXPECT_EQ(w.to_draft(), draft);
    EXPECT_EQ(w.newsgroups, "a.b,c.d");  // exactly as stored
    EXPECT_EQ(w.signature, "-- \nsig\n");
    // Five letters and the newline make 6 characters, though the accented letter takes two bytes
    // in UTF-8.
    EXPECT_EQ(w.pending_cursor, 6u);
    EXPECT_EQ(w.notice, "Recovered: this post hadn't been sent when Ravlo last closed.");
    EXPECT_FALSE(w.dictionary);
    EXPECT_TRUE(w.is_dirty());
    EXPECT_EQ(w.saved_body, "");
    EXPECT_TRUE(w.is_reply());

    // Only an empty draft is unchanged.
    auto empty = ComposeWindow::from_draft(Draft{"news", {}, "", "", "", {}, ""}, "");
    // The newline that `create` writes is replaced by the draft's empty body, so all the texts
    // match their cleared copies.
    EXPECT_FALSE(empty.is_dirty());
}

// Each edit is undone before the next one, so every assertion depends on a single changed field.
// Followup-To is undone by clearing it, since a window made by `create` starts with none.
TEST(ComposeWindowDraft, DirtyTest) {
    auto w = reply();
    w.body += "x";
    EXPECT_TRUE(w.is_dirty());
    w.body.pop_back();
    EXPECT_FALSE(w.is_dirty());
    w.subject += " ";  // nothing is trimmed
    EXPECT_TRUE(w.is_dirty());
    w.subject = w.saved_subject;
    w.followup_to = "a.b";
    EXPECT_TRUE(w.is_dirty());
    w.followup_to.clear();
    w.newsgroups = "a.b, c.d";
    EXPECT_TRUE(w.is_dirty());
    w.newsgroups = w.saved_newsgroups;
    w.attachments.push_back(Attachment{"f.txt", "text/plain", "data", {}, 0});
    EXPECT_TRUE(w.is_dirty());
}

TEST(ComposeGroups, GroupListOfATextAndTheHeaderRows) {
    struct Case {
        std::string text;
        std::vector<std::string> groups;
    };
    // Runs of separators leave empty pieces, which are dropped, while a repeated group stays
    // twice. The no-break space isn't a separator; it goes only because each piece is trimmed.
    for (const auto& c : std::vector<Case>{
             {"a.b c.d,e.f", {"a.b", "c.d", "e.f"}},
             {"a.b,,c.d  e.f", {"a.b", "c.d", "e.f"}},
             {" , ,, ", {}},
             {"", {}},
             {"a.b, a.b", {"a.b", "a.b"}},
             {"\u00a0a.b\u00a0,c.d", {"a.b", "c.d"}},  // Unicode white space trimmed
         })
        EXPECT_EQ(compose::group_list(c.text), c.groups) << c.text;

    struct Rows {
        std::string newsgroups, followup_to;
        bool row, note;
    };
    // The row and the note differ when Followup-To is filled in: "a.b" with "c.d" shows the row,
    // but the note needs at least two groups. "c.d a.b" names the same set as "a.b, c.d", so order
    // doesn't matter for the note.
    for (const auto& c : std::vector<Rows>{
             {"a.b,,c.d  e.f", "", true, true},
             {"a.b", "", false, false},
             {"a.b", "  ", false, false},
             {"a.b", "c.d", true, false},
             {"a.b, c.d", "c.d a.b", true, true},  // the same set
             {"a.b, c.d", "c.d", true, false},
             {"", "a.b", true, false},
         }) {
        auto w = reply();
        w.newsgroups = c.newsgroups;
        w.followup_to = c.followup_to;
        EXPECT_EQ(compose::shows_followup_row(w), c.row) << c.newsgroups << " / " << c.followup_to;
        EXPECT_EQ(compose::shows_crosspost_note(w), c.note) << c.newsgroups << " / " << c.followup_to;
    }
}

TEST(ComposeGroups, PickerOffersAndPicks) {
    EXPECT_EQ(compose::picker_groups("", {}), std::vector<std::string>{});
    EXPECT_EQ(compose::picker_groups("a.b", {}), std::vector<std::string>{"a.b"});
    // "a.b" is already offered and keeps its place; only "z.w" is appended, although it comes
    // first in the text.
    EXPECT_EQ(compose::picker_groups("z.w, a.b", {"a.b", "c.d"}), (std::vector<std::string>{"a.b", "c.d", "z.w"}));

    // The input is separated by a space alone, and the result comes back with ", " throughout.
    // That result feeds the next call, as with successive clicks in a picker.
    std::string text = compose::pick_group("x.y z.w", "g", true);
    EXPECT_EQ(text, "x.y, z.w, g");
    EXPECT_EQ(compose::pick_group(text, "x.y", false), "z.w, g");
    EXPECT_EQ(compose::pick_group("a.b, c.d, a.b", "a.b", false), "c.d");
}

TEST(ComposeWindowTitle, KindAndTrimmedSubject) {
    // The empty reference list makes this a new post, and the subject of blanks alone must drop
    // the colon as well.
    auto w = ComposeWindow::create("news", 0, {"a.b"}, "   ", {}, "", "");
    EXPECT_EQ(compose::window_title(w), "New post \u2014 Ravlo");
    w.subject = "  Hello  ";
    EXPECT_EQ(compose::window_title(w), "New post: Hello \u2014 Ravlo");
    EXPECT_EQ(compose::window_title(reply()), "Reply: Re: Hi \u2014 Ravlo");
}

// Rows that break several rules at once fix the order of the checks: the one with a bad From and
// everything else empty must report From, and the one with a good From but no groups or subject
// must report the groups.
TEST(PreparePost, ChecksInOrderWithTheirTexts) {
    const std::string from_text = std::string(compose::from_missing_text);
    EXPECT_TRUE(from_text.starts_with("Fill in From with your name and email address, like: "));
    EXPECT_TRUE(from_text.ends_with(">"));

    struct Case {
        std::string name;
        std::vector<Identity> identities;
        std::optional<std::size_t> identity;
        std::string newsgroups, subject, body;
        std::string error;  // empty: passes
    };
    // "My answer" is the only line here that the starting body lacks, so this text passes the
    // own-text check and leaves the other rules to decide.
    const std::string mine = "> a\nMy answer\n\n-- \nbye\n";
    for (const auto& c : std::vector<Case>{
             {"no identities", {}, 0, "a.b", "S", mine, from_text},
             {"index outside", ann, 3, "a.b", "S", mine, from_text},
             {"no identity", ann, std::nullopt, "a.b", "S", mine, from_text},
             {"From without at sign", {identity("Ann")}, 0, "a.b", "S", mine, from_text},
             {"From first, before groups", {identity("Ann")}, 0, "", "", "", from_text},
             {"only separators", ann, 0, " , ,", "S", mine, "Which newsgroup? Newsgroups is empty."},
             {"groups before subject", ann, 0, "", "", "", "Which newsgroup? Newsgroups is empty."},
             {"blank subject", ann, 0, "a.b", "   ", mine, "The subject is empty."},
             {"quote and signature", ann, 0, "a.b", "S", "> a\n\n\n-- \nbye\n",
              "There's nothing of yours in the message yet."},
             {"blank lines added", ann, 0, "a.b", "S", "> a\n  \n\n\n\t\n-- \nbye\n",
              "There's nothing of yours in the message yet."},
             {"quote lines reordered", ann, 0, "a.b", "S", "-- \nbye\n> a\n",
              "There's nothing of yours in the message yet."},
             {"CRLF of a known line", ann, 0, "a.b", "S", "> a\r\n\n-- \nbye", "There's nothing of yours in the message yet."},
             {"edited quote line", ann, 0, "a.b", "S", "> a!\n\n\n-- \nbye\n", ""},
             {"own line", ann, 0, "a.b", "S", mine, ""},
             {"indented known line", ann, 0, "a.b", "S", " > a\n", ""},  // untrimmed comparison
         }) {
        auto w = reply();
        w.newsgroups = c.newsgroups;
        w.subject = c.subject;
        // Only the live body is replaced. The starting copy still comes from `reply`, and that is
        // what the rows on quotes, blank lines and reordering are measured against.
        w.body = c.body;
        w.identity = c.identity;
        auto post = w.prepare_post(c.identities);
        // `error()` may be read only when the post was refused. The streamed message is evaluated
        // only if the assertion fails, and the other branch tests `post` first.
        if (c.error.empty()) EXPECT_TRUE(post) << c.name << ": " << post.error();
        else EXPECT_EQ(post ? std::string("passed") : post.error(), c.error) << c.name;
    }
}

TEST(PreparePost, AnAttachmentIsTextOfYourOwnAndARecoveredDraftHasNoStartingText) {
    auto w = reply();
    // From, groups and subject are all valid here, so the refusal can come only from the own-text
    // check, which the attachment then satisfies.
    EXPECT_FALSE(w.prepare_post(ann));
    w.attachments.push_back(Attachment{"f.bin", "application/octet-stream", "\x01\x02", {}, 0});
    EXPECT_TRUE(w.prepare_post(ann));

    // The same quote and signature would be refused in a fresh reply. A recovered window has an
    // empty starting body, so those lines count as the user's own.
    auto recovered = ComposeWindow::from_draft(Draft{"news", 0, "a.b", "", "S", {}, "> a\n\n-- \nbye\n"}, "");
    EXPECT_TRUE(recovered.prepare_post(ann));
    // Blank lines are skipped before the lookup, so they don't count even when no starting line is
    // known.
    recovered.body = " \n\n";
    EXPECT_FALSE(recovered.prepare_post(ann));
}

// Subject and From come out trimmed, while the body is passed on unchanged. Followup-To is empty
// at first because the reply never set one.
TEST(PreparePost, FillsThePost) {
    auto w = reply();
    w.newsgroups = "a.b, c.d";
    w.subject = "  Re: Hi  ";
    w.body = "> a\nMine\n";
    w.encoding = AttachmentEncoding::Yenc;
    auto post = w.prepare_post(ann);
    ASSERT_TRUE(post) << post.error();
    EXPECT_EQ(post->from, "Ann <ann@example.invalid>");
    EXPECT_EQ(post->newsgroups, (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_TRUE(post->followup_to.empty());
    EXPECT_EQ(post->subject, "Re: Hi");
    EXPECT_EQ(post->references, std::vector<std::string>{"<p@x>"});
    EXPECT_EQ(post->body, "> a\nMine\n");
    EXPECT_EQ(post->reply_to, "r@example.invalid");
    EXPECT_EQ(post->organization, "Org");
    EXPECT_EQ(post->quote_wrap_column, 0u);
    EXPECT_TRUE(post->yenc);

    // Followup-To that only repeats Newsgroups (whatever the separators) is dropped; another order is kept.
    struct Case {
        std::string followup_to;
        std::vector<std::string> expected;
    };
    // The lists are compared in order and with repeats: "a.b, c.d, c.d" has three entries against
    // two and is therefore kept.
    for (const auto& c : std::vector<Case>{{"a.b,c.d", {}},
                                           {" a.b  c.d ", {}},
                                           {"c.d, a.b", {"c.d", "a.b"}},
                                           {"a.b", {"a.b"}},
                                           {"a.b, c.d, c.d", {"a.b", "c.d", "c.d"}}}) {
        w.followup_to = c.followup_to;
        // Followup-To isn't among the checks, so the window still passes for each row and the
        // result can be dereferenced.
        EXPECT_EQ(w.prepare_post(ann)->followup_to, c.expected) << c.followup_to;
    }

    // A window changes nothing by being checked.
    auto before = w.to_draft();
    (void)w.prepare_post(ann);
    EXPECT_EQ(w.to_draft(), before);
    // Compared separately, since a draft doesn't hold the send state.
    EXPECT_EQ(w.send_state, SendState{});
}

TEST(ComposeTexts, SizeAndMisspellingTexts) {
    // 20481 / 1024 is about 20.001 and prints as 20.0, so a post one byte over its limit shows the
    // same figure as the limit.
    EXPECT_EQ(compose::too_large_text(20481, "news", 20480, false),
              "This post is 20.0 KB; news accepts up to 20 KB. Trim some quoted text.");
    // The limit of 1000 * 1024 + 1000 bytes is nearly 1001 KB but rounds down to 1000; the size,
    // about 1536.68, rounds to 1536.7.
    EXPECT_EQ(compose::too_large_text(1536 * 1024 + 700, "Big", 1000 * 1024 + 1000, true),
              "This post is 1536.7 KB; Big accepts up to 1000 KB. The attachments are too big for this server.");
    // Zero takes the plural; only 1 has its own wording.
    EXPECT_EQ(compose::misspelled_count_text(0), "0 words may be misspelled.");
    EXPECT_EQ(compose::misspelled_count_text(1), "1 word may be misspelled.");
    EXPECT_EQ(compose::misspelled_count_text(2), "2 words may be misspelled.");
}

}  // namespace
}  // namespace rv
