/*
 * Turns picture patterns into tokens once and then writes local times from those tokens.
 * init_display_format chooses the date and time patterns and has parse_windows_picture split them
 * into fields and literal text; format_date_time later walks both token lists. One format is
 * shared by the whole process: install builds it, and display_format installs the defaults if
 * nobody has. Configured patterns therefore take effect only if install is called with them before
 * the first time is shown. format_local_time ties it together, from Unix seconds to text.
 */
#include "app/datefmt.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"

namespace rv::datefmt {
namespace {

// A letter listed here becomes a field and needs a case in write_field; any other character is
// literal text.
constexpr std::string_view field_letters = "dMyghHmst";
constexpr std::uint32_t max_year_digits = 65535;

// Indexed by LocalDateTime::weekday, so Sunday must come first. Short names are the first three
// bytes, which works because the names are ASCII.
constexpr std::string_view weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::string_view months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

std::once_flag installed_once;
// Written once under installed_once and not freed, so references from display_format stay valid.
DisplayFormat* process_format = nullptr;

std::optional<std::string> non_empty(const std::optional<std::string>& v) {
    if (v && !v->empty()) return v;
    return std::nullopt;
}

std::string remove_all(std::string text, std::string_view what) {
    // The search text must not be empty, or the loop would never end. "h:mm:ss tt" without ":ss"
    // becomes "h:mm tt".
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
    return text;
}

// Length of the UTF-8 character starting at text[0] (1 for a stray byte).
std::size_t char_len(std::string_view text) {
    // The text must not be empty. The lead byte's high bits give the length: 0xC3 >> 5 is 6, so
    // two bytes. The result is cut to what is left, so a truncated character can't run past the
    // end.
    auto c = static_cast<unsigned char>(text[0]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, text.size());
}

// The width counts digits without the sign, so -5 at width 2 gives "-05". Longer values are never
// shortened.
void pad(std::string& out, std::int64_t value, std::uint32_t width) {
    std::string digits = fmt::format("{}", value < 0 ? -value : value);
    if (value < 0) out += '-';
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

void write_field(const DisplayFormat& f, DateToken::Field field, const LocalDateTime& t, std::string& out) {
    const std::uint32_t n = field.run;
    // 50700 seconds give hour 14, minute 845 % 60 = 5 and second 0.
    const int hour = t.seconds_of_day / 3600, minute = t.seconds_of_day / 60 % 60, second = t.seconds_of_day % 60;
    auto number = [&](std::int64_t v) { pad(out, v, n >= 2 ? 2 : 1); };
    switch (field.letter) {
    case 'd':
        // One or two letters give the number, three the short name, four or more the full name.
        if (n <= 2) number(t.day);
        else out += n == 3 ? weekdays[t.weekday].substr(0, 3) : weekdays[t.weekday];
        break;
    case 'M':
        if (n <= 2) number(t.month);
        else out += n == 3 ? months[t.month - 1].substr(0, 3) : months[t.month - 1];
        break;
    case 'y': {
        std::int64_t y2 = t.year % 100;
        // The remainder of a negative year is negative in C++: year -1 gives -1, which becomes 99.
        if (y2 < 0) y2 += 100;
        if (n <= 2) number(y2);
        else pad(out, t.year, std::max<std::uint32_t>(4, std::min(n, max_year_digits)));
        break;
    }
    case 'g': out += "A.D."; break;
    // Midnight and noon both show as 12, and 14 shows as 2.
    case 'h': number(hour % 12 == 0 ? 12 : hour % 12); break;
    case 'H': number(hour); break;
    case 'm': number(minute); break;
    case 's': number(second); break;
    case 't': {
        // 43200 is noon, which already counts as pm.
        const std::string& d = t.seconds_of_day < 43200 ? f.am : f.pm;
        // A single t takes the first whole character, not the first byte. The empty check is
        // needed because char_len reads text[0].
        if (n == 1) out += d.empty() ? std::string_view{} : std::string_view(d).substr(0, char_len(d));
        else out += d;
        break;
    }
    default: out.append(n, field.letter);
    }
}

}  // namespace

std::vector<DateToken> parse_windows_picture(std::string_view p) {
    std::vector<DateToken> tokens;
    std::size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (field_letters.find(c) != std::string_view::npos) {
            // A run of the same letter is one field, so "dM" makes two fields with nothing between
            // them.
            std::size_t j = i;
            while (j < p.size() && p[j] == c) ++j;
            tokens.push_back({DateToken::Field{c, static_cast<std::uint32_t>(j - i)}});
            i = j;
        } else if (c == '\'') {
            // Outside quotes, a doubled apostrophe is one literal apostrophe and opens no quoted
            // part.
            if (i + 1 < p.size() && p[i + 1] == '\'') {
                push_literal_char(tokens, "'");
                i += 2;
                continue;
            }
            ++i;
            // Field letters lose their meaning inside quotes. A quote that is never closed runs to
            // the end of the pattern.
            while (i < p.size()) {
                if (p[i] == '\'') {
                    if (i + 1 < p.size() && p[i + 1] == '\'') {
                        push_literal_char(tokens, "'");
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                std::size_t n = char_len(p.substr(i));
                push_literal_char(tokens, p.substr(i, n));
                i += n;
            }
        } else {
            std::size_t n = char_len(p.substr(i));
            push_literal_char(tokens, p.substr(i, n));
            i += n;
        }
    }
    return tokens;
}

void push_literal_char(std::vector<DateToken>& tokens, std::string_view character) {
    // Adjoining literal characters are joined into one token, whether or not they came from
    // quotes.
    if (!tokens.empty())
        if (auto* lit = std::get_if<DateToken::Literal>(&tokens.back().value)) {
            lit->text += character;
            return;
        }
    tokens.push_back({DateToken::Literal{std::string(character)}});
}

void format_tokens(const DisplayFormat& format, const std::vector<DateToken>& tokens, const LocalDateTime& when,
                   std::string& out) {
    for (const auto& token : tokens) {
        if (auto* lit = std::get_if<DateToken::Literal>(&token.value)) out += lit->text;
        else write_field(format, std::get<DateToken::Field>(token.value), when, out);
    }
}

std::string format_date_time(const DisplayFormat& format, const LocalDateTime& when) {
    std::string out;
    format_tokens(format, format.date_tokens, when, out);
    // The space is written even when one of the patterns is empty.
    out += ' ';
    format_tokens(format, format.time_tokens, when, out);
    return out;
}

DisplayFormat init_display_format(const std::optional<std::string>& date_pattern,
                                  const std::optional<std::string>& time_pattern,
                                  const std::optional<RegionalFormats>& regional) {
    // A configured pattern is used even when it is empty, while an empty regional value counts as
    // absent. Date and time are chosen separately.
    std::string date = date_pattern ? *date_pattern
                       : regional && non_empty(regional->short_date) ? *regional->short_date
                                                                     : std::string("yyyy-MM-dd");
    // After the configured pattern come the regional short time, then the long time without its
    // seconds ("HH:mm:ss" gives "HH:mm"), then the fixed fallback.
    std::string time;
    if (time_pattern) time = *time_pattern;
    else if (!regional) time = "HH:mm";
    else if (auto s = non_empty(regional->short_time)) time = *s;
    else if (auto l = non_empty(regional->time_format)) time = remove_all(*l, ":ss");
    else time = "HH:mm";

    DisplayFormat f;
    if (regional) {
        // Designators come from the region even when the patterns are configured; empty ones leave
        // AM and PM in place.
        if (auto am = non_empty(regional->am_designator)) f.am = *am;
        if (auto pm = non_empty(regional->pm_designator)) f.pm = *pm;
    }
    f.date_tokens = parse_windows_picture(date);
    f.time_tokens = parse_windows_picture(time);
    log::get("ravlo::datefmt")->info("date format: {} {}", date, time);
    return f;
}

void install(const std::optional<std::string>& date_pattern, const std::optional<std::string>& time_pattern) {
    // Concurrent callers wait here until the format is ready. If building it throws, the next call
    // tries again.
    std::call_once(installed_once, [&] {
        process_format = new DisplayFormat(init_display_format(date_pattern, time_pattern, user_locale::regional_formats()));
    });
}

const DisplayFormat& display_format() {
    install(std::nullopt, std::nullopt);
    return *process_format;
}

std::optional<LocalDateTime> to_local(std::int64_t unix_seconds) {
    // The check comes before the cast, which could change the value where time_t is narrower than
    // 64 bits.
    if (unix_seconds < std::numeric_limits<std::time_t>::min() || unix_seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    LocalDateTime out;
    out.year = std::int64_t(tm.tm_year) + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.weekday = tm.tm_wday;
    // A leap second (60) is shown as 59, which keeps seconds_of_day below 86400.
    out.seconds_of_day = tm.tm_hour * 3600 + tm.tm_min * 60 + std::min(tm.tm_sec, 59);
    return out;
}

std::string format_local_time(std::int64_t unix_seconds) {
    if (unix_seconds == 0) return {};
    auto local = to_local(unix_seconds);
    if (!local) return {};
    return format_date_time(display_format(), *local);
}

}  // namespace rv::datefmt
