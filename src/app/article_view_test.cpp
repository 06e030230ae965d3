// The article view's logic: header rows, line colours, the quoted-text
// skip, scroll requests and remembered offsets, and the per-message caches.
#include "app/article_view.h"

#include <gtest/gtest.h>

#include "app/datefmt.h"
#include "app/test_app.h"

namespace rv {
namespace {

using testing::TestApp;

Article parsed(std::string_view text) { return article::parse_article(text); }

// Runs a parsed article through header_rows, so the parser's fields and the row layout are checked
// together.
TEST(ArticleViewHeaders, TheFourRowsShowFromSubjectDateAndGroups) {
    Article a = parsed(
        "From: Ann Smith <ann@example.invalid>\r\nSubject: Hello\r\nNewsgroups: misc.test,alt.test\r\n"
        "Date: Tue, 01 Dec 2026 10:00:00 +0000\r\nMessage-ID: <a@x>\r\n\r\nbody\r\n");
    const auto rows = app::header_rows(false, a);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"From", "Ann Smith <ann@example.invalid>"}));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Subject", "Hello"}));
    EXPECT_EQ(rows[2].first, "Date");
    // The expected text comes from the same formatter, which keeps the test independent of the
    // machine's time zone.
    EXPECT_EQ(rows[2].second, datefmt::format_local_time(*a.date));
    EXPECT_FALSE(rows[2].second.empty());
    // The groups arrive separated by a bare comma and are joined again with a comma and a space.
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Newsgroups", "misc.test, alt.test"}));

    // No date: the row stays, empty.
    a.date.reset();
    EXPECT_EQ(app::header_rows(false, a)[2], (std::pair<std::string, std::string>{"Date", ""}));
}

TEST(ArticleViewHeaders, FromShowsTheAddressOnceOrTheNameAlone) {
    struct Case {
        std::string name, addr, shown;
    };
    // The third case pins the leading space that remains when the name is empty, since only an
    // empty address or equal parts take the shorter forms.
    for (const Case& c : {Case{"ann@example.invalid", "ann@example.invalid", "ann@example.invalid"},
                          Case{"Ann", "", "Ann"}, Case{"", "ann@example.invalid", " <ann@example.invalid>"},
                          Case{"Ann", "ann@x", "Ann <ann@x>"}}) {
        Article a;
        a.from_name = c.name;
        a.from_addr = c.addr;
        EXPECT_EQ(app::from_text(a), c.shown) << c.name << " / " << c.addr;
    }
}

TEST(ArticleViewHeaders, AllHeadersListsEveryLineInOrderWithoutTheFourRows) {
    const Article a = parsed(
        "Received: one\r\nReceived: two\r\n\tfolded\r\nFrom: ann@x\r\nSubject: S\r\n\r\nbody\r\n");
    const auto rows = app::header_rows(true, a);
    // Four is also the size of the short grid, so the names below are what prove that the full
    // list was returned and that the repeated Received header was not merged.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Received", "one"}));
    EXPECT_EQ(rows[1].first, "Received");
    // The two halves of the folded value are looked for separately, so the white space between
    // them is left open.
    EXPECT_NE(rows[1].second.find("two"), std::string::npos);
    EXPECT_NE(rows[1].second.find("folded"), std::string::npos);
    EXPECT_EQ(rows[2].first, "From");
    EXPECT_EQ(rows[3].first, "Subject");
}

TEST(ArticleViewText, QuoteLevelsCountMarkersInTheLeadingRun) {
    struct Case {
        std::string_view line;
        std::size_t level;
    };
    // The cases cover leading spaces, mixed markers, a marker after text, which does not count,
    // and a level beyond the last colour.
    for (const Case& c : {Case{"plain", 0}, Case{"> one", 1}, Case{"> > two", 2}, Case{"  |x", 1},
                          Case{">>>>>>>seven", 7}, Case{"a > b", 0}, Case{" > | >x", 3}, Case{"", 0}})
        EXPECT_EQ(app::quote_level(c.line), c.level) << c.line;
}

TEST(ArticleViewText, EachLineGetsItsColourAndQuoteMarkersStayTogether) {
    const std::string text = "Hello\n> > deep\n>>>>>>>seven\n  |bar\n> one";
    const auto runs = app::message_text_runs(text);
    // Offsets are bytes and include line feeds. "> > deep\n" spans 6 to 15 and splits at 10, after
    // its second marker and space; the seven markers at 15 end at 22 and take the Quote4 colour.
    // The last line ends at 40 without a line feed.
    const std::vector<TextRun> expected = {
        {0, 6, ColorItem::MessageText, false},  {6, 10, ColorItem::Quote2, true},
        {10, 15, ColorItem::Quote2, false},     {15, 22, ColorItem::Quote4, true},
        {22, 28, ColorItem::Quote4, false},     {28, 31, ColorItem::Quote1, true},
        {31, 35, ColorItem::Quote1, false},     {35, 37, ColorItem::Quote1, true},
        {37, 40, ColorItem::Quote1, false},
    };
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(text.substr(6, 4), "> > ");
}

