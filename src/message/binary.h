// Attachments and binary transport inside article text: the shared
// attachment record, yEnc writing, yEnc and uuencode reading, MIME type
// guessing, display sizes and safe file names.
//
// Every function here is pure; any thread may call it. Raw bytes are held in
// std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// How an article carried a file.
namespace attachment_encoding {
inline constexpr std::uint8_t none = 0;  // a MIME part, or a file the user attached
inline constexpr std::uint8_t yenc = 1;
inline constexpr std::uint8_t uuencode = 2;
}  // namespace attachment_encoding

// One file as the program passes it around: decoded from an article, attached
// in a compose window, offered for saving. `name` comes from outside: turn it
// into a file name with binary::safe_file_name before touching the disk.
struct Attachment {
    std::string name;
    std::string mime_type;  // for example "application/octet-stream"
    std::string data;       // the file contents (bytes)
    // Problems found while decoding, joined by "; "; absent when none.
    std::optional<std::string> damage;
    std::uint8_t encoding = attachment_encoding::none;

    bool operator==(const Attachment&) const = default;
};

namespace binary {

// ---- MIME types ----------------------------------------------------------

// MIME type from the first bytes of the contents (PNG, JPEG, GIF, BMP, PDF,
// ZIP, WebP signatures), else from the file name's extension.
std::string sniff_mime_type(std::string_view name, std::string_view data);

// MIME type from the extension (text after the last "."), ASCII case
// ignored; "application/octet-stream" when unknown or absent.
std::string mime_type_by_extension(std::string_view name);

// ---- File names and sizes -------------------------------------------------

// The one way a name from outside (an attachment's, a picture's) becomes a
// file name that is safe to create inside a chosen folder: only the last
// path component ("/" and "\" both separate); control characters,
// invisible controls (the bidirectional ones among them) and characters
// Windows forbids (<>:"|?*, so a drive letter names no drive) become "_";
// white space at both
// ends, trailing dots and spaces, and leading dots dropped; reserved device
// names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and with the
// superscripts 1-3, also with an extension) get a leading "_"; invalid
// UTF-8 becomes U+FFFD; an empty result becomes "attachment". The result is
// at most 255 bytes, cut at a character boundary before a short extension.
std::string safe_file_name(std::string_view name);

// Size for display: "999 bytes", "1.0 KB" (from 1000 bytes, in units of
// 1024), "1.0 MB" (from 1000000 bytes, in units of 1048576).
std::string format_size(std::uint64_t bytes);

// ---- yEnc and uuencode -----------------------------------------------------

// One yEnc block for a post: "=ybegin line=128 size=N name=NAME", the data
// lines, "=yend size=N crc32=xxxxxxxx"; every line ends with CR LF.
std::string encode_yenc(std::string_view name, std::string_view data);

struct Extracted {
    std::string text;                      // the body without the binary blocks
    std::vector<Attachment> attachments;  // decoded files, in order of first appearance
};

// Finds, decodes and removes the yEnc (single- and multi-part) and uuencoded
// blocks of an article body. Never fails: damage is noted per attachment.
Extracted extract_binaries(std::string_view body);

// Value of keyword `key` in the keyword text of a yEnc control line (the
// bytes after "=ybegin ", "=ypart " or "=yend"). Only the text before the
// first "name=" is searched; words are split at ASCII white space and the
// first word that begins with key followed by "=" gives the rest.
std::optional<std::string_view> keyword_value(std::string_view keywords, std::string_view key);

// The same as an unsigned decimal number ("+" allowed; empty, "-", other
// characters or too large count as absent).
std::optional<std::uint32_t> keyword_u32(std::string_view keywords, std::string_view key);
std::optional<std::uint64_t> keyword_u64(std::string_view keywords, std::string_view key);
// A checksum: hexadecimal in either case, unsigned 32-bit.
std::optional<std::uint32_t> keyword_crc(std::string_view keywords, std::string_view key);

// Decodes one uuencoded line (without its line end); nothing when the line
// is not a valid uuencoded line.
std::optional<std::string> uudecode_line(std::string_view line);

// The scanner's working record: one file being assembled.
struct CollectedBinary {
    std::optional<std::uint64_t> size;   // "size" of the latest =ybegin that gave one
    std::string name;
    std::string data;
    std::vector<std::uint32_t> parts;    // part numbers in order of arrival
    std::vector<std::string> problems;
    std::optional<std::uint32_t> total;  // "total" of the latest header that gave one
    std::optional<std::uint32_t> checksum;  // whole-file crc32 from a numbered part's =yend
    bool ended = false;                  // uuencode: the "end" line was seen
    std::uint8_t kind = attachment_encoding::yenc;
    // CRC-32 of `data` when the scanner could keep it up to date while
    // appending; saves a second pass over large files.
    std::optional<std::uint32_t> data_crc;
};

// Numbers 1..total that are not in parts, as decimal text, ascending; at
// most max_listed_missing_parts of them.
inline constexpr std::size_t max_listed_missing_parts = 1000;
// Binaries one body gives at most; blocks that would start more stay text.
inline constexpr std::size_t max_binaries = 10000;
std::vector<std::string> missing_parts(const std::vector<std::uint32_t>& parts, std::uint32_t total);

// Final checks of a collected binary and its conversion to an Attachment.
Attachment finish_binary(CollectedBinary binary);

// CRC-32 (ISO-HDLC, as zlib, gzip and PNG use it).
std::uint32_t crc32(std::string_view data);

}  // namespace binary
}  // namespace rv
