/*
 * Turns bytes in a named character encoding into UTF-8. `lookup` maps a label to an Encoding,
 * `decode` picks the decoder for it, and `name` gives the encoding's standard name. The multi-byte
 * decoders are state machines that keep pending lead bytes in locals, compute a pointer into a
 * table from charset_tables.h and append the code point found there; single-byte encodings share
 * one loop over prebuilt UTF-8 forms. Malformed input does not stop a decoder: it becomes U+FFFD
 * and decoding goes on. Nothing is kept between calls, so a sequence cut off at the end of the
 * input counts as an error.
 */
#include "base/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/charset_tables.h"
#include "base/text.h"

namespace rv::charset {

namespace {

using E = Encoding;

// Every label of the standard, sorted by label for binary search.
// clang-format off
constexpr std::pair<std::string_view, Encoding> k_labels[] = {
    {"866", E::Ibm866}, {"ansi_x3.4-1968", E::Windows1252}, {"arabic", E::Iso8859_6},
    {"ascii", E::Windows1252}, {"asmo-708", E::Iso8859_6}, {"big5", E::Big5}, {"big5-hkscs", E::Big5},
    {"chinese", E::Gbk}, {"cn-big5", E::Big5}, {"cp1250", E::Windows1250}, {"cp1251", E::Windows1251},
    {"cp1252", E::Windows1252}, {"cp1253", E::Windows1253}, {"cp1254", E::Windows1254},
    {"cp1255", E::Windows1255}, {"cp1256", E::Windows1256}, {"cp1257", E::Windows1257},
    {"cp1258", E::Windows1258}, {"cp819", E::Windows1252}, {"cp866", E::Ibm866}, {"csbig5", E::Big5},
    {"cseuckr", E::EucKr}, {"cseucpkdfmtjapanese", E::EucJp}, {"csgb2312", E::Gbk}, {"csibm866", E::Ibm866},
    {"csiso2022jp", E::Iso2022Jp}, {"csiso2022kr", E::Replacement}, {"csiso58gb231280", E::Gbk},
    {"csiso88596e", E::Iso8859_6}, {"csiso88596i", E::Iso8859_6}, {"csiso88598e", E::Iso8859_8},
    {"csiso88598i", E::Iso8859_8I}, {"csisolatin1", E::Windows1252}, {"csisolatin2", E::Iso8859_2},
    {"csisolatin3", E::Iso8859_3}, {"csisolatin4", E::Iso8859_4}, {"csisolatin5", E::Windows1254},
    {"csisolatin6", E::Iso8859_10}, {"csisolatin9", E::Iso8859_15}, {"csisolatinarabic", E::Iso8859_6},
    {"csisolatincyrillic", E::Iso8859_5}, {"csisolatingreek", E::Iso8859_7},
    {"csisolatinhebrew", E::Iso8859_8}, {"cskoi8r", E::Koi8R}, {"csksc56011987", E::EucKr},
    {"csmacintosh", E::Macintosh}, {"csshiftjis", E::ShiftJis}, {"csunicode", E::Utf16Le},
    {"cyrillic", E::Iso8859_5}, {"dos-874", E::Windows874}, {"ecma-114", E::Iso8859_6},
    {"ecma-118", E::Iso8859_7}, {"elot_928", E::Iso8859_7}, {"euc-jp", E::EucJp}, {"euc-kr", E::EucKr},
    {"gb18030", E::Gb18030}, {"gb2312", E::Gbk}, {"gb_2312", E::Gbk}, {"gb_2312-80", E::Gbk}, {"gbk", E::Gbk},
    {"greek", E::Iso8859_7}, {"greek8", E::Iso8859_7}, {"hebrew", E::Iso8859_8},
    {"hz-gb-2312", E::Replacement}, {"ibm819", E::Windows1252}, {"ibm866", E::Ibm866},
    {"iso-10646-ucs-2", E::Utf16Le}, {"iso-2022-cn", E::Replacement}, {"iso-2022-cn-ext", E::Replacement},
    {"iso-2022-jp", E::Iso2022Jp}, {"iso-2022-kr", E::Replacement}, {"iso-8859-1", E::Windows1252},
    {"iso-8859-10", E::Iso8859_10}, {"iso-8859-11", E::Windows874}, {"iso-8859-13", E::Iso8859_13},
    {"iso-8859-14", E::Iso8859_14}, {"iso-8859-15", E::Iso8859_15}, {"iso-8859-16", E::Iso8859_16},
    {"iso-8859-2", E::Iso8859_2}, {"iso-8859-3", E::Iso8859_3}, {"iso-8859-4", E::Iso8859_4},
    {"iso-8859-5", E::Iso8859_5}, {"iso-8859-6", E::Iso8859_6}, {"iso-8859-6-e", E::Iso8859_6},
    {"iso-8859-6-i", E::Iso8859_6}, {"iso-8859-7", E::Iso8859_7}, {"iso-8859-8", E::Iso8859_8},
    {"iso-8859-8-e", E::Iso8859_8}, {"iso-8859-8-i", E::Iso8859_8I}, {"iso-8859-9", E::Windows1254},
    {"iso-ir-100", E::Windows1252}, {"iso-ir-101", E::Iso8859_2}, {"iso-ir-109", E::Iso8859_3},
    {"iso-ir-110", E::Iso8859_4}, {"iso-ir-126", E::Iso8859_7}, {"iso-ir-127", E::Iso8859_6},
    {"iso-ir-138", E::Iso8859_8}, {"iso-ir-144", E::Iso8859_5}, {"iso-ir-148", E::Windows1254},
    {"iso-ir-149", E::EucKr}, {"iso-ir-157", E::Iso8859_10}, {"iso-ir-58", E::Gbk},
    {"iso8859-1", E::Windows1252}, {"iso8859-10", E::Iso8859_10}, {"iso8859-11", E::Windows874},
    {"iso8859-13", E::Iso8859_13}, {"iso8859-14", E::Iso8859_14}, {"iso8859-15", E::Iso8859_15},
    {"iso8859-2", E::Iso8859_2}, {"iso8859-3", E::Iso8859_3}, {"iso8859-4", E::Iso8859_4},
    {"iso8859-5", E::Iso8859_5}, {"iso8859-6", E::Iso8859_6}, {"iso8859-7", E::Iso8859_7},
    {"iso8859-8", E::Iso8859_8}, {"iso8859-9", E::Windows1254}, {"iso88591", E::Windows1252},
    {"iso885910", E::Iso8859_10}, {"iso885911", E::Windows874}, {"iso885913", E::Iso8859_13},
    {"iso885914", E::Iso8859_14}, {"iso885915", E::Iso8859_15}, {"iso88592", E::Iso8859_2},
    {"iso88593", E::Iso8859_3}, {"iso88594", E::Iso8859_4}, {"iso88595", E::Iso8859_5},
    {"iso88596", E::Iso8859_6}, {"iso88597", E::Iso8859_7}, {"iso88598", E::Iso8859_8},
    {"iso88599", E::Windows1254}, {"iso_8859-1", E::Windows1252}, {"iso_8859-15", E::Iso8859_15},
    {"iso_8859-1:1987", E::Windows1252}, {"iso_8859-2", E::Iso8859_2}, {"iso_8859-2:1987", E::Iso8859_2},
    {"iso_8859-3", E::Iso8859_3}, {"iso_8859-3:1988", E::Iso8859_3}, {"iso_8859-4", E::Iso8859_4},
    {"iso_8859-4:1988", E::Iso8859_4}, {"iso_8859-5", E::Iso8859_5}, {"iso_8859-5:1988", E::Iso8859_5},
    {"iso_8859-6", E::Iso8859_6}, {"iso_8859-6:1987", E::Iso8859_6}, {"iso_8859-7", E::Iso8859_7},
    {"iso_8859-7:1987", E::Iso8859_7}, {"iso_8859-8", E::Iso8859_8}, {"iso_8859-8:1988", E::Iso8859_8},
    {"iso_8859-9", E::Windows1254}, {"iso_8859-9:1989", E::Windows1254}, {"koi", E::Koi8R},
    {"koi8", E::Koi8R}, {"koi8-r", E::Koi8R}, {"koi8-ru", E::Koi8U}, {"koi8-u", E::Koi8U},
    {"koi8_r", E::Koi8R}, {"korean", E::EucKr}, {"ks_c_5601-1987", E::EucKr}, {"ks_c_5601-1989", E::EucKr},
    {"ksc5601", E::EucKr}, {"ksc_5601", E::EucKr}, {"l1", E::Windows1252}, {"l2", E::Iso8859_2},
    {"l3", E::Iso8859_3}, {"l4", E::Iso8859_4}, {"l5", E::Windows1254}, {"l6", E::Iso8859_10},
    {"l9", E::Iso8859_15}, {"latin1", E::Windows1252}, {"latin2", E::Iso8859_2}, {"latin3", E::Iso8859_3},
    {"latin4", E::Iso8859_4}, {"latin5", E::Windows1254}, {"latin6", E::Iso8859_10},
    {"logical", E::Iso8859_8I}, {"mac", E::Macintosh}, {"macintosh", E::Macintosh}, {"ms932", E::ShiftJis},
    {"ms_kanji", E::ShiftJis}, {"replacement", E::Replacement}, {"shift-jis", E::ShiftJis},
    {"shift_jis", E::ShiftJis}, {"sjis", E::ShiftJis}, {"sun_eu_greek", E::Iso8859_7},
    {"tis-620", E::Windows874}, {"ucs-2", E::Utf16Le}, {"unicode", E::Utf16Le},
    {"unicode-1-1-utf-8", E::Utf8}, {"unicode11utf8", E::Utf8}, {"unicode20utf8", E::Utf8},
    {"unicodefeff", E::Utf16Le}, {"unicodefffe", E::Utf16Be}, {"us-ascii", E::Windows1252},
    {"utf-16", E::Utf16Le}, {"utf-16be", E::Utf16Be}, {"utf-16le", E::Utf16Le}, {"utf-8", E::Utf8},
    {"utf8", E::Utf8}, {"visual", E::Iso8859_8}, {"windows-1250", E::Windows1250},
    {"windows-1251", E::Windows1251}, {"windows-1252", E::Windows1252}, {"windows-1253", E::Windows1253},
    {"windows-1254", E::Windows1254}, {"windows-1255", E::Windows1255}, {"windows-1256", E::Windows1256},
    {"windows-1257", E::Windows1257}, {"windows-1258", E::Windows1258}, {"windows-31j", E::ShiftJis},
    {"windows-874", E::Windows874}, {"windows-949", E::EucKr}, {"x-cp1250", E::Windows1250},
    {"x-cp1251", E::Windows1251}, {"x-cp1252", E::Windows1252}, {"x-cp1253", E::Windows1253},
    {"x-cp1254", E::Windows1254}, {"x-cp1255", E::Windows1255}, {"x-cp1256", E::Windows1256},
    {"x-cp1257", E::Windows1257}, {"x-cp1258", E::Windows1258}, {"x-euc-jp", E::EucJp}, {"x-gbk", E::Gbk},
    {"x-mac-cyrillic", E::XMacCyrillic}, {"x-mac-roman", E::Macintosh}, {"x-mac-ukrainian", E::XMacCyrillic},
    {"x-sjis", E::ShiftJis}, {"x-unicode20utf8", E::Utf8}, {"x-user-defined", E::XUserDefined},
    {"x-x-big5", E::Big5},
};
// clang-format on
static_assert(std::ranges::is_sorted(k_labels, {}, &std::pair<std::string_view, Encoding>::first));

// U+FFFD in UTF-8, appended once for each malformed sequence.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

bool is_ascii(unsigned char b) { return b < 0x80; }

// Appends a code point known to be a scalar value; ASCII stays inline.
inline void put(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        text::append_utf8(out, c);
    }
}

inline void error(std::string& out) { out.append(k_replacement); }

// Copies the run of ASCII bytes starting at i, which every decoder below
// except UTF-16 and ISO-2022-JP passes through unchanged.
inline std::size_t copy_ascii(std::string& out, std::string_view in, std::size_t i) {
    // Returns the index of the first non-ASCII byte, or the input size; when in[i] is not ASCII it
    // returns i and copies nothing. A decoder may call this only with no lead byte pending,
    // because in several encodings an ASCII byte can be the second half of a character.
    const std::size_t start = i;
    while (i < in.size() && is_ascii(static_cast<unsigned char>(in[i]))) ++i;
    out.append(in.data() + start, i - start);
    return i;
}

std::string decode_utf8(std::string_view bytes) { return text::to_utf8_lossy(bytes); }

// The UTF-8 form of each byte 0x80..0xFF of a single-byte encoding, built once
// so the decoding loop only copies bytes.
struct SingleByteUtf8 {
    // Three bytes hold a code point up to U+FFFF, so the tables must not contain anything above
    // that: the copy that fills this array has no bounds check. The length is kept beside it
    // because forms differ, for example two bytes for U+00E9 and three for U+20AC.
    char bytes[128][3];
    std::uint8_t size[128];
};

// `table` must be below tables::single_byte_count; it is used as an index without a check.
const SingleByteUtf8& single_byte_utf8(std::size_t table) {
    // The first call builds the forms for all tables, not just the one asked for. Initialisation
    // of a local static happens once even when several threads arrive together, and the data is
    // only read afterwards, so no lock is needed.
    static const auto all = [] {
        std::array<SingleByteUtf8, tables::single_byte_count> a{};
        for (std::size_t t = 0; t < a.size(); ++t) {
            for (std::size_t b = 0; b < 128; ++b) {
                std::string s;
                text::append_utf8(s, tables::single_byte[t][b]);
                std::copy(s.begin(), s.end(), a[t].bytes[b]);
                a[t].size[b] = static_cast<std::uint8_t>(s.size());
            }
        }
        return a;
    }();
    return all[table];
}

// Alternates between two runs: ASCII copied in one piece, then high bytes mapped one by one until
// the next ASCII byte. There is no error branch here; a byte without a character gives whatever
// the table holds for it.
std::string decode_single_byte(std::size_t table, std::string_view in) {
    const SingleByteUtf8& map = single_byte_utf8(table);
    std::string out;
    out.reserve(in.size() + in.size() / 2);
    std::size_t i = 0;
    while (i < in.size()) {
        i = copy_ascii(out, in, i);
        while (i < in.size()) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (is_ascii(b)) break;
            // Index 0 stands for byte 0x80, so byte 0xE9 reads entry 0x69.
            out.append(map.bytes[b - 0x80], map.size[b - 0x80]);
            ++i;
        }
    }
    return out;
}

