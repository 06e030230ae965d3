// Word-at-a-time scans of header texts shared by the patterns and the batch
// evaluator: finding bytes beyond ASCII, lowering ASCII letters, hashing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace rv::filters::scan {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline bool has_non_ascii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t acc = 0;
    for (; i + 8 <= text.size(); i += 8) acc |= load8(text.data() + i);
    if (acc & highs) return true;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// The word with its ASCII capitals lowered; bytes above 0x7F stay as they are.
inline std::uint64_t lower8(std::uint64_t w) {
    std::uint64_t low7 = w & ~highs;
    // High bit of each byte set when the byte is in 'A'..'Z' (and below 0x80).
    std::uint64_t ge_a = low7 + (0x80 - 'A') * ones;
    std::uint64_t gt_z = low7 + (0x80 - 'Z' - 1) * ones;
    std::uint64_t upper = ge_a & ~gt_z & ~w & highs;
    return w | upper >> 2;  // 0x80 >> 2 is 0x20, the case bit
}

// Lowers the ASCII letters of `text` into `out` (same size), eight bytes at a
// time (the last few through an overlapping word); bytes above 0x7F are
// copied as they are. Returns whether one was seen.
inline bool lower_ascii(std::string_view text, char* out) {
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w = load8(text.data() + i);
        acc |= w;
        w = lower8(w);
        std::memcpy(out + i, &w, 8);
    }
    if (i == text.size()) return (acc & highs) != 0;
    if (text.size() >= 8) {
        // The last eight bytes again, overlapping what is done: lowering twice
        // gives the same bytes.
        std::uint64_t w = load8(text.data() + text.size() - 8);
        acc |= w;
        w = lower8(w);
        std::memcpy(out + text.size() - 8, &w, 8);
        return (acc & highs) != 0;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        acc |= static_cast<unsigned char>(c);
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return (acc & highs) != 0;
}

// A quick hash of a short text, eight bytes at a time.
inline std::uint64_t hash_text(std::string_view s) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = s.size() * k;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * k;
        h ^= h >> 29;
    };
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) mix(load8(s.data() + i));
    if (i < s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        mix(w);
    }
    return h ^ (h >> 32);
}

}  // namespace rv::filters::scan
