/*
 * Tests the choice of locale variable, the conversion of strftime formats and the formats read
 * from real locales. The cases stand in tables, and the tests that depend on the environment set
 * their variables anew for each case through an Env object. The conversion itself needs no locale,
 * so its cases run on plain strings; only the last test needs locales, which it builds with
 * localedef.
 */
#include "platform/user_locale.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/test_support.h"

namespace rv {
namespace {

using testing::Env;
using testing::LocaleFolder;
using testing::TempDir;
using user_locale::RegionalFormats;

TEST(UserLocale, LanguageComesFromTheFirstSetVariable) {
    struct Case {
        std::optional<std::string> all, messages, lang;
        std::optional<std::string> expected;
    };
    // An empty variable is passed over like a missing one, but "C" is a choice: in LC_ALL it hides
    // the German LANG.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8@euro", "de_DE.UTF-8@euro"},
        {"fr_FR.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
        {"", "en_GB.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8"},
        {std::nullopt, "", "pt_BR", "pt_BR"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"C", std::nullopt, "de_DE.UTF-8", std::nullopt},
        {std::nullopt, std::nullopt, "C.UTF-8", std::nullopt},
        {std::nullopt, std::nullopt, "POSIX", std::nullopt},
    };
    for (const auto& c : cases) {
        Env env;
        // All three variables are handed over in each case, also those without a value, so that
        // the session running the test does not decide the result.
        env.set("LC_ALL", c.all);
        env.set("LC_MESSAGES", c.messages);
        env.set("LANG", c.lang);
        EXPECT_EQ(user_locale::language_name(), c.expected)
            << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST(UserLocale, StrftimeFormatsBecomeWindowsPictures) {
    struct Case {
        const char* format;
        const char* picture;
    };
    const Case cases[] = {
        {"%d.%m.%Y", "dd.MM.yyyy"},
        {"%m/%d/%y", "MM/dd/yy"},
        {"%-d.%-m.%Y", "d.M.yyyy"},
        {"%e %B %Y", "d MMMM yyyy"},
        {"%a %d %b %Y", "ddd dd MMM yyyy"},
        {"%A, %e. %B %Y", "dddd, d. MMMM yyyy"},
        {"%F", "yyyy-MM-dd"},
        {"%D", "MM/dd/yy"},
        {"%T", "HH:mm:ss"},
        {"%R", "HH:mm"},
        {"%r", "hh:mm:ss tt"},
        {"%l:%M %p", "h:mm tt"},
        {"%k.%M", "H.mm"},
        {"%_H:%M", "H:mm"},
        {"%0e", "dd"},
        {"%H:%M:%S %Z", "HH:mm:ss"},  // no time zone in the pictures
        {"%Ey", "yy"},
        {"%Y年%m月%d日", "yyyy年MM月dd日"},
        {"%Y. %m. %d.", "yyyy. MM. dd."},
        {"den %d", "'den 'dd"},  // letters that would be fields stay literal
        {"%H h %M", "HH' h 'mm"},
        {"%d o'clock", "dd' o''clock'"},
        {"%d'%m", "dd''MM"},
        {"%%%d", "%dd"},
        {"%d%", "dd%"},
    };
    for (const auto& c : cases) EXPECT_EQ(user_locale::picture_from_strftime(c.format), c.picture) << c.format;
    // %r stands for the format passed in, not for a fixed one, so the order of its parts carries
    // over.
    EXPECT_EQ(user_locale::picture_from_strftime("%r", "%p %I:%M"), "tt hh:mm");
    // The 12-hour format names itself here, so the built-in "%I:%M:%S %p" is used.
    EXPECT_EQ(user_locale::picture_from_strftime("%r", "%r"), "hh:mm:ss tt") << "no endless expansion";
}

TEST(UserLocale, RegionalFormatsOfGeneratedLocales) {
    LocaleFolder locales({"de_DE", "en_US", "ko_KR"});
    // localedef and the locale sources come with the locales package.
    ASSERT_TRUE(locales.ok()) << "localedef could not build the test locales";

    struct Case {
        const char* lc_all;
        const char* lc_time;
        const char* lang;
        std::optional<RegionalFormats> expected;
    };
    // The values are, in order, short date, short time, full time, and the AM and PM texts. The
    // German locale has empty AM and PM texts, which must come out as none.
    const RegionalFormats german{"dd.MM.yyyy", "HH:mm", "HH:mm:ss", std::nullopt, std::nullopt};
    const RegionalFormats american{"MM/dd/yyyy", "hh:mm tt", "hh:mm:ss tt", "AM", "PM"};
    // Here the unit after the seconds goes with them, and no blank may be left behind "분".
    const RegionalFormats korean{"yyyy년 MM월 dd일", "HH시 mm분", "HH시 mm분 ss초", "오전", "오후"};
    // C.UTF-8 in LC_TIME hides the German LANG just as a real locale would, and a locale that
    // cannot be loaded gives none instead of falling back to the next variable.
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", german},
        {nullptr, nullptr, "en_US.UTF-8", american},
        {"ko_KR.UTF-8", "de_DE.UTF-8", nullptr, korean},
        {nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, "C.UTF-8", "de_DE.UTF-8", std::nullopt},
        {nullptr, "xx_YY.UTF-8", nullptr, std::nullopt},  // not to be had
    };
    for (const auto& c : cases) {
        Env env;
        auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        env.set("LC_ALL", opt(c.lc_all));
        env.set("LC_TIME", opt(c.lc_time));
        env.set("LANG", opt(c.lang));
        EXPECT_EQ(user_locale::regional_formats(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_time ? c.lc_time : "-") << " " << (c.lang ? c.lang : "-");
    }
    // setlocale with a null name only asks. Loading the locales above must have left the global
    // one alone.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C") << "the program's own locale stays C";
}

}  // namespace
}  // namespace rv