// Gives the table index of a single-byte encoding. Any other encoding gets single_byte_count, one
// past the last index, which `decode` tests before using the result.
std::size_t single_byte_table(Encoding e) {
    switch (e) {
        case E::Ibm866: return tables::sb_ibm866;
        case E::Iso8859_2: return tables::sb_iso_8859_2;
        case E::Iso8859_3: return tables::sb_iso_8859_3;
        case E::Iso8859_4: return tables::sb_iso_8859_4;
        case E::Iso8859_5: return tables::sb_iso_8859_5;
        case E::Iso8859_6: return tables::sb_iso_8859_6;
        case E::Iso8859_7: return tables::sb_iso_8859_7;
        case E::Iso8859_8: return tables::sb_iso_8859_8;
        case E::Iso8859_8I: return tables::sb_iso_8859_8;  // same table, logical order
        case E::Iso8859_10: return tables::sb_iso_8859_10;
        case E::Iso8859_13: return tables::sb_iso_8859_13;
        case E::Iso8859_14: return tables::sb_iso_8859_14;
        case E::Iso8859_15: return tables::sb_iso_8859_15;
        case E::Iso8859_16: return tables::sb_iso_8859_16;
        case E::Koi8R: return tables::sb_koi8_r;
        case E::Koi8U: return tables::sb_koi8_u;
        case E::Macintosh: return tables::sb_macintosh;
        case E::Windows874: return tables::sb_windows_874;
        case E::Windows1250: return tables::sb_windows_1250;
        case E::Windows1251: return tables::sb_windows_1251;
        case E::Windows1252: return tables::sb_windows_1252;
        case E::Windows1253: return tables::sb_windows_1253;
        case E::Windows1254: return tables::sb_windows_1254;
        case E::Windows1255: return tables::sb_windows_1255;
        case E::Windows1256: return tables::sb_windows_1256;
        case E::Windows1257: return tables::sb_windows_1257;
        case E::Windows1258: return tables::sb_windows_1258;
        case E::XMacCyrillic: return tables::sb_x_mac_cyrillic;
        default: return tables::single_byte_count;
    }
}