TEST(ArticleViewText, TheSignatureStartsAtDashDashSpaceOnly) {
    struct Case {
        std::string text;
        std::size_t first_signature_run;  // index of the first signature run, or npos
    };
    const std::size_t none = std::string::npos;
    // In the first two cases "a" is run 0, so the signature begins at run 1. Dashes without the
    // space, or with text after it, start none.
    for (const Case& c : {Case{"a\n-- \nsig\n> quoted-looking\n", 1}, Case{"a\n-- \r\nsig\n", 1},
                          Case{"a\n--\nb\n", none}, Case{"a\n-- x\nb\n", none}, Case{"-- ", 0}}) {
        const auto runs = app::message_text_runs(c.text);
        std::size_t first = none;
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (runs[i].color == ColorItem::Signature) {
                first = i;
                break;
            }
        EXPECT_EQ(first, c.first_signature_run) << c.text;
        // Once on, every later run is signature.
        if (first != none) {
            // In the first case this includes the line starting with ">", which would otherwise
            // give two quote runs.
            for (std::size_t i = first; i < runs.size(); ++i) EXPECT_EQ(runs[i].color, ColorItem::Signature);
        }
    }
}

TEST(ArticleViewText, RunsCoverTheWholeTextIncludingALastLineWithoutLineFeed) {
    // The empty text must give no runs at all, and "\n\n" one run of a single byte for each blank
    // line.
    for (std::string_view text : {"", "x", "a\n\nb", "> a\r\n> b", "\n\n"}) {
        std::size_t pos = 0;
        for (const auto& run : app::message_text_runs(text)) {
            // Each run must start where the previous one ended and must not be empty, so the final
            // position equals the text size only if no byte was missed or covered twice.
            EXPECT_EQ(run.start, pos) << text;
            EXPECT_LT(run.start, run.end) << text;
            pos = run.end;
        }
        EXPECT_EQ(pos, text.size()) << text;
    }
}

TEST(ArticleViewText, AReplySelectionNeedsMoreThanWhiteSpace) {
    EXPECT_EQ(app::reply_selection_from(""), std::nullopt);
    // The no-break space is outside ASCII, so this also checks that white space is judged by
    // decoded characters and not by bytes.
    EXPECT_EQ(app::reply_selection_from(" \n\t\u00a0"), std::nullopt);
    // The outer spaces and the line feed are kept: blankness decides whether there is a selection,
    // but the text is not trimmed.
    EXPECT_EQ(app::reply_selection_from("  two words \n"), "  two words \n");
}

TEST(ArticleViewSkip, LargestUpTo) {
    const std::vector<float> tops = {0, 16, 32, 48, 64};
    EXPECT_EQ(app::largest_up_to(tops, 0, 40), 32);
    EXPECT_EQ(app::largest_up_to(tops, 0, 64), 64);
    // No value is at or below -1, so the start is returned although it lies above the limit; the
    // next line shows the same with 50 and 40.
    EXPECT_EQ(app::largest_up_to(tops, 0, -1), 0);
    EXPECT_EQ(app::largest_up_to(tops, 50, 40), 50);
    EXPECT_EQ(app::largest_up_to({}, 3, 40), 3);
}

// The fixture gives each test a started app of its own. The pointer refers into t, so it is valid
// only while the fixture lives.
class ArticleViewApp : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;

    void SetUp() override { app = &t.start(); }

    // Places an article in the app directly, without the parser, so its raw text, headers and
    // attachments stay empty unless a test fills them.
    void open(std::string id, std::string body) {
        Article a;
        // The id is copied here because it is moved into OpenArticle below, and both places need
        // it.
        a.message_id = id;
        a.body = std::move(body);
        app->open_article = OpenArticle{std::move(id), std::move(a)};
    }
};

// The first line takes 11 characters and the next two take 6 each, so "> three", the last quoted
// line, starts at 23.
constexpr std::string_view quoted_reply =
    "Ann wrote:\n> one\n> two\n> three\n\nMy answer.\n";

