#include "message/binary.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#if defined(__linux__)
#endif

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/huge_pages.h"
#include "base/numbers.h"
#include "base/text.h"

namespace rv::binary {

namespace {

bool starts_with_bytes(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// ---- MIME types ----------------------------------------------------------

std::string sniff_mime_type(std::string_view name, std::string_view data) {
    struct Signature {
        std::string_view bytes;
        std::string_view type;
    };
    static constexpr std::array<Signature, 7> signatures = {{
        {{"\x89PNG\r\n\x1a\n", 8}, "image/png"},
        {"\xff\xd8\xff", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"BM", "image/bmp"},
        {"%PDF-", "application/pdf"},
        {"PK\x03\x04", "application/zip"},
    }};
    for (const Signature& s : signatures) {
        if (starts_with_bytes(data, s.bytes)) return std::string(s.type);
    }
    if (data.size() >= 12 && starts_with_bytes(data, "RIFF") && data.substr(8, 4) == "WEBP") return "image/webp";
    return mime_type_by_extension(name);
}

std::string mime_type_by_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
    const std::string ext = text::ascii_lower(name.substr(dot + 1));
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Entry, 16> table = {{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"txt", "text/plain"},
        {"nfo", "text/plain"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"7z", "application/x-7z-compressed"},
        {"rar", "application/vnd.rar"},
        {"gz", "application/gzip"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
    }};
    for (const Entry& e : table) {
        if (ext == e.ext) return std::string(e.type);
    }
    return "application/octet-stream";
}

// ---- File names and sizes -------------------------------------------------

std::string safe_file_name(std::string_view raw) {
    // Last path component; both separators count, whatever the platform.
    const std::size_t sep = raw.find_last_of("/\\");
    if (sep != std::string_view::npos) raw.remove_prefix(sep + 1);
    std::string cleaned;
    cleaned.reserve(raw.size());
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const char32_t c = text::next_scalar(raw, pos);
        // Invisible controls would make "\u202Egpj.exe" show as "exe.jpg";
        // a colon also keeps a drive letter ("C:name") from naming a drive.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_invisible_control(c);
        const bool forbidden = c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
        if (control || forbidden) {
            cleaned.push_back('_');
        } else {
            text::append_utf8(cleaned, c);
        }
    }
    // Windows drops trailing dots and spaces, which would turn "x.exe." into
    // "x.exe" and "." or ".." into folder references; a leading dot would
    // hide the file.
    std::string_view kept = text::trim(cleaned);
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.remove_suffix(1);
    while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
    if (kept.empty()) return "attachment";
    std::string name(kept);