// index gb18030 ranges code point; 0 when the pointer maps to nothing.
char32_t gb18030_range_code_point(std::uint32_t pointer) {
    // Pointers from 0 to 39419 and from 189000 to 1237575 are usable. The upper end is the
    // sequence E3 32 9A 35: 98 * 12600 + 2 * 1260 + 25 * 10 + 5 = 1237575, which stands for
    // U+10FFFF.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    // A single exception of the standard that the ranges do not express, so it has to be tested
    // before the search.
    if (pointer == 7457) return 0xE7C7;
    const auto* end = tables::gb18030_ranges + tables::gb18030_ranges_size;
    // Finds the first range that starts after the pointer; the one before it contains the pointer.
    // This needs the ranges sorted by their starting pointer.
    const auto* it = std::upper_bound(tables::gb18030_ranges, end, pointer,
                                      [](std::uint32_t p, const tables::Range& r) { return p < r.pointer; });
    --it;  // the first range starts at pointer 0
    // Code points run in step with pointers inside a range: five past the start of the range is
    // five past its first code point.
    return it->code_point + (pointer - it->pointer);
}

// GBK and gb18030 share one decoder.
std::string decode_gb18030(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    // Zero means "not seen yet", which works because accepted values are at least 0x30. Earlier
    // bytes stay set while later ones arrive, so the loop has to test third, then second, then
    // first.
    unsigned first = 0, second = 0, third = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        // Bytes are compared as unsigned; where plain char is signed, 0x81 would be negative and
        // the range tests would fail.
        const auto b = static_cast<unsigned char>(in[i]);
        if (third != 0) {
            if (b < 0x30 || b > 0x39) {
                // Give back second, third and this byte; the first byte was the error.
                first = second = third = 0;
                // Moves from the fourth byte back to the second. For 81 30 81 41 this gives an
                // error for the first 81, then the digit 0, and then 81 41 is tried as a two-byte
                // character.
                i -= 2;
                error(out);
                continue;
            }
            // Mixed-radix number: the second and fourth bytes have 10 values (0x30 to 0x39), the
            // third has 126 (0x81 to 0xFE). So a step of the first byte is worth 12600, of the
            // second 1260, of the third 10. 90 30 81 30 gives 15 * 12600 = 189000, the start of
            // the upper pointer area.
            const std::uint32_t pointer =
                (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + b - 0x30;
            first = second = third = 0;
            ++i;
            const char32_t c = gb18030_range_code_point(pointer);
            if (c == 0) {
                error(out);
            } else {
                put(out, c);
            }
            continue;
        }
        if (second != 0) {
            if (b >= 0x81 && b <= 0xFE) {
                third = b;
                ++i;
            } else {
                first = second = 0;
                // Goes back to the second byte, a digit, which is then decoded as plain ASCII. The
                // current byte follows it with no state pending.
                i -= 1;
                error(out);
            }
            continue;
        }
        if (first != 0) {
            if (b >= 0x30 && b <= 0x39) {
                // A digit in second place announces a four-byte sequence. Digits lie below 0x40,
                // so they cannot be mistaken for the trail byte of a two-byte character.
                second = b;
                ++i;
                continue;
            }
            const unsigned lead = first;
            first = 0;
            char32_t c = 0;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
                // The trail range skips 0x7F, so the part above it shifts down by one: 0x7E gives
                // 62 and 0x80 gives 63. That makes 63 + 127 = 190 trail values per lead. B0 A1
                // gives 47 * 190 + 96 = 9026.
                const unsigned offset = b < 0x7F ? 0x40 : 0x41;
                c = tables::gb18030[(lead - 0x81) * 190 + (b - offset)];
            }
            if (c != 0) {
                put(out, c);
                ++i;
            } else {
                // With the lead already cleared, not advancing is no endless loop: the ASCII byte
                // is handled below as a character of its own, so a broken lead does not swallow
                // the character after it.
                if (!is_ascii(b)) ++i;  // an ASCII byte is decoded again on its own
                error(out);
            }
            continue;
        }
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
        } else if (b == 0x80) {
            // A lone 0x80 is the euro sign here, not an error and not a lead byte.
            put(out, 0x20AC);
            ++i;
        } else if (b <= 0xFE) {
            first = b;
            ++i;
        } else {
            error(out);
            ++i;
        }
    }
    // A sequence cut off by the end gives one error, however many of its bytes had arrived; 81 30
    // 81 at the end gives a single U+FFFD.
    if (first != 0 || second != 0 || third != 0) error(out);
    return out;
}

