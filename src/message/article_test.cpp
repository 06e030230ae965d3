/*
 * Checks parse_article and its helpers against exact expected values. The first group reads whole
 * articles from data files and compares the parsed fields; later groups build small articles
 * inline to pin down single rules, and call split_header, join_parts, raw_text and unify_line_ends
 * directly. The last test feeds in articles made of thousands of tiny blocks or header lines and
 * bounds the heap growth during parsing. The tests change no shared state, so their order doesn't
 * matter.
 */
#include "message/article.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/memory_peak.h"

namespace rv {
namespace {

// Reads in binary mode, since the tests compare CR LF bytes. A file that can't be opened is
// reported with its name, and the test goes on with an empty string: an ASSERT can't be used in a
// function that returns a value.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(RV_TEST_DATA) + "/articles/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << name;
    return s.str();
}

// A separate, character-by-character form of the CR LF rule, so raw_text isn't checked against its
// own code. A lone CR stays.
std::string lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
    return out;
}

// ---------------------------------------------------------------------------
// Fixture articles, field by field

TEST(ArticleFixture, Plain) {
    const std::string raw = fixture("plain.eml");
    const Article a = article::parse_article(raw);
    // Stops here on a wrong count, because the lines below index the list; entries 0 and 9 check
    // both ends of the order.
    ASSERT_EQ(a.headers.size(), 10u);
    EXPECT_EQ(a.headers[0], (Header{"Path", "news.example.net!not-for-mail"}));
    EXPECT_EQ(a.headers[9], (Header{"X-Newsreader", "Something 1.0"}));
    EXPECT_EQ(a.subject, "Re: Why is my loop slow?");
    EXPECT_EQ(a.from_name, "Alice Example");
    EXPECT_EQ(a.from_addr, "alice@example.org");
    EXPECT_EQ(a.date, 1797322443);
    EXPECT_EQ(a.message_id, "<slow-loop.42@example.org>");
    EXPECT_EQ(a.newsgroups, (std::vector<std::string>{"comp.lang.c++", "comp.std.c++"}));
    EXPECT_EQ(a.references, (std::vector<std::string>{"<q1@example.com>", "<q2@example.net>"}));
    EXPECT_EQ(a.body,
              "Bob wrote:\n> for (int i = 0; i < v.size(); ++i)\n> is slow.\n\n"
              "Hoist v.size() out of the loop, or better, use a range-for.\n\n--\nAlice\n");
    EXPECT_TRUE(a.attachments.empty());
    EXPECT_EQ(a.raw, lf(raw));
    EXPECT_EQ(a.header("organization"), "Example Org");
    EXPECT_EQ(a.header("LINES"), "9");
    EXPECT_EQ(a.header("Content-Type"), std::nullopt);
}

TEST(ArticleFixture, FormatFlowedKeepsSoftBreaks) {
    const Article a = article::parse_article(fixture("flowed.eml"));
    EXPECT_EQ(a.subject, "Grüße aus Köln");
    EXPECT_EQ(a.from_name, "Müller, Jörg");
    EXPECT_EQ(a.from_addr, "joerg@example.de");
    EXPECT_EQ(a.date, 1797445800);
    // The blank before LF marks a soft break in format=flowed; it stays and the lines aren't
    // rejoined.
    EXPECT_EQ(a.body,
              "Dies ist ein langer Absatz, der mit format=flowed geschrieben wurde und \n"
              "deshalb weiche Zeilenumbrüche enthält.\n\n> Zitat mit weichem \n> Umbruch.\n\nGrüße\n");
    EXPECT_TRUE(a.attachments.empty());
}

TEST(ArticleFixture, QuotedPrintableLatin1) {
    const Article a = article::parse_article(fixture("qp_latin1.eml"));
    EXPECT_EQ(a.subject, "Café et crème");
    EXPECT_EQ(a.from_name, "Jean Dupont");
    EXPECT_EQ(a.from_addr, "jean@example.fr");
    EXPECT_EQ(a.date, 1796122800);
    // A quoted-printable soft break, a = at the line end, vanishes in decoding, so the long
    // sentence comes out as one line.
    EXPECT_EQ(a.body,
              "Café crème à la façon du chef: très bien, très très long, pour forcer un saut de ligne doux "
              "ici.\nDeuxième ligne.\n");
}