    // Reserved device names, alone or with any extension: COM and LPT take
    // the digits 0 to 9 and the superscripts one to three.
    std::string_view stem = std::string_view(name).substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string lower = text::ascii_lower(stem);
    static constexpr std::array<std::string_view, 6> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    bool reserved = std::find(devices.begin(), devices.end(), lower) != devices.end();
    if (lower.starts_with("com") || lower.starts_with("lpt")) {
        const std::string_view digit = std::string_view(lower).substr(3);
        reserved = reserved || (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
                   digit == "\xC2\xB2" || digit == "\xC2\xB3";
    }
    if (reserved) name.insert(0, "_");

    // File systems take names of at most 255 bytes: a longer one is cut at a
    // character boundary, keeping a short extension.
    constexpr std::size_t max_name_bytes = 255;
    if (name.size() > max_name_bytes) {
        const std::size_t dot = name.rfind('.');
        const std::size_t ext_size = dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.size() - dot : 0;
        std::size_t cut = max_name_bytes - ext_size;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut) + name.substr(name.size() - ext_size);
    }
    return name;
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    if (bytes <= 999999) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// ---- Control-line keywords --------------------------------------------------

std::optional<std::string_view> keyword_value(std::string_view keywords, std::string_view key) {
    // The name runs to the end of the line and may hold anything, so keywords
    // are only looked for before it.
    const std::size_t name_at = keywords.find("name=");
    if (name_at != std::string_view::npos) keywords = keywords.substr(0, name_at);
    std::size_t pos = 0;
    while (pos < keywords.size()) {
        while (pos < keywords.size() && is_ascii_space(keywords[pos])) ++pos;
        std::size_t end = pos;
        while (end < keywords.size() && !is_ascii_space(keywords[end])) ++end;
        const std::string_view word = keywords.substr(pos, end - pos);
        if (word.size() > key.size() && starts_with_bytes(word, key) && word[key.size()] == '=') {
            return word.substr(key.size() + 1);
        }
        pos = end;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keyword_u32(std::string_view keywords, std::string_view key) {
    const auto v = keyword_value(keywords, key);
    return v ? text::parse_unsigned<std::uint32_t>(*v, 10) : std::nullopt;
}

std::optional<std::uint64_t> keyword_u64(std::string_view keywords, std::string_view key) {
    const auto v = keyword_value(keywords, key);
    return v ? text::parse_unsigned<std::uint64_t>(*v, 10) : std::nullopt;
}

std::optional<std::uint32_t> keyword_crc(std::string_view keywords, std::string_view key) {
    const auto v = keyword_value(keywords, key);
    return v ? text::parse_unsigned<std::uint32_t>(*v, 16) : std::nullopt;
}

// ---- uuencode ------------------------------------------------------------------

std::optional<std::string> uudecode_line(std::string_view line) {
    if (line.empty()) return std::nullopt;
    const auto in_range = [](char c) { return c >= 0x20 && c <= 0x60; };
    if (!in_range(line[0])) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(line[0] - 0x20) & 63;
    const std::string_view chars = line.substr(1);
    const std::size_t want = 4 * ((n + 2) / 3);
    if (chars.size() + 2 < want || chars.size() > want + 2) return std::nullopt;
    if (!std::all_of(chars.begin(), chars.end(), in_range)) return std::nullopt;
    std::string out;
    out.reserve(chars.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < chars.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t v = i + k < chars.size() ? (static_cast<std::uint32_t>(chars[i + k] - 0x20) & 63) : 0;
            group = (group << 6) | v;
        }
        out.push_back(static_cast<char>(group >> 16));
        out.push_back(static_cast<char>(group >> 8));
        out.push_back(static_cast<char>(group));
    }
    if (out.size() > n) out.resize(n);
    return out;
}

// ---- Finishing ------------------------------------------------------------------

std::uint32_t crc32(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32_z(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

std::vector<std::string> missing_parts(const std::vector<std::uint32_t>& parts, std::uint32_t total) {
    std::vector<std::uint32_t> have = parts;
    std::sort(have.begin(), have.end());
    std::vector<std::string> missing;
    std::size_t k = 0;
    for (std::uint64_t n = 1; n <= total; ++n) {
        while (k < have.size() && have[k] < n) ++k;
        if (k < have.size() && have[k] == n) continue;
        missing.push_back(std::to_string(n));
        // A header may claim billions of parts; the list stops early and the
        // caller counts the rest.
        if (missing.size() == max_listed_missing_parts) break;
    }
    return missing;
}

namespace {

// Number of distinct part numbers in 1..total that arrived.
std::uint64_t distinct_parts_within(std::vector<std::uint32_t> parts, std::uint32_t total) {
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return static_cast<std::uint64_t>(
        std::count_if(parts.begin(), parts.end(), [total](std::uint32_t p) { return p >= 1 && p <= total; }));
}

}  // namespace

Attachment finish_binary(CollectedBinary b) {
    if (b.total && *b.total > 1) {
        const auto missing = missing_parts(b.parts, *b.total);
        if (!missing.empty()) {
            const std::uint64_t count = *b.total - distinct_parts_within(b.parts, *b.total);
            b.problems.push_back(fmt::format("{} of {} parts missing ({}{})", count, *b.total,
                                             fmt::join(missing, ", "), count > missing.size() ? ", ..." : ""));
        }
    }
    if (b.size && *b.size != b.data.size() && b.problems.empty()) {
        b.problems.push_back(fmt::format("{} bytes of {}", b.data.size(), *b.size));
    }
    if (b.checksum && b.problems.empty() && (b.data_crc ? *b.data_crc : crc32(b.data)) != *b.checksum) {
        b.problems.push_back("checksum doesn't match");
    }
    if (b.kind == attachment_encoding::uuencode && !b.ended) {
        b.problems.push_back("no end line (incomplete?)");
    }
    Attachment a;
    a.mime_type = sniff_mime_type(b.name, b.data);
    a.name = std::move(b.name);
    a.data = std::move(b.data);
    if (!b.problems.empty()) a.damage = fmt::format("{}", fmt::join(b.problems, "; "));
    a.encoding = b.kind;
    return a;
}

// ---- yEnc writing -----------------------------------------------------------------

std::string encode_yenc(std::string_view name, std::string_view data) {
    constexpr std::size_t line_length = 128;
    // The name goes into the header as given, except the characters that
    // would end the header line early and let a name add lines to the post.
    std::string safe_name(name);
    std::replace_if(safe_name.begin(), safe_name.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, '_');
    std::string out = fmt::format("=ybegin line={} size={} name={}\r\n", line_length, data.size(), safe_name);
    const std::size_t head = out.size();
    // Worst case: every byte escaped (two characters), a CR LF per 128
    // characters, the end line.
    const std::size_t bound = head + 2 * data.size() + 2 * (2 * data.size() / line_length + 2) + 64;

    // Characters that need an escape anywhere, and those that need one at the
    // start or end of a line (TAB, space; "." only at the start).
    static constexpr auto kind = [] {
        std::array<std::uint8_t, 256> k{};
        k[0] = k['\n'] = k['\r'] = k['='] = 1;
        k['\t'] = k[' '] = 2;
        k['.'] = 3;
        return k;
    }();

    out.resize_and_overwrite(bound, [&](char* buf, std::size_t) {
        char* o = buf + head;
        const auto* in = reinterpret_cast<const unsigned char*>(data.data());
        const std::size_t n = data.size();
        std::size_t col = 0;
        for (std::size_t i = 0; i < n; ++i) {
#if defined(__SSE2__)
            // Inside a line, away from its ends and from the file's last byte,
            // only NUL, LF, CR and "=" need escapes: take 16 bytes at once
            // when none of them is among them.
            while (col >= 1 && col + 16 <= line_length - 1 && n - i > 16) {
                const __m128i c16 =
                    _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), _mm_set1_epi8(42));
                const __m128i critical = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(c16, _mm_setzero_si128()), _mm_cmpeq_epi8(c16, _mm_set1_epi8('\n'))),
                    _mm_or_si128(_mm_cmpeq_epi8(c16, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(c16, _mm_set1_epi8('='))));
                const int mask = _mm_movemask_epi8(critical);
                // The bytes before the first that needs an escape are written
                // as they are; that one goes through the rules below.
                const std::size_t take = mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), c16);
                o += take;
                col += take;
                i += take;
                if (mask != 0) break;
            }
#endif
            const auto c = static_cast<unsigned char>(in[i] + 42);
            const std::uint8_t k = kind[c];
            bool escape = false;
            if (k != 0) {
                if (k == 1) {
                    escape = true;
                } else if (col == 0) {
                    escape = true;  // TAB, space or "." first on a line
                } else if (k == 2 && (col >= line_length - 1 || i + 1 == n)) {
                    escape = true;  // TAB or space last on a line or in the file
                }
            }
            if (escape) {
                o[0] = '=';
                o[1] = static_cast<char>(c + 64);
                o += 2;
                col += 2;
            } else {
                *o++ = static_cast<char>(c);
                ++col;
            }
            if (col >= line_length) {
                o[0] = '\r';
                o[1] = '\n';
                o += 2;
                col = 0;
            }
        }
        if (col != 0) {
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
        }
        return static_cast<std::size_t>(o - buf);
    });
    fmt::format_to(std::back_inserter(out), "=yend size={} crc32={:08x}\r\n", data.size(), crc32(data));
    return out;
}