// Two-byte decoder with at most one pending lead. The lead is cleared before its trail is
// examined, so every path out of that branch starts the next round without state.
std::string decode_big5(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    unsigned lead = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (lead != 0) {
            const unsigned l = lead;
            lead = 0;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) {
                // Trail bytes come in two blocks, 0x40 to 0x7E (63 values) and 0xA1 to 0xFE (94
                // values), 157 in all. Subtracting 0x62 from the second block makes 0xA1 follow
                // directly as 63.
                const unsigned offset = b < 0x7F ? 0x40 : 0x62;
                const unsigned pointer = (l - 0x81) * 157 + (b - offset);
                // Four codes stand for a letter with a combining mark.
                switch (pointer) {
                    // This is the pair 88 62: 7 * 157 + 34 = 1133. The four cases are taken before
                    // the table lookup because a table entry holds one code point and these need
                    // two.
                    case 1133:
                        out.append("\u00CA\u0304");
                        ++i;
                        continue;
                    case 1135:
                        out.append("\u00CA\u030C");
                        ++i;
                        continue;
                    case 1164:
                        out.append("\u00EA\u0304");
                        ++i;
                        continue;
                    case 1166:
                        out.append("\u00EA\u030C");
                        ++i;
                        continue;
                    default: break;
                }
                // A zero entry marks a pointer without a character and falls through to the error
                // below.
                if (const char32_t c = tables::big5[pointer]; c != 0) {
                    put(out, c);
                    ++i;
                    continue;
                }
            }
            // An ASCII trail is left in place to be decoded by itself; any other bad trail is
            // consumed together with its lead.
            if (!is_ascii(b)) ++i;
            error(out);
            continue;
        }
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
        } else {
            if (b >= 0x81 && b <= 0xFE) {
                lead = b;
            } else {
                error(out);
            }
            ++i;
        }
    }
    if (lead != 0) error(out);
    return out;
}

