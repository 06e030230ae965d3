/*
 * These GoogleTest cases compare the text that the compose functions return with exact expected
 * strings. For whole articles the path is build_article, then split_article, which cuts the text
 * with crlf_lines and so also checks its line ends, then header_names and header_value on the
 * header half. The caller passes the time and Message-ID in, so that output can be predicted to
 * the byte; make_message_id hashes under a random key, so its hash is checked only for form and
 * uniqueness. Helpers from binary and header build some expected values or decode results, so a
 * fault in those modules can show up here too. There is no fixture, and the tests depend on no
 * order among themselves.
 */
#include "message/compose.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "message/article.h"
#include "message/binary.h"
#include "message/header.h"

namespace rv {
namespace {

using Lines = std::vector<std::string>;

// Splits at CR LF; fails the test on a bare LF or CR.
Lines crlf_lines(const std::string& text) {
    // An empty line between two CR LF pairs is kept as "", which split_article relies on to find
    // the end of the headers. Text after the last CR LF is reported and left out of the result.
    // The checks are EXPECT, not ASSERT, because a fatal assertion can only stand in a function
    // returning void.
    Lines lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos) << "text does not end with CR LF";
        if (end == std::string::npos) break;
        const std::string line = text.substr(pos, end - pos);
        // The cut is made at the first CR LF pair, so a CR or LF still inside the piece stands
        // alone.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in: " << line;
        lines.push_back(line);
        pos = end + 2;
    }
    return lines;
}

// An article cut at its first empty line; that separating line is in neither half.
struct Split {
    Lines headers;  // header lines, continuation lines included
    Lines body;
};

// Only the first empty line separates, so later ones, as between the parts of a multipart body,
// stay in the body. When there is no empty line the test fails, but the return must still not step
// past end(), hence the conditional before blank + 1.
Split split_article(const std::string& text) {
    const Lines lines = crlf_lines(text);
    const auto blank = std::find(lines.begin(), lines.end(), "");
    EXPECT_NE(blank, lines.end());
    return {Lines(lines.begin(), blank), Lines(blank == lines.end() ? blank : blank + 1, lines.end())};
}

// Header names in order of appearance. A line opening with a space continues the header above, so
// a folded References counts once; a line folded with a tab would be taken for a name.
Lines header_names(const Lines& headers) {
    Lines names;
    for (const auto& h : headers)
        if (!h.starts_with(' ')) names.push_back(h.substr(0, h.find(':')));
    return names;
}

// Finds the first header with this exact spelling followed by a colon and a space. Only that
// physical line is returned, so a folded header yields just its first piece. The "<absent>" result
// keeps a missing header apart from one with an empty value.
std::string header_value(const Lines& headers, const std::string& name) {
    for (const auto& h : headers)
        if (h.starts_with(name + ": ")) return h.substr(name.size() + 2);
    return "<absent>";
}

// A minimal valid draft that tests then change field by field. The spaces around the subject show
// that it is trimmed, and the body lines "." and ".hidden line" would reveal any dot-stuffing.
PostDraft simple_draft() {
    PostDraft d;
    d.from = "Jane Doe <jane@example.com>";
    d.newsgroups = {"alt.test", "misc.test"};
    d.subject = "  Hello  ";
    d.body = "Hi there.\r\n.\r\n.hidden line\r\n";
    return d;
}

// The data is a std::string with its own length, so a caller can pass NUL bytes, as the yEnc test
// does with 300 of them.
Attachment file(std::string name, std::string mime_type, std::string data) {
    Attachment a;
    a.name = std::move(name);
    a.mime_type = std::move(mime_type);
    a.data = std::move(data);
    return a;
}

constexpr std::uint64_t now = 951782400;  // 2000-02-29 00:00:00 UTC

