// Character classes the editor needs for cursor steps, word steps and line
// breaking. Everything here works on Unicode scalar values of valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace rv::editor::chars {

// Decodes the scalar at text[pos] (valid UTF-8, pos < size) and advances pos.
inline char32_t decode(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    if (b0 < 0xE0) {
        const char32_t c = (char32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3F);
        pos += 2;
        return c;
    }
    if (b0 < 0xF0) {
        const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(text[pos + 1]) & 0x3F) << 6) |
                           (static_cast<unsigned char>(text[pos + 2]) & 0x3F);
        pos += 3;
        return c;
    }
    const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(static_cast<unsigned char>(text[pos + 1]) & 0x3F) << 12) |
                       (char32_t(static_cast<unsigned char>(text[pos + 2]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(text[pos + 3]) & 0x3F);
    pos += 4;
    return c;
}

// Byte offset of the start of the scalar that ends at pos (pos > 0).
inline std::size_t previous_start(std::string_view text, std::size_t pos) {
    do --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
    return pos;
}

// True when c belongs to the same user-perceived character as prev:
// combining marks, spacing marks, joiners and what a zero-width joiner joins,
// and the LF of a CR LF pair. The cursor never stops between them.
bool joins_previous_slow(char32_t prev, char32_t c);
inline bool joins_previous(char32_t prev, char32_t c) {
    if (c < 0x300 && prev != 0x200D) return prev == '\r' && c == '\n';
    return joins_previous_slow(prev, c);
}

// Letters, digits, connector punctuation and the marks on them.
bool is_word_char(char32_t c);

// White space after which a row may wrap (no-break spaces are excluded).
bool is_break_space_slow(char32_t c);
inline bool is_break_space(char32_t c) { return c < 0x80 ? (c == ' ' || c == '\t') : is_break_space_slow(c); }

// Ideographic scripts (Han, kana, Hangul syllables) wrap between any two
// characters, so a row may end before and after each of them.
bool breaks_around_slow(char32_t c);
inline bool breaks_around(char32_t c) { return c >= 0x2E80 && breaks_around_slow(c); }

}  // namespace rv::editor::chars