// Handles two-byte characters from JIS X 0208, 0x8E followed by one byte for half-width katakana,
// and 0x8F followed by two bytes for JIS X 0212. The two prefix cases are tested before the
// general one, which would treat them as unmapped leads.
std::string decode_euc_jp(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    unsigned lead = 0;
    bool jis0212 = false;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
            lead = 0;
            // Half-width katakana lie in the same order in Unicode, so a fixed shift is enough:
            // 0xB1 becomes U+FF71.
            put(out, 0xFF61 - 0xA1 + b);
            ++i;
            continue;
        }
        if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
            // The second byte of a three-byte form takes the place of the 0x8F lead, and the flag
            // remembers which table the third byte is to be looked up in.
            jis0212 = true;
            lead = b;
            ++i;
            continue;
        }
        if (lead != 0) {
            const unsigned l = lead;
            lead = 0;
            char32_t c = 0;
            if (l >= 0xA1 && l <= 0xFE && b >= 0xA1 && b <= 0xFE) {
                // Rows and cells both count from 0xA1, 94 cells to a row: A4 A2 gives 3 * 94 + 1 =
                // 283, which is U+3042 in JIS X 0208.
                const unsigned pointer = (l - 0xA1) * 94 + b - 0xA1;
                c = jis0212 ? tables::jis0212[pointer] : tables::jis0208[pointer];
            }
            // Cleared after success and failure alike; left set, it would send the next two-byte
            // character to the wrong table.
            jis0212 = false;
            if (c != 0) {
                put(out, c);
                ++i;
            } else {
                if (!is_ascii(b)) ++i;
                error(out);
            }
            continue;
        }
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
        } else {
            if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE)) {
                lead = b;
            } else {
                error(out);
            }
            ++i;
        }
    }
    if (lead != 0) error(out);
    return out;
}

