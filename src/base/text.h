// Text helpers shared by every package: UTF-8 decoding and validation,
// the Unicode White_Space set, trimming and ASCII case folding.
//
// Text is UTF-8 held in std::string; raw bytes are held in std::string too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace rv::text {

inline constexpr char32_t replacement_char = 0xFFFD;

// True when the whole byte string is well-formed UTF-8 (no surrogates,
// no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar value starting at bytes[pos] and advances pos past it.
// A malformed sequence yields U+FFFD and advances past its maximal subpart,
// so repeated calls give one U+FFFD per maximal subpart as WHATWG decoders do.
// Precondition: pos < bytes.size().
char32_t next_scalar(std::string_view bytes, std::size_t& pos);

// The bytes as text: valid UTF-8 as it is, else each malformed sequence
// (maximal subpart) replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a scalar value (surrogates and values above
// U+10FFFF are written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// A path as the operating system writes it, for showing: its bytes as text.
std::string shown_path(const std::filesystem::path& path);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Unicode Alphabetic property; Numeric means general category Nd, Nl or No.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// Characters that change how the text around them is shown without showing
// themselves: general category Cf, which holds the bidirectional controls
// (U+202E shows "gpj.exe" as "exe.jpg"), the zero-width spaces and joiners,
// the byte-order mark, the soft hyphen and the tag characters.
bool is_invisible_control(char32_t c);

// The text with each invisible control and each C0 or C1 control written
// as "<U+XXXX>" (at least four hexadecimal digits, capitals), so that what
// is shown is what is there; malformed UTF-8 is read as U+FFFD.
std::string show_invisible(std::string_view text);

// Removes White_Space characters from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// ASCII-only case folding; other bytes are kept as they are.
char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);

// Full Unicode lower-case mapping (root locale, so no Turkish dotless i);
// malformed UTF-8 is read with U+FFFD in place of each maximal subpart.
std::string to_lower(std::string_view text);

// Trims ASCII white space (TAB, LF, FF, CR, space) from both ends.
std::string_view trim_ascii(std::string_view s);

}  // namespace rv::text
