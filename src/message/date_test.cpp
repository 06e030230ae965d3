#include "message/date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv {
namespace {

constexpr std::int64_t jan1_2024 = 1704067200;  // 2024-01-01 00:00:00 UTC

struct DateCase {
    std::string_view text;
    std::optional<std::int64_t> expected;
};

TEST(Date, ParsesTheFormsSeenInArticles) {
    const DateCase cases[] = {
        {"Tue, 01 Jan 2024 10:00:00 +0000", jan1_2024 + 10 * 3600},
        {"Tue, 01 Jan 2024 10:00:00 -0500", jan1_2024 + 15 * 3600},
        {"Tue, 1 Jan 2024 10:00:00 +0000 (UTC)", jan1_2024 + 10 * 3600},
        {"Tue, 1 Jan 2024 10:00:00 (comment (nested)) +0000", jan1_2024 + 10 * 3600},
        {"Tue, 1 Jan 2024 10:00 GMT", jan1_2024 + 10 * 3600},
        {"1 Jan 24 00:00 GMT", jan1_2024},
        {"1 Jan 99 00:00 GMT", 915148800},
        {"1 Jan 124 00:00 GMT", jan1_2024},
        {"1 Jan 0 00:00 GMT", 946684800},  // year 0 is 2000
        {"Jan 15 2024", 1705276800},
        {"1 JANUARY 2024", jan1_2024},
        {"1 Sept. 2024", 1725148800},
        {"1 Jan 2024 23:59:60 GMT", jan1_2024 + 86400},  // leap second accepted
        {"1 Jan 2024 10:00:00 EST", jan1_2024 + 15 * 3600},
        {"1 Jan 2024 10:00:00 cest", jan1_2024 + 8 * 3600},
        {"1 Jan 2024 10:00:00 XYZ", jan1_2024 + 10 * 3600},     // unknown zone: UTC
        {"1 Jan 2024 10:00:00 +01:00", jan1_2024 + 10 * 3600},  // not a zone: UTC
        {"1 Jan 2024 10:00:00 +0199", jan1_2024 + 10 * 3600 - 3600 - 99 * 60},
        {"1 Jan 2024 10:00:xx", jan1_2024 + 10 * 3600},  // bad seconds count as 0
        {"1 Jan 2024 10:00:07:99", jan1_2024 + 10 * 3600 + 7},
        {"1 Jan 2024 x:y 10:00", jan1_2024 + 10 * 3600},  // failed time, next one counts
        {"31 Feb 2023", 1677801600},                       // runs on to 3 March
        {"Sun, 1 Jan 1950 00:00 GMT", -631152000},
        {"Mon, 2 Jan 2024 1 Feb 2025", jan1_2024 + 86400},  // the first day, month and year win
        {"1 Jan 2024 ) 10:00", jan1_2024 + 10 * 3600},      // stray ")" is ordinary
        {"1\xc2\xa0Jan\xe3\x80\x80" "2024", jan1_2024},     // Unicode White_Space splits
        // Missing or bad day, month, year or time.
        {"2024 Jan 15", std::nullopt},        // the day comes after the year
        {"1 Jan 2024, 10:00", std::nullopt},  // "2024," is no year
        {"1 Jan 2024 25:00:00 GMT", std::nullopt},
        {"1 Jan 2024 10:60 GMT", std::nullopt},
        {"1 Jan 2024 10:00:61 GMT", std::nullopt},
        {"Tue, 1 (Jan 2024", std::nullopt},  // unclosed comment drops the rest
        {"1 Janvier 2024", jan1_2024},
        {"1 Mon 2024", std::nullopt},
        {"", std::nullopt},
        {"Jan 2024", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date::parse_date(c.text), c.expected) << c.text;
    }
}

// The RFC 850 form that old Usenet articles carry; two-digit years as for
// the obsolete years of RFC 5322.
TEST(Date, ReadsTheOldUsenetForm) {
    const DateCase cases[] = {
        {"Monday, 01-Mar-21 08:00:00 GMT", 1614585600},
        {"Sunday, 01-Mar-87 08:00:00 GMT", 541584000},
        {"Tuesday, 6-Dec-83 09:30:00 EST", 439569000},
        {"Mon, 01-Mar-2021 08:00:00 GMT", 1614585600},
        {"01-MARCH-21 08:00 +0000", 1614585600},
        {"01-Mar-21", 1614585600 - 8 * 3600},
        {"Mon, 01-Mar-21 08:00:00 GMT 2 Apr 1999", 1614585600},  // the first date wins
        {"32-Mar-21 08:00 GMT", std::nullopt},
        {"001-Mar-21 08:00 GMT", std::nullopt},
        {"01-Xyz-21 08:00 GMT", std::nullopt},
        {"01-Mar- 08:00 GMT", std::nullopt},
        {"01-Mar-2x 08:00 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date::parse_date(c.text), c.expected) << c.text;
    }
}

// The form servers nearly always write is read on a short path; it must
// agree with the general reading, and anything near it but not quite it
// still goes the general way.
TEST(Date, ReadsTheUsualFormAsTheGeneralWayDoes) {
    const DateCase cases[] = {
        {"Mon, 15 Jan 2024 12:34:56 +0000", 1705322096},
        {"Mon, 15 Jan 2024 12:34:56 +0930", 1705287896},
        {"5 Feb 2024 00:00:00 -0130", 1707096600},
        {"Thu, 29 Feb 2024 23:59:60 +1400", 1709200800},  // a leap second runs on
        {"Sun, 01 Dec 1999 08:00:00 +0100", 944031600},
        {"Tue, 31 Dec 2024 10:00:00 -1200", 1735682400},
        // Near misses, read the general way.
        {"Mon, 15 jan 2024 12:34:56 +0000", 1705322096},   // month in lower case
        {"Jan, 15 Mar 2024 12:34:56 +0000", 1705322096},   // a month where the day name goes wins
        {"Mon, 15 Jan 0099 12:34:56 +0000", 916403696},    // a two-digit year written with four
        {"Mon, 15 Jan 2024 12:34:56 +0000 (UTC)", 1705322096},
        {"Mon,  15 Jan 2024 12:34:56 +0000", 1705322096},  // two spaces
        {"Mon, 15 Jan 2024 12:34 +0000", 1705322040},      // no seconds
        {"Mon, 15 Jan 2024 24:00:00 +0000", std::nullopt},
        {"Mon, 15 Jan 2024 12:60:00 +0000", std::nullopt},
        {"Mon, 32 Jan 2024 12:00:00 +0000", std::nullopt},  // no day: 32 is taken for the year
        {"Mon, 00 Jan 2024 12:00:00 +0000", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date::parse_date(c.text), c.expected) << c.text;
    }
}

TEST(Date, StaysWithinSigned64BitSeconds) {
    const DateCase cases[] = {
        {"Sun, 4 Dec 292277026596 15:30:07 GMT", INT64_MAX},
        {"Sun, 4 Dec 292277026596 15:30:08 GMT", std::nullopt},
        {"27 Jan +0000 -292277022657 08:29:52", INT64_MIN},
        {"27 Jan +0000 -292277022657 08:29:51", std::nullopt},
        {"1 Jan 9223372036854775807", std::nullopt},
        {"1 Jan 99999999999999999999", std::nullopt},  // no number: no year
        {"1 Jan 2024 GMT -9223372036854775808:00", std::nullopt},
        {"1 Jan +0000 -1", -62198755200},  // year -1 of the proleptic calendar
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date::parse_date(c.text), c.expected) << c.text;
    }
}

TEST(Date, Zones) {
    const struct {
        std::string_view token;
        std::optional<std::int32_t> offset;
    } cases[] = {
        {"+0000", 0},        {"-0500", -18000}, {"+0130", 5400}, {"+0199", 3600 + 99 * 60},
        {"Z", 0},            {"ut", 0},         {"UTC", 0},      {"gmt", 0},
        {"EST", -18000},     {"EDT", -14400},   {"CST", -21600}, {"CDT", -18000},
        {"MST", -25200},     {"MDT", -21600},   {"PST", -28800}, {"PDT", -25200},
        {"BST", 3600},       {"CET", 3600},     {"CEST", 7200},  {"A", std::nullopt},
        {"+01", std::nullopt}, {"+01:00", std::nullopt}, {"+01a0", std::nullopt},
        {"", std::nullopt},  {"+", std::nullopt}, {"0000+", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date::parse_zone(c.token), c.offset) << c.token;
    }
}

}  // namespace
}  // namespace rv
