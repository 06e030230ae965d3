// Small lexical helpers shared by the parsers: words between runs of
// Unicode white space, and MIME token characters.
#pragma once

#include <cstddef>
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
            // The common case: a run of printable ASCII, read in a tight loop.
            if (start == none) start = pos;
            do {
                ++pos;
            } while (pos < n && (c = static_cast<unsigned char>(text[pos])) > ' ' && c < 0x80);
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