TEST(ArticleFixture, Base64InSingleByteCharsets) {
    Article a = article::parse_article(fixture("base64_koi8r.eml"));
    EXPECT_EQ(a.subject, "Привет");
    EXPECT_EQ(a.from_name, "Петр");
    EXPECT_EQ(a.body, "Привет, мир!\nВторая строка.\n");

    a = article::parse_article(fixture("base64_greek.eml"));
    EXPECT_EQ(a.body, "Ελληνικά: γειά σου κόσμε.\n");
}

TEST(ArticleFixture, AlternativePrefersPlainText) {
    const Article a = article::parse_article(fixture("alternative.eml"));
    EXPECT_EQ(a.subject, "Alternative bodies");
    // No LF at the end: in MIME the line break before a boundary belongs to the delimiter. The
    // other version is neither shown nor listed as an attachment.
    EXPECT_EQ(a.body, "The plain version – with a dash.");
    EXPECT_TRUE(a.attachments.empty());
}

TEST(ArticleFixture, HtmlOnlyShowsItsTextForm) {
    const Article a = article::parse_article(fixture("html_only.eml"));
    EXPECT_EQ(a.from_name, "shop@example.com");
    EXPECT_EQ(a.body, "Big “sale”\n\nPrices from 5€.\nToday only.");
    EXPECT_TRUE(a.attachments.empty());
}

