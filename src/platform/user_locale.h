// The user's language and regional date and time formats, as the desktop
// session sets them through the locale variables.
//
// The program's own global locale stays "C" (number parsing and formatting
// everywhere depend on it); the user's time locale is only looked at
// through a locale object of its own (newlocale, nl_langinfo_l).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rv::user_locale {

// The user's locale name for messages: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty, such as "de_DE.UTF-8@euro". None when
// there is none, or when it is "C" or "POSIX" (with or without an encoding),
// which name no language.
std::optional<std::string> language_name();

// The regional date and time formats, in the picture letters of Windows'
// regional settings (dd.MM.yyyy, h:mm tt) and named after the values of its
// "Control Panel\International" key, which the date display reads.
struct RegionalFormats {
    std::optional<std::string> short_date;  // sShortDate, from the locale's date format
    std::optional<std::string> short_time;   // sShortTime: the time format without its seconds
    std::optional<std::string> time_format;  // sTimeFormat, from the locale's time format (with seconds)
    std::optional<std::string> am_designator;  // s1159, when the locale has one
    std::optional<std::string> pm_designator;  // s2359, when the locale has one
    bool operator==(const RegionalFormats&) const = default;
};

// The formats of the user's time locale (LC_ALL, else LC_TIME, else LANG).
// None when that locale is "C" or "POSIX" or cannot be loaded: the user has
// then chosen no regional formats, and the program's own defaults apply.
std::optional<RegionalFormats> regional_formats();

// The formats of a named locale ("de_DE.UTF-8"); none as above.
std::optional<RegionalFormats> regional_formats_of(const std::string& locale_name);

// A strftime format (%d.%m.%Y) in Windows picture letters (dd.MM.yyyy).
// am_pm_format is what %r stands for (the locale's 12-hour time format).
// Conversions with no picture letter (time zone, week numbers, ...) are
// dropped with the blanks before them; literal text that holds a picture
// letter or a single quote is quoted so that it stays literal.
std::string picture_from_strftime(std::string_view format, std::string_view am_pm_format = "%I:%M:%S %p");

}  // namespace rv::user_locale