// ---- Scanning ---------------------------------------------------------------------

namespace {

constexpr std::string_view ybegin = "=ybegin ";
constexpr std::string_view ypart = "=ypart ";
constexpr std::string_view yend = "=yend";

// Zero bytes the scanner may add in front of blocks placed at an offset, over
// the whole body: enough for a lone part of a large file, bounded so that a
// header claiming an absurd offset cannot exhaust memory.
constexpr std::uint64_t padding_budget = 256ull << 20;

// One line of the body: the stripped line (without its LF and one CR before
// it) and where the next line starts.
struct Line {
    std::string_view stripped;
    std::size_t next;
};

Line line_at(std::string_view body, std::size_t pos) {
    const char* start = body.data() + pos;
    const std::size_t left = body.size() - pos;
    const void* lf = std::memchr(start, '\n', left);
    std::size_t len = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : left;
    const std::size_t next = lf ? pos + len + 1 : body.size();
    if (len > 0 && start[len - 1] == '\r') --len;
    return {std::string_view(start, len), next};
}

// Result of decoding the data lines of one yEnc block.
struct Decoded {
    std::size_t size = 0;            // decoded bytes written
    std::size_t next = 0;            // position after the end line (or the body's end, or where to go on)
    std::optional<std::string_view> end_keywords;  // text after "=yend" when there was an end line
    bool out_of_room = false;        // stopped inside a line to get more room; go on from `next`
};

// Decodes yEnc data lines starting at body[pos] (a line start when
// line_start is set) into out, which has room for `room` bytes; whole groups
// of bytes are written ahead and corrected, so the decoder stops with
// out_of_room when fewer than out_margin bytes of room are left. Otherwise it
// stops after the "=yend" line or at the end of the body.
//
// Per line: a line that begins with "=yend" ends the data; the line end (LF,
// or CR LF) is not data; "=" escapes the next byte (minus 106 instead of 42)
// but never the line end, and is dropped at the end of a line.
//
// Runs without special bytes are decoded 32 bytes at a time (two SSE2
// vectors): subtract 42 from every byte, store, and stop at the first "=", CR
// or LF. Escapes, line ends and the rest are handled one at a time.
constexpr std::size_t vector_width = 32;
constexpr std::size_t out_margin = 2 * vector_width;

Decoded decode_yenc_data(std::string_view body, std::size_t pos, bool line_start, char* out, std::size_t room) {
    const char* p = body.data() + pos;
    const char* const end = body.data() + body.size();
    char* o = out;
    char* const out_end = out + room;
    Decoded result;

    for (;;) {
        if (line_start && end - p >= 5 && std::memcmp(p, yend.data(), 5) == 0) {
            const Line l = line_at(body, static_cast<std::size_t>(p - body.data()));
            result.end_keywords = l.stripped.substr(yend.size());
            result.next = l.next;
            break;
        }
        for (;;) {
            // Run of ordinary bytes.
            for (;;) {
                if (static_cast<std::size_t>(out_end - o) < out_margin) {
                    result.out_of_room = true;
                    result.size = static_cast<std::size_t>(o - out);
                    result.next = static_cast<std::size_t>(p - body.data());
                    return result;
                }
                if (static_cast<std::size_t>(end - p) < vector_width) {
                    while (p < end && *p != '=' && *p != '\r' && *p != '\n') *o++ = static_cast<char>(*p++ - 42);
                    break;
                }
#if defined(__SSE2__)
                const __m128i k42 = _mm_set1_epi8(42);
                const __m128i eq = _mm_set1_epi8('=');
                const __m128i cr = _mm_set1_epi8('\r');
                const __m128i lf = _mm_set1_epi8('\n');
                const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_sub_epi8(v0, k42));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_sub_epi8(v1, k42));
                const __m128i s0 =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, eq), _mm_cmpeq_epi8(v0, cr)), _mm_cmpeq_epi8(v0, lf));
                const __m128i s1 =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v1, eq), _mm_cmpeq_epi8(v1, cr)), _mm_cmpeq_epi8(v1, lf));
                const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(s0)) |
                                  (static_cast<std::uint32_t>(_mm_movemask_epi8(s1)) << 16);
                if (mask == 0) {
                    p += vector_width;
                    o += vector_width;
                    continue;
                }
                const auto skip = static_cast<std::size_t>(__builtin_ctz(mask));