TEST(ArticleFixture, MixedWithAttachments) {
    const Article a = article::parse_article(fixture("mixed_attachments.eml"));
    EXPECT_EQ(a.body, "Here are the files.");
    ASSERT_EQ(a.attachments.size(), 3u);

    const auto& png = a.attachments[0];
    EXPECT_EQ(png.name, "dot.png");
    EXPECT_EQ(png.mime_type, "image/png");
    EXPECT_EQ(png.data.size(), 29u);
    // The PNG signature holds CR LF and a bare LF, so it would break if attachment data went
    // through the line-end conversion used for the body.
    EXPECT_EQ(png.data.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(png.damage, std::nullopt);
    EXPECT_EQ(png.encoding, attachment_encoding::none);

    // RFC 2231 sections; octet-stream is typed from the contents.
    const auto& pdf = a.attachments[1];
    EXPECT_EQ(pdf.name, "Re\u0301sume\u0301 2026.pdf");
    EXPECT_EQ(pdf.mime_type, "application/pdf");
    EXPECT_EQ(pdf.data, "%PDF-1.4\n%fake\n");

    // No Content-Type and no file name.
    const auto& unnamed = a.attachments[2];
    EXPECT_EQ(unnamed.name, "(unnamed)");
    EXPECT_EQ(unnamed.mime_type, "image/bmp");
    EXPECT_EQ(unnamed.data, "BM not really a bitmap");
}

TEST(ArticleFixture, NestedMessageIsOneAttachmentWithItsRawText) {
    const Article a = article::parse_article(fixture("nested_rfc822.eml"));
    EXPECT_EQ(a.subject, "Fwd: The original");
    EXPECT_EQ(a.body, "See the forwarded article.");
    ASSERT_EQ(a.attachments.size(), 1u);
    const auto& m = a.attachments[0];
    EXPECT_EQ(m.name, "original.eml");
    EXPECT_EQ(m.mime_type, "message/rfc822");
    // The headers and CR LF of the inner message stay in the data, and its subject doesn't replace
    // the outer one checked above.
    EXPECT_EQ(m.data,
              "From: Dave <dave@example.com>\r\nNewsgroups: alt.test\r\nSubject: The original\r\n"
              "Date: Thu, 17 Dec 2026 20:00:00 +0000\r\nMessage-ID: <orig.1@example.com>\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nOriginal text.\r\n");
    // The nested message parses on its own.
    EXPECT_EQ(article::parse_article(m.data).message_id, "<orig.1@example.com>");
}

TEST(ArticleFixture, YencInsideATextBody) {
    const Article a = article::parse_article(fixture("yenc_text.eml"));
    EXPECT_EQ(a.subject, "bytes.bin (1/1)");
    EXPECT_EQ(a.body, "Here is the file:\nEnjoy.\n");
    ASSERT_EQ(a.attachments.size(), 1u);
    const auto& b = a.attachments[0];
    EXPECT_EQ(b.name, "bytes.bin");
    EXPECT_EQ(b.data, fixture("yenc_payload.bin"));
    EXPECT_EQ(b.damage, std::nullopt);
    EXPECT_EQ(b.encoding, attachment_encoding::yenc);
    EXPECT_EQ(b.mime_type, "application/octet-stream");
}

TEST(ArticleFixture, BrokenBoundaries) {
    const Article a = article::parse_article(fixture("broken_boundary.eml"));
    // A line starting with two hyphens ends a part only if the boundary string follows, so this
    // one stays text.
    EXPECT_EQ(a.body, "First part.\n--goodbye not a delimiter");
    ASSERT_EQ(a.attachments.size(), 1u);
    EXPECT_EQ(a.attachments[0].name, "log.txt");
    EXPECT_EQ(a.attachments[0].mime_type, "text/plain");
    // With no closing delimiter, the part runs to the end of input and keeps its last CR LF, which
    // no delimiter claims.
    EXPECT_EQ(a.attachments[0].data, "Second part, the article was cut off before the closing line.\r\n");
}

TEST(ArticleFixture, EightBitHeadersInWindows1252) {
    const std::string raw = fixture("latin1_headers.eml");
    const Article a = article::parse_article(raw);
    // Curly quotes and the dash exist in windows-1252 but are control codes in ISO-8859-1, so this
    // shows which charset the header decoder used.
    EXPECT_EQ(a.subject, "“Cañón” – prueba");
    EXPECT_EQ(a.from_name, "José García");
    EXPECT_EQ(a.from_addr, "jose@example.es");
    EXPECT_EQ(a.date, 1797757200);
    EXPECT_EQ(a.header("X-Comment"), "café");
    EXPECT_EQ(a.body, "Mañana más.\n");
    // The display copy reads invalid UTF-8 as ISO-8859-1.
    EXPECT_TRUE(a.raw.starts_with("From: José García <jose@example.es>\n")) << a.raw;
}

// ---------------------------------------------------------------------------
// Splitting and joining

TEST(ArticleSplit, HeaderLines) {
    // Two lines before the empty one give no header: the first, a continuation with nothing before
    // it, and "garbage", which has no colon. The folded Subject is one header.
    const auto s = article::split_header(
        " before any header\r\n"
        ":x\r\n"
        "X-A:  b \r\n"
        "garbage\r\n"
        "Subject: =?utf-8?q?a?=\r\n"
        " =?utf-8?q?b?=\r\n"
        "Bad\xFFName : v\r\n"
        "X-CR: a\rb\r\n"
        "\r\n"
        "body\r\n\r\nmore\r\n");
    ASSERT_EQ(s.headers.size(), 5u);
    EXPECT_EQ(s.headers[0], (article::RawHeader{"", "x"}));
    // One space after the colon is removed; the second and the trailing one stay.
    EXPECT_EQ(s.headers[1], (article::RawHeader{"X-A", " b "}));
    EXPECT_EQ(s.headers[2], (article::RawHeader{"Subject", "=?utf-8?q?a?=\r\n =?utf-8?q?b?="}));
    // The bad byte becomes U+FFFD, and the blank before the colon is trimmed.
    EXPECT_EQ(s.headers[3], (article::RawHeader{"Bad\uFFFDName", "v"}));
    // Lines are cut at LF, so a lone CR stays within the value.
    EXPECT_EQ(s.headers[4], (article::RawHeader{"X-CR", "a\rb"}));
    EXPECT_EQ(s.body, "body\r\n\r\nmore\r\n");
}

TEST(ArticleSplit, HeadersOnly) {
    const auto s = article::split_header("A: 1\r\nB: 2");
    EXPECT_EQ(s.headers.size(), 2u);
    EXPECT_EQ(s.body, "");
    const Article a = article::parse_article("Subject: only\nFrom: x\n");
    EXPECT_EQ(a.subject, "only");
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.headers.size(), 2u);
}

