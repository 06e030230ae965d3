#include "message/date.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"

namespace rv::date {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes comments: "(" opens one (nesting), ")" closes one; a ")" outside
// any comment is an ordinary character. An unclosed "(" drops the rest.
std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out.push_back(c);
        }
    }
    return out;
}

// Splits at runs of Unicode White_Space.
std::vector<std::string_view> tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    std::size_t start = 0;
    bool in_token = false;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = text::next_scalar(text, pos);
        if (text::is_white_space(c)) {
            if (in_token) tokens.push_back(text.substr(start, at - start));
            in_token = false;
        } else if (!in_token) {
            start = at;
            in_token = true;
        }
    }
    if (in_token) tokens.push_back(text.substr(start));
    return tokens;
}

std::optional<int> parse_month(std::string_view token) {
    if (token.size() < 3) return std::nullopt;
    // Longer tokens count when their fourth byte starts a character, so
    // "January" and "Sept." do but a three-byte prefix of a longer UTF-8
    // sequence does not.
    if (token.size() > 3 && (static_cast<unsigned char>(token[3]) & 0xC0) == 0x80) return std::nullopt;
    static constexpr std::array<std::string_view, 12> names = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string head = text::ascii_lower(token.substr(0, 3));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (head == names[i]) return static_cast<int>(i + 1);
    }
    return std::nullopt;
}

struct DayMonthYear {
    std::int64_t day = 0;
    int month = 0;
    std::int64_t year = 0;
};

// "DD-Mon-YY" (RFC 850, as RFC 1036 still allows): a day of one or two
// digits from 1 to 31, a month name, a year of digits; nothing more.
std::optional<DayMonthYear> parse_dashed_date(std::string_view token) {
    const std::size_t first = token.find('-');
    if (first == std::string_view::npos || first == 0 || first > 2) return std::nullopt;
    const std::size_t second = token.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view d = token.substr(0, first);
    const std::string_view m = token.substr(first + 1, second - first - 1);
    const std::string_view y = token.substr(second + 1);
    if (y.empty() || !std::all_of(d.begin(), d.end(), is_digit) || !std::all_of(y.begin(), y.end(), is_digit))
        return std::nullopt;
    const auto day = text::parse_signed(d);
    const auto month = parse_month(m);
    const auto year = text::parse_signed(y);
    if (!day || *day < 1 || *day > 31 || !month || !year) return std::nullopt;
    return DayMonthYear{*day, *month, *year};
}

struct Time {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
};

// "h:m" or "h:m:s[:...]"; hour and minute must read, a missing or bad
// second counts as 0.
std::optional<Time> parse_time(std::string_view token) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = token.find(':', start);
        if (colon == std::string_view::npos) {
            fields.push_back(token.substr(start));
            break;
        }
        fields.push_back(token.substr(start, colon - start));
        start = colon + 1;
    }
    if (fields.size() < 2) return std::nullopt;
    const auto hour = text::parse_signed(fields[0]);
    const auto minute = text::parse_signed(fields[1]);
    if (!hour || !minute) return std::nullopt;
    Time t{*hour, *minute, 0};
    if (fields.size() >= 3) {
        if (const auto second = text::parse_signed(fields[2])) t.second = *second;
    }
    return t;
}

using i128 = __int128;

