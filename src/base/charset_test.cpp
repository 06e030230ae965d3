/*
 * Checks label lookup and the decoders against tables of raw input bytes and the UTF-8 text they
 * must give. The decoding tests build an array of Case rows and pass each row to expect_decodes,
 * which finds the encoding by its label, decodes the bytes, compares the text and checks that it
 * is valid UTF-8. A broken label therefore fails decoding rows too. Two loops also walk the
 * Encoding values by number, so they depend on the order of the enumerators. The tests share no
 * state and can run in any order.
 */
#include "base/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.h"

namespace rv {
namespace {

using charset::Encoding;

// U+FFFD in UTF-8, for readable expectations.
#define R "\xEF\xBF\xBD"

TEST(Charset, LookupFollowsTheLabelTable) {
    const struct {
        std::string_view label;
        Encoding expected;
    } cases[] = {
        {"iso-8859-1", Encoding::Windows1252},
        {" Latin1\t", Encoding::Windows1252},
        {"US-ASCII", Encoding::Windows1252},
        {"ansi_x3.4-1968", Encoding::Windows1252},
        {"\n\f utf8 \r", Encoding::Utf8},
        {"unicode20utf8", Encoding::Utf8},
        {"UTF-16", Encoding::Utf16Le},
        {"ucs-2", Encoding::Utf16Le},
        {"unicodeFFFE", Encoding::Utf16Be},
        {"iso-8859-9", Encoding::Windows1254},
        {"tis-620", Encoding::Windows874},
        {"visual", Encoding::Iso8859_8},
        {"logical", Encoding::Iso8859_8I},
        {"koi8-ru", Encoding::Koi8U},
        {"x-mac-ukrainian", Encoding::XMacCyrillic},
        {"GB2312", Encoding::Gbk},
        {"gb18030", Encoding::Gb18030},
        {"big5-hkscs", Encoding::Big5},
        {"x-euc-jp", Encoding::EucJp},
        {"csiso2022jp", Encoding::Iso2022Jp},
        {"Windows-31J", Encoding::ShiftJis},
        {"ks_c_5601-1987", Encoding::EucKr},
        {"iso-2022-kr", Encoding::Replacement},
        {"hz-gb-2312", Encoding::Replacement},
        {"x-user-defined", Encoding::XUserDefined},
    };
    for (const auto& c : cases) EXPECT_EQ(charset::lookup(c.label), c.expected) << c.label;

    // Neither a vertical tab nor the no-break space C2 A0 is ASCII white space in the standard, so
    // they are not trimmed and those labels stay unknown. White space inside a label, as in "latin
    // 1", is not removed either.
    for (std::string_view unknown :
         {"", "  ", "utf-7", "latin 1", "iso-8859-1x", "utf-8\v", "\xC2\xA0utf-8", "cseucpkdfmtjapanese-too-long"})
        EXPECT_EQ(charset::lookup(unknown), std::nullopt) << unknown;

    // Every encoding's name is one of its labels.
    for (int i = 0; i < charset::encoding_count; ++i) {
        // The cast gives a real enumerator for each i because the enumerators are numbered from 0
        // without gaps.
        const auto e = static_cast<Encoding>(i);
        EXPECT_EQ(charset::lookup(charset::name(e)), e) << charset::name(e);
    }
    // Lookup ignores ASCII case, so the loop above cannot notice a name with wrong capitals; these
    // two lines compare the exact spelling.
    EXPECT_EQ(charset::name(Encoding::ShiftJis), "Shift_JIS");
    EXPECT_EQ(charset::name(Encoding::Gb18030), "gb18030");
}

// The views refer to string literals, which live as long as the program. A plain literal converts
// to a view that ends at its first NUL, so a row with zero bytes needs the sv suffix to keep its
// full length.
struct Case {
    const char* label;
    std::string_view bytes;
    std::string_view expected;
};

void expect_decodes(const Case& c) {
    const auto e = charset::lookup(c.label);
    // ASSERT_TRUE returns from this function only: an unknown label never reaches the dereference
    // of e, and the caller's loop goes on with its next row.
    ASSERT_TRUE(e) << c.label;
    const std::string got = charset::decode(*e, c.bytes);
    EXPECT_EQ(got, c.expected) << c.label << " bytes of size " << c.bytes.size();
    EXPECT_TRUE(text::is_valid_utf8(got));
}

using namespace std::string_view_literals;

// A sequence is cut at the first byte that cannot continue it, and that byte is then decoded
// afresh. After F0 the next byte must be 90 to BF, so F0 80 80 gives three errors, whereas E2 82
// at the end of input is a valid start cut short and gives one.
TEST(Charset, Utf8GivesOneReplacementPerMaximalSubpart) {
    // Literals such as "\xC2" "b" are split because a hex escape takes in every hex digit that
    // follows it.
    const Case cases[] = {
        {"utf-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"utf-8", "\xF0\x80\x80", R R R},
        {"utf-8", "\xED\xA0\x80", R R R},
        {"utf-8", "\xF4\x90\x80\x80", R R R R},
        {"utf-8", "\xC0\xAF", R R},
        {"utf-8", "a\xF1\x80\x80\xE1\x80\xC2" "b", "a" R R R "b"},
        {"utf-8", "x\xE2\x82", "x" R},
        {"utf-8", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // no byte-order-mark handling
    };
    for (const auto& c : cases) expect_decodes(c);
}

TEST(Charset, SingleByteEncodings) {
    const Case cases[] = {
        {"iso-8859-1", "\x80", "\u20AC"},
        {"us-ascii", "caf\xE9", "caf\u00E9"},
        {"windows-1252", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        {"ibm866", "\x80\xFF", "\u0410\u00A0"},
        {"iso-8859-2", "\xA1", "\u0104"},
        {"iso-8859-3", "\xA5" "a", R "a"},
        {"iso-8859-4", "\xA1", "\u0104"},
        {"iso-8859-5", "\xF0", "\u2116"},
        {"iso-8859-6", "\xC7\xA1", "\u0627" R},
        {"iso-8859-7", "\xA4\xAE", "\u20AC" R},
        {"iso-8859-8", "\xE0\xFD\xFF", "\u05D0\u200E" R},
        {"iso-8859-8-i", "\xE0\xFD\xFF", "\u05D0\u200E" R},
        {"iso-8859-10", "\xBD", "\u2015"},
        {"iso-8859-13", "\xA1", "\u201D"},
        {"iso-8859-14", "\xA1", "\u1E02"},
        {"iso-8859-15", "\xA4", "\u20AC"},
        {"iso-8859-16", "\xA1", "\u0104"},
        {"koi8-r", "\xC1", "\u0430"},
        {"koi8-u", "\xA4", "\u0454"},
        {"macintosh", "\xF0\xDB", "\uF8FF\u20AC"},
        {"windows-874", "\xA1\xDB", "\u0E01" R},
        {"windows-1250", "\x8A", "\u0160"},
        {"windows-1251", "\x88", "\u20AC"},
        {"windows-1253", "\xC1\xAA", "\u0391" R},
        {"windows-1254", "\xD0", "\u011E"},
        {"windows-1255", "\xD9", R},
        {"windows-1256", "\x81", "\u067E"},
        {"windows-1257", "\xC0\xA1", "\u0104" R},
        {"windows-1258", "\xCC", "\u0300"},
        {"x-mac-cyrillic", "\xFF", "\u20AC"},
    };
    for (const auto& c : cases) expect_decodes(c);

    // Every single-byte encoding keeps ASCII and gives one character per byte.
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (int i = 0; i < charset::encoding_count; ++i) {
        const auto e = static_cast<Encoding>(i);
        // Relies on the single-byte encodings standing together in the enum, from Ibm866 to
        // XMacCyrillic; a multi-byte one placed between them would be tested here by mistake.
        if (e < Encoding::Ibm866 || e > Encoding::XMacCyrillic) continue;
        const std::string out = charset::decode(e, all);
        EXPECT_EQ(out.substr(0, 128), all.substr(0, 128)) << charset::name(e);
        // Holds for encodings with unmapped bytes as well, since each such byte becomes exactly
        // one U+FFFD.
        EXPECT_EQ(text::char_count(out), 256u) << charset::name(e);
    }
    EXPECT_EQ(charset::decode_windows1252("\x80\xFF"), "\u20AC\u00FF");
}

// The surrogate pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lead surrogate
// followed by some other unit costs one error, and that unit is decoded again, so it may itself
// begin a valid pair.
TEST(Charset, Utf16UserDefinedAndReplacement) {
    const Case cases[] = {
        {"utf-16le", "A\0\x3D\xD8\x00\xDE"sv, "A\U0001F600"},
        {"utf-16be", "\0A\xD8\x3D\xDE\x00"sv, "A\U0001F600"},
        {"utf-16le", "\xFF\xFE" "A\0"sv, "\uFEFFA"},  // the mark stays: no byte-order-mark handling
        {"utf-16le", "A\0B"sv, "A" R},                   // odd trailing byte
        {"utf-16be", "\0A\0"sv, "A" R},
        {"utf-16le", "\x3D\xD8" "A\0"sv, R "A"},    // lone lead surrogate, next unit decoded again
        {"utf-16le", "\x00\xDC" "A\0"sv, R "A"},    // lone trail surrogate
        {"utf-16le", "\x3D\xD8\x3D\xD8\x00\xDE"sv, R "\U0001F600"},
        {"utf-16le", "\x3D\xD8", R},                // lead surrogate at the end
        {"utf-16be", "\xD8\x3D\x41", R},            // lead surrogate and odd byte: one error
        {"x-user-defined", "A\x80\xFF", "A\uF780\uF7FF"},
        {"replacement", "", ""},
        {"replacement", "abc\xFF", R},
    };
    for (const auto& c : cases) expect_decodes(c);
}

// Four bytes form a mixed-radix number with weights 12600, 1260, 10 and 1, counted from 81 30 81
// 30. For E3 32 9A 35 that is 98 * 12600 + 2 * 1260 + 25 * 10 + 5 = 1237575; less 189000, the
// number of 90 30 81 30, it is 0xFFFFF above U+10000, the last code point. One more is an error.
TEST(Charset, Gb18030AndGbk) {
    const Case cases[] = {
        {"gb18030", "\x81\x40", "\u4E02"},
        {"gb18030", "\x80\xFF", "\u20AC" R},
        {"gb18030", "\xA3\xA0", "\u3000"},
        {"gb18030", "\xA6\xD9\xFE\x59", "\uFE10\u9FB4"},         // GB18030-2022 mappings
        {"gb18030", "\x81\x30\x81\x30", "\u0080"},                // first four-byte range
        {"gb18030", "\x81\x35\xF4\x37", "\uE7C7"},                // the one special pointer
        {"gb18030", "\x84\x31\xA4\x37", "\uFFFD"},                // a real U+FFFD
        {"gb18030", "\x84\x31\xA4\x39", "\uFFFF"},                // last BMP code
        {"gb18030", "\x84\x31\xA5\x30" "a", R "a"},               // beyond the BMP ranges
        {"gb18030", "\x90\x30\x81\x30", "\U00010000"},
        {"gb18030", "\xE3\x32\x9A\x35", "\U0010FFFF"},
        {"gb18030", "\xE3\x32\x9A\x36", R},
        {"gb18030", "\x81\x30\x81\x20", R "0" R " "},             // second, third and byte given back
        {"gb18030", "\x81\x30" "A", R "0A"},
        {"gb18030", "\x81\x7F", R "\x7F"},
        {"gb18030", "\x81\x30\x81", R},                           // cut short: one error
        {"gbk", "\x81\x30\x81\x30\xA6\xD9", "\u0080\uFE10"},     // GBK shares the decoder
    };
    for (const auto& c : cases) expect_decodes(c);
}

// One byte pair can yield two characters: 88 62 becomes U+00CA with the combining U+0304. After a
// failed pair an ASCII trail is decoded again, while a trail such as FF is swallowed with its
// lead.
TEST(Charset, Big5) {
    const Case cases[] = {
        {"big5", "\x88\x62\x88\x64\x88\xA3\x88\xA5", "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C"},
        {"big5", "\xA4\x40", "\u4E00"},
        {"big5", "\x87\x45", "\U00027267"},
        {"big5", "\x81\x40", R "@"},   // unmapped pointer, ASCII trail given back
        {"big5", "\xA4\x7F", R "\x7F"},
        {"big5", "\xA4\xFF" "a", R "a"},
        {"big5", "\x80\xFF\xA4", R R R},
    };
    for (const auto& c : cases) expect_decodes(c);
}

// ISO-2022-JP is stateful: an escape selects the set for the bytes after it, so 5C is a yen sign
// after ESC ( J and a backslash after ESC ( B. In Shift_JIS, F0 40 is the first pair of the
// user-defined area and so maps to U+E000.
TEST(Charset, Japanese) {
    const Case cases[] = {
        {"euc-jp", "\xA4\xA2\x8E\xB1", "\u3042\uFF71"},
        {"euc-jp", "\x8F\xB0\xA1", "\u4E02"},              // JIS X 0212
        {"euc-jp", "\xA4" "A", R "A"},
        {"euc-jp", "\x8E\xE0" "a", R "a"},
        {"euc-jp", "\x8F\xA1" "A", R "A"},
        {"euc-jp", "\x80\xA4", R R},

        {"shift_jis", "\x82\xA0\xB1\x80", "\u3042\uFF71\u0080"},
        {"shift_jis", "\xF0\x40", "\uE000"},                 // user-defined area
        {"shift_jis", "\x82\x41", R "A"},                    // unmapped pointer, ASCII given back
        {"shift_jis", "\x81\x20", R " "},
        {"shift_jis", "\xA0\xFD\x82", R R R},

        {"iso-2022-jp", "abc", "abc"},
        {"iso-2022-jp", "\x1B$B\x30\x21\x1B(B!", "\u4E9C!"},
        {"iso-2022-jp", "\x1B(I\x31", "\uFF71"},
        {"iso-2022-jp", "\x1B(J\x5C\x7E\x1B(B\x5C", "\u00A5\u203E\\"},
        {"iso-2022-jp", "\x80\x0E" "a", R R "a"},
        {"iso-2022-jp", "\x1B(Xa", R "(Xa"},                // unknown escape: both bytes given back
        {"iso-2022-jp", "\x1B", R},
        {"iso-2022-jp", "\x1B(", R "("},
        {"iso-2022-jp", "\x1B(J\x1B(Ba", R "a"},            // two escapes with nothing between
        {"iso-2022-jp", "\x1B(Ja\x1B(Bb", "ab"},
        {"iso-2022-jp", "\x1B$B\x30\x1B(Bx", R "x"},        // escape in place of a trail byte
        {"iso-2022-jp", "\x1B$B\x30", R},
        {"iso-2022-jp", "\x1B$B\x29\x21\x30\x0A", R R},    // unmapped pair, bad trail
        {"iso-2022-jp", "\x1B$B\n", R},
    };
    for (const auto& c : cases) expect_decodes(c);
}

// C9 A1 is one error because its trail is not ASCII and goes with the lead; in C7 41 the trail is
// ASCII and survives as "A".
TEST(Charset, EucKr) {
    const Case cases[] = {
        {"euc-kr", "\xB0\xA1\x81\x41", "\uAC00\uAC02"},
        {"euc-kr", "\xB0\x30", R "0"},
        {"euc-kr", "\xC7\x41", R "A"},   // unmapped pointer, ASCII given back
        {"euc-kr", "\xC9\xA1", R},
        {"euc-kr", "\x80\xFF\x81", R R R},
    };
    for (const auto& c : cases) expect_decodes(c);
}

}  // namespace
}  // namespace rv