TEST_F(ArticleViewApp, TheSkipIndexCountsCharactersBeforeTheLastQuotedLine) {
    open("<a@x>", std::string(quoted_reply));
    EXPECT_EQ(app::skip_char_index(*app, quoted_reply), std::nullopt);  // not pending
    app->skip_quotes_article = "<a@x>";
    // Only the position is computed here; the pending skip stays set, which lets the following
    // checks use it again.
    EXPECT_EQ(app::skip_char_index(*app, quoted_reply), 23u);
    // Characters, not bytes (the offset in bytes is 25).
    const std::string wide = "\xc3\x84nn wrote:\n> \xc3\xa9in\n> two\n> three\n\nMine.\n";
    // The two accented letters take two bytes each, which accounts for the difference between 25
    // and 23.
    EXPECT_EQ(app::skip_char_index(*app, wide), 23u);
    // Two quoted lines only, or a pending skip of another message: none.
    EXPECT_EQ(app::skip_char_index(*app, "Ann wrote:\n> one\n> two\n\nMine.\n"), std::nullopt);
    app->skip_quotes_article = "<other@x>";
    EXPECT_EQ(app::skip_char_index(*app, quoted_reply), std::nullopt);
}

TEST_F(ArticleViewApp, TheSkipScrollsOnceToTheLastQuotedLineAndShowsTheBar) {
    open("<a@x>", std::string(quoted_reply));
    app->skip_quotes_article = "<a@x>";
    // The row top of 48 is within the range of 500, so it is used as it stands and the list of row
    // tops is not consulted.
    app::finish_skip(*app, t.host, SkipTarget{48, {0, 16, 32, 48, 64}}, 500);
    EXPECT_EQ(app->skip_quotes_article, std::nullopt);
    EXPECT_EQ(app->scroll_to_offset, 48.0f);
    EXPECT_EQ(app->skip_shown, "<a@x>");
    ASSERT_EQ(t.host.discards.size(), 1u);
    EXPECT_EQ(t.host.discards[0], "skip quoted text");

    // "Show it": back to the top, the bar goes; the skip does not come back.
    app::show_skipped_quote(*app);
    EXPECT_EQ(app->skip_shown, std::nullopt);
    EXPECT_EQ(app->scroll_to_offset, 0.0f);
    // Empties the request as take_scroll_request would, so that the next call can be seen to add
    // nothing.
    app->scroll_to_offset.reset();
    // The pending skip was used up by the first call and there is no target, so neither the bar
    // nor a scroll returns.
    app::finish_skip(*app, t.host, std::nullopt, 500);
    EXPECT_EQ(app->skip_shown, std::nullopt);
    EXPECT_EQ(app->scroll_to_offset, std::nullopt);
}

TEST_F(ArticleViewApp, TheSkipStopsAtTheLastRowThatCanReachTheTop) {
    struct Case {
        float row_top, max_scroll;
        std::optional<float> scroll;
    };
    // Beyond the scroll range: the largest row top within it; a text that
    // fits (max 0) or a quote already at the top: no skip.
    for (const Case& c : {Case{48, 40, 32.0f}, Case{48, 0, std::nullopt}, Case{0, 500, std::nullopt},
                          Case{48, 10, std::nullopt}}) {
        // finish_skip uses up the pending skip, so each case sets it again and clears the earlier
        // results; otherwise a case could pass on what the one before it left.
        open("<a@x>", std::string(quoted_reply));
        app->skip_quotes_article = "<a@x>";
        app->scroll_to_offset.reset();
        app->skip_shown.reset();
        t.host.discards.clear();
        app::finish_skip(*app, t.host, SkipTarget{c.row_top, {0, 16, 32, 48, 64}}, c.max_scroll);
        // The skip is used up in the cases that do not scroll as well, so it is not tried again on
        // later frames.
        EXPECT_EQ(app->skip_quotes_article, std::nullopt);
        EXPECT_EQ(app->scroll_to_offset, c.scroll) << c.row_top << " " << c.max_scroll;
        EXPECT_EQ(app->skip_shown.has_value(), c.scroll.has_value());
        // A frame is laid out again only when there is a scroll to show; the other cases must not
        // ask for one.
        EXPECT_EQ(t.host.discards.size(), c.scroll ? 1u : 0u);
    }
}

