// Dates as the program shows them: the local date and time of day, each laid
// out by a pattern in the picture letters of the regional settings
// ("dd.MM.yyyy", "h:mm tt"). The patterns are read once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/user_locale.h"

namespace rv {

struct DateToken {
    struct Literal {
        std::string text;
        bool operator==(const Literal&) const = default;
    };
    struct Field {
        char letter = 'd';
        std::uint32_t run = 1;
        bool operator==(const Field&) const = default;
    };
    std::variant<Literal, Field> value;
    bool operator==(const DateToken&) const = default;
};

struct DisplayFormat {
    std::vector<DateToken> date_tokens;
    std::vector<DateToken> time_tokens;
    std::string am = "AM";
    std::string pm = "PM";
};

// The user's regional date and time settings, as picture patterns; absent as
// a whole when they cannot be read.
using RegionalFormats = user_locale::RegionalFormats;

// A local calendar date and time of day.
struct LocalDateTime {
    std::int64_t year = 1970;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int weekday = 4;  // 0 = Sunday
    int seconds_of_day = 0;
};

namespace datefmt {

DisplayFormat init_display_format(const std::optional<std::string>& date_pattern,
                                  const std::optional<std::string>& time_pattern,
                                  const std::optional<RegionalFormats>& regional);

// Makes a format from the configured patterns the process's format, unless
// one is in place already (the first caller wins).
void install(const std::optional<std::string>& date_pattern, const std::optional<std::string>& time_pattern);
const DisplayFormat& display_format();

std::vector<DateToken> parse_windows_picture(std::string_view pattern);
void push_literal_char(std::vector<DateToken>& tokens, std::string_view character);
void format_tokens(const DisplayFormat& format, const std::vector<DateToken>& tokens, const LocalDateTime& when,
                   std::string& out);
std::string format_date_time(const DisplayFormat& format, const LocalDateTime& when);

// The local date and time of a Unix time, or none when it cannot be had.
std::optional<LocalDateTime> to_local(std::int64_t unix_seconds);
// Empty for 0 and for times the local conversion cannot represent.
std::string format_local_time(std::int64_t unix_seconds);

}  // namespace datefmt
}  // namespace rv