#else
                std::size_t skip = 0;
                while (skip < vector_width && p[skip] != '=' && p[skip] != '\r' && p[skip] != '\n') {
                    o[skip] = static_cast<char>(p[skip] - 42);
                    ++skip;
                }
                if (skip == vector_width) {
                    p += vector_width;
                    o += vector_width;
                    continue;
                }
#endif
                p += skip;
                o += skip;
                break;
            }
            if (p == end) {
                result.size = static_cast<std::size_t>(o - out);
                result.next = body.size();
                return result;
            }
            // p is at "=", CR or LF.
            const char c = *p;
            if (c == '=') {
                const char* q = p + 1;
                if (q == end || *q == '\n' || (*q == '\r' && (q + 1 == end || q[1] == '\n'))) {
                    p = q;  // "=" at the end of a line is dropped
                } else {
                    *o++ = static_cast<char>(*q - 106);
                    p = q + 1;
                }
                if (p == end) {
                    result.size = static_cast<std::size_t>(o - out);
                    result.next = body.size();
                    return result;
                }
            } else if (c == '\n') {
                ++p;
                line_start = true;
                break;
            } else if (p + 1 == end) {  // a CR that ends the body ends its line
                ++p;
                result.size = static_cast<std::size_t>(o - out);
                result.next = body.size();
                return result;
            } else if (p[1] == '\n') {
                p += 2;
                line_start = true;
                break;
            } else {
                *o++ = static_cast<char>('\r' - 42);  // a lone CR is data
                ++p;
            }
        }
        if (p == end) {
            result.size = static_cast<std::size_t>(o - out);
            result.next = body.size();
            return result;
        }
    }
    result.size = static_cast<std::size_t>(o - out);
    return result;
}

