/*
 * Decodes, checks, repairs, trims and lower-cases UTF-8 text. One decoder underlies the Unicode
 * functions: it reports either a character or how many malformed bytes to step over, so
 * validation, lossy conversion and trimming agree on where characters begin and end. ICU supplies
 * the character properties and case mappings beyond ASCII, while the functions with ascii in their
 * names work on single bytes and leave those from 0x80 up alone.
 */
#include "base/text.h"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace rv::text {

namespace {

// Length of the well-formed sequence starting at bytes[pos], or the length of
// its maximal subpart (at least 1) with ok=false when it is malformed.
std::size_t sequence_at(std::string_view bytes, std::size_t pos, char32_t& value, bool& ok) {
    // Needs pos inside the text. `value` is written only when ok comes back true.
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    ok = false;
    if (b0 < 0x80) {
        value = b0;
        ok = true;
        return 1;
    }
    std::size_t need = 0;
    // Allowed range of the next byte. The first byte may narrow it for the second one only, to
    // shut out overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1, or F5 and above: none can start a character.
        return 1;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (pos + i >= bytes.size()) return i;
        const auto b = static_cast<unsigned char>(bytes[pos + i]);
        // The offending byte is not consumed, as it may start a character itself. E2 82 41 gives
        // length 2 as malformed, and the next call reads "A".
        if (b < lo || b > hi) return i;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    value = cp;
    ok = true;
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    const std::size_t n = bytes.size();
    while (pos < n) {
        // Fast path over ASCII runs, eight bytes at a time.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            while (pos + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + pos, 8);
                // Some byte of the eight has its top bit set; the byte loop below then walks up to
                // it.
                if (word & 0x8080808080808080ULL) break;
                pos += 8;
            }
            while (pos < n && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
            continue;
        }
        char32_t v;
        bool ok;
        pos += sequence_at(bytes, pos, v, ok);
        if (!ok) return false;
    }
    return true;
}

// Needs pos < bytes.size(). It moves pos on by at least one byte, malformed or not, so loops built
// on it end.
char32_t next_scalar(std::string_view bytes, std::size_t& pos) {
    char32_t v = 0;
    bool ok;
    pos += sequence_at(bytes, pos, v, ok);
    return ok ? v : replacement_char;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so the output stays well-formed for
    // any input value. U+00E9 takes the two-byte branch: C3 A9.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_char;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// For display: a name with malformed bytes comes out altered and may no longer open the file.
std::string shown_path(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

std::string to_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Some spare room, since a single malformed byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) append_utf8(out, next_scalar(bytes, pos));
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        // Counts the bytes that are not continuation bytes, one per character in well-formed text.
        // Nothing is decoded, so a stray continuation byte counts as nothing.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const auto type = u_charType(static_cast<UChar32>(c));
    // Wider than decimal digits: U+00BD (one half) and U+2163 (Roman numeral four) count too.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_invisible_control(char32_t c) {
    // U+00AD, the soft hyphen, is the first format character, so lower values need no lookup.
    if (c < 0xAD) return false;
    return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::string show_invisible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_scalar(text, pos);
        // Line feeds and tabs are replaced as well: "a\nb" becomes "a<U+000A>b". Malformed bytes
        // come out as U+FFFD.
        if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_invisible_control(c))) {
            append_utf8(out, c);
            continue;
        }
        out += "<U+";
        // At least four hex digits, more only when needed: U+200B starts at shift 12, U+E0001 at
        // shift 16 for five digits.
        int shift = c > 0xFFFF ? (c > 0xFFFFF ? 20 : 16) : 12;
        for (; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 0xF]);
        out.push_back('>');
    }
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // Stops short of U+200B, the zero width space, which is not white space here.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(next_scalar(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over continuation bytes, four bytes at most in all, to where the last
        // character should start. For a text ending in U+3000 (E3 80 80) that is the E3.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t p = start;
        const char32_t c = next_scalar(text, p);
        // The decoded character must end exactly at `end`; otherwise the tail is malformed and
        // stays.
        if (p != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
    // The size check comes first, so a text shorter than the prefix never matches.
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

std::string_view trim_ascii(std::string_view s) {
    // Vertical tab is not in this set, though is_white_space takes it.
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return ascii_lower(text);
    // Character by character with the simple mapping, which in the root
    // locale gives the full mapping for every character but U+0130 (two
    // characters) and U+03A3 (depends on its neighbours); those, and
    // malformed text, take the whole-text path below. Sorting lower-cases
    // many thousands of texts, so this path matters.
    {
        std::string out;
        out.reserve(text.size());
        std::size_t pos = 0;
        bool simple = true;
        while (pos < text.size()) {
            // Most letters of a text with some non-ASCII letters are ASCII.
            if (const auto b = static_cast<unsigned char>(text[pos]); b < 0x80) {
                out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
                ++pos;
                continue;
            }
            char32_t c = 0;
            bool ok = false;
            pos += sequence_at(text, pos, c, ok);
            // sequence_at is used rather than next_scalar because ok tells malformed bytes from a
            // genuine U+FFFD.
            if (!ok || c == 0x130 || c == 0x3A3) {
                simple = false;
                break;
            }
            append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        }
        // When the loop gave up, its partial output is dropped and the text is done again from the
        // start.
        if (simple) return out;
    }
    // Decode ourselves so malformed input maps to U+FFFD the same way everywhere.
    std::string valid;
    valid.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) append_utf8(valid, next_scalar(text, pos));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
    // The root locale keeps the result independent of the user's language, so "I" becomes "i" even
    // under a Turkish setting.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace rv::text