TEST(ComposeBuildArticle, HeaderOrderAndValuesOfASimplePost) {
    const std::string text = compose::build_article(simple_draft(), "<id@x>", now, compose::user_agent);
    const Split s = split_article(text);
    // Comparing the full list fixes the order and also fails on an extra or repeated header.
    EXPECT_EQ(header_names(s.headers), (Lines{"From", "Newsgroups", "Subject", "Date", "Message-ID", "User-Agent",
                                              "MIME-Version", "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(header_value(s.headers, "From"), "Jane Doe <jane@example.com>");
    EXPECT_EQ(header_value(s.headers, "Newsgroups"), "alt.test,misc.test");
    EXPECT_EQ(header_value(s.headers, "Subject"), "Hello");
    EXPECT_EQ(header_value(s.headers, "Date"), "Tue, 29 Feb 2000 00:00:00 +0000");
    EXPECT_EQ(header_value(s.headers, "Message-ID"), "<id@x>");
    EXPECT_EQ(header_value(s.headers, "User-Agent"), "Ravlo/1.0.2");
    EXPECT_EQ(header_value(s.headers, "MIME-Version"), "1.0");
    EXPECT_EQ(header_value(s.headers, "Content-Type"), "text/plain; charset=UTF-8; format=flowed");
    EXPECT_EQ(header_value(s.headers, "Content-Transfer-Encoding"), "7bit");
    // No dot-stuffing and no final "." line: that is the NNTP client's job.
    EXPECT_EQ(s.body, (Lines{"Hi there.", ".", ".hidden line"}));
}

// The encoding depends on the body: the two bytes of an accented letter there turn "7bit" into
// "8bit", while the same letter in the subject leaves it alone, since encoded words are pure
// ASCII.
TEST(ComposeBuildArticle, TransferEncodingFollowsTheWrappedBody) {
    struct Case {
        std::string subject, body, want;
    };
    const std::vector<Case> cases = {
        {"plain", "plain", "7bit"},
        {"plain", "caf\xc3\xa9", "8bit"},
        {"caf\xc3\xa9", "plain", "7bit"},  // the subject is encoded
    };
    for (const auto& c : cases) {
        PostDraft d = simple_draft();
        d.subject = c.subject;
        d.body = c.body;
        const Split s = split_article(compose::build_article(d, "<id@x>", now, "UA"));
        EXPECT_EQ(header_value(s.headers, "Content-Transfer-Encoding"), c.want) << c.subject << " / " << c.body;
    }
}

TEST(ComposeBuildArticle, OptionalHeaders) {
    PostDraft d = simple_draft();
    d.followup_to = {"alt.a", "alt.b"};
    d.references = {"<a@x>", "<b@x>", "<c@x>"};
    d.reply_to = "me@example.org";
    // The literal is split before "e" because a hex escape takes as many hex digits as follow;
    // "\x9fe" would be read as a single escape that is out of range.
    d.organization = " Gr\xc3\xbc\xc3\x9f" "e ";
    const Split s = split_article(compose::build_article(d, "<id@x>", now, "UA"));
    EXPECT_EQ(header_names(s.headers),
              (Lines{"From", "Newsgroups", "Followup-To", "Subject", "Date", "Message-ID", "References", "Reply-To",
                     "Organization", "User-Agent", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(header_value(s.headers, "Followup-To"), "alt.a,alt.b");
    // References is folded with one Message-ID per line, so header_value would see only the first.
    // The test walks the raw lines instead.
    const auto refs = std::find(s.headers.begin(), s.headers.end(), "References: <a@x>");
    ASSERT_NE(refs, s.headers.end());
    // Guards the two dereferences below: without two more lines after References, refs + 1 or refs
    // + 2 could be end().
    ASSERT_LE(refs + 3, s.headers.end());
    EXPECT_EQ(*(refs + 1), " <b@x>");
    EXPECT_EQ(*(refs + 2), " <c@x>");
    EXPECT_EQ(header_value(s.headers, "Reply-To"), "me@example.org");
    EXPECT_EQ(header_value(s.headers, "Organization"), compose::encode_header_text("Gr\xc3\xbc\xc3\x9f" "e"));

    // A value of nothing but white space must drop the header altogether, not leave one with an
    // empty value.
    d.reply_to = "  ";
    d.organization = "  ";
    const Split blank = split_article(compose::build_article(d, "<id@x>", now, "UA"));
    EXPECT_EQ(header_value(blank.headers, "Reply-To"), "<absent>");
    EXPECT_EQ(header_value(blank.headers, "Organization"), "<absent>");
}

TEST(ComposeBuildArticle, BodyLineEnds) {
    struct Case {
        std::string body;
        Lines want;
    };
    // The body passes through the format=flowed wrapping, which explains the changes: "From " at a
    // line start gains a space, "> > " closes up to ">> ", and a lone ">" gets a space after it. A
    // word of 200 characters stays whole, as words are never split.
    const std::vector<Case> cases = {
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"", {}},
        {"From here", {" From here"}},
        {">", {"> "}},
        {">>> text", {">>> text"}},
        {"> > text", {">> text"}},
        {std::string(200, 'x'), {std::string(200, 'x')}},
    };
    for (const auto& c : cases) {
        PostDraft d = simple_draft();
        d.body = c.body;
        const std::string text = compose::build_article(d, "<id@x>", now, "UA");
        EXPECT_EQ(split_article(text).body, c.want) << c.body;
        // With an empty body the article ends right after the separator: one CR LF closes the last
        // header and the next is the empty line itself.
        if (c.body.empty()) {
            EXPECT_TRUE(text.ends_with("7bit\r\n\r\n"));
        }
    }
}

TEST(ComposeBuildArticle, YencAttachmentsFollowTheBody) {
    PostDraft d = simple_draft();
    d.body = "see files";
    d.yenc = true;
    // The 300 NUL bytes give the second file binary content longer than a usual yEnc line, so
    // split_article also checks the line ends inside the encoded data.
    d.attachments = {file("a.bin", "", "AAA"), file("b.bin", "", std::string(300, '\0'))};
    const std::string text = compose::build_article(d, "<id@x>", now, "UA");
    const Split s = split_article(text);
    EXPECT_EQ(header_value(s.headers, "Content-Type"), "text/plain; charset=UTF-8; format=flowed");
    // The visible text is plain ASCII, yet yEnc data uses byte values above 127, so the article
    // must declare "8bit".
    EXPECT_EQ(header_value(s.headers, "Content-Transfer-Encoding"), "8bit");
    // An empty line stands between the text and the first block, and another between the blocks.
    // The article ends with the last block and nothing after it.
    EXPECT_TRUE(text.ends_with("see files\r\n\r\n" + binary::encode_yenc("a.bin", "AAA") + "\r\n" +
                               binary::encode_yenc("b.bin", std::string(300, '\0'))));
}

TEST(ComposeBuildArticle, MimeAttachmentsMakeAMultipartPost) {
    PostDraft d = simple_draft();
    d.body = "caf\xc3\xa9";
    d.attachments = {file("say \"hi\".txt", "text/plain", "hello"),
                     file("pic.png", "image/png", std::string(58, 'z'))};
    const std::string text = compose::build_article(d, "<id@x>", now, "UA");
    // The boundary is made from the CRC-32 of the Message-ID and the time, both in hex padded to
    // at least eight digits. The time used here gives "38bb0c00". The same inputs therefore
    // produce the same boundary, and the test can rebuild it.
    const std::string boundary = fmt::format("=_Ravlo_{:08x}{:08x}", binary::crc32("<id@x>"), now);
    const Split s = split_article(text);
    // Content-Transfer-Encoding no longer appears at the top; in a multipart post it belongs to
    // the individual parts listed below.
    EXPECT_EQ(header_names(s.headers).back(), "Content-Type");
    EXPECT_EQ(header_value(s.headers, "Content-Type"), "multipart/mixed; boundary=\"" + boundary + "\"");
    // Double quotes in a file name become underscores, because they would end the quoted parameter
    // early. The 58 bytes of the picture take two base64 lines, 57 bytes on the first and one on
    // the second.
    const Lines want = {
        "This is a message with attachments in MIME format.",
        "",
        "--" + boundary,
        "Content-Type: text/plain; charset=UTF-8; format=flowed",
        "Content-Transfer-Encoding: 8bit",
        "",
        "caf\xc3\xa9",
        "--" + boundary,
        "Content-Type: text/plain; name=\"say _hi_.txt\"",
        "Content-Disposition: attachment; filename=\"say _hi_.txt\"",
        "Content-Transfer-Encoding: base64",
        "",
        "aGVsbG8=",
        "--" + boundary,
        "Content-Type: image/png; name=\"pic.png\"",
        "Content-Disposition: attachment; filename=\"pic.png\"",
        "Content-Transfer-Encoding: base64",
        "",
        compose::base64(std::string(57, 'z')),
        compose::base64("z"),
        "--" + boundary + "--",
    };
    EXPECT_EQ(s.body, want);
}

// Text taken from a parent article (its decoded Subject or From) or typed
// by the user must never add header lines of its own.
TEST(ComposeBuildArticle, HeaderValuesCannotInjectLines) {
    // The encoded word looks harmless as raw text and yields a real CR LF only once decoded, which
    // is how a parent's subject can carry a line break into a reply.
    const std::string subject =
        header::decode_encoded_words("=?UTF-8?B?" + compose::base64("x\r\nControl: cancel <id@x>") + "?=");
    // A precondition: if decoding ever stopped producing the line break, the checks below would
    // pass without testing anything.
    ASSERT_EQ(subject, "x\r\nControl: cancel <id@x>");
    PostDraft d = simple_draft();
    d.subject = "Re: " + subject;
    d.from = "Eve\r\nApproved: yes <eve@example.com>";
    d.references = {"<a@x>\r\nX-Injected: 1"};
    // The explicit length 5 keeps the NUL and the DEL after it; built from the bare literal, the
    // string would end at "Org". "end" is added separately so that its "e" is not read as part of
    // the hex escape.
    d.organization = std::string("Org\0\x7f", 5) + "end";
    // The last two bytes are U+0085, a control character outside ASCII. It counts as one character
    // and must become one space, not two.
    d.newsgroups = {"alt.test\nControl: newgroup x\xc2\x85"};
    // Three kinds of bad type: one with a line break and one without a slash both fall back to
    // application/octet-stream, while "image/png" followed by parameters keeps the type and loses
    // the parameters.
    d.attachments = {file("a\r\nb.txt", "text/plain\r\nX-Evil: 1", "1"),
                     file("c.txt", "image/png; x=\"\r\n\"", "2"),
                     file("d.txt", "nonsense", "3")};
    const std::string text = compose::build_article(d, "<id@x>", now, "UA");
    for (const auto& line : crlf_lines(text)) {
        EXPECT_FALSE(line.starts_with("Control:")) << line;
        EXPECT_FALSE(line.starts_with("Approved:")) << line;
        EXPECT_FALSE(line.starts_with("X-")) << line;
        EXPECT_FALSE(line.starts_with("b.txt")) << line;
        // The cast matters where char is signed: bytes of UTF-8 text would otherwise be negative
        // and count as control characters.
        for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << line;
    }
    const Split s = split_article(text);
    // CR and LF are replaced one by one, which is why two spaces stand after the "x".
    EXPECT_EQ(header_value(s.headers, "Subject"), "Re: x  Control: cancel <id@x>");
    EXPECT_EQ(header_value(s.headers, "Organization"), "Org  end");
    EXPECT_EQ(header_value(s.headers, "Newsgroups"), "alt.test Control: newgroup x ");
    EXPECT_NE(text.find("Content-Type: application/octet-stream; name=\"a  b.txt\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: image/png; name=\"c.txt\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: application/octet-stream; name=\"d.txt\"\r\n"), std::string::npos);

    d.yenc = true;
    const std::string yenc = compose::build_article(d, "<id@x>", now, "UA");
    // In the yEnc header the same CR LF in the name turns into two underscores, whereas the MIME
    // name above has two spaces.
    EXPECT_NE(yenc.find(" name=a__b.txt\r\n"), std::string::npos);
}

TEST(ComposeEncodeHeaderText, WholeTextInWordsThatNeverCutACharacter) {
    EXPECT_EQ(compose::encode_header_text("plain ASCII"), "plain ASCII");
    EXPECT_EQ(compose::encode_header_text(""), "");
    const std::string koeln = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
    EXPECT_EQ(compose::encode_header_text(koeln), "=?UTF-8?B?" + compose::base64(koeln) + "?=");

    // 60 two-byte characters: a 46-byte chunk is never made, so 22 characters
    // (44 bytes) fit in a word.
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "\xc3\xa9";
    const std::string encoded = compose::encode_header_text(sixty);
    std::vector<std::size_t> sizes;
    std::string joined;
    std::size_t pos = 0;
    // The test uses <= so that a trailing space in the output gives one last empty word, which the
    // assertion below rejects. After the real last word pos is size + 1 and the loop ends.
    while (pos <= encoded.size()) {
        std::size_t end = encoded.find(' ', pos);
        if (end == std::string::npos) end = encoded.size();
        const std::string word = encoded.substr(pos, end - pos);
        ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
        // The largest word: 45 bytes make 60 base64 characters, plus 10 for the opening
        // "=?UTF-8?B?" and 2 for the closing "?=", so 72.
        EXPECT_LE(word.size(), 72u);
        const auto bytes = header::decode_base64(word.substr(10, word.size() - 12));
        ASSERT_TRUE(bytes);
        sizes.push_back(bytes->size());
        joined += *bytes;
        pos = end + 1;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{44, 44, 32}));
    EXPECT_EQ(joined, sixty);
    // The single spaces between the words must vanish on decoding, since RFC 2047 ignores white
    // space between adjacent encoded words.
    EXPECT_EQ(header::decode_encoded_words(encoded), sixty);
}

TEST(ComposeFormatAddress, Table) {
    struct Case {
        std::string in, want;
    };
    // A comma or a full stop in the display name forces quotes, and a name already quoted comes
    // out with the same escapes. A name given as a trailing comment moves in front of the address,
    // and a name with non-ASCII letters is encoded instead of quoted.
    const std::vector<Case> cases = {
        {"Jane Doe <jane@example.com>", "Jane Doe <jane@example.com>"},
        {"Doe, Jane <jane@example.com>", "\"Doe, Jane\" <jane@example.com>"},
        {"jane@example.com", "jane@example.com"},
        {"<jane@example.com>", "jane@example.com"},
        {"jane@example.com (Jane Doe)", "Jane Doe <jane@example.com>"},
        {"\"a\\\\b \\\"c\\\"\" <x@y.z>", "\"a\\\\b \\\"c\\\"\" <x@y.z>"},
        {"J. Doe <j@x.y>", "\"J. Doe\" <j@x.y>"},
        {"J\xc3\xbcrgen <j@x.y>", "=?UTF-8?B?SsO8cmdlbg==?= <j@x.y>"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::format_address(c.in), c.want) << c.in;
}

TEST(ComposeFormatDate, Table) {
    struct Case {
        std::int64_t seconds;
        std::string want;
    };
    // The edge cases are a leap day in a year divisible by 400, a negative time that must round
    // down to the previous day (-1 is 23:59:59 on 31 December 1969), and year 1, which is written
    // without padding zeros.
    const std::vector<Case> cases = {
        {0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 +0000"},
        {-1, "Wed, 31 Dec 1969 23:59:59 +0000"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 +0000"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 +0000"},
        {-62135596800, "Mon, 01 Jan 1 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::format_date(c.seconds), c.want) << c.seconds;
}

TEST(ComposeWrapWords, Table) {
    struct Case {
        std::string text;
        std::size_t width;
        Lines want;
    };
    // Spaces after a word do not count towards the width: "aaa bbb" has 7 characters and fits
    // width 7, although the line kept is "aaa bbb " with 8. Text that fits as a whole is returned
    // untouched, trailing spaces included, and empty text gives one empty line. Leading spaces
    // count, so "  lead" needs width 6; at width 5 they are left on a line of their own.
    const std::vector<Case> cases = {
        {"", 10, {""}},
        {"short  ", 10, {"short  "}},
        {"aaa bbb ccc", 6, {"aaa ", "bbb ", "ccc"}},
        {"aaa bbb ccc", 7, {"aaa bbb ", "ccc"}},
        {"aaa bbb ccc", 8, {"aaa bbb ", "ccc"}},
        {"aaa  bbb   ", 5, {"aaa  ", "bbb"}},
        {"  lead word", 5, {"  ", "lead ", "word"}},
        {"  lead word", 6, {"  lead ", "word"}},
        {"x " + std::string(12, 'y') + " z", 5, {"x ", std::string(12, 'y') + " ", "z"}},
        // Characters, not bytes: five two-byte letters fit width 5.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 ab", 5, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 ", "ab"}},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::wrap_words(c.text, c.width), c.want) << c.text;
}

TEST(ComposeWrapFlowed, Table) {
    struct Case {
        std::string text;
        std::size_t width, quote_column;
        std::string want;
    };
    const std::string long_words = "one two three four five six seven eight nine ten eleven twelve";
    // Widths below 20 are raised to 20, so the cases passing 10 wrap later than they seem to. For
    // quoted text the limit leaves out the marker: column 24 gives 22, exactly the length of "nine
    // ten eleven twelve". Trailing spaces would mean a soft break and are removed, except in the
    // signature line "-- ".
    const std::vector<Case> cases = {
        {"", 72, 72, ""},
        {"-- \nsig", 72, 72, "-- \nsig\n"},
        {"trailing   \r\n", 72, 72, "trailing\n"},
        {"From me", 72, 72, " From me\n"},
        {" indented", 72, 72, "  indented\n"},
        {long_words, 20, 0, "one two three four \nfive six seven eight \nnine ten eleven \ntwelve\n"},
        // A continuation that begins with ">" or "From " is stuffed too.
        {"aaaaaaaaaaaaaaaaaaa >bb", 10, 0, "aaaaaaaaaaaaaaaaaaa \n >bb\n"},
        {"aaaaaaaaaaaaaaaaaaa From x", 10, 0, "aaaaaaaaaaaaaaaaaaa \n From x\n"},
        // Quoted lines: markers normalised, wrapped at the quote width, never stuffed.
        {">", 72, 72, "> \n"},
        {"> > x  ", 72, 72, ">> x\n"},
        {">" + long_words, 10, 24, "> one two three four \n> five six seven eight \n> nine ten eleven twelve\n"},
        {"> " + long_words, 30, 0, "> one two three four five six \n> seven eight nine ten eleven \n> twelve\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::wrap_flowed(c.text, c.width, c.quote_column), c.want) << c.text;
}

TEST(ComposeBase64, VectorsAndLines) {
    // The inputs cover both padding lengths and none. The last pair has bytes above 127, which
    // would give wrong digits if they were handled as negative chars, and it also yields the digit
    // "/".
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (const auto& [in, want] : vectors) EXPECT_EQ(compose::base64(in), want) << in;

    EXPECT_EQ(compose::base64_lines(""), "");
    // 57 bytes make exactly 76 characters and must not leave an empty second line. The 58th byte
    // opens a new line, which with padding holds four characters.
    const Lines one = crlf_lines(compose::base64_lines(std::string(57, 'a')));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].size(), 76u);
    const Lines two = crlf_lines(compose::base64_lines(std::string(58, 'a')));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 76u);
    EXPECT_EQ(two[1].size(), 4u);
}

// ---- Message-IDs -------------------------------------------------------------

struct IdParts {
    std::string time, hash, domain;
};

IdParts id_parts(const std::string& id) {
    EXPECT_TRUE(id.starts_with("<ravlo.") && id.ends_with(">")) << id;
    const std::size_t dot = id.find('.', 7);
    const std::size_t at = id.find('@');
    EXPECT_NE(dot, std::string::npos);
    EXPECT_NE(at, std::string::npos);
    return {id.substr(7, dot - 7), id.substr(dot + 1, at - dot - 1), id.substr(at + 1, id.size() - at - 2)};
}

TEST(ComposeMessageId, TimeInBase36) {
    // 35 and 36 lie on either side of the step from one digit to two, and the largest 64-bit value
    // needs the full 13 digits.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0"}, {35, "z"}, {36, "10"}, {1700000000, "s44we8"}, {UINT64_MAX, "3w5e11264sgsf"}};
    for (const auto& [t, want] : cases) EXPECT_EQ(id_parts(compose::make_message_id("a@b.c", t)).time, want) << t;
}

TEST(ComposeMessageId, DomainFromTheSender) {
    const std::string fallback(compose::fallback_domain);
    // A domain is refused when it is missing, has no dot, or holds an underscore or a non-ASCII
    // letter. An accepted one is taken after the last "@", loses surrounding spaces and keeps its
    // upper and lower case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Jane <jane@news.example.com>", "news.example.com"},
        {"jd (John Doe)", fallback},
        {"jane@localhost", fallback},
        {"jane@my_host.example", fallback},
        {"jane@b\xc3\xbc" "cher.example", fallback},
        {"Jane <jane@  example.org  >", "example.org"},
        {"a@b@Mail-1.Example.ORG", "Mail-1.Example.ORG"},
        {"", fallback},
    };
    for (const auto& [sender, want] : cases)
        EXPECT_EQ(id_parts(compose::make_message_id(sender, 1)).domain, want) << sender;
    EXPECT_TRUE(fallback.ends_with(".invalid"));
}

TEST(ComposeMessageId, UniqueAcrossCallsAndThreads) {
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    // Sized before the threads start, so the outer vector never moves while they run. A thread
    // appends only to its own element, and no lock is needed.
    std::vector<std::vector<std::string>> made(threads);
    {
        // The inner scope makes the jthread destructors join the workers, so the lists are
        // complete before they are read below.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&made, t] {
                // Sender and time are the same in all these calls, which leaves the hash as the
                // only part that can tell the IDs apart.
                for (int i = 0; i < per_thread; ++i) made[t].push_back(compose::make_message_id("a@b.c", 1700000000));
            });
    }
    std::set<std::string> seen;
    for (const auto& list : made) {
        for (const auto& id : list) {
            const IdParts p = id_parts(id);
            EXPECT_EQ(p.time, "s44we8");
            EXPECT_FALSE(p.hash.empty());
            // A 64-bit hash has at most 16 hex digits. It is written without leading zeros, so it
            // may be shorter, and a "0" in front is allowed only when it is the whole hash.
            EXPECT_LE(p.hash.size(), 16u);
            EXPECT_EQ(p.hash.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
            EXPECT_TRUE(p.hash.size() == 1 || p.hash[0] != '0') << id;
            seen.insert(id);
        }
    }
    // The set drops duplicates, so a single repeated ID makes it smaller than the 2000 that were
    // made.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
}

// ---- Cancel messages ----------------------------------------------------------

TEST(ComposeBuildCancel, CancelOfAParsedArticle) {
    const Article parent = article::parse_article(
        "From: \"Doe, Jane\" <jane@example.com>\r\n"
        "Newsgroups: alt.test, misc.test\r\n"
        "Subject: hello\r\n"
        "Message-ID: <orig@example.com>\r\n"
        "References: <r@x>\r\n"
        "\r\n"
        "body\r\n");
    // The parent goes through the real parser, so the raw From value with its quotes has to
    // survive parsing. The full comparison also shows that the groups are rejoined without a space
    // after the comma and that the parent's References are not carried over.
    const std::string text = compose::build_cancel(parent, "<new@example.com>", 0, compose::user_agent);
    EXPECT_EQ(text,
              "From: \"Doe, Jane\" <jane@example.com>\r\n"
              "Newsgroups: alt.test,misc.test\r\n"
              "Subject: cmsg cancel <orig@example.com>\r\n"
              "Control: cancel <orig@example.com>\r\n"
              "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"
              "Message-ID: <new@example.com>\r\n"
              "User-Agent: Ravlo/1.0.2\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "\r\n"
              "This article was cancelled by its author.\r\n");
}

TEST(ComposeBuildCancel, SenderWithoutAFromHeader) {
    // Built by hand with no headers, so the sender has to come from from_addr. When that is empty
    // too, the From line is still written, with an empty value.
    Article a;
    a.newsgroups = {"alt.test"};
    a.message_id = "<m@x>";
    a.from_addr = "jane@example.com";
    EXPECT_TRUE(compose::build_cancel(a, "<n@x>", 0, "UA").starts_with("From: jane@example.com\r\n"));
    a.from_addr.clear();
    EXPECT_TRUE(compose::build_cancel(a, "<n@x>", 0, "UA").starts_with("From: \r\nNewsgroups: alt.test\r\n"));
}

TEST(ComposeBuildCancel, FieldsCannotInjectLines) {
    Article a;
    a.headers = {{"From", "Eve <eve@example.com>"}};
    a.newsgroups = {"alt.test\nApproved: yes"};
    a.message_id = "<m\r\nControl: rmgroup alt.test@x>";
    const std::string text = compose::build_cancel(a, "<n@x>", 0, "UA");
    for (const auto& line : crlf_lines(text)) {
        EXPECT_FALSE(line.starts_with("Approved:")) << line;
        // Only this form is ruled out, because a "Control: cancel" line has to be present.
        EXPECT_FALSE(line.starts_with("Control: rmgroup")) << line;
    }
    // The CR LF inside the Message-ID shows up as two spaces, and the rest of the value stays on
    // the one Control line.
    EXPECT_NE(text.find("\r\nControl: cancel <m  Control: rmgroup alt.test@x>\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace rv
