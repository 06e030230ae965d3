#include "base/charset.h"

#include <array>

#include "base/text.h"

namespace rv::charset {

namespace {

// windows-1252's bytes 0x80..0x9F; the rest equals Latin-1.
constexpr std::array<char16_t, 32> k1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_utf8(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) text::append_utf8(out, text::next_scalar(bytes, pos));
    return out;
}

}  // namespace

std::optional<Encoding> lookup(std::string_view label) {
    const std::string l = text::ascii_lower(text::trim_ascii(label));
    if (l == "utf-8" || l == "utf8" || l == "unicode-1-1-utf-8") return Encoding::Utf8;
    if (l == "windows-1252" || l == "iso-8859-1" || l == "latin1" || l == "us-ascii" || l == "ascii" ||
        l == "cp1252" || l == "iso8859-1" || l == "l1")
        return Encoding::Windows1252;
    return std::nullopt;
}

std::string_view name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf8: return "UTF-8";
        case Encoding::Windows1252: return "windows-1252";
        default: return "unknown";
    }
}

std::string decode_windows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else if (b < 0xA0) {
            text::append_utf8(out, k1252_high[b - 0x80]);
        } else {
            text::append_utf8(out, b);
        }
    }
    return out;
}

std::string decode(Encoding encoding, std::string_view bytes) {
    switch (encoding) {
        case Encoding::Windows1252: return decode_windows1252(bytes);
        default: return decode_utf8(bytes);
    }
}

}  // namespace rv::charset
