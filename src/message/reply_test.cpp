// Replies and quoting (compose module).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "message/article.h"
#include "message/compose.h"

namespace rv {
namespace {

using Strings = std::vector<std::string>;

// Newsgroups are set directly and not derived from the headers, so a test that needs both has to
// pass both.
Article article_with(std::vector<Header> headers, std::string body = "", Strings newsgroups = {"alt.test"}) {
    Article a;
    a.headers = std::move(headers);
    a.body = std::move(body);
    a.newsgroups = std::move(newsgroups);
    return a;
}

TEST(ComposeReplySubject, Table) {
    // One leading "Re:" in any case is normalised instead of doubled, and a missing space after it
    // is not added. "Re[2]:" and "Aw:" do not count as reply prefixes, nor does "Reply", which
    // lacks the colon.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Hello ", "Re: Hello"},   {"Re: Hello", "Re: Hello"},     {"RE: x", "Re: x"},
        {"re:Hello", "Re:Hello"},    {"Re[2]: Hello", "Re: Re[2]: Hello"}, {"Aw: Hi", "Re: Aw: Hi"},
        {"", "Re: "},                {"Reply", "Re: Reply"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(compose::reply_subject(in), want) << in;
}

TEST(ComposeReplyReferences, AppendsAndCapsAt21) {
    Strings refs;
    for (int i = 1; i <= 21; ++i) refs.push_back("<" + std::to_string(i) + "@x>");
    // 21 references plus the parent's ID make 22, one over the cap. The first ID, the thread's
    // root, is kept and the second is dropped: 1 + 19 + 1 = 21.
    Strings want = {"<1@x>"};
    for (int i = 3; i <= 21; ++i) want.push_back("<" + std::to_string(i) + "@x>");
    want.push_back("<m@x>");
    EXPECT_EQ(compose::reply_references(refs, "<m@x>"), want);

    // An empty parent ID adds no entry, whether or not there are references already.
    EXPECT_EQ(compose::reply_references({}, ""), Strings{});
    EXPECT_EQ(compose::reply_references({"<a@x>"}, "<m@x>"), (Strings{"<a@x>", "<m@x>"}));
    EXPECT_EQ(compose::reply_references({"<a@x>"}, ""), (Strings{"<a@x>"}));
}

TEST(ComposeReplyGroups, FollowupToUnlessPoster) {
    struct Case {
        std::optional<std::string> followup;
        Strings want;
    };
    const Strings own = {"alt.one", "alt.two"};
    // "poster" in any case sends the reply to the article's own groups, even as one entry among
    // others. Blank entries are dropped, and a list with nothing left also falls back to the own
    // groups.
    const std::vector<Case> cases = {
        {std::nullopt, own},         {"Poster", own},           {"a.b, c.d", {"a.b", "c.d"}},
        {" , ", own},                {"a.b,poster", own},       {"a.b,,c.d ", {"a.b", "c.d"}},
    };
    for (const auto& c : cases) {
        std::vector<Header> headers = {{"Subject", "s"}};
        if (c.followup) headers.push_back({"followup-to", *c.followup});
        EXPECT_EQ(compose::reply_groups(article_with(headers, "", own)), c.want) << c.followup.value_or("(none)");
    }
}

TEST(ComposeContentTypeParam, Table) {
    struct Case {
        std::string value, name;
        std::optional<std::string> want;
    };
    // The parameter name is matched exactly, so "Format" is not found as "format". The first of
    // two duplicates wins, surrounding quotes are all stripped, and "format=" yields an empty
    // string, which differs from nullopt for an absent parameter.
    const std::vector<Case> cases = {
        {"text/plain; format=\"flowed\"", "format", "flowed"},
        {"text/plain", "format", std::nullopt},
        {"text/plain; Format=flowed", "format", std::nullopt},
        {"text/plain; charset=utf-8 ;  delsp = yes ; delsp=no", "delsp", "yes"},
        {"format=flowed; x=1", "format", std::nullopt},  // the type itself is skipped
        {"text/plain; novalue; format=", "format", ""},
        {"text/plain; a=\"\"x\"\"", "a", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::content_type_param(c.value, c.name), c.want) << c.value;
}

TEST(ComposeUnflow, Table) {
    struct Case {
        std::string text;
        bool delsp;
        std::string want;
    };
    // A trailing space joins a line to the next one of the same quote depth; a change of depth
    // ends the paragraph and drops that space. With delsp the space goes at the join too, so "Hel
    // " and "lo" give "Hello". One leading stuffed space is removed, CRLF becomes LF, and
    // non-empty text ends in a newline.
    const std::vector<Case> cases = {
        {"Hello \nworld", false, "Hello world\n"},
        {"Hel \nlo", true, "Hello\n"},
        {"Hel \r\nlo\r\n", false, "Hel lo\n"},
        {"-- \nsig", false, "-- \nsig\n"},
        {"a \n-- \nsig", false, "a --\nsig\n"},  // a separator only on a line of its own
        {" From me \n stuffed", false, "From me stuffed\n"},
        {" ", false, "\n"},
        {"> quoted \n> more\n", false, "> quoted more\n"},
        {"> quoted \nplain", false, "> quoted\nplain\n"},
        {">> deep \n> shallow", false, ">> deep\n> shallow\n"},
        {">\n> \n", false, ">\n>\n"},
        {"a\n\nb", false, "a\n\nb\n"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::unflow(c.text, c.delsp), c.want) << c.text;
}

TEST(ComposeQuotableBody, FlowedOnlyWhenTheContentTypeSaysSo) {
    const std::string body = "Hel \nlo";
    struct Case {
        std::optional<std::string> content_type;
        std::string want;
    };
    // Unflowed bodies come back untouched, without an added final newline. Unlike
    // content_type_param alone, the lookup here must accept any case in parameter names and
    // values.
    const std::vector<Case> cases = {
        {std::nullopt, body},
        {"text/plain", body},
        {"text/plain; format=fixed", body},
        {"text/plain; FORMAT=\"Flowed\"", "Hel lo\n"},
        {"text/plain; format=flowed; DelSp=Yes", "Hello\n"},
    };
    for (const auto& c : cases) {
        std::vector<Header> headers;
        if (c.content_type) headers.push_back({"Content-Type", *c.content_type});
        EXPECT_EQ(compose::quotable_body(article_with(headers, body)), c.want) << c.content_type.value_or("(none)");
    }
}

TEST(ComposeQuoteReply, Table) {
    const std::string line72(72, 'a');
    std::string words100;
    while (words100.size() < 100) words100 += "word ";
    // Twenty words of five characters already make exactly 100, the last one being a space.
    words100.resize(100);
    struct Case {
        std::string name, body;
        std::optional<std::string> selected;
        std::string attribution, want;
    };
    // The signature is dropped only when the whole body is quoted; a selection replaces the body
    // and keeps it. Lines already quoted gain a bare ">", others "> ", and empty ones no trailing
    // space. A word longer than the width is never split: the 80 b's stand alone, while "c" and
    // "two" share the next line.
    const std::vector<Case> cases = {
        {"signature dropped", "Hi\n\n-- \nJoe\n", std::nullopt, "Joe wrote:", "Joe wrote:\n> Hi\n"},
        {"selection keeps signature", "ignored", std::string("Hi\n-- \nJoe"), "", "> Hi\n> --\n> Joe\n"},
        {"blank ends trimmed", "\n  \nA\n\nB\n \n", std::nullopt, "", "> A\n>\n> B\n"},
        {"blank only", " \n\n", std::nullopt, "", ""},
        {"nested markers", "> quoted\n>\nplain", std::nullopt, "", ">> quoted\n>>\n> plain\n"},
        {"72 kept whole", line72, std::nullopt, "", "> " + line72 + "\n"},
        {"short lines kept", "one\ntwo\n", std::nullopt, "", "> one\n> two\n"},
        // A paragraph holding one long line is joined and re-flowed.
        {"paragraph reflowed", "one\n" + std::string(80, 'b') + " c\ntwo", std::nullopt, "",
         "> one\n> " + std::string(80, 'b') + "\n> c two\n"},
    };
    for (const auto& c : cases) {
        const Article a = article_with({}, c.body);
        EXPECT_EQ(compose::quote_reply(a, c.selected, c.attribution, 72), c.want) << c.name;
    }

    // A 100-character line is re-flowed into lines of at most 70 characters.
    const std::string quoted = compose::quote_reply(article_with({}, words100), std::nullopt, "", 72);
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < quoted.size(); ++lines) {
        const std::size_t lf = quoted.find('\n', pos);
        // Every line must end in a newline. Going on without one would also set pos to npos + 1,
        // which wraps to 0 and restarts the loop forever.
        ASSERT_NE(lf, std::string::npos);
        const std::string line = quoted.substr(pos, lf - pos);
        EXPECT_TRUE(line.starts_with("> ")) << line;
        // The width of 72 includes the "> " marker, which leaves 70 for text.
        EXPECT_LE(line.size() - 2, 70u) << line;
        pos = lf + 1;
    }
    // Fourteen words with their spaces take 69 characters and a fifteenth would need 74, so the
    // split is 14 and 6 words.
    EXPECT_EQ(lines, 2u);
}

TEST(ComposeQuoteReply, FlowedParentIsUnflowedFirst) {
    const Article a = article_with({{"Content-Type", "text/plain; format=flowed"}}, "Hello \nworld\n");
    // Without unflowing first, the two short lines would be kept apart as "> Hello" and "> world".
    EXPECT_EQ(compose::quote_reply(a, std::nullopt, "", 72), "> Hello world\n");
}

TEST(ComposeFindLeadingQuote, Table) {
    const std::string q = "> one\n> two\n> three\n";
    struct Case {
        std::string text;
        bool found;
        std::size_t offset;  // checked only when found
    };
    // The offset is in bytes and marks the start of the third quoted line: 11 for the "Joe wrote:"
    // line plus 12 for "> one" and "> two". Fewer than three quoted lines are not found, nor is a
    // quote followed by nothing or only a signature. Text before the quote must end like an
    // attribution and span at most three lines here; the ellipsis counts as three bytes.
    const std::vector<Case> cases = {
        {"Joe wrote:\n" + q + "My answer\n", true, 11 + 12},
        {"Joe wrote:\r\n> one\r\n> two\r\n> three\r\nMy answer\r\n", true, 12 + 14},
        {"Joe wrote:\n> one\n> two\nMy answer\n", false, 0},
        {"Joe:\n" + q + "My answer", true, 5 + 12},
        {"Joe\n" + q + "My answer", false, 0},
        {"Joe said\u2026\n" + q + "x", true, 12 + 12},
        {"On Monday, JOE WRITES\n\n" + q + "\nx", true, 23 + 12},
        {q + "My answer", true, 12},
        {"Joe wrote:\n" + q, false, 0},
        {"Joe wrote:\n" + q + "-- \nsig", false, 0},
        {"a\nb\nc\nJoe wrote:\n" + q + "x", false, 0},
        {"b\nc\nJoe wrote:\n" + q + "x", true, 15 + 12},
        // Empty quoted lines and blank lines are passed over, indented markers count.
        {"Joe wrote:\n> one\n>\n  > two\n\n> > three\nx", true, 11 + 6 + 2 + 8 + 1},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const auto r = compose::find_leading_quote(c.text);
        EXPECT_EQ(r.found, c.found) << c.text;
        if (c.found && r.found) {
            EXPECT_EQ(r.offset, c.offset) << c.text;
        }
    }
}

}  // namespace
}  // namespace rv