// Days from 1970-01-01 to a proleptic Gregorian date (400-year eras, floor
// division so that years before 1970 and before year 0 come out right). The
// day is not checked against the month: day 31 of February runs on into March.
i128 days_from_civil(i128 year, int month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const i128 era = (year >= 0 ? year : year - 399) / 400;
    const i128 yoe = year - era * 400;                                   // [0, 399]
    const int mp = (month + 9) % 12;                                     // March = 0
    const i128 doy = (153 * mp + 2) / 5 + day - 1;
    const i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool two_digits(std::string_view s, std::size_t at, int& value) {
    if (!is_digit(s[at]) || !is_digit(s[at + 1])) return false;
    value = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

// The form nearly every server writes, "Mon, 15 Jan 2024 12:34:56 +0000"
// (with or without the day name, the day of one or two digits), read
// without the general tokenizer. Gives nothing for anything else, which then
// goes the general way; what it gives is what the general way gives.
std::optional<std::int64_t> parse_usual_date(std::string_view s) {
    static constexpr std::array<std::string_view, 7> day_names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    if (s.size() >= 5 && s[3] == ',' && s[4] == ' ' &&
        std::find(day_names.begin(), day_names.end(), s.substr(0, 3)) != day_names.end()) {
        s.remove_prefix(5);
    }
    // D[D] Mon YYYY HH:MM:SS +HHMM
    std::size_t i = 0;
    int day = 0;
    if (s.size() >= 1 && is_digit(s[0]) && s.size() >= 2 && s[1] == ' ') {
        day = s[0] - '0';
        i = 2;
    } else if (s.size() >= 3 && two_digits(s, 0, day) && s[2] == ' ') {
        i = 3;
    } else {
        return std::nullopt;
    }
    if (day < 1 || day > 31) return std::nullopt;
    s.remove_prefix(i);
    if (s.size() != 23 || s[3] != ' ' || s[8] != ' ' || s[11] != ':' || s[14] != ':' || s[17] != ' ' ||
        (s[18] != '+' && s[18] != '-'))
        return std::nullopt;
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto m = std::find(months.begin(), months.end(), s.substr(0, 3));
    if (m == months.end()) return std::nullopt;
    int y_hi = 0, y_lo = 0, hour = 0, minute = 0, second = 0, zone_h = 0, zone_m = 0;
    if (!two_digits(s, 4, y_hi) || !two_digits(s, 6, y_lo) || !two_digits(s, 9, hour) ||
        !two_digits(s, 12, minute) || !two_digits(s, 15, second) || !two_digits(s, 19, zone_h) ||
        !two_digits(s, 21, zone_m))
        return std::nullopt;
    const int year = y_hi * 100 + y_lo;
    if (year < 1000 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const std::int32_t offset = (s[18] == '-' ? -1 : 1) * (zone_h * 3600 + zone_m * 60);
    const int month = static_cast<int>(m - months.begin()) + 1;
    return static_cast<std::int64_t>(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                                     second - offset);
}

}  // namespace

std::optional<std::int32_t> parse_zone(std::string_view token) {
    if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
        std::int32_t n = 0;
        for (char c : token.substr(1)) {
            if (!is_digit(c)) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // Hours and minutes are taken as written, without range checks.
        const std::int32_t offset = (n / 100) * 3600 + (n % 100) * 60;
        return token[0] == '-' ? -offset : offset;
    }
    struct Zone {
        std::string_view name;
        std::int32_t offset;
    };
    static constexpr std::array<Zone, 15> zones = {{
        {"z", 0},          {"ut", 0},         {"utc", 0},        {"gmt", 0},
        {"est", -18000},   {"edt", -14400},   {"cst", -21600},   {"cdt", -18000},
        {"mst", -25200},   {"mdt", -21600},   {"pst", -28800},   {"pdt", -25200},
        {"bst", 3600},     {"cet", 3600},     {"cest", 7200},
    }};
    for (const Zone& z : zones) {
        if (text::iequals_ascii(token, z.name)) return z.offset;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_date(std::string_view input) {
    if (auto usual = parse_usual_date(input)) return usual;
    const std::string text = strip_comments(input);
    std::optional<Time> time;
    std::optional<int> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> year;
    std::optional<std::int32_t> zone;

    for (std::string_view token : tokenize(text)) {
        if (!zone && !token.empty() && (token[0] == '+' || token[0] == '-')) {
            zone = parse_zone(token);
            continue;
        }
        if (!time && token.find(':') != std::string_view::npos) {
            // A token with ":" that is not a time is dropped here.
            time = parse_time(token);
            continue;
        }
        if (!day && !month && !year) {
            // The RFC 850 form of old Usenet articles: "01-Mar-21".
            if (const auto dmy = parse_dashed_date(token)) {
                day = dmy->day;
                month = dmy->month;
                year = dmy->year;
                continue;
            }
        }
        if (!month) {
            if (const auto m = parse_month(token)) {
                month = m;
                continue;
            }
        }
        if (const auto n = text::parse_signed(token)) {
            if (token.size() <= 2 && !day && *n >= 1 && *n <= 31) {
                // A day that comes after the year is dropped.
                if (!year) day = n;
            } else if (!year) {
                year = n;
            }
            continue;
        }
        if (!zone) zone = parse_zone(token);
    }

    if (!day || !month || !year) return std::nullopt;
    const Time t = time.value_or(Time{});
    if (t.hour > 23 || t.minute > 59 || t.second > 60) return std::nullopt;

    i128 y = *year;
    if (y >= 0 && y <= 49) {
        y += 2000;
    } else if (y >= 50 && y <= 999) {
        y += 1900;
    }
    const i128 seconds = days_from_civil(y, *month, *day) * 86400 + static_cast<i128>(t.hour) * 3600 +
                         static_cast<i128>(t.minute) * 60 + t.second - zone.value_or(0);
    if (seconds < INT64_MIN || seconds > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

CivilDate civil_from_days(std::int64_t days) {
    // 400-year eras of 146097 days from 0000-03-01, the years inside an era
    // counted from 1 March so that the leap day falls at the end.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), static_cast<int>(month), static_cast<int>(day)};
}

}  // namespace rv::date