class Scanner {
public:
    explicit Scanner(std::string_view body) : body_(body) {}

    Extracted run() {
        Extracted result;
        result.text.reserve(body_.size() < 4096 ? body_.size() : 4096);
        std::size_t pos = 0;
        std::size_t text_from = 0;  // start of the text run not yet copied
        while (pos < body_.size()) {
            const Line l = line_at(body_, pos);
            std::size_t after = 0;
            if (l.stripped.starts_with(ybegin)) {
                after = yenc_block(l);
            } else if (l.stripped.starts_with("begin ")) {
                after = uu_block(l);
            }
            if (after != 0) {
                result.text.append(body_.substr(text_from, pos - text_from));
                pos = after;
                text_from = after;
            } else {
                pos = l.next;
            }
        }
        result.text.append(body_.substr(text_from));
        result.attachments.reserve(binaries_.size());
        for (CollectedBinary& b : binaries_) {
            give_back_room(b);
            result.attachments.push_back(finish_binary(std::move(b)));
        }
        return result;
    }

private:
    // Returns the position after the block (always past the header line),
    // or 0 when the block is left in the text.
    std::size_t yenc_block(const Line& header) {
        const std::string_view keywords = header.stripped.substr(ybegin.size());
        std::string name;
        if (const std::size_t at = keywords.find("name="); at != std::string_view::npos) {
            name = text::to_utf8_lossy(text::trim_ascii(keywords.substr(at + 5)));
        }
        const auto part = keyword_u32(keywords, "part");
        const auto total = keyword_u32(keywords, "total");
        const auto size = keyword_u64(keywords, "size");

        std::size_t data_at = header.next;
        std::optional<std::uint64_t> begin;
        std::optional<std::uint64_t> part_end;
        if (data_at < body_.size()) {
            const Line next = line_at(body_, data_at);
            if (next.stripped.starts_with(ypart)) {
                begin = keyword_u64(next.stripped.substr(ypart.size()), "begin");
                part_end = keyword_u64(next.stripped.substr(ypart.size()), "end");
                data_at = next.next;
            }
        }
        std::optional<std::uint64_t> offset;
        if (begin) offset = *begin == 0 ? 0 : *begin - 1;

        // Each binary costs some hundred bytes however small its block, so
        // past the bound a block that would start another stays text.
        if (binaries_.size() >= max_binaries && !joins_existing(name, part)) return 0;
        const std::size_t index = receiver(name, part);
        // The binary that took the last block gets no more while another
        // one fills: the room it was given for what its headers announced
        // goes back, so that many small blocks cannot each keep some.
        if (last_yenc_ != index && last_yenc_ < binaries_.size()) give_back_room(binaries_[last_yenc_]);
        last_yenc_ = index;
        CollectedBinary& bin = binaries_[index];
        if (size) bin.size = size;
        if (total) bin.total = total;
        if (part) bin.parts.push_back(*part);

        // Decode straight into the file when the block goes on at its end
        // (single-part files and parts in order); elsewhere through scratch.
        // The room starts at what the headers announce (the part's range, or
        // the file's size), never more than the rest of the body could give.
        const std::size_t old_size = bin.data.size();
        const bool in_place = !offset || *offset == old_size;
        std::uint64_t hint = 64 * 1024;
        if (begin && part_end && *part_end >= *begin) {
            hint = std::max<std::uint64_t>(hint, *part_end - *begin + 1);
        } else if (size) {
            hint = std::max<std::uint64_t>(hint, *size);
        }
        const std::size_t first_room =
            static_cast<std::size_t>(std::min<std::uint64_t>(hint, body_.size() - data_at)) + out_margin;
        Decoded d;
        if (in_place) {
            // A file whose parts follow in this body gets its announced size
            // at once rather than growing part by part.
            if (bin.size && *bin.size > old_size) {
                const std::uint64_t whole = std::min<std::uint64_t>(*bin.size - old_size, body_.size() - data_at);
                if (bin.data.capacity() < old_size + whole + out_margin) {
                    bin.data.reserve(old_size + static_cast<std::size_t>(whole) + out_margin);
                    advise_huge_pages(bin.data);
                }
            }
            d = decode_block(bin.data, old_size, data_at, first_room);
        } else {
            scratch_.clear();
            d = decode_block(scratch_, 0, data_at, first_room);
        }
        const std::string_view block = in_place ? std::string_view(bin.data).substr(old_size) : scratch_;
        const std::uint32_t block_crc = crc32(block);

        // Checks against the end line.
        if (d.end_keywords) {
            const std::string_view kw = *d.end_keywords;
            if (const auto end_size = keyword_u64(kw, "size"); end_size && *end_size != block.size()) {
                bin.problems.push_back(part ? fmt::format("part {} is {} bytes, not {}", *part, block.size(), *end_size)
                                            : fmt::format("{} bytes, not {}", block.size(), *end_size));
            }
            if (const auto crc = keyword_crc(kw, part ? "pcrc32" : "crc32"); crc && *crc != block_crc) {
                bin.problems.push_back(part ? fmt::format("part {} checksum doesn't match", *part)
                                            : std::string("checksum doesn't match"));
            }
            if (part) {
                if (const auto whole = keyword_crc(kw, "crc32")) bin.checksum = whole;
            }
        } else {
            bin.problems.push_back("no =yend line (cut short?)");
        }

        // Placement.
        if (!offset) {
            append_crc(bin, old_size, block_crc, block.size());
        } else if (!fits(bin, *offset, block.size(), old_size)) {
            if (in_place) bin.data.resize(old_size);
            bin.problems.push_back(part ? fmt::format("part {} not placed: begin={} is out of range", *part, *begin)
                                        : fmt::format("block not placed: begin={} is out of range", *begin));
        } else if (in_place) {
            append_crc(bin, old_size, block_crc, block.size());
        } else {
            const std::size_t at = static_cast<std::size_t>(*offset);
            if (at > old_size) padding_used_ += at - old_size;
            if (bin.data.size() < at + block.size()) bin.data.resize(at + block.size());
            std::memcpy(bin.data.data() + at, block.data(), block.size());
            bin.data_crc.reset();  // written out of order: recomputed at the end
        }
        return d.next;
    }