TEST_F(ArticleViewApp, APageRequestScrollsFromTheRememberedOffsetAndIsTakenOnce) {
    WidgetMemory& memory = t.host.memory();
    EXPECT_EQ(app::get_message_scroll(memory, "<a@x>"), std::nullopt);
    app->article_scroll_request = 0.9f;
    app->scroll_to_offset = 5.0f;
    // Nothing is remembered yet, so the page starts from 0 and 0.9 of the height 100 gives 90. The
    // absolute request of 5 is left in place.
    EXPECT_EQ(app::take_scroll_request(*app, memory, "<a@x>", 100), 90.0f);
    EXPECT_EQ(app->article_scroll_request, std::nullopt);
    // Taking a request does not store an offset, so the test sets one by hand in place of
    // finish_scroll.
    app::set_message_scroll(memory, "<a@x>", 40);
    app->article_scroll_request = 0.9f;
    EXPECT_EQ(app::take_scroll_request(*app, memory, "<a@x>", 100), 130.0f);
    // The absolute request waits for a frame without a page request.
    EXPECT_EQ(app::take_scroll_request(*app, memory, "<a@x>", 100), 5.0f);
    EXPECT_EQ(app::take_scroll_request(*app, memory, "<a@x>", 100), std::nullopt);
    // Another message has its own offset.
    EXPECT_EQ(app::get_message_scroll(memory, "<b@x>"), std::nullopt);
}

TEST_F(ArticleViewApp, TheRememberedOffsetIsClampedAndTheEndIsSeenWithinTwoPoints) {
    WidgetMemory& memory = t.host.memory();
    struct Case {
        float offset, content, visible, kept;
        bool at_end;
    };
    // The largest offset is 200 for content 300 in a view of 100, so 500 is kept as 200 and -3 as
    // 0. Content of 80 fits, which leaves only offset 0 and shows the end at once. At 198 the view
    // reaches 298, just within the two points; at 197 it does not.
    for (const Case& c : {Case{50, 300, 100, 50, false}, Case{500, 300, 100, 200, true}, Case{-3, 300, 100, 0, false},
                          Case{0, 80, 100, 0, true}, Case{198, 300, 100, 198, true}, Case{197, 300, 100, 197, false}}) {
        app::finish_scroll(*app, memory, "<a@x>", c.offset, c.content, c.visible);
        EXPECT_EQ(app::get_message_scroll(memory, "<a@x>"), c.kept) << c.offset;
        EXPECT_EQ(app->article_end_visible, c.at_end) << c.offset << " " << c.content;
    }
}

TEST_F(ArticleViewApp, TheCachesFollowTheOpenMessageAndLetGoOfTheOldTextures) {
    std::vector<std::string> forgotten;
    const auto forget = [&](const std::string& s) { forgotten.push_back(s); };
    open("<a@x>", "a");
    // The attachments are default ones: the slot count must follow the number of attachments,
    // whether or not they are pictures.
    app->open_article->article.attachments.resize(2);
    app::update_picture_caches(*app, forget);
    EXPECT_EQ(app->face_cache.key, "<a@x>");
    EXPECT_EQ(app->picture_cache.key, "<a@x>");
    EXPECT_EQ(app->picture_cache.pictures.size(), 2u);
    // Both keys were empty before the first fill, so there was no earlier source to hand over.
    EXPECT_TRUE(forgotten.empty());

    // Pictures of A as the image cache knows them; B replaces them.
    app->picture_cache.pictures[1] = ArticlePicture{"bytes://<a@x>/1/p.png", nullptr};
    open("<b@x>", "b");
    app::update_picture_caches(*app, forget);
    // The face comes first, then the pictures in slot order. Slot 0 is absent from the list
    // because it was empty.
    EXPECT_EQ(forgotten, (std::vector<std::string>{"bytes://face/<a@x>.png", "bytes://<a@x>/1/p.png"}));
    EXPECT_EQ(app->face_cache.key, "<b@x>");
    EXPECT_TRUE(app->picture_cache.pictures.empty());
    // The same message again: nothing rebuilt.
    forgotten.clear();
    // Both keys match the open message, so neither branch runs and nothing is handed over.
    app::update_picture_caches(*app, forget);
    EXPECT_TRUE(forgotten.empty());
}

TEST_F(ArticleViewApp, PostingNeedsAnOpenGroupThatTakesPosts) {
    // A freshly started app has no current group, which is refused before the group view is looked
    // at.
    EXPECT_FALSE(app::can_post(*app));
    app->current_group = std::pair<std::string, std::string>{"news", "misc.test"};
    EXPECT_TRUE(app::can_post(*app));  // not loaded yet
    GroupView view;
    view.posting = PostingStatus::No;
    app->group_view = view;
    EXPECT_FALSE(app::can_post(*app));
    // Only the No status refuses; a moderated group still takes posts.
    app->group_view->posting = PostingStatus::Moderated;
    EXPECT_TRUE(app::can_post(*app));
}

}  // namespace
}  // namespace rv
