// Small lexical helpers shared by the parsers: words between runs of
// Unicode white space, and MIME token characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace rv::text {

// Calls `word` with each run of characters between runs of White_Space
// characters, in order (never an empty one). Malformed UTF-8 counts as
// part of a word.
template <class F>
void for_each_word(std::string_view text, F word) {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::size_t start = none;
    while (pos < n) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c > ' ' && c < 0x80) {
            // The common case: a run of printable ASCII, read eight bytes at
            // a time while none of them is a control, a space or beyond
            // ASCII, then byte by byte.
            if (start == none) start = pos;
            ++pos;
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            while (pos + 8 <= n) {
                std::uint64_t v;
                std::memcpy(&v, text.data() + pos, 8);
                // A byte below 0x21 or from 0x80 up sets its high bit here.
                if ((((v - 0x21 * ones) & ~v) | v) & highs) break;
                pos += 8;
            }
            while (pos < n && (c = static_cast<unsigned char>(text[pos])) > ' ' && c < 0x80) ++pos;
            continue;
        }
        const std::size_t here = pos;
        bool space;
        if (c < 0x80) {
            space = c == ' ' || (c >= 0x09 && c <= 0x0D);
            ++pos;
        } else {
            std::size_t next = pos;
            space = is_white_space(next_scalar(text, next));
            pos = next;
        }
        if (space) {
            if (start != none) word(text.substr(start, here - start));
            start = none;
        } else if (start == none) {
            start = here;
        }
    }
    if (start != none) word(text.substr(start));
}

// The words of `text` (see for_each_word).
std::vector<std::string_view> split_words(std::string_view text);

// A MIME token character (RFC 2045): printable ASCII other than space and
// the tspecials.
bool is_token_char(char c);

}  // namespace rv::text
