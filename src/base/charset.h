// Character-set decoding by the WHATWG Encoding Standard: label lookup and
// decoders (no byte-order-mark handling; malformed input becomes U+FFFD).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rv::charset {

// The encodings of the Encoding Standard.
enum class Encoding {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};

// Number of encodings; every value below it is an Encoding.
inline constexpr int encoding_count = static_cast<int>(Encoding::XUserDefined) + 1;

// Looks a label up as the standard defines it: leading and trailing ASCII
// white space ignored, ASCII case ignored. Unknown labels give nothing.
std::optional<Encoding> lookup(std::string_view label);

// The standard's name of an encoding ("UTF-8", "windows-1252", ...).
std::string_view name(Encoding encoding);

// Decodes bytes to UTF-8 text without byte-order-mark handling. Never fails:
// malformed input becomes U+FFFD as each decoder of the standard defines.
std::string decode(Encoding encoding, std::string_view bytes);

// windows-1252 decoding (every byte maps to a character).
std::string decode_windows1252(std::string_view bytes);

}  // namespace rv::charset