// Decoder for the one encoding here that switches character sets with escape sequences. A byte
// below 0x80 may be half of a Japanese character, so copy_ascii cannot be used and every byte
// passes through the state machine.
std::string decode_iso2022jp(std::string_view in) {
    enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
    std::string out;
    out.reserve(in.size() * 3 / 2);
    // `state` is the current step, while `output_state` is the character set chosen by the last
    // valid escape. A failed escape returns to `output_state`, so text after it is read in the set
    // that was in force before.
    State state = State::Ascii, output_state = State::Ascii;
    unsigned lead = 0;
    // True straight after a valid escape, until a byte of text or a failed escape clears it. It is
    // how two escapes with no text between them are noticed.
    bool output_flag = false;
    constexpr int eos = -1;
    // i is the position of the byte being looked at; "giving a byte back"
    // means not advancing past it (or stepping back to it).
    std::size_t i = 0;
    for (;;) {
        // An int holds every byte value and also -1 for the end. The loop has no condition of its
        // own: the four text states return at the end, and the other states first fall back to one
        // of those.
        const int b = i < in.size() ? static_cast<unsigned char>(in[i]) : eos;
        switch (state) {
            case State::Ascii:
            case State::Roman:
                if (b == 0x1B) {
                    state = State::EscapeStart;
                    ++i;
                    continue;
                }
                if (b == eos) return out;
                output_flag = false;
                ++i;
                // The shift codes 0x0E and 0x0F are refused like bytes above 0x7F: this encoding
                // changes sets by escapes alone.
                if (b > 0x7F || b == 0x0E || b == 0x0F) {
                    error(out);
                } else if (state == State::Roman && b == 0x5C) {
                    // The Roman set differs from ASCII in two places: 0x5C is the yen sign and
                    // 0x7E the overline.
                    put(out, 0xA5);
                } else if (state == State::Roman && b == 0x7E) {
                    put(out, 0x203E);
                } else {
                    out.push_back(static_cast<char>(b));
                }
                continue;
            case State::Katakana:
                if (b == 0x1B) {
                    state = State::EscapeStart;
                    ++i;
                    continue;
                }
                if (b == eos) return out;
                output_flag = false;
                ++i;
                if (b >= 0x21 && b <= 0x5F) {
                    // The same block as in EUC-JP, seven bits wide: 0x31 becomes U+FF71.
                    put(out, 0xFF61 - 0x21 + b);
                } else {
                    error(out);
                }
                continue;
            case State::LeadByte:
                if (b == 0x1B) {
                    state = State::EscapeStart;
                    ++i;
                    continue;
                }
                if (b == eos) return out;
                output_flag = false;
                ++i;
                if (b >= 0x21 && b <= 0x7E) {
                    lead = static_cast<unsigned>(b);
                    state = State::TrailByte;
                } else {
                    error(out);
                }
                continue;
            case State::TrailByte:
                // An escape in place of the second byte makes the half character an error, but the
                // escape itself is still followed.
                if (b == 0x1B) {
                    state = State::EscapeStart;
                    ++i;
                    error(out);
                    continue;
                }
                state = State::LeadByte;
                if (b >= 0x21 && b <= 0x7E) {
                    ++i;
                    // Same table and 94 by 94 layout as EUC-JP, with rows and cells counted from
                    // 0x21: 24 22 gives 3 * 94 + 1 = 283.
                    const char32_t c = tables::jis0208[(lead - 0x21) * 94 + static_cast<unsigned>(b) - 0x21];
                    if (c == 0) {
                        error(out);
                    } else {
                        put(out, c);
                    }
                } else {
                    if (b != eos) ++i;  // at the end the end is looked at again
                    error(out);
                }
                continue;
            case State::EscapeStart:
                if (b == 0x24 || b == 0x28) {
                    // `lead` is borrowed to keep the first byte after ESC; no character can be
                    // half read at this point.
                    lead = static_cast<unsigned>(b);
                    state = State::Escape;
                    ++i;
                    continue;
                }
                // The byte is given back and decoded in the previous state.
                output_flag = false;
                state = output_state;
                error(out);
                continue;
            case State::Escape: {
                const unsigned l = lead;
                lead = 0;
                std::optional<State> next;
                if (l == 0x28 && b == 0x42)
                    next = State::Ascii;
                else if (l == 0x28 && b == 0x4A)
                    next = State::Roman;
                else if (l == 0x28 && b == 0x49)
                    next = State::Katakana;
                else if (l == 0x24 && (b == 0x40 || b == 0x42))
                    next = State::LeadByte;
                if (next) {
                    ++i;
                    state = output_state = *next;
                    // The old flag is saved before it is set again. The first escape of a text
                    // finds it false; ESC ( B followed at once by ESC ( J gives one U+FFFD, and
                    // the second escape still takes effect.
                    const bool output = output_flag;
                    output_flag = true;
                    // Two escapes in a row with nothing between them is an error.
                    if (output) error(out);
                    continue;
                }
                // Give back the lead and this byte.
                --i;
                output_flag = false;
                state = output_state;
                error(out);
                continue;
            }
        }
    }
}

