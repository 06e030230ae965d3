// Reading the Date header of an article into Unix seconds.
//
// The reader follows RFC 5322 and the obsolete forms seen on Usenet: it is
// forgiving about the order of the fields and about noise (weekdays, stray
// words, comments) and strict about the fields it needs (day, month, year).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv::date {

// Unix seconds (UTC) of a Date header value, or nothing when it lacks a day,
// month or year, has a time out of range, or lies outside what signed 64-bit
// seconds can hold.
std::optional<std::int64_t> parse_date(std::string_view text);

// Offset in seconds east of UTC of one zone token: "+hhmm"/"-hhmm" (exactly
// five characters) or one of the names Z, UT, UTC, GMT, EST, EDT, CST, CDT,
// MST, MDT, PST, PDT, BST, CET, CEST (any ASCII case).
std::optional<std::int32_t> parse_zone(std::string_view token);

// A day of the proleptic Gregorian calendar.
struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// The date of a day counted from 1970-01-01 (day 0; earlier days negative).
CivilDate civil_from_days(std::int64_t days);

}  // namespace rv::date
