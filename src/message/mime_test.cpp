/*
 * Checks the message parser through the functions its header declares, working upward from single
 * header values, transfer encodings and charsets to header blocks, whole messages and the HTML
 * conversions. The small functions are driven by tables of input and expected output, and a
 * mismatch prints the input so that the failing row can be found. Whole messages are built as
 * text, parsed, and followed from the display lists through their indexes into the parts. The
 * presence of a parsed message is asserted fatally before it is dereferenced, so a refused parse
 * ends that test at once. The tests share no state and can run in any order.
 */
#include "message/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace rv::mime {
namespace {

// ---------------------------------------------------------------------------
// Structured header values

TEST(MimeContentType, TypeSubtypeAndParameters) {
    // Type, subtype and parameter names come out in lower case, while values keep their case:
    // "UTF-8" loses its quotes but not its capitals. The parenthesised text after "flowed" is a
    // header comment and must not end up in the value, nor may the blank before it.
    const auto ct = parse_content_type("Text/PLAIN; charset=\"UTF-8\"; Format=flowed (soft breaks)");
    EXPECT_EQ(ct.type, "text");
    EXPECT_EQ(ct.subtype, "plain");
    EXPECT_EQ(ct.mime_type(), "text/plain");
    EXPECT_EQ(ct.param("charset"), "UTF-8");
    EXPECT_EQ(ct.param("FORMAT"), "flowed");
    EXPECT_EQ(ct.param("delsp"), std::nullopt);
}

TEST(MimeContentType, FoldedCommentsAndQuoting) {
    // After C++ unescaping the boundary reads "=_a\"b; c" inside its quotes. The backslash pair
    // yields a bare quote, and the semicolon does not end the parameter because it is quoted,
    // giving =_a"b; c. The nested comment needs its depth counted: stopping at the first ")" would
    // leave a stray one in front of ";name=x".
    const auto ct = parse_content_type(
        "multipart/mixed;\r\n boundary=\"=_a\\\"b; c\"\r\n\t(comment (nested)) ;name=x");
    EXPECT_EQ(ct.mime_type(), "multipart/mixed");
    EXPECT_EQ(ct.param("boundary"), "=_a\"b; c");
    EXPECT_EQ(ct.param("name"), "x");
}

TEST(MimeContentType, MissingSubtypeAndEmptyValue) {
    EXPECT_EQ(parse_content_type("text").mime_type(), "text");
    EXPECT_EQ(parse_content_type("").mime_type(), "");
    // Three kinds of broken parameter are dropped without failing the parse: empty ones between
    // semicolons, one with a value but no name, and one with a name but no "=".
    EXPECT_EQ(parse_content_type(";;; =x; y").params.size(), 0u);
    // Types and parameter names are ASCII tokens; other bytes give no type.
    EXPECT_EQ(parse_content_type("\xF0\xF0text/plain; n\xE9=1; a=2").mime_type(), "");
    // The name holding a byte outside ASCII is skipped alone, and reading resumes after its
    // semicolon, so the one parameter left is a=2.
    EXPECT_EQ(parse_content_type("text/plain; n\xE9=1; a=2").params.size(), 1u);
}

TEST(MimeContentType, UnquotedValueWithSpacesAndEightBitBytes) {
    // An unquoted value runs to the next semicolon, so its inner blank survives while the blank
    // before ";" is trimmed. A lone \xE9 is not valid UTF-8, which is what sends the second value
    // to the fallback charset.
    const auto ct = parse_content_type("application/pdf; name=my report.pdf ; x=caf\xE9");
    EXPECT_EQ(ct.param("name"), "my report.pdf");
    EXPECT_EQ(ct.param("x"), "caf\xC3\xA9");  // windows-1252 fallback
}

TEST(MimeContentDisposition, Rfc2231ContinuationsAndCharsets) {
    struct Case {
        const char* value;
        const char* filename;
    };
    // A star at the end of a name marks the value as percent-encoded, and a number gives its
    // section. For the shuffled row, sorting by number gives 0, 1, 2, hence "éone " + "two " +
    // "three". The charset stands in section 0 alone and still applies to section 2, whereas
    // section 1 has no trailing star and is taken literally.
    const Case cases[] = {
        // Extended value with charset and language.
        {"attachment; filename*=UTF-8'en'caf%C3%A9.txt", "caf\xC3\xA9.txt"},
        // windows-1252 through the Encoding Standard's label.
        {"attachment; filename*=iso-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        // Sections out of order, mixing plain and extended ones.
        {"attachment; filename*1=\"two \"; filename*0*=utf-8''%C3%A9one%20; filename*2*=three", "\xC3\xA9one two three"},
        // The RFC 2231 form wins over a plain one.
        {"attachment; filename=plain.txt; filename*=utf-8''better.txt", "better.txt"},
        // Extended value without the charset quotes keeps the text.
        {"attachment; filename*=a%20b", "a b"},
        // A gap in the sections ends the value.
        {"attachment; filename*0=a; filename*2=c", "a"},
        // Unknown charset: UTF-8 when valid.
        {"attachment; filename*=x-unknown''%C3%A9", "\xC3\xA9"},
        // Encoded words in a quoted file name.
        {"attachment; filename=\"=?UTF-8?B?w6ll?= x.txt\"", "\xC3\xA9" "e x.txt"},
        // A bad percent escape stays literal.
        {"attachment; filename*=utf-8''100%zz%4", "100%zz%4"},
    };
    for (const auto& c : cases) {
        const auto cd = parse_content_disposition(c.value);
        EXPECT_EQ(cd.type, "attachment") << c.value;
        // The lookup uses the bare name, so the star and section markers must be gone by now.
        // Comparing the optional itself makes an absent parameter a plain mismatch instead of a
        // bad dereference.
        EXPECT_EQ(cd.param("filename"), c.filename) << c.value;
    }
}

// ---------------------------------------------------------------------------
// Transfer encodings

TEST(MimeQuotedPrintable, Decoding) {
    struct Case {
        std::string in, out;
    };
    // Data that ends right after "=" counts as a soft break, which is why "=3D=" gives a single
    // "=" and "=zz=" loses its last sign but keeps the first. In "a=4" only one hex digit follows,
    // so nothing is decoded. Blanks between "=" and the line break do not stop it from being a
    // soft break.
    const Case cases[] = {
        {"caf=C3=A9", "caf\xC3\xA9"},
        {"lower=c3=a9", "lower\xC3\xA9"},
        {"soft=\r\nbreak\r\n", "softbreak\r\n"},
        {"soft= \t\nbreak", "softbreak"},
        {"trailing   \nblanks\t\n", "trailing\nblanks\n"},
        {"a=4", "a=4"},
        {"=zz=", "=zz"},
        {"x = y\n", "x = y\n"},
        {"=3D=", "="},
        {"line\r\n\r\n", "line\r\n\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_quoted_printable(c.in), c.out) << c.in;
}

TEST(MimeBase64, StrictDecoding) {
    struct Case {
        std::string in;
        // Optional, because an empty result and a refusal differ: empty input decodes to an empty
        // string, while a lone "=" gives nothing.
        std::optional<std::string> out;
    };
    // Each character carries 6 bits. "QQ" holds 12, enough for one byte even without padding,
    // while the fifth character of "QUJDR" holds 6, too few for a byte, and is dropped. Padding
    // must fit when it is there: two data characters take exactly two signs, so "Q===" and "QQ==="
    // are both refused. "-" belongs to the URL-safe variant, not to the standard alphabet.
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJD\r\nREVG\r\n", "ABCDEF"},
        {" QU JD\tRA== ", "ABCD"},
        {"QUI=", "AB"},
        {"QQ==\r\n", "A"},
        {"QQ", "A"},
        {"QUJDR", "ABC"},  // a cut-off body keeps its whole bytes
        {"", ""},
        {"QUJD!", std::nullopt},
        {"QU-D", std::nullopt},
        {"QQ==QUJD", std::nullopt},  // data after the padding
        {"Q===", std::nullopt},
        {"QQ===", std::nullopt},
        {"=", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_base64(c.in), c.out) << c.in;
}

TEST(MimeCharset, DeclaredAndFallback) {
    EXPECT_EQ(decode_charset("caf\xE9", "ISO-8859-1"), "caf\xC3\xA9");
    // These two bytes tell the charsets apart: windows-1252 has curly quotes at 0x93 and 0x94,
    // where strict ISO 8859-1 has control codes. U+201C becomes the three bytes E2 80 9C.
    EXPECT_EQ(decode_charset("\x93x\x94", "windows-1252"), "\xE2\x80\x9Cx\xE2\x80\x9D");
    EXPECT_EQ(decode_charset("caf\xC3\xA9", ""), "caf\xC3\xA9");
    EXPECT_EQ(decode_charset("caf\xE9", ""), "caf\xC3\xA9");
    EXPECT_EQ(decode_charset("caf\xE9", "no-such-charset"), "caf\xC3\xA9");
    // A known label is binding: the bad byte turns into U+FFFD (EF BF BD) and there is no retry as
    // windows-1252, unlike the unlabelled case above. The literals are split because "b" is a hex
    // digit and would otherwise be read as part of the \xFF escape.
    EXPECT_EQ(decode_charset("a\xFF" "b", "utf-8"), "a\xEF\xBF\xBD" "b");
}

// ---------------------------------------------------------------------------
// Header blocks

TEST(MimeHeader, FieldsContinuationsAndBodyOffset) {
    // The opening line starts with a blank but has no field before it to continue, so it is passed
    // over and three fields remain. An empty value still makes a field, and a blank before the
    // colon does not belong to the name.
    const std::string raw =
        " ignored continuation\r\n"
        "Subject: one\r\n"
        "  two\r\n"
        "X-Empty:\r\n"
        "Name : spaced\r\n"
        "\r\n"
        "body\r\n";
    const auto hb = read_header(raw);
    ASSERT_EQ(hb.fields.size(), 3u);
    EXPECT_EQ(hb.fields[0].name, "Subject");
    EXPECT_EQ(hb.fields[0].value, "one\r\n  two");
    // Unfolding takes out the CR LF and nothing else, so the two blanks that began the
    // continuation remain between the words.
    EXPECT_EQ(unfold(hb.fields[0].value), "one  two");
    EXPECT_EQ(hb.fields[1].name, "X-Empty");
    EXPECT_EQ(hb.fields[1].value, "");
    EXPECT_EQ(hb.fields[2].name, "Name");
    EXPECT_EQ(raw.substr(hb.body_offset), "body\r\n");

    // Bare LF ends a line as well. With no empty line the header runs to the end of the bytes, and
    // the body offset equals the size: 4 + 1 + 4 = 9, a valid position with an empty body after
    // it.
    const auto only = read_header("A: b\nC: d");
    EXPECT_EQ(only.fields.size(), 2u);
    EXPECT_EQ(only.body_offset, 9u);
}

// A block that lacks its empty line ends at the first line that is neither
// a field nor a continuation, so the text after it is kept as body; only a
// message's very first line may be passed over.
TEST(MimeHeader, BodyStartsAtTheFirstLineThatIsNoField) {
    struct Case {
        std::string raw;
        std::size_t fields;
        std::string body;
    };
    // A colon alone does not make a field: a name with a blank inside it, or no name at all, ends
    // the header. The last row shows the exception for the opening line, where "From someone" is
    // skipped and the field after it is still read.
    const Case cases[] = {
        {"Subject: one\r\ngarbage line\r\nX: y\r\n\r\nbody\r\n", 1, "garbage line\r\nX: y\r\n\r\nbody\r\n"},
        {"Subject: one\r\n  two\r\nHello there\r\n", 1, "Hello there\r\n"},
        {"A: b\r\nno colon: here either\r\n", 1, "no colon: here either\r\n"},
        {"A: b\r\n: empty name\r\n", 1, ": empty name\r\n"},
        {"From someone\r\nSubject: a\r\n\r\nbody", 1, "body"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.raw);
        const auto hb = read_header(k.raw);
        EXPECT_EQ(hb.fields.size(), k.fields);
        EXPECT_EQ(k.raw.substr(hb.body_offset), k.body);
    }

    // A part of a multipart and a whole message, each without the empty line.
    const auto part = parse_message(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\nHello there\r\n--b--\r\n");
    ASSERT_TRUE(part.has_value());
    ASSERT_FALSE(part->text_body.empty());
    EXPECT_EQ(part->parts[part->text_body.front()].contents, "Hello there");
    const auto whole = parse_message("Content-Type: text/plain\r\nHello world\r\n");
    ASSERT_TRUE(whole.has_value());
    ASSERT_FALSE(whole->text_body.empty());
    // The whole message keeps its final line break, because nothing follows it. In the multipart
    // above, the break before "--b--" belongs to the delimiter, so that text ends at "there".
    EXPECT_EQ(whole->parts[whole->text_body.front()].contents, "Hello world\r\n");
}

// Header fields past the bound of one parse are passed over, continuation
// lines included, and the body is still found.
TEST(MimeHeader, FieldsBeyondTheBoundArePassedOver) {
    std::string raw;
    // Each field has a continuation line, so the five surplus ones test that their continuations
    // are dropped along with them.
    for (std::size_t i = 0; i < max_header_fields + 5; ++i) raw += "A: b\r\n more\r\n";
    raw += "\r\nbody";
    const auto hb = read_header(raw);
    EXPECT_EQ(hb.fields.size(), max_header_fields);
    // If surplus continuations were still attached to the last stored field, this value would have
    // grown by "\r\n more" several times.
    EXPECT_EQ(hb.fields.back().value, "b\r\n more");
    EXPECT_EQ(raw.substr(hb.body_offset), "body");
}

// ---------------------------------------------------------------------------
// Message structure

std::string crlf(std::string_view lf_text) {
    std::string out;
    for (char c : lf_text) {
        // Puts a CR before every LF without looking at the preceding character, so the input must
        // use bare LF; text that already has CR LF would get a doubled CR.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(MimeMessage, NoHeaderGivesNothing) {
    EXPECT_FALSE(parse_message("").has_value());
    // A leading empty line closes the header before any field was read, which counts as no message
    // even though there is body text.
    EXPECT_FALSE(parse_message("\r\nbody only\r\n").has_value());
}

TEST(MimeMessage, SinglePartQuotedPrintableLatin1) {
    const auto msg = parse_message(crlf(
        "Content-Type: text/plain; charset=iso-8859-1\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "Caf=E9 au lait, s'il vous pla=\n"
        "=EEt.\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 1u);
    const auto& p = msg->parts[0];
    EXPECT_EQ(p.kind, PartKind::Text);
    EXPECT_EQ(p.transfer_encoding, "quoted-printable");
    // Two steps in fixed order: quoted-printable first restores the bytes, joining "pla" and "=EE"
    // across the soft break, then iso-8859-1 turns those bytes into UTF-8. Converting the charset
    // first would leave the escaped bytes unconverted.
    EXPECT_EQ(p.contents, "Caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt.\r\n");
    // The braces make a list with one element, index 0, and not an empty vector. A lone text part
    // serves as both the text and the HTML body.
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{0});
    EXPECT_EQ(msg->html_body, std::vector<std::size_t>{0});
    EXPECT_TRUE(msg->attachments.empty());
    EXPECT_EQ(msg->header("content-type"), "text/plain; charset=iso-8859-1");
}

TEST(MimeMessage, AlternativeWithPreambleAndEpilogue) {
    // The second delimiter has trailing blanks and must still be recognised. The line break ahead
    // of a delimiter is part of it, so the preamble and "Plain" end without one, while the
    // epilogue keeps its own.
    const auto msg = parse_message(crlf(
        "Content-Type: multipart/alternative; boundary=\"b1\"\n"
        "\n"
        "This is the preamble.\n"
        "--b1\n"
        "Content-Type: text/plain; charset=utf-8\n"
        "\n"
        "Plain\n"
        "--b1  \n"
        "Content-Type: text/html; charset=utf-8\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "PHA+SFRNTDwvcD4=\n"
        "--b1--\n"
        "The epilogue.\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 3u);
    const auto& root = msg->parts[0];
    EXPECT_EQ(root.kind, PartKind::Multipart);
    EXPECT_EQ(root.preamble, "This is the preamble.");
    EXPECT_EQ(root.epilogue, "The epilogue.\r\n");
    EXPECT_EQ(root.children, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(msg->parts[1].contents, "Plain");
    EXPECT_EQ(msg->parts[2].kind, PartKind::Html);
    EXPECT_EQ(msg->parts[2].contents, "<p>HTML</p>");
    // In an alternative the parts are versions of the same content, so each list takes the version
    // it prefers and the other one does not become an attachment.
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{1});
    EXPECT_EQ(msg->html_body, std::vector<std::size_t>{2});
    EXPECT_TRUE(msg->attachments.empty());
}

TEST(MimeMessage, HtmlOnlyAlternativeServesBothLists) {
    const auto msg = parse_message(crlf(
        "Content-Type: multipart/alternative; boundary=b\n\n"
        "--b\nContent-Type: text/html\n\n<b>x</b>\n--b--\n"));
    ASSERT_TRUE(msg);
    // With no plain version, the text list falls back to the HTML part. Code that reads text_body
    // must therefore look at the part's kind before it treats the contents as plain text.
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{1});
    EXPECT_EQ(msg->html_body, std::vector<std::size_t>{1});
}

TEST(MimeMessage, MixedSortsBodiesAndAttachments) {
    const auto msg = parse_message(crlf(
        "Content-Type: multipart/mixed; boundary=\"outer\"\n"
        "\n"
        "--outer\n"
        "\n"
        "First text, no header at all.\n"
        "--outer\n"
        "Content-Type: image/png; name=\"dot.png\"\n"
        "Content-Disposition: inline\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "iVBORw0KGgo=\n"
        "--outer\n"
        "Content-Type: text/plain; name=notes.txt\n"
        "\n"
        "A text file with a name.\n"
        "--outer\n"
        "Content-Type: text/x-diff\n"
        "\n"
        "-a\n+b\n"
        "--outer\n"
        "Content-Type: text/plain\n"
        "Content-Disposition: attachment\n"
        "\n"
        "Explicit attachment.\n"
        "--outer\n"
        "Content-Type: application/octet-stream\n"
        "Content-Transfer-Encoding: base64\n"
        "\n"
        "not base64 at all!\n"
        "--outer\n"
        "Content-Type: text/plain\n"
        "\n"
        "Second text.\n"
        "--outer--\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 8u);
    // An empty line straight after the delimiter means a part without fields, which defaults to
    // plain text.
    EXPECT_EQ(msg->parts[1].contents, "First text, no header at all.");
    EXPECT_EQ(msg->parts[2].kind, PartKind::InlineBinary);
    // Binary contents skip charset conversion, so \x89 stays a single byte and the embedded CR LF
    // is left as it is.
    EXPECT_EQ(msg->parts[2].contents, "\x89PNG\r\n\x1A\n");
    // The disposition has no filename here, so the name comes from the content type.
    EXPECT_EQ(msg->parts[2].file_name(), "dot.png");
    EXPECT_EQ(msg->parts[4].kind, PartKind::Text);
    EXPECT_TRUE(msg->parts[6].decode_failed);
    // The "!" makes strict decoding fail; the part stays in the message with its undecoded text
    // and the flag set, so nothing is lost.
    EXPECT_EQ(msg->parts[6].contents, "not base64 at all!");
    EXPECT_EQ(msg->text_body, (std::vector<std::size_t>{1, 7}));
    EXPECT_EQ(msg->html_body, (std::vector<std::size_t>{1, 7}));
    // Part 2 is an inline image, 3 is plain text but has a name, 4 is text of another subtype, 5
    // is marked as an attachment and 6 is binary. So a Text kind does not by itself make a part a
    // body. Only 1 and 7, unnamed and unmarked, are left for the body lists.
    EXPECT_EQ(msg->attachments, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
}

TEST(MimeMessage, NestedMessageKeepsItsRawText) {
    const std::string inner =
        "From: inner@example.com\r\n"
        "Subject: inner\r\n"
        "Content-Type: multipart/mixed; boundary=in\r\n"
        "\r\n"
        "--in\r\n"
        "\r\n"
        "inner text\r\n"
        "--in--\r\n";
    const auto msg = parse_message(
        "Content-Type: multipart/mixed; boundary=out\r\n\r\n"
        "--out\r\nContent-Type: text/plain\r\n\r\nouter text\r\n"
        "--out\r\nContent-Type: message/rfc822\r\n\r\n" +
        inner + "\r\n--out--\r\n");
    ASSERT_TRUE(msg);
    // Root, text and message make three. The parts within the nested message are held in its own
    // Message and do not add to this list.
    ASSERT_EQ(msg->parts.size(), 3u);
    const auto& m = msg->parts[2];
    EXPECT_EQ(m.kind, PartKind::Message);
    // The inner text ends in CR LF and a further CR LF was put before the delimiter. Only the
    // added one is taken away with the delimiter, so the contents match byte for byte.
    EXPECT_EQ(m.contents, inner);
    ASSERT_TRUE(m.message);
    EXPECT_EQ(m.message->header("subject"), "inner");
    ASSERT_EQ(m.message->text_body.size(), 1u);
    // The index must be used with the nested message's own parts; in the outer list the same
    // number means a different part.
    EXPECT_EQ(m.message->parts[m.message->text_body[0]].contents, "inner text");
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{1});
    EXPECT_EQ(msg->attachments, std::vector<std::size_t>{2});
}

TEST(MimeMessage, BrokenBoundaries) {
    // No closing line: the last part runs to the end.
    auto msg = parse_message(crlf(
        "Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\n\ntwo\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 3u);
    // The first part would lose its line break to the delimiter after it; this one has no
    // delimiter behind it and keeps the break.
    EXPECT_EQ(msg->parts[2].contents, "two\r\n");
    EXPECT_EQ(msg->parts[0].epilogue, "");

    // A boundary that never appears: the body is shown as text.
    msg = parse_message(crlf("Content-Type: multipart/mixed; boundary=zz\n\n--b\n\nhello\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 1u);
    EXPECT_EQ(msg->parts[0].kind, PartKind::Text);
    // When the split finds nothing, the whole body is kept, including lines that look like
    // delimiters of some other boundary.
    EXPECT_EQ(msg->parts[0].contents, "--b\r\n\r\nhello\r\n");
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{0});

    // No boundary parameter at all.
    msg = parse_message("Content-Type: multipart/mixed\r\n\r\ntext\r\n");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->parts[0].kind, PartKind::Text);

    // A boundary far longer than the 70 characters allowed is not honoured.
    const std::string long_boundary(300, 'q');
    msg = parse_message("Content-Type: multipart/mixed; boundary=" + long_boundary + "\r\n\r\n--" + long_boundary +
                        "\r\n\r\nx\r\n");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->parts.size(), 1u);
    EXPECT_EQ(msg->parts[0].kind, PartKind::Text);

    // Lines that only start like the delimiter are content.
    msg = parse_message(crlf(
        "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n--bx\n x--b\n--b--\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 2u);
    // "--bx" carries on past the boundary, and in " x--b" the dashes are not at the start of the
    // line, so neither splits the part.
    EXPECT_EQ(msg->parts[1].contents, "--bx\r\n x--b");

    // Empty parts between adjacent delimiters.
    msg = parse_message("Content-Type: multipart/mixed; boundary=b\n\n--b\n--b\n--b--");
    ASSERT_TRUE(msg);
    // The root plus two empty parts. The closing delimiter is accepted although the data ends
    // without a line break.
    ASSERT_EQ(msg->parts.size(), 3u);
    EXPECT_EQ(msg->parts[1].contents, "");
}

TEST(MimeMessage, DigestPartsDefaultToMessages) {
    const auto msg = parse_message(crlf(
        "Content-Type: multipart/digest; boundary=d\n\n"
        "--d\n\nSubject: one\n\nfirst\n--d--\n"));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->parts.size(), 2u);
    // In a digest, a part without a content type is a nested message, not plain text. The empty
    // line after "--d" ends the part's own empty header, so "Subject" is read as the nested
    // message's first field.
    EXPECT_EQ(msg->parts[1].kind, PartKind::Message);
    EXPECT_EQ(msg->parts[1].contents, "Subject: one\r\n\r\nfirst");
    ASSERT_TRUE(msg->parts[1].message);
    EXPECT_EQ(msg->parts[1].message->header("Subject"), "one");
}

// Builds the given number of multiparts around one text leaf. Openings are appended and closings
// are prepended, so the innermost closes first: two levels open b0, b1 and close b1, b0. The first
// opening merges with "Subject" into the root's header. Beyond ten levels, b1 and b10 share a
// prefix, so the result also depends on delimiters being compared to their end.
std::string nested_multiparts(int levels) {
    std::string head, tail;
    for (int i = 0; i < levels; ++i) {
        head += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
        tail = "\r\n--b" + std::to_string(i) + "--\r\n" + tail;
    }
    return "Subject: deep\r\n" + head + "Content-Type: text/plain\r\n\r\ndeep text" + tail;
}

TEST(MimeMessage, NestingIsCapped) {
    // Within the cap the text is found.
    auto msg = parse_message(nested_multiparts(max_depth));
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->text_body.size(), 1u);
    EXPECT_EQ(msg->parts[msg->text_body[0]].contents, "deep text");

    // Beyond it the deepest multipart becomes one opaque attachment.
    msg = parse_message(nested_multiparts(max_depth + 5));
    ASSERT_TRUE(msg);
    // With 37 levels the leaf lies below the cap, so its text is not offered as a body.
    EXPECT_TRUE(msg->text_body.empty());
    ASSERT_EQ(msg->attachments.size(), 1u);
    const auto& opaque = msg->parts[msg->attachments[0]];
    EXPECT_EQ(opaque.kind, PartKind::Binary);
    EXPECT_NE(opaque.contents.find("deep text"), std::string::npos);
    // Searching backwards from position 0 tests for a prefix. The opaque part's contents start
    // with its own header, so the boundary needed to split it later is still there.
    EXPECT_EQ(opaque.contents.rfind("Content-Type: multipart/mixed", 0), 0u);

    // Nested messages count as levels too.
    std::string m = "Content-Type: text/plain\r\n\r\ninnermost";
    for (int i = 0; i < max_depth + 3; ++i) m = "Content-Type: message/rfc822\r\n\r\n" + m;
    msg = parse_message(m);
    ASSERT_TRUE(msg);
    int levels = 0;
    // A borrowed pointer into msg, which owns the whole chain of nested messages; msg must not be
    // reassigned while the loop runs.
    const Message* cur = &*msg;
    while (cur && cur->parts[0].kind == PartKind::Message) {
        cur = cur->parts[0].message.get();
        ++levels;
    }
    // The root message part is level 0 and the one at level max_depth still counts as a message,
    // so levels 0 to 32 make 33 of the 35 built.
    EXPECT_EQ(levels, max_depth + 1);
}

TEST(MimeMessage, PartCountIsCapped) {
    std::string m = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (std::size_t i = 0; i < max_parts + 50; ++i) m += "--b\r\n\r\nx\r\n";
    m += "--b--\r\n";
    const auto msg = parse_message(m);
    ASSERT_TRUE(msg);
    // The root and 9999 ordinary children use up the 10000 allowed, and one further part takes the
    // rest. Of the 10050 children written, 51 go into it: 3 bytes for the first and 10 for each of
    // the other 50 with its delimiter, 503 in all.
    EXPECT_EQ(msg->parts.size(), max_parts + 1);
    const auto& last = msg->parts.back();
    EXPECT_EQ(last.kind, PartKind::Binary);
    EXPECT_EQ(msg->attachments.back(), msg->parts.size() - 1);
    // The rest of the multipart, 51 small parts, is kept in one piece.
    EXPECT_EQ(last.contents.size(), std::string("\r\nx").size() + std::string("\r\n--b\r\n\r\nx").size() * 50);
}

TEST(MimeMessage, RelatedKeepsOnlyTheFirstPartInline) {
    const auto msg = parse_message(crlf(
        "Content-Type: multipart/related; boundary=r\n\n"
        "--r\nContent-Type: text/html\n\n<img src=cid:x>\n"
        "--r\nContent-Type: text/plain\n\nsecond\n"
        "--r--\n"));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->text_body, std::vector<std::size_t>{1});
    // The second part is plain text without a name or disposition and would join the body lists in
    // a multipart/mixed. In a multipart/related, the parts after the first serve the first, so it
    // is listed as an attachment.
    EXPECT_EQ(msg->attachments, std::vector<std::size_t>{2});
}

TEST(MimeMessage, SinglePartBinaryIsAnAttachment) {
    const auto msg = parse_message(
        "Content-Type: application/zip; name=a.zip\r\nContent-Transfer-Encoding: base64\r\n\r\nUEsDBA==\r\n");
    ASSERT_TRUE(msg);
    EXPECT_TRUE(msg->text_body.empty());
    // The root can itself be an attachment, so index 0 is a valid entry and does not mean "none".
    EXPECT_EQ(msg->attachments, std::vector<std::size_t>{0});
    EXPECT_EQ(msg->parts[0].contents, std::string("PK\x03\x04"));
}

// ---------------------------------------------------------------------------
// HTML and plain text

TEST(MimeHtml, ToText) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Paragraphs are set apart by an empty line, while divs and table rows get a single line break
    // and cells a blank. A "<" followed by a blank is text, and a ">" within a quoted attribute
    // does not close the tag. A tag or style element cut off by the end of the input is dropped,
    // together with the blank before it. Character numbers that are zero or out of range give
    // U+FFFD.
    const Case cases[] = {
        {"<p>Hello <b>world</b></p><p>Second</p>", "Hello world\n\nSecond"},
        {"a<br>b<BR/>c", "a\nb\nc"},
        {"<html><head><title>T</title><style>p{}</style></head><body>x</body></html>", "x"},
        {"<script>alert('<p>')</script>ok", "ok"},
        {"<SCRIPT>never</Script >shown", "shown"},
        {"  lots   of\n\n  space  ", "lots of space"},
        {"<pre>  keep\n   this</pre>after", "  keep\n   this\n\nafter"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &#233;&#xE9; &nbsp;x &bogus; & y", "<tag> & \"q\" \xC3\xA9\xC3\xA9  x &bogus; & y"},
        {"<!-- <p>hidden</p> -->shown", "shown"},
        {"<a href=\"http://x/?a>b\">link</a> text", "link text"},
        {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<div>one</div><div>two</div>", "one\ntwo"},
        {"&#0;&#xFFFFFFFF;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"unterminated <b", "unterminated"},
        {"<style>no end", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(MimeHtml, NamedReferencesWithAccentedLetters) {
    // Written out by hand, not taken from the table the code uses.
    const struct {
        std::string_view name;
        std::string_view text;
    } cases[] = {
        {"Agrave", "\u00C0"}, {"Aacute", "\u00C1"}, {"Acirc", "\u00C2"},  {"Atilde", "\u00C3"},
        {"Auml", "\u00C4"},   {"Aring", "\u00C5"},  {"AElig", "\u00C6"},  {"Ccedil", "\u00C7"},
        {"Egrave", "\u00C8"}, {"Eacute", "\u00C9"}, {"Ecirc", "\u00CA"},  {"Euml", "\u00CB"},
        {"Igrave", "\u00CC"}, {"Iacute", "\u00CD"}, {"Icirc", "\u00CE"},  {"Iuml", "\u00CF"},
        {"ETH", "\u00D0"},    {"Ntilde", "\u00D1"}, {"Ograve", "\u00D2"}, {"Oacute", "\u00D3"},
        {"Ocirc", "\u00D4"},  {"Otilde", "\u00D5"}, {"Ouml", "\u00D6"},   {"Oslash", "\u00D8"},
        {"Ugrave", "\u00D9"}, {"Uacute", "\u00DA"}, {"Ucirc", "\u00DB"},  {"Uuml", "\u00DC"},
        {"Yacute", "\u00DD"}, {"THORN", "\u00DE"},  {"szlig", "\u00DF"},  {"agrave", "\u00E0"},
        {"aacute", "\u00E1"}, {"acirc", "\u00E2"},  {"atilde", "\u00E3"}, {"auml", "\u00E4"},
        {"aring", "\u00E5"},  {"aelig", "\u00E6"},  {"ccedil", "\u00E7"}, {"egrave", "\u00E8"},
        {"eacute", "\u00E9"}, {"ecirc", "\u00EA"},  {"euml", "\u00EB"},   {"igrave", "\u00EC"},
        {"iacute", "\u00ED"}, {"icirc", "\u00EE"},  {"iuml", "\u00EF"},   {"eth", "\u00F0"},
        {"ntilde", "\u00F1"}, {"ograve", "\u00F2"}, {"oacute", "\u00F3"}, {"ocirc", "\u00F4"},
        {"otilde", "\u00F5"}, {"ouml", "\u00F6"},   {"oslash", "\u00F8"}, {"ugrave", "\u00F9"},
        {"uacute", "\u00FA"}, {"ucirc", "\u00FB"},  {"uuml", "\u00FC"},   {"yacute", "\u00FD"},
        {"thorn", "\u00FE"},  {"yuml", "\u00FF"},   {"Yuml", "\u0178"},   {"OElig", "\u0152"},
        {"oelig", "\u0153"},  {"Scaron", "\u0160"}, {"scaron", "\u0161"},
        // Beyond HTML 4: the HTML Standard's names for Latin Extended-A letters.
        {"Amacr", "\u0100"},  {"abreve", "\u0103"}, {"aogon", "\u0105"},  {"cacute", "\u0107"},
        {"Ccaron", "\u010C"}, {"dcaron", "\u010F"}, {"ecaron", "\u011B"}, {"gbreve", "\u011F"},
        {"Idot", "\u0130"},   {"imath", "\u0131"},  {"Lstrok", "\u0141"}, {"nacute", "\u0144"},
        {"ncaron", "\u0148"}, {"odblac", "\u0151"}, {"rcaron", "\u0159"}, {"sacute", "\u015B"},
        {"scedil", "\u015F"}, {"tcaron", "\u0165"}, {"uring", "\u016F"},  {"Zdot", "\u017B"},
        {"zcaron", "\u017E"},
    };
    for (const auto& c : cases) {
        // The letters on both sides show that the reference and its semicolon are replaced
        // exactly, with no neighbour swallowed.
        EXPECT_EQ(html_to_text("x&" + std::string(c.name) + ";y"), "x" + std::string(c.text) + "y") << c.name;
    }
    // The case of the report: every reference of it decodes.
    EXPECT_EQ(html_to_text("<p>caf&eacute;&nbsp;au&nbsp;lait</p>"), "caf\u00E9 au lait");
    EXPECT_EQ(html_to_text("&uuml;ber &szlig; espa&ntilde;a"), "\u00FCber \u00DF espa\u00F1a");

    // A complete name with its semicolon has to be tried before a shorter old name: "&notin;" is
    // one symbol, and matching "not" first would give "¬in;". For "&notit;" no complete name
    // exists, so the "not" prefix is used and "it;" stays as text.
    const struct {
        std::string_view html, text;
    } edges[] = {
        {"&NotEqualTilde;", "\u2242\u0338"},          // two characters
        {"&fjlig;", "fj"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},  // the longest name
        {"&copy2024 &eacuteclair", "\u00A92024 \u00E9clair"},  // old names stand without ";"
        {"&notit;", "\u00ACit;"},                      // the longest old name that matches
        {"&notin;", "\u2209"},
        {"&Eacute &eacute", "\u00C9 \u00E9"},
        {"&amacr &bogus; &Eacutex; &;", "&amacr &bogus; \u00C9x; &;"},  // newer names need their ";"
        {"&EACUTE; &Amp;", "&EACUTE; &Amp;"},             // names are case-sensitive
    };
    for (const auto& e : edges) EXPECT_EQ(html_to_text(e.html), e.text) << e.html;
}

TEST(MimeHtml, FromText) {
    // CR LF and bare LF both become "<br>" plus a single LF, so the CR disappears. The "&" written
    // by the escapes must not be escaped again: "<" gives "&lt;", not "&amp;lt;".
    EXPECT_EQ(text_to_html("a < b & \"c\"\nnext\r\nlast"),
              "<html><body>a &lt; b &amp; &quot;c&quot;<br>\nnext<br>\nlast</body></html>");
    EXPECT_EQ(text_to_html(""), "<html><body></body></html>");
}

}  // namespace
}  // namespace rv::mime