    // Decodes the data lines from body[data_at] on and appends them to buf,
    // which holds `base` bytes; grows buf as needed. The result's size counts
    // all bytes of the block.
    Decoded decode_block(std::string& buf, std::size_t base, std::size_t data_at, std::size_t room) {
        std::size_t written = 0;
        std::size_t pos = data_at;
        bool line_start = true;
        for (;;) {
            const std::size_t need = base + written + room;
            if (buf.capacity() < need) {
                buf.reserve(std::max(need, buf.capacity() + buf.capacity() / 2));
                advise_huge_pages(buf);
            }
            Decoded d;
            buf.resize_and_overwrite(need, [&](char* b, std::size_t) {
                d = decode_yenc_data(body_, pos, line_start, b + base + written, room);
                return base + written + d.size;
            });
            written += d.size;
            if (!d.out_of_room) {
                d.size = written;
                return d;
            }
            pos = d.next;
            line_start = false;
            room = std::min(std::max(room, written), body_.size() - pos) + out_margin;
        }
    }

    // Blocks were decoded into room for what the headers announced or for
    // the rest of the body; a binary gives back what it did not use.
    static void give_back_room(CollectedBinary& b) {
        if (b.data.capacity() - b.data.size() > b.data.size() / 8 + out_margin) b.data.shrink_to_fit();
    }