// Decodes one-byte ASCII and half-width katakana mixed with two-byte characters, keeping at most
// one lead pending.
std::string decode_shift_jis(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    unsigned lead = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (lead != 0) {
            const unsigned l = lead;
            lead = 0;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
                // Trail bytes skip 0x7F, which leaves 63 + 125 = 188 values for each lead.
                const unsigned offset = b < 0x7F ? 0x40 : 0x41;
                // Leads form two blocks, 0x81 to 0x9F and 0xE0 to 0xFC. The larger offset closes
                // the gap: 0x9F counts as 30 and 0xE0 as 31.
                const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
                // 82 A0 gives 1 * 188 + 95 = 283, the same pointer that EUC-JP reaches from A4 A2.
                // For the private area, F0 40 gives 47 * 188 = 8836 and so U+E000, and F9 FC gives
                // 10715 and so U+E757.
                const unsigned pointer = (l - lead_offset) * 188 + b - offset;
                // The user-defined area maps to private use.
                char32_t c = (pointer >= 8836 && pointer <= 10715) ? 0xE000 - 8836 + pointer : tables::jis0208[pointer];
                if (c != 0) {
                    put(out, c);
                    ++i;
                    continue;
                }
            }
            // Reached for a trail out of range and for an unmapped pointer alike. An ASCII byte
            // stays to be read again, although it may have been a well-formed trail.
            if (!is_ascii(b)) ++i;
            error(out);
            continue;
        }
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
            continue;
        }
        ++i;
        if (b == 0x80) {
            // 0x80 stands for U+0080 here, unlike the euro sign in the gb18030 decoder.
            put(out, 0x80);
        } else if (b >= 0xA1 && b <= 0xDF) {
            put(out, 0xFF61 - 0xA1 + b);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            // Katakana bytes were taken by the branch before, so the two lead blocks around them
            // do not overlap with it.
            lead = b;
        } else {
            error(out);
        }
    }
    if (lead != 0) error(out);
    return out;
}

std::string decode_euc_kr(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3 / 2);
    unsigned lead = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (lead != 0) {
            const unsigned l = lead;
            lead = 0;
            // One unbroken trail range of 190 values, so a single offset is enough: B0 A1 gives 47
            // * 190 + 96 = 9026. The range includes bytes that are not used as trails; their table
            // entries are zero and end as errors.
            if (b >= 0x41 && b <= 0xFE) {
                if (const char32_t c = tables::euc_kr[(l - 0x81) * 190 + (b - 0x41)]; c != 0) {
                    put(out, c);
                    ++i;
                    continue;
                }
            }
            if (!is_ascii(b)) ++i;
            error(out);
            continue;
        }
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
        } else {
            if (b >= 0x81 && b <= 0xFE) {
                lead = b;
            } else {
                error(out);
            }
            ++i;
        }
    }
    if (lead != 0) error(out);
    return out;
}

// Reads two bytes at a time and joins surrogate pairs. A byte order mark gets no special
// treatment: in either byte order it comes out as U+FEFF, so a caller that does not want it has to
// remove it.
std::string decode_utf16(std::string_view in, bool big_endian) {
    std::string out;
    // A unit becomes at most three bytes of UTF-8, and a pair of units four, so one and a half
    // times the input covers all whole units.
    out.reserve(in.size() * 3 / 2);
    unsigned lead_surrogate = 0;
    std::size_t i = 0;
    // Written as i + 1 < size so that an odd last byte is left over for the check after the loop,
    // and an empty input does not underflow as size - 1 would.
    while (i + 1 < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        const auto b1 = static_cast<unsigned char>(in[i + 1]);
        const unsigned unit = big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0;
        i += 2;
        if (lead_surrogate != 0) {
            const unsigned l = lead_surrogate;
            lead_surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                put(out, 0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The unit after a lone lead surrogate is decoded again.
            i -= 2;
            error(out);
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Kept until the next unit shows whether it is half of a pair. Surrogates are not
            // passed to `put`, which expects scalar values.
            lead_surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            error(out);
        } else {
            put(out, unit);
        }
    }
    // A dangling lead surrogate and an odd last byte make a single error.
    if (lead_surrogate != 0 || i < in.size()) error(out);
    return out;
}

std::string decode_x_user_defined(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (is_ascii(b)) {
            i = copy_ascii(out, in, i);
        } else {
            // High bytes go to private use in order, 0x80 to U+F780 and 0xFF to U+F7FF, so the
            // original byte can be recovered from the low eight bits. Each takes three bytes in
            // UTF-8, which is why three times the input is reserved.
            put(out, 0xF780 + b - 0x80);
            ++i;
        }
    }
    return out;
}

}  // namespace

