// Reading numbers written in text: strict forms for protocol fields, file
// entries and keywords, where anything but the number makes it unreadable.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace rv::text {

// An unsigned number in `base`: an optional "+" and one or more digits,
// nothing else (no white space, no "-"), no overflow of T.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view s, int base = 10) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A signed 64-bit decimal number: an optional "+" or "-" and one or more
// digits, nothing else; values beyond signed 64 bits do not read (the
// least one does).
inline std::optional<std::int64_t> parse_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    const auto magnitude = parse_unsigned<std::uint64_t>(s);
    if (!magnitude) return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (*magnitude > max + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - *magnitude);
    }
    if (*magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace rv::text