TEST(ArticleJoin, Parts) {
    EXPECT_EQ(article::join_parts({}), "");
    EXPECT_EQ(article::join_parts({"A: 1\r\n\r\nfirst"}), "A: 1\r\n\r\nfirst");
    // The first article has no LF at its end and gets CR LF; the second already ends in LF and
    // gets nothing. In the third, a bare LF counts as the empty line too.
    EXPECT_EQ(article::join_parts({"A: 1\r\n\r\nfirst", "B: 2\r\n\r\nsecond\n", "C: 3\n\nthird"}),
              "A: 1\r\n\r\nfirst\r\nsecond\nthird");
    // An article without a body adds nothing but the line break.
    EXPECT_EQ(article::join_parts({"", "B: 2"}), "\r\n");
}

// ---------------------------------------------------------------------------
// Parsing rules

TEST(ArticleParse, HeaderValuesAndFirstWins) {
    const Article a = article::parse_article(
        "Subject: =?utf-8?q?a?=\r\n =?utf-8?q?b?=\r\n"
        "subject: second\r\n"
        "MESSAGE-ID: junk <id@x> <id2@x>\r\n"
        "Newsgroups: a.b,,  c.d ,\r\n"
        "Date: not a date\r\n"
        "\r\nbody");
    // The white space between two adjacent encoded words, here a fold, is dropped.
    EXPECT_EQ(a.subject, "ab");
    ASSERT_EQ(a.headers.size(), 5u);
    EXPECT_EQ(a.headers[1].value, "second");
    EXPECT_EQ(a.header("SUBJECT"), "ab");
    EXPECT_EQ(a.message_id, "<id@x>");
    EXPECT_EQ(a.newsgroups, (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_EQ(a.date, std::nullopt);
    EXPECT_EQ(a.from_name, "");
    EXPECT_TRUE(a.references.empty());
}

TEST(ArticleParse, PlainBodyLineEnds) {
    const Article a = article::parse_article("Subject: x\r\n\r\none\r\ntwo\rthree\nfour\r\n");
    EXPECT_EQ(a.body, "one\ntwo\nthree\nfour\n");
}

// yEnc stores each byte plus 42, so 0x8B 0x8C 0x8D decode to abc (0x61 + 0x2A = 0x8B). It is a
// std::string rather than a literal, so that + can join it to literals.
const std::string k_yenc_block =
    "=ybegin line=128 size=3 name=abc.bin\r\n"
    "\x8B\x8C\x8D\r\n"
    "=yend size=3 crc32=352441c2\r\n";

TEST(ArticleParse, MultipartBodiesAreNotScannedForBinaries) {
    const Article a = article::parse_article(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\nbefore\r\n" +
        k_yenc_block + "after\r\n--b--\r\n");
    EXPECT_TRUE(a.attachments.empty());
    // The block stays in the shown text, since a multipart body skips the scan.
    EXPECT_NE(a.body.find("=ybegin"), std::string::npos);
}

TEST(ArticleParse, SinglePartMimeTextIsScanned) {
    const Article a = article::parse_article(
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbefore\r\n" +
        k_yenc_block + "after\r\n");
    // 8bit is among the encodings that are scanned; the MIME parser then gets the article without
    // the three block lines.
    EXPECT_EQ(a.body, "before\nafter\n");
    ASSERT_EQ(a.attachments.size(), 1u);
    EXPECT_EQ(a.attachments[0].name, "abc.bin");
    EXPECT_EQ(a.attachments[0].data, "abc");
    EXPECT_EQ(a.attachments[0].encoding, attachment_encoding::yenc);
}

TEST(ArticleParse, TransferEncodingAloneMakesMime) {
    // base64 without Content-Type: MIME, text/plain by default, no binary scan.
    const Article a = article::parse_article(
        "Content-Transfer-Encoding:  Base64 \r\n\r\n"
        "YmVnaW4gNjQ0IHguYmluCmhlbGxvCg==\r\n");
    // The decoded text starts like a uuencoded file, but the scan would run on the body before
    // decoding and is skipped for base64. normalized_value evens out the blanks and the capital
    // letter in the header value.
    EXPECT_EQ(a.body, "begin 644 x.bin\nhello\n");
    EXPECT_TRUE(a.attachments.empty());
}

TEST(ArticleParse, NonMimeBinariesAfterMimeAttachments) {
    // A yEnc block in a non-multipart MIME article: the MIME parser sees the
    // article without the block, and the binary comes after MIME attachments.
    const Article a = article::parse_article(
        "Content-Type: application/octet-stream; name=\"x.zip\"\r\n\r\nPK\x03\x04zz\r\n" + k_yenc_block);
    ASSERT_EQ(a.attachments.size(), 2u);
    EXPECT_EQ(a.attachments[0].name, "x.zip");
    EXPECT_EQ(a.attachments[0].mime_type, "application/zip");
    EXPECT_EQ(a.attachments[0].data, "PK\x03\x04zz\r\n");
    EXPECT_EQ(a.attachments[1].name, "abc.bin");
    // The sole MIME part is an attachment, so no text is left to show.
    EXPECT_EQ(a.body, "");
}

TEST(ArticleParse, EncodedNestedMessageKeepsItsDecodedText) {
    // A transfer-encoded message/rfc822 part is not allowed but occurs; its
    // decoded text is kept rather than an empty attachment.
    const Article a = article::parse_article(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
        "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "U3ViamVjdDogaW5uZXINCg0KdGV4dA0K\r\n"
        "--b--\r\n");
    EXPECT_EQ(a.body, "see below");
    ASSERT_EQ(a.attachments.size(), 1u);
    EXPECT_EQ(a.attachments[0].mime_type, "message/rfc822");
    EXPECT_EQ(a.attachments[0].data, "Subject: inner\r\n\r\ntext\r\n");
}

TEST(ArticleParse, InlineImageIsAnAttachment) {
    const Article a = article::parse_article(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
        "--b\r\nContent-Type: IMAGE/GIF\r\nContent-Disposition: inline\r\n\r\nGIF89a\r\n"
        "--b--\r\n");
    EXPECT_EQ(a.body, "hi");
    ASSERT_EQ(a.attachments.size(), 1u);
    EXPECT_EQ(a.attachments[0].name, "(unnamed)");
    // The type is lower-cased, and an inline disposition doesn't make the image part of the body.
    EXPECT_EQ(a.attachments[0].mime_type, "image/gif");
}

TEST(ArticleParse, MultipartAttachmentBeyondTheCapKeepsItsBytes) {
    std::string head = "Subject: deep\r\n";
    std::string tail;
    for (int i = 0; i < 40; ++i) {
        head += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
        // Closing lines are put in front, so the innermost, b39, comes first and b0 last, matching
        // the nesting.
        tail = "\r\n--b" + std::to_string(i) + "--\r\n" + tail;
    }
    const Article a = article::parse_article(head + "\r\nhidden text" + tail);
    EXPECT_EQ(a.body, "");
    ASSERT_EQ(a.attachments.size(), 1u);
    // Past the parser's depth bound a container is kept whole as one attachment, with the inner
    // text in its bytes. mime_attachment takes data just from parts whose kind isn't Multipart, so
    // the parser must give this one another kind.
    EXPECT_EQ(a.attachments[0].mime_type, "multipart/mixed");
    EXPECT_NE(a.attachments[0].data.find("hidden text"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Display copy and line ends

TEST(ArticleRawText, Conversion) {
    EXPECT_EQ(article::raw_text("a\r\nb\rc\n"), "a\nb\rc\n");
    EXPECT_EQ(article::raw_text("caf\xC3\xA9"), "café");
    // One invalid sequence makes the whole input count as ISO-8859-1: 0xE9 becomes é and 0x80
    // becomes U+0080.
    EXPECT_EQ(article::raw_text("caf\xE9\x80"), "café\u0080");
    EXPECT_EQ(article::raw_text(""), "");
}

TEST(ArticleRawText, Cut) {
    const std::size_t limit = article::raw_text_limit;
    const std::string exact(limit, 'x');
    EXPECT_EQ(article::raw_text(exact), exact);

    std::string one_lf(limit + 1, 'x');
    one_lf[100] = '\n';
    // The LF at 100 keeps 101 bytes; 262145 - 101 = 262044 are left out, and 262044 / 1024 is
    // 255.9.
    EXPECT_EQ(article::raw_text(one_lf), std::string(100, 'x') + "\n[… 255.9 KB more]\n");

    // No LF at all keeps nothing: 300000 / 1024 is 293.0.
    EXPECT_EQ(article::raw_text(std::string(300000, 'x')), "[… 293.0 KB more]\n");

    // 999 bytes left out after the last LF within the bound.
    std::string small(limit + 999 - 10, 'y');
    // Keeps limit - 10 bytes of limit + 989, so 999 are left out, and substr below starts right at
    // the closing line.
    small[limit - 11] = '\n';
    EXPECT_EQ(article::raw_text(small).substr(limit - 10), "[… 999 bytes more]\n");

    // A LF just past the bound does not count.
    std::string past(limit + 5, 'z');
    past[limit] = '\n';
    // Index limit lies outside the first limit bytes, so all 262149 bytes are left out.
    EXPECT_EQ(article::raw_text(past), "[… 256.0 KB more]\n");

    std::string mb(2'000'000, 'q');
    EXPECT_EQ(article::raw_text(mb), "[… 1.9 MB more]\n");
}

TEST(ArticleLineEnds, Unify) {
    EXPECT_EQ(article::unify_line_ends("a\r\nb\rc\nd\r\r\n"), "a\nb\nc\nd\n\n");
    EXPECT_EQ(article::unify_line_ends(""), "");
}

// ---------------------------------------------------------------------------
// Hostile articles: parsing memory stays within a small multiple of the
// article's size, whatever its blocks announce.

TEST(ArticleHostile, ParsingMemoryFollowsTheArticlesSize) {
    const auto blocks = [](std::size_t n, auto block) {
        std::string out = "Subject: x\r\n\r\ntext\r\n";
        for (std::size_t i = 0; i < n; ++i) out += block("f" + std::to_string(i));
        return out;
    };
    std::string header_lines;
    // Four bytes of input per header, 100000 headers in all, ten times the number kept.
    for (int i = 0; i < 100000; ++i) header_lines += "a:\r\n";
    header_lines += "\r\nbody\r\n";
    struct Case {
        const char* what;
        std::string article;
        std::size_t attachments;
        std::size_t headers;
    };
    const Case cases[] = {
        {"yEnc blocks announcing one byte",
         blocks(4000, [](const std::string& name) { return "=ybegin line=128 size=1 name=" + name + "\r\nk\r\n=yend size=1\r\n"; }),
         4000, 1},
        {"yEnc parts announcing a huge file",
         blocks(4000,
                [](const std::string& name) {
                    // The data is one byte although 900000000 are announced; memory reserved for
                    // the announced size would break the bound.
                    return "=ybegin part=1 total=9 line=128 size=900000000 name=" + name +
                           "\r\n=ypart begin=1 end=900000000\r\nk\r\n=yend size=1 part=1\r\n";
                }),
         4000, 1},
        {"yEnc blocks without a size",
         blocks(4000, [](const std::string& name) { return "=ybegin name=" + name + "\r\nk\r\n=yend\r\n"; }), 4000, 1},
        {"more binaries than are kept",
         blocks(binary::max_binaries + 2000,
                [](const std::string& name) { return "=ybegin name=" + name + "\r\nk\r\n=yend\r\n"; }),
         binary::max_binaries, 1},
        {"more header lines than are kept", header_lines, 0, article::max_header_fields},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Made after the input exists and just before parsing, so that building the article isn't
        // measured.
        harness::HeapPeak peak;
        const Article a = article::parse_article(k.article);
        // For the header case, 400008 bytes of input allow 16 * 400008 + 1048576 = 7448704 bytes.
        EXPECT_LT(peak.growth(), 16 * k.article.size() + (std::size_t{1} << 20));
        EXPECT_EQ(a.attachments.size(), k.attachments);
        EXPECT_EQ(a.headers.size(), k.headers);
        // The header case alone keeps more than one header. Its body must be found although most
        // header lines were passed over.
        EXPECT_TRUE(a.body.starts_with(k.headers == 1 ? "text\n" : "body\n")) << a.body.substr(0, 40);
    }
}

}  // namespace
}  // namespace rv
