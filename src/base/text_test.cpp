/*
 * Checks the text helpers and two functions of the log module on literal inputs, with UTF-8 input
 * mostly spelt as hex escapes so that the exact bytes are visible. Expected results are written by
 * hand, except in the lower-casing sweep, which takes ICU's own mapping as its reference. The
 * tests share no state and can run in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/log.h"

namespace rv {
namespace {

TEST(Text, Utf8ValidationRejectsMalformedForms) {
    EXPECT_TRUE(text::is_valid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    // C0 AF would decode to 0x2F, the slash, which already has a one-byte form.
    EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(text::is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(text::is_valid_utf8("\xe2\x82"));          // cut short
}

TEST(Text, OneReplacementPerMaximalSubpart) {
    // F0 80 is not a valid start-plus-continuation: F0 alone, then 80 alone.
    const std::string_view in = "a\xf0\x80\x80z\xe2\x82z";
    std::string out;
    // next_scalar moves pos itself, so the loop ends only because each call consumes at least one
    // byte.
    std::size_t pos = 0;
    while (pos < in.size()) text::append_utf8(out, text::next_scalar(in, pos));
    // F0, 80 and 80 give one U+FFFD each, hence three between a and z. E2 82 is the proper start
    // of a three-byte form, so its two bytes count as one subpart and give one.
    EXPECT_EQ(out, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\xef\xbf\xbdz");
}

TEST(Text, ToLowerIsFullUnicodeMapping) {
    EXPECT_EQ(text::to_lower("Re: FOO"), "re: foo");
    EXPECT_EQ(text::to_lower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");                  // ÉTÉ
    // The sigma starts the word, so it becomes CF 83, not the word-final form CF 82.
    EXPECT_EQ(text::to_lower("\xce\xa3\xce\x9f\xce\xa6"), "\xcf\x83\xce\xbf\xcf\x86");  // ΣΟΦ
    EXPECT_EQ(text::to_lower("I\xc4\xb0"), "ii\xcc\x87");                                 // İ -> i + dot
    EXPECT_EQ(text::to_lower("A\xff"), "a\xef\xbf\xbd");
}

// Every character, alone and between letters, lower-cases as ICU's
// whole-text mapping does.
TEST(Text, ToLowerAgreesWithIcuForEveryCharacter) {
    auto icu_lower = [](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        u.toLower(icu::Locale::getRoot());
        std::string out;
        u.toUTF8String(out);
        return out;
    };
    int mismatches = 0;
    // The limit is tested once per character, and a character can fail in three strings, so a
    // broken mapping reports at most seven failures (four, then three more).
    for (char32_t c = 0x80; c <= 0x10FFFF && mismatches < 5; ++c) {
        // append_utf8 would write each surrogate as U+FFFD and so only repeat that character's
        // check.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        text::append_utf8(one, c);
        // Neighbours matter to some mappings: a doubled capital sigma ends in the final form,
        // while one between letters does not.
        for (const std::string& s : {one, "A" + one + "B", one + one}) {
            if (text::to_lower(s) != icu_lower(s)) {
                ++mismatches;
                ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
            }
        }
    }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(text::trim("\xc2\xa0\t x y\xe3\x80\x80\n"), "x y");
    EXPECT_EQ(text::trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // U+200B is not White_Space
    EXPECT_EQ(text::trim(""), "");
    EXPECT_EQ(text::char_count("a\xc3\xa9\xf0\x9f\x98\x80"), 3u);
}

TEST(Text, InvisibleControlsAreShownByTheirNumbers) {
    // The isolates row splits its literal because b is a hexadecimal digit and \xa6b would be read
    // as one escape. The row with a literal <U+0041> shows that such text passes through
    // unchanged.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"https://x.example/\xe2\x80\xaegpj.exe", "https://x.example/<U+202E>gpj.exe"},  // right-to-left override
        {"a\xe2\x81\xa6" "b\xe2\x81\xa9", "a<U+2066>b<U+2069>"},                    // isolates
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", "<U+061C><U+200E><U+200F>"},          // marks
        {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zero<U+200B>width<U+FEFF>"},
        {"tag\xf3\xa0\x80\x81", "tag<U+E0001>"},
        {"soft\xc2\xadhyphen", "soft<U+00AD>hyphen"},
        {"tab\tand\xc2\x85", "tab<U+0009>and<U+0085>"},
        {"caf\xc3\xa9 \xe4\xb8\xad <U+0041>", "caf\xc3\xa9 \xe4\xb8\xad <U+0041>"},  // visible text as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::show_invisible(c.in), c.out) << c.in;
    for (const char32_t c : {U'\u202e', U'\u2066', U'\u200d', U'\ufeff', U'\u00ad'})
        EXPECT_TRUE(text::is_invisible_control(c)) << int(c);
    // LF is a control but not of category Cf, so the predicate rejects it even though
    // show_invisible also writes C0 controls as numbers.
    for (const char32_t c : {U'a', U' ', U'\u00a0', U'\u00e9', U'\n'}) EXPECT_FALSE(text::is_invisible_control(c)) << int(c);
}

TEST(Text, AlphabeticAndNumeric) {
    for (const char32_t c : {U'a', U'Z', U'\u00e9', U'\u0416', U'\u4e2d', U'\u02b0'}) EXPECT_TRUE(text::is_alphabetic(c)) << int(c);
    for (const char32_t c : {U'0', U'-', U'_', U' ', U'\u00b2', U'\U0001F600'}) EXPECT_FALSE(text::is_alphabetic(c)) << int(c);
    // U+0663 is category Nd, U+00B2 is No and U+2163 is Nl.
    for (const char32_t c : {U'7', U'\u0663', U'\u00b2', U'\u2163'}) EXPECT_TRUE(text::is_numeric(c)) << int(c);
    for (const char32_t c : {U'a', U'.', U'\u00e9'}) EXPECT_FALSE(text::is_numeric(c)) << int(c);
    EXPECT_TRUE(text::is_alphanumeric(U'x'));
    EXPECT_FALSE(text::is_alphanumeric(U'@'));
}

TEST(Log, FilterDirectives) {
    // The bare level covers targets no directive names. rv_nntp::deflate takes its level from
    // rv_nntp, while rv_nntp::client has a directive of its own.
    auto f = log::parse_filter("warn,rv_nntp=debug,rv_nntp::client=trace");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("rv_store"), log::Level::warn);
    EXPECT_EQ(f->level_for("rv_nntp::deflate"), log::Level::debug);
    EXPECT_EQ(f->level_for("rv_nntp::client"), log::Level::trace);
    EXPECT_FALSE(log::parse_filter("rv_nntp=loud"));
    EXPECT_FALSE(log::parse_filter(""));
    EXPECT_EQ(log::escape_for_log("a\r\nb\x1b"), "a\\r\\nb\\x1b");
}

}  // namespace
}  // namespace rv
