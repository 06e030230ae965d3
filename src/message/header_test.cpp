/*
 * Runs the header functions over tables of raw header bytes and expected results, printing the
 * input when a row differs. Rows are checked with EXPECT, so one bad row does not hide the others;
 * only the span edits stop early, because they use the counter that was found. There the calls
 * form a chain: find_part_counter gives byte offsets, which remove_span and replace_span then take
 * together with the same text.
 */
#include "message/header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rv {
namespace {

// A row for functions that turn text into text. Both sides are raw bytes and need not be UTF-8:
// decode_q knows no charset, so its row for "=e9" expects the lone byte E9.
struct Case {
    std::string in;
    std::string want;
};

// The choice of charset is made once for the whole value. In C3 A9 20 E9 the last byte is invalid
// UTF-8, so C3 and A9 become two characters of their own (C3 83 and C2 A9) instead of one "é".
TEST(HeaderDecodeText, Utf8KeptElseWholeValueWindows1252) {
    // A hex escape takes in as many hex digits as follow it, so a literal is split before a letter
    // such as "A" that would otherwise join the escape.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        // Smart quotes in windows-1252.
        {"\x93" "A\x94", "\xe2\x80\x9c" "A\xe2\x80\x9d"},
        // One invalid byte sends the valid UTF-8 around it through windows-1252 too.
        {"\xc3\xa9 \xe9", "\xc3\x83\xc2\xa9 \xc3\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(header::decode_text(c.in), c.want) << c.in;
}

// White space is dropped only between two encoded words; next to plain text it stays. With an
// unknown or empty charset label the bytes get the UTF-8 or windows-1252 choice of decode_text, so
// =E9 gives "é", while a word labelled utf-8 keeps to its label and turns =FF into U+FFFD.
TEST(HeaderDecodeEncodedWords, Table) {
    // Rejected words still get the treatment of plain text, which is why their tabs come out as
    // spaces. The empty words are split literals because two question marks followed by "=" form a
    // trigraph, which some language modes replace with "#".
    const std::vector<Case> cases = {
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
        {"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
        {"=?UTF-8?Q?a?=  ", "a  "},
        {"=?UTF-8?Q?a?=  tail", "a  tail"},
        {"head =?UTF-8?Q?a?=", "head a"},
        // Folded between two words: the continuation's white space disappears.
        {"=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", "ab"},
        {"=?UTF-8?Q?a?=\r\n\t=?UTF-8?Q?b?=", "ab"},
        // Plain folding keeps the continuation space; CR/LF runs vanish.
        {"A\r\n B", "A B"},
        {"A\r\n\tB", "A B"},
        {"A\r\r\n\nB", "AB"},
        {"A\tB", "A B"},
        // Not encoded words: shown literally.
        {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
        {"=?utf-8?q?a\tb?=", "=?utf-8?q?a b?="},
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
        {"=?utf-8?b?QU JD?=", "=?utf-8?b?QU JD?="},
        {"=?utf-8?b?QU-D?=", "=?utf-8?b?QU-D?="},
        {"=?utf-8?q?abc", "=?utf-8?q?abc"},
        {"=?utf-8?q?=", "=?utf-8?q?="},
        {"=?\xff?q?a?=", "=?\xc3\xbf?q?a?="},
        {"=?", "=?"},
        // Charsets: language suffix, known labels, unknown labels, empty label.
        {"=?ISO-8859-1*en?Q?caf=E9?=", "caf\xc3\xa9"},
        {"=?x-unknown?Q?caf=C3=A9?=", "caf\xc3\xa9"},
        {"=?x-unknown?Q?caf=E9?=", "caf\xc3\xa9"},
        {"=??Q?caf=C3=A9?=", "caf\xc3\xa9"},
        {"=? utf-8 ?Q?caf=C3=A9?=", "caf\xc3\xa9"},
        {"=?windows-1252?q?=80?=", "\xe2\x82\xac"},
        {"=?utf-8?q?=FF?=", "\xef\xbf\xbd"},
        // Base64 and Q details.
        {"=?utf-8?b?QUJD?=", "ABC"},
        {"=?UTF-8?B?QUJD===?=", "ABC"},
        {"=?utf-8?Q?x_y?=", "x y"},
        {"=?utf-8?q?" "?=", ""},
        {"a=?utf-8?q?" "?=b", "ab"},
        // An invalid word does not stop a valid one right after it.
        {"=?x?=?utf-8?q?a?=", "=?x?a"},
        {"=?utf-8?q?a?==?utf-8?q?b?=", "ab"},
        // White space after a word before plain text is kept.
        {"=?utf-8?q?a?= b", "a b"},
        // Raw 8-bit text around words goes through decode_text per chunk.
        {"\xe9 =?utf-8?q?a?=", "\xc3\xa9 a"},
    };
    for (const auto& c : cases) EXPECT_EQ(header::decode_encoded_words(c.in), c.want) << c.in;
}

// An "=" without two hex digits after it stays as it is, and decoding resumes at the very next
// byte. So "==41" keeps the first "=" and then reads =41 as "A".
TEST(HeaderDecodeQ, Table) {
    const std::vector<Case> cases = {
        {"a=4", "a=4"},     {"=zz", "=zz"},       {"x_y", "x y"},   {"=41=42", "AB"},
        {"=4", "=4"},       {"=", "="},           {"=4g", "=4g"},   {"=3d=3D", "=="},
        {"a=", "a="},       {"=e9", "\xe9"},      {"", ""},         {"==41", "=A"},
    };
    for (const auto& c : cases) EXPECT_EQ(header::decode_q(c.in), c.want) << c.in;
}

// Missing padding is accepted and leftover bits are dropped: "QQ" holds 12 bits and gives one
// byte, "Q" holds 6 and gives none. Reading ends at the first "=", so what follows is not checked,
// but a blank, "-" or "_" before it fails the whole value.
TEST(HeaderDecodeBase64, Table) {
    // The optional keeps two results apart: nullopt means a byte outside the alphabet, while an
    // empty string is a successful decode of nothing.
    struct B64 {
        std::string in;
        std::optional<std::string> want;
    };
    const std::vector<B64> cases = {
        {"QQ", "A"},
        {"Q", ""},
        {"QQ\n", std::nullopt},
        {"QUJD", "ABC"},
        {"QUI", "AB"},
        {"QUJDRA", "ABCD"},
        {"QUJD===", "ABC"},
        {"QQ==garbage!", "A"},
        {"", ""},
        {"QU JD", std::nullopt},
        {"QU-D", std::nullopt},
        {"QU_D", std::nullopt},
        {"//8+", "\xff\xff\x3e"},
        {"\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(header::decode_base64(c.in), c.want) << c.in;
}

// An address in angle brackets is tried first, then a trailing comment in parentheses, then the
// whole text. An empty name falls back to the address, as in "jd ()". In "a > b < c" no ">"
// follows the "<", so the text serves as both name and address.
TEST(HeaderParseFrom, Table) {
    struct From {
        std::string in;
        std::string name;
        std::string address;
    };
    const std::vector<From> cases = {
        {R"("John \"JD\" Doe" <jd@example.com>)", R"(John "JD" Doe)", "jd@example.com"},
        {R"("a\\b" <x@y>)", R"(a\b)", "x@y"},
        {R"("\\\"" <x@y>)", R"(\")", "x@y"},
        {"John Doe <jd@example.com>", "John Doe", "jd@example.com"},
        {"  John Doe   <  jd@example.com >  ", "John Doe", "jd@example.com"},
        {"jd (John Doe)", "John Doe", "jd"},
        {"jd ()", "jd", "jd"},
        {"jd (John (Jr) Doe)", "John (Jr) Doe", "jd"},
        {"<jd>", "jd", "jd"},
        {"\"\" <jd>", "jd", "jd"},
        {"jd", "jd", "jd"},
        {"", "", ""},
        {"a > b < c", "a > b < c", "a > b < c"},
        // The last brackets are used; the address is not checked.
        {"x <a> <b>", "x <a>", "b"},
        // Angle form wins over the comment form; quotes stay in the comment form.
        {"(c) <a>", "(c)", "a"},
        {"\"q\" (c)", "c", "\"q\""},
        {"=?UTF-8?Q?J=C3=B6rg?= <j@x>", "J\xc3\xb6rg", "j@x"},
        {"J\xf6rg <j@x>", "J\xc3\xb6rg", "j@x"},
    };
    for (const auto& c : cases) {
        const auto [name, address] = header::parse_from(c.in);
        EXPECT_EQ(name, c.name) << c.in;
        EXPECT_EQ(address, c.address) << c.in;
    }
}

// An id runs from "<" to the next ">", and one holding a space is dropped whole without a second
// look inside. So "<a <b.c>" gives nothing, although "<b.c>" alone would pass; a tab is allowed.
TEST(HeaderMessageIds, Table) {
    struct Ids {
        std::string in;
        std::vector<std::string> want;
    };
    const std::vector<Ids> cases = {
        {"<id1> <id2>", {"<id1>", "<id2>"}},
        {"<id1><c d> <id3>", {"<id1>", "<id3>"}},
        {"<a <b.c>", {}},
        {"<a <b.c> <x>", {"<x>"}},
        {"<a b> <x>", {"<x>"}},
        {"<>", {}},
        {"<a\tb>", {"<a\tb>"}},
        {"no ids here", {}},
        {"<unterminated", {}},
        {"junk<a@b>junk\r\n <c@d>", {"<a@b>", "<c@d>"}},
        {"<a@b> <", {"<a@b>"}},
        {"<\xe9@x>", {"<\xc3\xa9@x>"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(header::parse_message_ids(c.in), c.want) << c.in;
        // The same rows tie first_message_id to the list: it must return the front element, or an
        // empty string when there is none.
        EXPECT_EQ(header::first_message_id(c.in), c.want.empty() ? "" : c.want.front()) << c.in;
    }
}

// Reply prefixes are stripped repeatedly, with an optional count in brackets whose two ends need
// not match. Without a space after the colon an ASCII character must follow, so "Re:x" is cut but
// "Re:" before "é" or a no-break space is not. A bare "Re:" stays, so the subject does not become
// empty.
TEST(HeaderBaseSubject, Table) {
    const std::vector<Case> cases = {
        {"Re: Re: AW: topic", "topic"},
        {"RE[2]: topic", "topic"},
        {"Re(3):topic", "topic"},
        {"Re[2] topic", "Re[2] topic"},
        {"Re:", "Re:"},
        {"Re:x", "x"},
        {"  Re:  sv: x  ", "x"},
        {"Re:\xc3\xa9t\xc3\xa9", "Re:\xc3\xa9t\xc3\xa9"},
        {"Re: \xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"Fwd: topic", "Fwd: topic"},
        {"Fw: topic", "Fw: topic"},
        {"[list] Re: topic", "[list] Re: topic"},
        {"topic (was: Re: old)", "topic (was: Re: old)"},
        {"Re(2]: x", "x"},
        {"Re[2: x)", "Re[2: x)"},
        {"Re: Re[4]: Re(2): a", "a"},
        {"Re:\xc2\xa0x", "Re:\xc2\xa0x"},
        {"", ""},
        {"Rex: y", "Rex: y"},
    };
    for (const auto& c : cases) EXPECT_EQ(header::base_subject(c.in), c.want) << c.in;
}

TEST(HeaderBaseSubject, ReturnsAViewIntoTheArgument) {
    const std::string s = "Re: topic";
    const std::string_view b = header::base_subject(s);
    // "Re: " is four bytes long. Comparing pointers shows that nothing was copied, so a caller
    // must keep the argument alive as long as the result is used.
    EXPECT_EQ(b.data(), s.data() + 4);
}

// Round brackets win over square ones wherever they stand, and the last counter of a kind is
// taken. A last round counter with bad numbers, as in "(3/2) [1/2]", ends the search instead of
// falling back to the square one.
TEST(HeaderPartCounter, Table) {
    // The expected values are start, end, part and total, with end one past the closing bracket:
    // in "holiday.zip (3/12)" the bracket opens at byte 12 and the six-byte counter ends at 18.
    struct Pc {
        std::string in;
        std::optional<PartCounter> want;
    };
    const std::vector<Pc> cases = {
        {"holiday.zip (3/12)", PartCounter{12, 18, 3, 12}},
        {"holiday.zip [3/12]", PartCounter{12, 18, 3, 12}},
        {"file (1/999999)", PartCounter{5, 15, 1, 999999}},
        {"file (1/1000000)", std::nullopt},
        {"file (1234567/2)", std::nullopt},
        {"file (01/02)", PartCounter{5, 12, 1, 2}},
        {"file ( 1/2)", std::nullopt},
        {"file (1 /2)", std::nullopt},
        {"file (1/ 2)", std::nullopt},
        {"file (+1/2)", std::nullopt},
        {"file (/2)", std::nullopt},
        {"file (1/)", std::nullopt},
        {"file (3/2)", std::nullopt},
        {"file (3/2) [1/2]", std::nullopt},
        {"file (0/5)", std::nullopt},
        {"file (1/1)", std::nullopt},
        {"x (1/2) y [3/4]", PartCounter{2, 7, 1, 2}},
        {"x (1/2) (3/4)", PartCounter{8, 13, 3, 4}},
        {"a [1/2] b [2/2]", PartCounter{10, 15, 2, 2}},
        {"a [1/2) b", std::nullopt},
        {"((1/2))", PartCounter{1, 6, 1, 2}},
        {"(", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(header::find_part_counter(c.in), c.want) << c.in;
}

// Removing a counter also takes the white space before it, even a no-break space, but leaves what
// follows: "a (1/2) - b" becomes "a - b". Replacing touches only the counter itself.
TEST(HeaderPartCounter, RemoveAndReplaceSpans) {
    struct Edit {
        std::string in;
        std::string removed;
        std::string replaced;  // counter replaced by "<*>"
    };
    const std::vector<Edit> cases = {
        {"holiday.zip (3/12)", "holiday.zip", "holiday.zip <*>"},
        {"a (1/2) - b", "a - b", "a <*> - b"},
        {"(1/2) x", " x", "<*> x"},
        {"caf\xc3\xa9\xc2\xa0\t[2/3]end", "caf\xc3\xa9" "end", "caf\xc3\xa9\xc2\xa0\t<*>end"},
    };
    for (const auto& c : cases) {
        const auto pc = header::find_part_counter(c.in);
        // This must be an ASSERT, since the next lines dereference the optional.
        ASSERT_TRUE(pc) << c.in;
        EXPECT_EQ(header::remove_span(c.in, pc->start, pc->end), c.removed) << c.in;
        EXPECT_EQ(header::replace_span(c.in, pc->start, pc->end, "<*>"), c.replaced) << c.in;
    }
    // A span beyond the text is clamped instead of reading past it.
    EXPECT_EQ(header::remove_span("ab", 1, 10), "a");
    // Both offsets are clamped to the length 2, which leaves an empty range at the end, so the
    // replacement is appended.
    EXPECT_EQ(header::replace_span("ab", 5, 10, "x"), "abx");
}

}  // namespace
}  // namespace rv
