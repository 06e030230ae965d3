/*
 * Checks the reply parsers, the error texts and the POST data preparation on literal inputs, with
 * no transport or coroutine involved. Where a test has many inputs they sit in a table walked by
 * one loop, so a new edge case usually means one more row. Refusals take two forms: an empty
 * optional for list and overview lines, and a Protocol error for status lines and GROUP replies,
 * whose full text is compared because it quotes the input.
 */
#include <gtest/gtest.h>

#include "nntp/reply.h"

using namespace rv;

TEST(NntpError, Texts) {
    struct Case {
        // NntpError has no default constructor; its converting constructor lets each row start
        // from one of the alternatives.
        NntpError error;
        const char* text;
    };
    // The first two rows cover both branches of IoError::text(): an empty message falls back to
    // the system's wording for the code, while a message of our own wins even over a default code.
    const Case cases[] = {
        {NntpError::Io{IoError{std::make_error_code(std::errc::connection_refused), ""}},
         "network error: Connection refused"},
        {NntpError::Io{IoError{{}, "could not resolve to any address"}},
         "network error: could not resolve to any address"},
        {NntpError::Tls{"bad"}, "TLS error: bad"},
        {NntpError::Timeout{}, "timed out waiting for the server"},
        {NntpError::Closed{}, "server closed the connection"},
        {NntpError::Protocol{"no group selected"}, "protocol error: no group selected"},
        {NntpError::AuthRequired{}, "authentication required"},
        {NntpError::AuthFailed{"481 no"}, "authentication failed: 481 no"},
        {NntpError::NoSuchGroup{}, "no such newsgroup"},
        {NntpError::NoSuchArticle{}, "no such article"},
        {NntpError::PostingNotPermitted{"440 no"}, "posting not permitted: 440 no"},
        {NntpError::Server{502, "go away"}, "server said 502: go away"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(StatusLine, Parse) {
    struct Case {
        std::string_view line;
        int code;  // -1: protocol error
        std::string_view text;
    };
    // The first three rows differ only in their line ending and must give the same result. The
    // refused ones have a code of the wrong length, no digits, or nothing at all.
    const Case cases[] = {
        {"200 hello there\r\n", 200, "hello there"},
        {"200 hello there\n", 200, "hello there"},
        {"200 hello there", 200, "hello there"},
        {"200\r\n", 200, ""},
        {"200  two spaces", 200, " two spaces"},
        {"281 ok \r\n", 281, "ok "},
        {"20 short", -1, ""},
        {"2000 long", -1, ""},
        {"abc letters", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        auto r = StatusLine::parse(c.line);
        if (c.code < 0) {
            ASSERT_FALSE(r) << c.line;
            ASSERT_TRUE(r.error().is<NntpError::Protocol>());
            // The error quotes the line without its ending, so the expected text is built from a
            // stripped copy.
            std::string_view l = c.line;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
            EXPECT_EQ(r.error().text(), "protocol error: bad status line: " + std::string(l));
        } else {
            ASSERT_TRUE(r) << c.line;
            EXPECT_EQ(r->code, c.code);
            EXPECT_EQ(r->text, c.text);
        }
    }
    // An invalid byte in the text does not refuse the line. The single byte e9 comes back as the
    // three bytes of U+FFFD.
    auto bad = StatusLine::parse("211 caf\xe9\r\n");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->text, "caf\xef\xbf\xbd");
    EXPECT_EQ(StatusLine::parse("2x0 x\r\n").error().text(), "protocol error: bad status line: 2x0 x");
}

TEST(Capabilities, ParseHasArgs) {
    // Nine lines go in, and the empty one and the blank one are dropped, which leaves seven and
    // moves READER to index 1.
    auto caps = Capabilities::parse({"VERSION 2", "  READER ", "", "   ", "MODE-READER", "OVERVIEW.FMT",
                                     "COMPRESS DEFLATE SHRINK", "Over MSGID", "AUTHINFO USER"});
    EXPECT_EQ(caps.lines.size(), 7u);
    EXPECT_EQ(caps.lines[1], "READER");
    EXPECT_TRUE(caps.has("mode-reader"));
    // Matched by "Over MSGID", with case ignored. The `no_over` block below proves that
    // "OVERVIEW.FMT" alone would not be enough.
    EXPECT_TRUE(caps.has("OVER"));
    EXPECT_TRUE(caps.has("reader"));
    // "MODE-READER" is a single word, so its first part must not match.
    EXPECT_FALSE(caps.has("MODE"));
    EXPECT_FALSE(caps.has("STARTTLS"));
    // The result holds views into `caps`, which is still alive here.
    EXPECT_EQ(caps.args("compress"), (std::vector<std::string_view>{"DEFLATE", "SHRINK"}));
    EXPECT_EQ(caps.args("VERSION"), (std::vector<std::string_view>{"2"}));

    auto no_over = Capabilities::parse({"OVERVIEW.FMT"});
    EXPECT_FALSE(no_over.has("OVER"));
    EXPECT_TRUE(no_over.args("COMPRESS").empty());
    // A default-constructed object has no lines, and asking it for arguments gives an empty list,
    // not a failure.
    EXPECT_TRUE(Capabilities{}.args("COMPRESS").empty());
}

TEST(ActiveLine, Parse) {
    using S = PostingStatus;
    struct Case {
        std::string_view line;
        std::optional<ActiveGroup> want;
    };
    // Leading zeros and a plus sign are accepted in numbers, a minus sign is not.
    // 18446744073709551616 is 2^64, one more than 64 bits can hold, and must be refused instead of
    // wrapping to 0.
    const Case cases[] = {
        {"alt.test 3002 3000 y", ActiveGroup{"alt.test", 3002, 3000, S::Yes}},
        {"alt.test 3002 3000", ActiveGroup{"alt.test", 3002, 3000, S::Yes}},
        {"alt.test 0000003002 0000003000 n", ActiveGroup{"alt.test", 3002, 3000, S::No}},
        {"alt.test\t3002  3000\tm extra", ActiveGroup{"alt.test", 3002, 3000, S::Moderated}},
        {"alt.test 3002 3000 =alt.other", ActiveGroup{"alt.test", 3002, 3000, S::Other}},
        {"alt.test 3002 3000 x", ActiveGroup{"alt.test", 3002, 3000, S::Other}},
        {"alt.test 3002 3000 yy", ActiveGroup{"alt.test", 3002, 3000, S::Other}},
        {"alt.test +3002 +3000 y", ActiveGroup{"alt.test", 3002, 3000, S::Yes}},
        {"alt.test 3002", std::nullopt},
        {"alt.test abc 3000 y", std::nullopt},
        {"alt.test 3002 -1 y", std::nullopt},
        {"alt.test 18446744073709551616 1 y", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing whole optionals covers the refused rows too: std::nullopt equals only an empty
    // result.
    for (const auto& c : cases) EXPECT_EQ(client::parse_active_line(c.line), c.want) << c.line;
}

TEST(GroupReply, Parse) {
    // The order is count, low, high, so the 3000 that came second among the numbers of an active
    // line comes before 3002 here.
    EXPECT_EQ(client::parse_group_reply("1234 3000 3002 misc.test"),
              (GroupInfo{1234, 3000, 3002, "misc.test"}));
    // Leading and repeated spaces do not shift the fields, and words after the group name are
    // ignored.
    EXPECT_EQ(client::parse_group_reply("  1234  3000 3002 misc.test more words"),
              (GroupInfo{1234, 3000, 3002, "misc.test"}));
    // In turn: no group name, a bad count, a bad high number, and no words at all.
    for (std::string_view bad : {"1234 3000 3002", "x 3000 3002 g", "1 2 z g", ""}) {
        auto r = client::parse_group_reply(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "protocol error: bad GROUP response: " + std::string(bad));
    }
}

TEST(OverviewLine, Parse) {
    // Supplies the first six fields and the tab after them, so `tail` begins at the byte count:
    // base("1234") is a line of seven fields, one too few.
    auto base = [](std::string tail) {
        return "42\tSubj \xe9\tA <a@b>\tMon, 1 Jan 2024 00:00:00 +0000\t<m@x>\t<r@x>\t" + tail;
    };
    auto ok = OverviewLine::parse(base("1234\t17\tXref: news.example misc.test:42"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->number, 42u);
    EXPECT_EQ(ok->subject, "Subj \xe9");  // raw bytes, not decoded
    EXPECT_EQ(ok->from, "A <a@b>");
    EXPECT_EQ(ok->message_id, "<m@x>");
    EXPECT_EQ(ok->references, "<r@x>");
    EXPECT_EQ(ok->bytes, 1234u);
    EXPECT_EQ(ok->lines, 17u);
    EXPECT_EQ(ok->xref, "news.example misc.test:42");

    struct Case {
        std::string line;
        bool parses;
        std::uint64_t bytes, lines;
        std::optional<std::string> xref;
    };
    // The middle rows show that a bad count becomes 0 while the line still parses. In "\t+" the
    // byte count is empty and the line count is a lone plus sign; 99999999999999999999 is too
    // large for 64 bits. The last rows cover the search for Xref, where the first match wins.
    const Case cases[] = {
        {base("1234\t17"), true, 1234, 17, std::nullopt},
        {base("1234"), false, 0, 0, std::nullopt},  // seven fields
        {"x4\ts\tf\td\tm\tr\t1\t2", false, 0, 0, std::nullopt},
        {" 42 \ts\tf\td\tm\tr\t1\t2", true, 1, 2, std::nullopt},
        {base("abc\t17"), true, 0, 17, std::nullopt},
        {base("\t+"), true, 0, 0, std::nullopt},
        {base(" 99 \t+5"), true, 99, 5, std::nullopt},
        {base("99999999999999999999\t-3"), true, 0, 0, std::nullopt},
        {base("\xff\t1"), true, 0, 1, std::nullopt},
        {base("1\t2\tXref:a b:1"), true, 1, 2, "a b:1"},
        {base("1\t2\tXREF: "), true, 1, 2, ""},
        {base("1\t2\tnocolon\tXrefs: no\txref:  two"), true, 1, 2, " two"},
        {base("1\t2\tSubject: x"), true, 1, 2, std::nullopt},
        {base("1\t2\tXref: one\tXref: two"), true, 1, 2, "one"},
    };
    for (const auto& c : cases) {
        auto r = OverviewLine::parse(c.line);
        ASSERT_EQ(r.has_value(), c.parses) << c.line;
        // The refusal was already checked against the table, and an empty optional has no fields
        // to compare.
        if (!r) continue;
        EXPECT_EQ(r->bytes, c.bytes) << c.line;
        EXPECT_EQ(r->lines, c.lines) << c.line;
        EXPECT_EQ(r->xref, c.xref) << c.line;
    }
    // Seven tabs make eight fields, and all but the number may be empty.
    EXPECT_EQ(OverviewLine::parse("7\t\t\t\t\t\t\t")->number, 7u);
    // The byte that only zeroed a count in the table refuses the whole line when it stands in the
    // article number.
    EXPECT_FALSE(OverviewLine::parse("\xff\t\t\t\t\t\t\t"));
    EXPECT_FALSE(OverviewLine::parse("-1\t\t\t\t\t\t\t"));
}

TEST(DotStuff, Cases) {
    struct Case {
        std::string_view text, want;
    };
    // "a\n.dot\nc" is cut into "a", ".dot" and "c"; only the second gains a dot. The first three
    // rows must agree, whether lines end in CR LF or LF and whether or not the last one is ended.
    const Case cases[] = {
        {"a\r\n.dot\r\nc", "a\r\n..dot\r\nc\r\n.\r\n"},
        {"a\n.dot\nc", "a\r\n..dot\r\nc\r\n.\r\n"},
        {"a\n.dot\nc\n", "a\r\n..dot\r\nc\r\n.\r\n"},
        {"one\n", "one\r\n.\r\n"},
        {"", "\r\n.\r\n"},
        {"a\n\n", "a\r\n\r\n.\r\n"},
        {".\n", "..\r\n.\r\n"},
        {"in\rside\n", "in\rside\r\n.\r\n"},
        {"x\r\r\n", "x\r\r\n.\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(client::dot_stuff(c.text), c.want) << c.text;
}

TEST(LossyUtf8, ReplacesBadSequences) {
    EXPECT_EQ(client::lossy_utf8("ok"), "ok");
    // The literals are split because a hex escape takes in all hex digits that follow: "\xffb"
    // would be read as one escape, too large for a char.
    EXPECT_EQ(client::lossy_utf8("a\xff"
                                 "b"),
              "a\xef\xbf\xbd"
              "b");
}
