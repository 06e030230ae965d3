/*
 * Checks find_links against a table of hand-picked texts and against plain_find_links, a slower
 * finder that applies the same rules, on thousands of random texts. The table compares link texts
 * only, the www test covers the step from text to url, and the random test compares whole Link
 * values in order. A change to the link rules has to be made in both finders, or the random test
 * reports the first text on which they differ.
 */
#include "message/links.h"

#include <gtest/gtest.h>

#include "base/text.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace rv {
namespace {

struct Case {
    std::string text;
    std::vector<std::string> want;  // link texts, in order
};

// Drops the urls so that a table row needs to list only the link texts.
std::vector<std::string> texts(const std::vector<Link>& links) {
    std::vector<std::string> out;
    for (const auto& l : links) out.push_back(l.text);
    return out;
}

TEST(LinksFindLinks, Table) {
    const std::vector<Case> cases = {
        {"", {}},
        {"no links here", {}},
        {"See https://a.b/c.", {"https://a.b/c"}},
        {"(see http://a.b/X_(y))", {"http://a.b/X_(y)"}},
        {"[ftp://a.b/x] {nntp://a.b/g}", {"ftp://a.b/x", "nntp://a.b/g"}},
        {"http://a.b/?q=1&r=[2]!?;:,.'*", {"http://a.b/?q=1&r=[2]"}},
        {"xhttp://a.b", {}},
        {"x.www.a.b 1www.a.b -www.a.b /www.a.b @www.a.b _www.a.b", {}},
        {"\xc3\xa9http://a.b \xd9\xa3http://c.d", {}},  // a letter or digit of any script
        {"<http://a.b>", {"http://a.b"}},
        {"\"http://a.b\"`http://c.d`", {"http://a.b", "http://c.d"}},
        {"http://a.b\xc2\xa0next http://c.d\x7fx http://e.f\xc2\x85y", {"http://a.b", "http://c.d", "http://e.f"}},
        {"HTTPS://A.B", {"HTTPS://A.B"}},
        {"www.ab", {}},
        {"www.a.", {}},
        {"www", {}},
        {"mailto:someone", {}},
        {"mailto:someone@example.com.", {"mailto:someone@example.com"}},
        {"news:<abc@example.com>", {}},
        {"news:abc@example.com news:comp.lang.c news:misc", {"news:abc@example.com", "news:comp.lang.c"}},
        {"nntp://news.example.com/alt.test", {"nntp://news.example.com/alt.test"}},
        {"http:// alone, http:// x, http://-x, http://", {}},
        {"http://a.b and http://a.b again, then HTTP://a.b", {"http://a.b", "HTTP://a.b"}},
        {"go:http://a.b;next", {"http://a.b;next"}},
        {"http://\xc3\xa9t\xc3\xa9.fr/\xc3\xa0", {"http://\xc3\xa9t\xc3\xa9.fr/\xc3\xa0"}},
        {"(((http://a.b))))", {"http://a.b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(links::find_links(c.text)), c.want) << c.text;
}

TEST(LinksFindLinks, UrlOfWwwLinksGetsHttp) {
    EXPECT_EQ(links::find_links("Visit WWW.A.B today"), (std::vector<Link>{{"WWW.A.B", "http://WWW.A.B"}}));
    EXPECT_EQ(links::find_links("ftp://x.y"), (std::vector<Link>{{"ftp://x.y", "ftp://x.y"}}));
}

// Links go to the user's browser: nothing but the listed schemes may come
// out, whatever the text holds.
TEST(LinksFindLinks, OnlyListedSchemes) {
    // Includes near misses of the listed schemes: "news." and "mailto@" lack the colon, "http:/"
    // has one slash, and "www@" lacks the dot.
    const std::string text =
        "javascript:alert(1) JavaScript://x.y/%0aalert(1) file:///etc/passwd file://host/x "
        "data:text/html,<b>x</b> vbscript:x.y about:blank ssh://a.b telnet://a.b "
        "news.example.com http:/a.b mailto@x.y www@x.y";
    EXPECT_EQ(links::find_links(text), std::vector<Link>{});

    const std::string mixed = "javascript:http://a.b file:www.c.d";
    for (const auto& link : links::find_links(mixed)) {
        const std::string& url = link.url;
        const bool allowed = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("ftp://") ||
                             url.starts_with("nntp://") || url.starts_with("news:") || url.starts_with("mailto:");
        EXPECT_TRUE(allowed) << url;
    }
}

// A broken byte before a link counts as U+FFFD, which is no letter and so does not block the
// start. Inside a link such bytes neither end it nor get replaced: FF FE comes out unchanged.
TEST(LinksFindLinks, MalformedBytesDoNotBreakTheScan) {
    EXPECT_EQ(texts(links::find_links("\xff\xfehttp://a.b \xc3")), (std::vector<std::string>{"http://a.b"}));
    EXPECT_EQ(texts(links::find_links("\xff http://a.b/\xff\xfe x")),
              (std::vector<std::string>{"http://a.b/\xff\xfe"}));
}

// The rules written out plainly (each candidate scanned and cut afresh), to
// check the single-pass finder against.
std::vector<Link> plain_find_links(std::string_view s) {
    // A copy of the finder's own list: a scheme added there must be added here too, or the two
    // disagree wherever it occurs.
    static const std::vector<std::string> schemes = {"https://", "http://", "ftp://", "nntp://",
                                                     "news:",    "mailto:", "www."};
    std::vector<Link> out;
    // Only ASCII letters change, so the copy keeps its length and an offset in it is valid in s as
    // well.
    const std::string lower = text::ascii_lower(s);
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t one = b;
        // The start of the next character, so that skipping never lands in the middle of a
        // multi-byte one.
        text::next_scalar(s, one);
        if (b != 0) {
            // Finds the character before b by stepping back over at most three continuation bytes.
            // If decoding from there does not end exactly at b, the bytes are malformed and count
            // as U+FFFD.
            std::size_t start = b - 1;
            while (start > 0 && b - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
            std::size_t pos = start;
            char32_t c = text::next_scalar(s, pos);
            if (pos != b) c = 0xFFFD;
            if (text::is_alphanumeric(c) || c == '-' || c == '.' || c == '/' || c == '@' || c == '_') {
                b = one;
                continue;
            }
        }
        std::string scheme;
        for (const auto& sc : schemes)
            if (std::string_view(lower).substr(b).starts_with(sc)) {
                scheme = sc;
                break;
            }
        if (scheme.empty()) {
            b = one;
            continue;
        }
        std::size_t end = b;
        while (end < s.size()) {
            std::size_t next = end;
            const char32_t c = text::next_scalar(s, next);
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '<' || c == '>' || c == '`' ||
                text::is_white_space(c))
                break;
            end = next;
        }
        std::string cand(s.substr(b, end - b));
        while (!cand.empty()) {
            const char last = cand.back();
            // Counts afresh over what is left after each cut, so brackets already removed no
            // longer count. The finder reaches the same end from running totals instead.
            const auto n = [&](char c) { return std::count(cand.begin(), cand.end(), c); };
            if (std::string_view("!'*,.:;?").find(last) != std::string_view::npos ||
                (last == ')' && n(')') > n('(')) || (last == ']' && n(']') > n('[')) ||
                (last == '}' && n('}') > n('{'))) {
                cand.pop_back();
            } else {
                break;
            }
        }
        const std::string rest = cand.size() > scheme.size() ? cand.substr(scheme.size()) : "";
        bool ok;
        if (cand.size() < scheme.size()) {
            ok = false;
        } else if (scheme == "mailto:") {
            ok = rest.find('@') != std::string::npos;
        } else if (scheme == "news:") {
            ok = rest.find_first_of(".@") != std::string::npos;
        } else if (scheme == "www.") {
            std::size_t chars = 0;
            for (std::size_t pos = 0; pos < rest.size(); ++chars) text::next_scalar(rest, pos);
            ok = chars >= 3 && rest.find('.') != std::string::npos;
        } else {
            std::size_t pos = 0;
            ok = !rest.empty() && text::is_alphanumeric(text::next_scalar(rest, pos));
        }
        if (!ok) {
            b += scheme.size();
            continue;
        }
        if (std::none_of(out.begin(), out.end(), [&](const Link& l) { return l.text == cand; }))
            out.push_back({cand, scheme == "www." ? "http://" + cand : cand});
        // Resumes at the cut punctuation. An accepted link is never empty, so the floor of 1 is
        // only a guard against standing still.
        b += std::max<std::size_t>(cand.size(), 1);
    }
    return out;
}

TEST(LinksFindLinks, SameAsThePlainRulesOnRandomText) {
    // Whole schemes stand beside single characters so that links form often; the rest covers
    // brackets, cut punctuation, characters that end a link, and broken or unfinished UTF-8.
    static const std::vector<std::string> pieces = {
        "http://", "HTTPS://", "ftp://", "nntp://", "news:", "mailto:", "www.", "WWW.", "a", "b", "Z", "0", "-",
        ".",       "/",        "@",      "_",       "(",     ")",       "[",    "]",    "{", "}", "!", "'", "*",
        ",",       ":",        ";",      "?",       " ",     "\n",      "\"",   "<",    ">", "`", "\x7f", "\xc3\xa9",
        "\xc2\x85", "\xc2\xa0", "\xff", "\xe2\x80"};
    // The seed is fixed and the standard defines the sequence of mt19937. Taking remainders
    // instead of using a distribution, whose results vary between libraries, gives the same texts
    // everywhere, so a failure can be repeated.
    std::mt19937 rng(12345);
    int with_links = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // From 0 to 23 pieces, so empty texts are tried too.
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const auto got = links::find_links(text);
        // ASSERT stops at the first text that differs, which keeps one mistake from producing
        // thousands of reports.
        ASSERT_EQ(got, plain_find_links(text)) << text;
        with_links += got.empty() ? 0 : 1;
    }
    EXPECT_GT(with_links, 1000);  // the texts do exercise the finder
}

}  // namespace
}  // namespace rv
