/*
 * Checks the path from settings and patterns to displayed text. Most tests build their own format
 * with init_display_format and apply it to the fixed day from at(), so they depend neither on the
 * clock nor on the machine's regional settings. The process-wide format is left alone: the two
 * format_local_time calls return before they need it. The time conversion runs with TZ set to UTC,
 * and the last test reads locales generated for it.
 */
#include "app/datefmt.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "base/testing.h"
#include "platform/test_support.h"

namespace rv::datefmt {
namespace {

// Tuesday, 2 December 2025.
LocalDateTime at(int hour, int minute, int second = 0) {
    // The weekday is given by hand and the formatter doesn't check it, so it has to change along
    // with the date.
    return LocalDateTime{2025, 12, 2, 2, hour * 3600 + minute * 60 + second};
}

std::string show(std::string_view date, std::string_view time, const LocalDateTime& when,
                 std::optional<RegionalFormats> regional = std::nullopt) {
    // Both patterns are passed as present, so "" means an empty pattern here and not a request for
    // the fallback.
    return format_date_time(init_display_format(std::string(date), std::string(time), regional), when);
}

TEST(DateFormat, FallbacksWithoutRegionalSettings) {
    EXPECT_EQ(format_date_time(init_display_format(std::nullopt, std::nullopt, std::nullopt), at(14, 5)),
              "2025-12-02 14:05");
}

TEST(DateFormat, RegionalPatternsAndDesignators) {
    RegionalFormats long_only;
    // With only the long form set, the time pattern comes from removing ":ss".
    long_only.time_format = "HH:mm:ss";
    EXPECT_EQ(format_date_time(init_display_format(std::nullopt, std::nullopt, long_only), at(14, 5)),
              "2025-12-02 14:05");
    RegionalFormats twelve;
    twelve.short_date = "dd.MM.yyyy";
    // An empty short time must fall through to the long form, which becomes "h:mm tt". The empty
    // pm designator further down must likewise leave the default PM.
    twelve.short_time = "";
    twelve.time_format = "h:mm:ss tt";
    twelve.am_designator = "vorm.";
    twelve.pm_designator = "";
    auto f = init_display_format(std::nullopt, std::nullopt, twelve);
    EXPECT_EQ(format_date_time(f, at(14, 5)), "02.12.2025 2:05 PM");
    // Hour 0 is written as 12 on the twelve-hour clock.
    EXPECT_EQ(format_date_time(f, at(0, 5)), "02.12.2025 12:05 vorm.");
    // Readable settings with no time values: the fallback, not the long form.
    EXPECT_EQ(format_date_time(init_display_format(std::nullopt, std::nullopt, RegionalFormats{}), at(9, 1)),
              "2025-12-02 09:01");
}

TEST(DateFormat, Pictures) {
    struct Case {
        const char* date;
        const char* time;
        int hour, minute;
        const char* want;
    };
    // The space at the end or start of each expected text is the separator between date and time,
    // which stays when one side is empty. In the last row the literal is split before "12",
    // because a hex escape would otherwise take in those digits.
    const Case cases[] = {
        {"dddd, d MMMM yyyy", "", 14, 5, "Tuesday, 2 December 2025 "},
        {"ddd dd MMM yy", "", 14, 5, "Tue 02 Dec 25 "},
        {"yyyyy", "", 14, 5, "02025 "},
        {"y g", "", 14, 5, "25 A.D. "},
        {"", "h:mm t", 14, 5, " 2:05 P"},
        {"", "h:mm t", 0, 5, " 12:05 A"},
        {"", "hh:m:s tt", 9, 7, " 09:7:0 AM"},
        {"'Day' d", "", 14, 5, "Day 2 "},
        {"d 'o''clock'", "", 14, 5, "2 o'clock "},
        {"d''M", "", 14, 5, "2'12 "},
        {"'open d", "", 14, 5, "open d "},
        {"d\xc3\xa9M", "", 14, 5, "2\xc3\xa9" "12 "},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.date, c.time, at(c.hour, c.minute)), c.want) << c.date << c.time;
}

TEST(DateFormat, ParserTokens) {
    auto t = parse_windows_picture("yyyy-dM");
    // An assertion that stops the test, since the lines below index the tokens.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], (DateToken{DateToken::Field{'y', 4}}));
    EXPECT_EQ(t[1], (DateToken{DateToken::Literal{"-"}}));
    EXPECT_EQ(t[2], (DateToken{DateToken::Field{'d', 1}}));
    EXPECT_EQ(t[3], (DateToken{DateToken::Field{'M', 1}}));
    // Very long year runs are clamped, not allocated without bound.
    std::string huge(70000, 'y');
    std::string out;
    DisplayFormat f;
    // The year 2025 fills the last four places and zeros the other 65531. The tokens are passed in
    // directly, so the empty lists in f play no part.
    format_tokens(f, parse_windows_picture(huge), at(1, 1), out);
    EXPECT_EQ(out.size(), 65535u);
}

TEST(DateFormat, LocalTime) {
    testing::Env env;
    env.set("TZ", "UTC");
    // Makes the C library read the changed TZ; localtime_r need not do so by itself.
    tzset();
    EXPECT_EQ(format_local_time(0), "");
    // The year of this time doesn't fit in tm_year, so the conversion fails and the text is empty.
    EXPECT_EQ(format_local_time(std::numeric_limits<std::int64_t>::max()), "");
    auto local = to_local(1764684300);  // 2025-12-02 14:05 UTC
    ASSERT_TRUE(local);
    // Here the weekday comes from the C library, which also confirms the one written in at().
    EXPECT_EQ(local->weekday, 2);
    EXPECT_EQ(format_date_time(init_display_format(std::nullopt, std::nullopt, std::nullopt), *local),
              "2025-12-02 14:05");
}

// The whole way from a user's locale, through its regional formats, to the
// text shown for 2 December 2025 at 14:05 and 09:07.
TEST(DateFormat, DatesInTheFormatsOfGeneratedLocales) {
    testing::LocaleFolder locales({"de_DE", "en_US", "ja_JP", "fr_CA"});
    // Without the generated locales the comparisons below would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(locales.ok()) << "localedef could not build the test locales";
    struct Case {
        const char* locale;
        const char* afternoon;
        const char* morning;
    };
    // The Japanese row also covers literal characters of several bytes between the fields, and the
    // American one the zero-padded twelve-hour clock.
    const Case cases[] = {
        {"de_DE.UTF-8", "02.12.2025 14:05", "02.12.2025 09:07"},
        {"en_US.UTF-8", "12/02/2025 02:05 PM", "12/02/2025 09:07 AM"},
        {"ja_JP.UTF-8", "2025年12月02日 14時05分", "2025年12月02日 09時07分"},
        {"fr_CA.UTF-8", "2025-12-02 14:05", "2025-12-02 09:07"},
    };
    for (const auto& c : cases) {
        const auto regional = user_locale::regional_formats_of(c.locale);
        // The test stops on a missing result, because pm_designator is read through it below.
        ASSERT_TRUE(regional) << c.locale;
        const auto f = init_display_format(std::nullopt, std::nullopt, regional);
        EXPECT_EQ(format_date_time(f, at(14, 5)), c.afternoon) << c.locale;
        EXPECT_EQ(format_date_time(f, at(9, 7)), c.morning) << c.locale;
        // A configured pattern wins over the locale's, the designators stay the locale's.
        EXPECT_EQ(format_date_time(init_display_format("d MMM", "h tt", regional), at(14, 5)),
                  std::string("2 Dec 2 ") + regional->pm_designator.value_or("PM"))
            << c.locale;
    }
}

}  // namespace
}  // namespace rv::datefmt