    // Whether a yEnc block would join a binary already collected.
    bool joins_existing(const std::string& name, std::optional<std::uint32_t> part) const {
        if (!part) return false;
        const auto it = newest_yenc_.find(name);
        return it != newest_yenc_.end() && !part_sets_[it->second].contains(*part);
    }

    // The index of the collected binary a yEnc block with this name and part
    // number joins: the newest yEnc binary of that name, unless it already
    // has this part. (Indexed, so that a body of many small blocks stays
    // linear.)
    std::size_t receiver(const std::string& name, std::optional<std::uint32_t> part) {
        if (part) {
            if (const auto it = newest_yenc_.find(name); it != newest_yenc_.end()) {
                if (part_sets_[it->second].insert(*part).second) return it->second;
            }
        }
        const std::size_t index = binaries_.size();
        CollectedBinary& b = binaries_.emplace_back();
        b.kind = attachment_encoding::yenc;
        b.name = name;
        b.data_crc = crc32(std::string_view{});
        newest_yenc_[name] = index;
        part_sets_.resize(index + 1);
        if (part) part_sets_[index].insert(*part);
        return index;
    }

    // Whether a block of len bytes may be placed at offset: within the file's
    // announced size (or, without one, within what this body could hold) and
    // within the budget of zero bytes in front of blocks.
    bool fits(const CollectedBinary& bin, std::uint64_t offset, std::uint64_t len, std::size_t old_size) const {
        if (offset > UINT64_MAX - len) return false;
        const std::uint64_t block_end = offset + len;
        if (block_end > (bin.size ? *bin.size : body_.size())) return false;
        const std::uint64_t gap = offset > old_size ? offset - old_size : 0;
        return gap <= padding_budget - padding_used_;
    }

    static void append_crc(CollectedBinary& bin, std::size_t old_size, std::uint32_t block_crc, std::size_t len) {
        if (!bin.data_crc || old_size + len != bin.data.size()) {
            bin.data_crc.reset();
            return;
        }
        bin.data_crc = static_cast<std::uint32_t>(
            ::crc32_combine(*bin.data_crc, block_crc, static_cast<z_off_t>(len)));
    }

    // Returns the position after the block, or 0 when the "begin" line does
    // not start a uuencoded block.
    std::size_t uu_block(const Line& begin_line) {
        if (binaries_.size() >= max_binaries) return 0;
        const std::string_view rest = begin_line.stripped.substr(6);
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) return 0;
        const std::string_view mode = rest.substr(0, space);
        if (mode.size() < 3 || mode.size() > 4) return 0;
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '7'; })) return 0;
        const std::string_view raw_name = text::trim_ascii(rest.substr(space + 1));
        if (raw_name.empty()) return 0;
        if (begin_line.next >= body_.size()) return 0;
        if (!uudecode_line(line_at(body_, begin_line.next).stripped)) return 0;

        CollectedBinary& bin = binaries_.emplace_back();
        bin.kind = attachment_encoding::uuencode;
        bin.name = text::to_utf8_lossy(raw_name);
        std::size_t pos = begin_line.next;
        while (pos < body_.size()) {
            const Line l = line_at(body_, pos);
            pos = l.next;
            if (l.stripped == "end") {
                bin.ended = true;
                break;
            }
            if (auto bytes = uudecode_line(l.stripped)) bin.data += *bytes;
        }
        return pos;
    }

    std::string_view body_;
    std::vector<CollectedBinary> binaries_;
    std::unordered_map<std::string, std::size_t> newest_yenc_;         // name -> index in binaries_
    std::vector<std::unordered_set<std::uint32_t>> part_sets_;        // parts of each binary, by index
    std::string scratch_;
    std::uint64_t padding_used_ = 0;
    std::size_t last_yenc_ = SIZE_MAX;  // the binary of the last yEnc block
};

}  // namespace

Extracted extract_binaries(std::string_view body) { return Scanner(body).run(); }

}  // namespace rv::binary
