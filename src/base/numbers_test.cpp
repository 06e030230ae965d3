/*
 * Pins down the strict number readers at their edges: the largest and smallest values, one step
 * beyond them, and signs, spaces or trailing characters that must make a text unreadable. Tables
 * pair each text with its value or with nothing, and the text is printed when a case fails.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace rv {
namespace {

TEST(Numbers, UnsignedTakesAPlusAndDigitsOnly) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> value;
    };
    // 4294967295 is the largest 32-bit value, so the next number must fail rather than wrap to 0.
    const Case cases[] = {
        {"0", 0u},           {"+17", 17u},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"", std::nullopt},  {"+", std::nullopt},   {"-1", std::nullopt},        {"++1", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt},        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::parse_unsigned<std::uint32_t>(c.text), c.value) << c.text;
    EXPECT_EQ(text::parse_unsigned<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(text::parse_unsigned<std::uint32_t>("dEadBeef", 16), 0xdeadbeefu);
    // No "0x" prefix is taken even in base 16: reading stops at the "x", and leftover characters
    // mean no value.
    EXPECT_EQ(text::parse_unsigned<std::uint32_t>("0x1", 16), std::nullopt);
}

TEST(Numbers, SignedCoversTheWholeRangeAndNothingBeyond) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // The least value has magnitude 9223372036854775808, one more than the largest positive
    // number, so it reads only with a minus sign.
    const Case cases[] = {
        {"0", 0},
        {"-0", 0},
        {"+42", 42},
        {"-42", -42},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::parse_signed(c.text), c.value) << c.text;
}

TEST(Numbers, HexDigits) {
    EXPECT_EQ(text::hex_value('0'), 0);
    EXPECT_EQ(text::hex_value('9'), 9);
    EXPECT_EQ(text::hex_value('a'), 10);
    EXPECT_EQ(text::hex_value('F'), 15);
    // These include the direct neighbours of the three digit ranges: "/" and ":" around 0-9, "@"
    // before "A", "`" before "a".
    for (char c : {'g', 'G', '/', ':', '@', '`', '\0', '\xff'}) EXPECT_EQ(text::hex_value(c), -1) << int(c);
}

}  // namespace
}  // namespace rv
