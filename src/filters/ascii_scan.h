// Word-at-a-time scans of header texts shared by the patterns and the batch
// evaluator: finding bytes beyond ASCII, lowering ASCII letters, hashing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rv::filters::scan {

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

#if defined(__SSE2__)
inline __m128i load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The sixteen bytes with their ASCII capitals lowered: a byte above 0x7F is
// negative as a signed byte, so below 'A'.
inline __m128i lower16(__m128i w) {
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(w, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(w, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(w, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

inline bool has_non_ascii(std::string_view text) {
#if defined(__SSE2__)
    // Sixteen bytes at a time, the last sixteen read again overlapping.
    if (text.size() >= 16) {
        const char* p = text.data();
        __m128i acc = load16(p + text.size() - 16);
        for (std::size_t i = 0; i + 16 < text.size(); i += 16) acc = _mm_or_si128(acc, load16(p + i));
        return _mm_movemask_epi8(acc) != 0;
    }
#endif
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
#if defined(__SSE2__)
    // Sixteen bytes at a time, likewise.
    if (text.size() >= 16) {
        const char* p = text.data();
        const std::size_t last = text.size() - 16;
        __m128i acc = _mm_setzero_si128();
        for (std::size_t i = 0; i < last; i += 16) {
            const __m128i w = load16(p + i);
            acc = _mm_or_si128(acc, w);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lower16(w));
        }
        const __m128i w = load16(p + last);
        acc = _mm_or_si128(acc, w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), lower16(w));
        return _mm_movemask_epi8(acc) != 0;
    }
#endif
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

// Whether the byte after 0xC3 makes a capital of Latin-1 (U+00C0 to U+00DE
// but for U+00D7), whose small letter is 0x20 above it.
inline bool latin1_capital(unsigned b) {
    return b >= 0x80 && b <= 0x9E && b != 0x97;
}

// Lowers the capitals of Latin-1 in a well-formed UTF-8 text whose ASCII
// letters are lowered, when every character is within Latin-1 (lead bytes
// 0xC2 and 0xC3 only); returns whether it was. Eight bytes at a time.
inline bool lower_latin1(char* text, std::size_t size) {
    auto* t = reinterpret_cast<unsigned char*>(text);
    std::size_t i = 0;
    // A byte of 0xC4 or more has its high bit set and 0x44 or more below it.
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t w = load8(text + i);
        if (w & ((w & ~highs) + 0x3C * ones) & highs) return false;
    }
    for (; i < size; ++i)
        if (t[i] >= 0xC4) return false;
    auto lower_after = [&](std::size_t at) {
        if (at + 1 < size && t[at] == 0xC3 && latin1_capital(t[at + 1])) t[at + 1] += 0x20;
    };
    for (i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t x = load8(text + i) ^ (0xC3 * ones);
        // Every byte 0xC3 (and maybe a byte after one, which lower_after turns down).
        for (std::uint64_t hits = (x - ones) & ~x & highs; hits; hits &= hits - 1)
            lower_after(i + static_cast<std::size_t>(std::countr_zero(hits)) / 8);
    }
    for (; i < size; ++i) lower_after(i);
    return true;
}

// Whether a lowered literal lowers a text of Latin-1 as Unicode does: it
// holds ASCII and the small letters of Latin-1 with a capital of their own
// and no other case partner (not the micro sign, sharp s, a with ring or y
// with diaeresis, whose partners lie beyond Latin-1), and nothing else.
inline bool latin1_atom(std::string_view a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto c = static_cast<unsigned char>(a[i]);
        if (c < 0x80) continue;
        if (c != 0xC3 || i + 1 == a.size()) return false;
        const auto d = static_cast<unsigned char>(a[++i]);
        if (!latin1_capital(d - 0x20) || d == 0xA5) return false;
    }
    return true;
}

inline constexpr std::uint64_t hash_k1 = 0x9E3779B97F4A7C15ULL, hash_k2 = 0xC2B2AE3D27D4EB4FULL;

// Adds a text to the two lanes of a hash (see hash_text()).
inline void hash_into(std::uint64_t& a, std::uint64_t& b, std::string_view s) {
    constexpr std::uint64_t k1 = hash_k1, k2 = hash_k2;
    const char* p = s.data();
    const std::size_t n = s.size();
    a = (a ^ n) * k1;
    b ^= n;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            a = (a ^ load8(p + i)) * k1;
            b = (b ^ load8(p + i + 8)) * k2;
        }
        if (i + 8 <= n) {
            a = (a ^ load8(p + i)) * k1;
            i += 8;
        }
        if (i < n) b = (b ^ load8(p + n - 8)) * k2;
    } else if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        a = (a ^ (std::uint64_t{x} << 32 | y)) * k1;
    } else if (n > 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        a = (a ^ (byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1))) * k1;
    }
}

inline std::uint64_t hash_finish(std::uint64_t a, std::uint64_t b) {
    std::uint64_t h = a ^ (b << 31 | b >> 33);
    h ^= h >> 29;
    h *= hash_k1;
    return h ^ (h >> 32);
}

// A quick hash of a short text, sixteen bytes at a time in two lanes; the
// last bytes are read as one word that overlaps the bytes before.
inline std::uint64_t hash_text(std::string_view s) {
    std::uint64_t a = 0, b = hash_k2;
    hash_into(a, b, s);
    return hash_finish(a, b);
}

// The same of two texts one after the other, apart by their sizes.
inline std::uint64_t hash_texts(std::string_view s, std::string_view t) {
    std::uint64_t a = 0, b = hash_k2;
    hash_into(a, b, s);
    hash_into(a, b, t);
    return hash_finish(a, b);
}

}  // namespace rv::filters::scan