// Finds the encoding for a label regardless of ASCII case: "Latin1" becomes "latin1" and gives
// Windows1252. The table keys must stay lower case and sorted, or the binary search misses them.
// An unknown label gives nullopt and leaves the choice of a fallback to the caller.
std::optional<Encoding> lookup(std::string_view label) {
    const std::string_view trimmed = text::trim_ascii(label);
    // The longest key, cseucpkdfmtjapanese, has 19 characters, so a longer label than the buffer
    // cannot match and is refused before copying. A longer key added to the table would need a
    // larger buffer.
    char buf[20];
    if (trimmed.empty() || trimmed.size() > sizeof buf) return std::nullopt;
    for (std::size_t i = 0; i < trimmed.size(); ++i) buf[i] = text::ascii_lower(trimmed[i]);
    const std::string_view key(buf, trimmed.size());
    const auto it = std::ranges::lower_bound(k_labels, key, {}, &std::pair<std::string_view, Encoding>::first);
    // lower_bound gives the first key not less than the label, which may be a different one or the
    // end, so both are checked.
    if (it == std::end(k_labels) || it->first != key) return std::nullopt;
    return it->second;
}

// Each name returned by a case is, in lower case, also a key of the label table for the same
// encoding, so looking it up leads back here. The switch has no default, which lets a compiler
// warn when an encoding is added without a name.
std::string_view name(Encoding encoding) {
    switch (encoding) {
        case E::Utf8: return "UTF-8";
        case E::Ibm866: return "IBM866";
        case E::Iso8859_2: return "ISO-8859-2";
        case E::Iso8859_3: return "ISO-8859-3";
        case E::Iso8859_4: return "ISO-8859-4";
        case E::Iso8859_5: return "ISO-8859-5";
        case E::Iso8859_6: return "ISO-8859-6";
        case E::Iso8859_7: return "ISO-8859-7";
        case E::Iso8859_8: return "ISO-8859-8";
        case E::Iso8859_8I: return "ISO-8859-8-I";
        case E::Iso8859_10: return "ISO-8859-10";
        case E::Iso8859_13: return "ISO-8859-13";
        case E::Iso8859_14: return "ISO-8859-14";
        case E::Iso8859_15: return "ISO-8859-15";
        case E::Iso8859_16: return "ISO-8859-16";
        case E::Koi8R: return "KOI8-R";
        case E::Koi8U: return "KOI8-U";
        case E::Macintosh: return "macintosh";
        case E::Windows874: return "windows-874";
        case E::Windows1250: return "windows-1250";
        case E::Windows1251: return "windows-1251";
        case E::Windows1252: return "windows-1252";
        case E::Windows1253: return "windows-1253";
        case E::Windows1254: return "windows-1254";
        case E::Windows1255: return "windows-1255";
        case E::Windows1256: return "windows-1256";
        case E::Windows1257: return "windows-1257";
        case E::Windows1258: return "windows-1258";
        case E::XMacCyrillic: return "x-mac-cyrillic";
        case E::Gbk: return "GBK";
        case E::Gb18030: return "gb18030";
        case E::Big5: return "Big5";
        case E::EucJp: return "EUC-JP";
        case E::Iso2022Jp: return "ISO-2022-JP";
        case E::ShiftJis: return "Shift_JIS";
        case E::EucKr: return "EUC-KR";
        case E::Replacement: return "replacement";
        case E::Utf16Be: return "UTF-16BE";
        case E::Utf16Le: return "UTF-16LE";
        case E::XUserDefined: return "x-user-defined";
    }
    return "";
}

std::string decode_windows1252(std::string_view bytes) { return decode_single_byte(tables::sb_windows_1252, bytes); }

// Decodes the whole input in one call; splitting a text between two calls would break a character
// that lies across the cut. Multi-byte and special encodings are chosen in the switch, and the
// rest go through the single-byte tables.
std::string decode(Encoding encoding, std::string_view bytes) {
    switch (encoding) {
        case E::Utf8: return decode_utf8(bytes);
        case E::Gbk:
        case E::Gb18030: return decode_gb18030(bytes);
        case E::Big5: return decode_big5(bytes);
        case E::EucJp: return decode_euc_jp(bytes);
        case E::Iso2022Jp: return decode_iso2022jp(bytes);
        case E::ShiftJis: return decode_shift_jis(bytes);
        case E::EucKr: return decode_euc_kr(bytes);
        // Content in this encoding is not decoded at all: any non-empty input, whatever its
        // length, gives one U+FFFD.
        case E::Replacement: return bytes.empty() ? std::string() : std::string(k_replacement);
        case E::Utf16Be: return decode_utf16(bytes, true);
        case E::Utf16Le: return decode_utf16(bytes, false);
        case E::XUserDefined: return decode_x_user_defined(bytes);
        default: break;
    }
    const std::size_t table = single_byte_table(encoding);
    // An index equal to the count means that the encoding has no single-byte table, so this test
    // must come before the table is used.
    if (table < tables::single_byte_count) return decode_single_byte(table, bytes);
    return decode_utf8(bytes);  // not reached: every encoding is handled above
}

}  // namespace rv::charset
