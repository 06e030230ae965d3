/*
 * Table-driven tests pin the exact output of the binary functions: type guesses, file names, size
 * texts, control-line keywords, yEnc and uuencode blocks, and the wording of damage notes. Most
 * yEnc bodies are built with encode_yenc, whole or cut up by yenc_part, and then read back by
 * extract_binaries, so a writer change can also break reading tests. To keep the two sides from
 * agreeing on the same mistake, the writer is checked against literal lines and against
 * reference_data_lines, a slow second statement of the rules. Random inputs come from fixed seeds,
 * so a failure repeats on the next run.
 */
#include "message/binary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace rv {
namespace {

using namespace std::string_literals;
using binary::extract_binaries;

// ---- MIME types, names, sizes ------------------------------------------------

TEST(AttachmentTypes, SignaturesWinOverNames) {
    const struct {
        std::string_view name;
        // A std::string, filled through the s suffix where the bytes include NUL: the RIFF rows
        // hold a four-byte length with three zero bytes, and a plain literal would end at the
        // first of them, before "WEBP" or "WAVE".
        std::string data;
        std::string_view type;
    } cases[] = {
        {"x.bin", "\x89PNG\r\n\x1a\n...."s, "image/png"},
        {"x.gif", "\x89PNG\r\n\x1a"s, "image/gif"},  // 7 bytes of the PNG signature: the name decides
        {"x", "\xff\xd8\xff\xe0"s, "image/jpeg"},
        {"x", "GIF87a", "image/gif"},
        {"x", "GIF89a...", "image/gif"},
        {"a.txt", "BM", "image/bmp"},  // two bytes are enough
        {"a.txt", "B", "text/plain"},  // one byte always goes to the name
        {"x", "%PDF-1.7", "application/pdf"},
        {"report.pdf", "PK\x03\x04rest"s, "application/zip"},
        {"x", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
        {"x.mp3", "RIFF\x10\x00\x00\x00WAVE"s, "audio/mpeg"},
        {"x", "", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(binary::sniff_mime_type(c.name, c.data), c.type) << c.name << " " << c.data;
    }
}

// The extension is whatever follows the last dot of the whole string, with no regard to path
// separators. So "archive.tar.gz" is judged by "gz", ".png" counts as an extension with an empty
// stem, and "dir.png/file" yields "png/file", which matches no known type.
TEST(AttachmentTypes, ByExtension) {
    const struct {
        std::string_view name;
        std::string_view type;
    } cases[] = {
        {"photo.JPE", "image/jpeg"},
        {"a.jpg", "image/jpeg"},
        {"a.Jpeg", "image/jpeg"},
        {"archive.tar.gz", "application/gzip"},
        {"README", "application/octet-stream"},
        {"notes.", "application/octet-stream"},
        {".png", "image/png"},
        {"a.webp", "image/webp"},
        {"a.bmp", "image/bmp"},
        {"a.nfo", "text/plain"},
        {"a.TXT", "text/plain"},
        {"a.pdf", "application/pdf"},
        {"a.zip", "application/zip"},
        {"a.7z", "application/x-7z-compressed"},
        {"a.rar", "application/vnd.rar"},
        {"a.mp3", "audio/mpeg"},
        {"a.mp4", "video/mp4"},
        {"a.gif", "image/gif"},
        {"a.exe", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(binary::mime_type_by_extension(c.name), c.type) << c.name;
}

TEST(AttachmentNames, SafeFileNames) {
    const struct {
        // Some literals are split, as in "c\x7f" "d", because a hex escape takes in as many hex
        // digits as follow; "\x7fd" would be read as one oversized character. The last row needs
        // the s suffix to carry its NUL byte into the function.
        std::string in;
        // The device-name rows mark out the edges of the rule: the check covers the text before
        // the first dot with trailing spaces ignored ("Nul .tar.gz"), and it needs an exact match,
        // so "com10" and "console" pass through unchanged. C2 B9 and C2 B3 are superscript digits
        // and count as port numbers; C2 B4 is an acute accent and does not.
        std::string_view out;
    } cases[] = {
        {"cat.jpg", "cat.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\Windows\\win.ini", "win.ini"},
        {"/abs/path/x.bin", "x.bin"},
        {"C:evil.exe", "C_evil.exe"},  // a colon never names a drive
        {"C:\\x\\y.txt", "y.txt"},
        {"dir/", "attachment"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"...", "attachment"},
        {"  ", "attachment"},
        {"name. . ", "name"},
        {"a\tb\x01" "c\x7f" "d", "a_b_c_d"},
        {"a\xc2\x85" "b", "a_b"},  // C1 control
        {"what?<x>:\"|*", "what__x_____"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Nul .tar.gz", "_Nul .tar.gz"},
        {"com1", "_com1"},
        {"LPT9.doc", "_LPT9.doc"},
        {"com0", "_com0"},
        {"COM\xc2\xb9.txt", "_COM\xc2\xb9.txt"},
        {"lpt\xc2\xb3", "_lpt\xc2\xb3"},
        {"com\xc2\xb4", "com\xc2\xb4"},
        {"CONIN$", "_CONIN$"},
        {"conout$.log", "_conout$.log"},
        {"com10", "com10"},
        {"\xe2\x80\xae" "gpj.exe", "_gpj.exe"},  // right-to-left override
        {"a\xe2\x80\x8f" "b\xe2\x81\xa6" "c\xd8\x9c" "d", "a_b_c_d"},
        {"console", "console"},
        {"bad\xff" "name.bin", "bad\xef\xbf\xbdname.bin"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {".hidden", "hidden"},  // a leading dot would hide the file
        {"\xc2\xa0 spaced. . ", "spaced"},
        {"a\0b"s, "a_b"},
    };
    for (const auto& c : cases) EXPECT_EQ(binary::safe_file_name(c.in), c.out) << c.in;

    // Names longer than 255 bytes are cut at a character boundary; a short
    // extension stays.
    const std::string long_stem(300, 'x');
    // The extension is set aside first and the stem gets the rest: 255 - 4 bytes for ".jpg" leaves
    // 251.
    EXPECT_EQ(binary::safe_file_name(long_stem + ".jpg"), std::string(251, 'x') + ".jpg");
    EXPECT_EQ(binary::safe_file_name(long_stem), std::string(255, 'x'));
    std::string accents;
    // Two bytes per character make 300 bytes. With ".png" kept, 251 bytes remain, which would
    // split the 126th character, so the stem stops at 250 and the result is 254 bytes long.
    for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
    const std::string cut = binary::safe_file_name(accents + ".png");
    EXPECT_EQ(cut, accents.substr(0, 250) + ".png");
    EXPECT_LE(cut.size(), 255u);
    // Begins like a device name but is not one, so only the length limit matters here.
    EXPECT_EQ(binary::safe_file_name("con" + long_stem).size(), 255u);
    // The 300 bytes after the dot are too long to be kept as an extension, so the name is cut as
    // plain text: 2 + 253 = 255 bytes.
    EXPECT_EQ(binary::safe_file_name("a." + long_stem), "a." + std::string(253, 'x'));
}

// The unit changes at a power of ten while the divisor is a power of two, so the first value in a
// new unit is really below one: 1000 / 1024 = 0.98 and 1000000 / 1048576 = 0.95, both shown as
// 1.0. Just under the switch, 999999 / 1024 gives 976.6 KB.
TEST(AttachmentSizes, FormatSize) {
    const struct {
        std::uint64_t bytes;
        std::string_view text;
    } cases[] = {
        {0, "0 bytes"},         {999, "999 bytes"},     {1000, "1.0 KB"},
        {1536, "1.5 KB"},       {999999, "976.6 KB"},   {1000000, "1.0 MB"},
        {1048576, "1.0 MB"},    {52428800, "50.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(binary::format_size(c.bytes), c.text) << c.bytes;
}

// ---- Keywords and uuencode lines ------------------------------------------------

TEST(YencKeywords, ReadFromTheTextBeforeTheName) {
    // The second "part=" and "size=" stand after "name=" and belong to the file name. If the
    // search went past "name=", a file name could supply or replace header values.
    const std::string_view kw = "part=3 total=+10  size=5000 pcrc32=ABCdef01 name=x part=9 size=1.bin";
    EXPECT_EQ(binary::keyword_u32(kw, "part"), 3u);
    EXPECT_EQ(binary::keyword_u32(kw, "total"), 10u);
    EXPECT_EQ(binary::keyword_u64(kw, "size"), 5000u);
    EXPECT_EQ(binary::keyword_crc(kw, "pcrc32"), 0xabcdef01u);
    EXPECT_EQ(binary::keyword_crc(kw, "crc32"), std::nullopt);  // "pcrc32=" does not begin with "crc32="
    // The name itself can't be fetched this way, because the searched text ends just before
    // "name=".
    EXPECT_EQ(binary::keyword_value(kw, "name"), std::nullopt);

    // The rows cover both sides of the 32-bit limit, where 4294967295 is read and one more counts
    // as absent instead of wrapping to 0. They also show that the first matching word wins, that a
    // key must start its word ("xpart=2" is passed over), and that bytes which aren't valid UTF-8
    // don't disturb the words around them.
    const struct {
        std::string_view keywords;
        std::optional<std::uint32_t> part;
    } cases[] = {
        {"part=", std::nullopt},          {"part=-1", std::nullopt},  {"part=1x", std::nullopt},
        {"part=4294967295", 4294967295u}, {"part=4294967296", std::nullopt},
        {"xpart=2 part=7", 7u},           {"\tpart=8\f", 8u},         {"part=1 part=2", 1u},
        {"part\xff=1 part=5", 5u},        {"p\xe9 part=6 name=\xff", 6u},
    };
    for (const auto& c : cases) EXPECT_EQ(binary::keyword_u32(c.keywords, "part"), c.part) << c.keywords;
    EXPECT_EQ(binary::keyword_u64("begin=18446744073709551615", "begin"), UINT64_MAX);
    EXPECT_EQ(binary::keyword_u64("begin=18446744073709551616", "begin"), std::nullopt);
}

TEST(Uuencode, DecodeLine) {
    const struct {
        // Each character carries its code minus 32. "#" is 35 - 32 = 3 bytes, and "8V%T" gives 24,
        // 54, 5, 52, whose four 6-bit groups join into the bytes 63 61 74, "cat". In "#8V" the
        // last two groups are taken as zero, leaving 63 60 00. The grave accent (96) stands for
        // zero just as the space does.
        std::string_view line;
        // An empty string and nullopt mean different things: a line that holds zero bytes is
        // valid, while nullopt means that the line isn't uuencoded at all.
        std::optional<std::string> bytes;
    } cases[] = {
        {"#8V%T", "cat"},
        {"#8V%T ", "cat"},      // one character more is tolerated
        {"#8V", "c`\x00"s},     // missing characters count as zero
        {"#8", std::nullopt},   // too short
        {"#8V%T   ", std::nullopt},
        {"`", ""},              // grave accent: zero bytes
        {" ", ""},
        {"", std::nullopt},
        {"a8V%T", std::nullopt},  // count character out of range
        {"#8V%{", std::nullopt},  // data character out of range
        {"&86)C9&5F", "abcdef"},
        {"$86)C9```", "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(binary::uudecode_line(c.line), c.bytes) << c.line;
}

TEST(Binaries, MissingPartsAndFinishing) {
    EXPECT_EQ(binary::missing_parts({3, 1}, 4), (std::vector<std::string>{"2", "4"}));
    EXPECT_TRUE(binary::missing_parts({1, 2}, 2).empty());
    // An absurd total is counted but not listed in full.
    binary::CollectedBinary b;
    b.name = "x.bin";
    // Part 1 arrives twice but counts once, so 4294967295 - 1 parts are missing. The list then
    // runs from 2 to 1001, which is max_listed_missing_parts entries, and closes with an ellipsis.
    b.parts = {1, 1};
    b.total = 4294967295u;
    // With no data this size can't match, yet the expected text ends with the list of parts: a
    // size mismatch isn't reported on top of missing parts.
    b.size = 10;
    const Attachment a = binary::finish_binary(b);
    // ASSERT, not EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(a.damage);
    EXPECT_TRUE(a.damage->starts_with("4294967294 of 4294967295 parts missing (2, 3, 4, ")) << *a.damage;
    EXPECT_TRUE(a.damage->ends_with(", 1001, ...)")) << *a.damage;
}

// ---- yEnc writing -----------------------------------------------------------------

// The data lines of an encoded block (between the header and the end line).
std::vector<std::string> data_lines(const std::string& encoded) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < encoded.size()) {
        // Splitting at CR LF is reliable because the writer escapes CR and LF in the data, so the
        // pair occurs only as a line end. The input must end with CR LF, as encode_yenc output
        // does.
        const std::size_t crlf = encoded.find("\r\n", pos);
        lines.push_back(encoded.substr(pos, crlf - pos));
        pos = crlf + 2;
    }
    // Drops the "=ybegin" and "=yend" lines, so the input needs at least these two; a block for an
    // empty file leaves an empty list.
    return {lines.begin() + 1, lines.end() - 1};
}

TEST(YencWriting, Escapes) {
    const struct {
        // The writer adds 42 to each byte modulo 256, so the inputs are chosen by what they turn
        // into: D6 becomes NUL, E0 LF, E3 CR, 13 "=", DF TAB, F6 space, 04 "." and "a" becomes 8B.
        // An escaped character is "=" followed by the code plus 64; for D6 that is "=@".
        std::string data;
        std::vector<std::string> lines;
    } cases[] = {
        {"\xd6\xe0\xe3\x13", {"=@=J=M=}"}},                 // NUL, LF, CR and "=" anywhere
        {"\x04\x04", {"=n."}},                                // "." only first on a line
        {"\xdf" "a" "\xdf", {"=I\x8b=I"}},                   // TAB first and last
        {"\xf6" "a" "\xf6" "a", {"=`\x8b\x20\x8b"}},          // space first, not inside
        {"a\xf6", {"\x8b=`"}},                                // space as the last byte
        {std::string(128, 'a'), {std::string(128, '\x8b')}},
        {std::string(129, 'a'), {std::string(128, '\x8b'), "\x8b"}},
        {std::string(126, 'a') + "\xf6" + "a", {std::string(126, '\x8b') + " \x8b"}},
        {std::string(127, 'a') + "\xf6" + "a", {std::string(127, '\x8b') + "=`", "\x8b"}},  // space after 127
        {std::string(127, 'a') + "\x13" + "a", {std::string(127, '\x8b') + "=}", "\x8b"}},  // 129 characters
        {std::string(128, 'a') + "\x04", {std::string(128, '\x8b'), "=n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data_lines(binary::encode_yenc("f", c.data)), c.lines) << c.data;
    }
}

// The writing rules spelled out byte by byte, to check the fast writer on
// larger files.
std::string reference_data_lines(std::string_view data) {
    std::string out;
    // Counts characters written on the current line, so an escape pair moves it by two.
    std::size_t col = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The outer cast brings the sum back to one byte: D6 + 2A is 100 hex and becomes 0.
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
        const bool blank = c == '\t' || c == ' ';
        // NUL, LF, CR and "=" are escaped wherever they stand. A dot needs it only in the first
        // column, and a blank in the first column, from column 127 on, or as the file's last byte,
        // so that no line starts or ends with white space.
        const bool escape = c == 0 || c == '\n' || c == '\r' || c == '=' || ((blank || c == '.') && col == 0) ||
                            (blank && col >= 127) || (blank && i + 1 == data.size());
        if (escape) {
            out += '=';
            out += static_cast<char>(c + 64);
            col += 2;
        } else {
            out += static_cast<char>(c);
            col += 1;
        }
        // Tested after a whole character or pair, so a pair is never split across lines. A pair
        // that starts in column 127 makes a line of 129 characters.
        if (col > 127) {
            out += "\r\n";
            col = 0;
        }
    }
    // Ends a partly filled last line. When the data stops exactly at a line break, col is 0 and no
    // empty line is added.
    if (col > 0) out += "\r\n";
    return out;
}

TEST(YencWriting, MatchesTheRulesOnRandomFiles) {
    std::mt19937 rng(5);
    for (std::size_t size : {15, 16, 17, 200, 5000, 100000}) {
        // Random bytes, and bytes from a small alphabet rich in characters
        // that need escapes.
        std::string file(size, '\0');
        for (char& c : file) c = static_cast<char>(rng());
        std::string awkward(size, '\0');
        // The first seven bytes encode to NUL, LF, CR, "=", TAB, space and "."; "a" and "b" need
        // no escape. The literal is split because "\x04ab" would be read as one escape, and % 9
        // keeps the index off the terminating NUL.
        for (char& c : awkward) c = "\xd6\xe0\xe3\x13\xdf\xf6\x04" "ab"[rng() % 9];
        for (const std::string& f : {file, awkward}) {
            const std::string encoded = binary::encode_yenc("r", f);
            const std::size_t from = encoded.find("\r\n") + 2;
            // rfind finds the real end line: "=" in the data is followed only by an escape code,
            // and "y" would stand for "9", which is never escaped.
            EXPECT_EQ(encoded.substr(from, encoded.rfind("=yend") - from), reference_data_lines(f)) << size;
        }
    }
}

TEST(YencWriting, HeaderAndEndLines) {
    // An empty file has no data lines, its CRC-32 is 0, and the space inside the name is kept.
    EXPECT_EQ(binary::encode_yenc("empty file.bin", ""),
              "=ybegin line=128 size=0 name=empty file.bin\r\n=yend size=0 crc32=00000000\r\n");
    // CR, LF and NUL in the name each become "_", so a name can't break out of the header line and
    // plant a control line of its own.
    EXPECT_EQ(binary::encode_yenc("two\r\n=yend\0lines"s, ""),
              "=ybegin line=128 size=0 name=two__=yend_lines\r\n=yend size=0 crc32=00000000\r\n"s);
    EXPECT_EQ(binary::encode_yenc("a", "a"), "=ybegin line=128 size=1 name=a\r\n\x8b\r\n=yend size=1 crc32=e8b7be43\r\n");
}

// ---- yEnc and uuencode reading -----------------------------------------------------

struct Expected {
    // The name as the reader returns it, which can differ from the one in the body: outer white
    // space is trimmed and invalid UTF-8 replaced.
    std::string name;
    std::string data;
    // Compared as exact text, so rewording a damage note means changing these tables; nullopt
    // demands that no damage is noted.
    std::optional<std::string> damage;
    std::uint8_t encoding = attachment_encoding::yenc;
};

void expect_attachments(const std::vector<Attachment>& got, const std::vector<Expected>& want,
                        std::string_view label) {
    // Leaves this helper on a count mismatch, so the loop never indexes past the shorter list. The
    // calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << label << " #" << i;
        EXPECT_EQ(got[i].data, want[i].data) << label << " #" << i;
        EXPECT_EQ(got[i].damage, want[i].damage) << label << " #" << i;
        EXPECT_EQ(got[i].encoding, want[i].encoding) << label << " #" << i;
    }
}

// One part of a multi-part yEnc binary, written the way posting programs do.
std::string yenc_part(std::string_view name, std::string_view file, std::uint32_t part, std::uint32_t total,
                      std::size_t from, std::size_t to) {
    // from and to are zero-based and to is exclusive, while "=ypart" counts from 1 and includes
    // its end: from 1000 to 2000 is written as begin=1001 end=2000.
    const std::string_view chunk = file.substr(from, to - from);
    const std::string block = binary::encode_yenc(name, chunk);
    const std::size_t data_at = block.find("\r\n") + 2;
    const std::size_t end_at = block.rfind("=yend");
    // Sizes and checksums have two scopes here. The size in "=ybegin" and crc32 describe the whole
    // file; the size in "=yend" and pcrc32 describe this part. The name goes in unchanged, which
    // lets tests pass bytes that aren't UTF-8.
    return fmt::format("=ybegin part={} total={} line=128 size={} name={}\r\n=ypart begin={} end={}\r\n{}"
                       "=yend size={} part={} pcrc32={:08x} crc32={:08x}\r\n",
                       part, total, file.size(), name, from + 1, to, block.substr(data_at, end_at - data_at),
                       chunk.size(), part, binary::crc32(chunk), binary::crc32(file));
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

TEST(YencReading, RoundTripOfRandomFiles) {
    std::mt19937 rng(1234);
    // 127 to 129 and 255, 256 lie around the 128-column line length; 0 yields a block without data
    // lines, which must still come back as an attachment.
    for (std::size_t size : {0, 1, 2, 127, 128, 129, 255, 256, 1000, 4096, 65537, 300000}) {
        const std::string file = random_bytes(rng, size);
        const std::string body = "Here it is:\r\n" + binary::encode_yenc("random.bin", file) + "-- \r\nsig\r\n";
        const auto got = extract_binaries(body);
        EXPECT_EQ(got.text, "Here it is:\r\n-- \r\nsig\r\n");
        expect_attachments(got.attachments, {{"random.bin", file, std::nullopt}}, std::to_string(size));
    }
    // Line ends rewritten to LF on the way (a store that normalised them).
    const std::string file = random_bytes(rng, 5000);
    std::string body = binary::encode_yenc("lf.bin", file);
    // Erases only the CR of each pair. Data bytes stay intact because CR and LF never appear
    // unescaped in them.
    for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
    expect_attachments(extract_binaries(body).attachments, {{"lf.bin", file, std::nullopt}}, "LF");
}

TEST(YencReading, BlocksLongerThanAnnounced) {
    std::mt19937 rng(31);
    const std::string file = random_bytes(rng, 300000);
    // No size at all; a part range far too small; one line of 300000 bytes.
    std::string no_size = binary::encode_yenc("n.bin", file);
    // Replaces the header up to, not including, its CR LF. The size in "=yend" stays.
    no_size.replace(0, no_size.find("\r\n"), "=ybegin line=128 name=n.bin");
    std::string small_range = yenc_part("s.bin", file, 1, 1, 0, file.size());
    // The part now claims bytes 1 to 10 but holds 300000. The bytes are expected in full and
    // without a damage note, so the announced end must not limit what is decoded.
    small_range.replace(small_range.find("end=300000"), 10, "end=10");
    std::string one_line = binary::encode_yenc("l.bin", file);
    const std::size_t data_at = one_line.find("\r\n") + 2;
    const std::size_t end_at = one_line.rfind("=yend");
    std::string joined = one_line.substr(data_at, end_at - data_at);
    // Removes both characters of each line end, turning the data into a single line.
    for (std::size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.erase(at, 2);
    one_line = one_line.substr(0, data_at) + joined + "\r\n" + one_line.substr(end_at);
    // The element type is deduced from the first entry, which is why only that one spells out
    // std::pair.
    for (const auto& [body, name] : {std::pair{no_size, "n.bin"}, {small_range, "s.bin"}, {one_line, "l.bin"}}) {
        expect_attachments(extract_binaries(body).attachments, {{name, file, std::nullopt}}, name);
    }
}

TEST(YencReading, MultiPartJoins) {
    std::mt19937 rng(99);
    const std::string file = random_bytes(rng, 2500);
    const std::string p1 = yenc_part("f.bin", file, 1, 3, 0, 1000);
    const std::string p2 = yenc_part("f.bin", file, 2, 3, 1000, 2000);
    const std::string p3 = yenc_part("f.bin", file, 3, 3, 2000, 2500);
    // A part is placed at its own offset and the gap before it is filled with zero bytes. Nothing
    // is added after the last part received, so part 2 alone gives 2000 bytes, not 2500.
    const std::string zeros_then_p2 = std::string(1000, '\0') + file.substr(1000, 1000);
    const std::string p1_and_p3 = file.substr(0, 1000) + std::string(1000, '\0') + file.substr(2000);

    const struct {
        std::string_view label;
        std::string body;
        // With parts missing, the note names only those. The whole-file size and crc32 can't match
        // either but add no message of their own.
        std::vector<Expected> want;
    } cases[] = {
        {"in order", p1 + p2 + p3, {{"f.bin", file, std::nullopt}}},
        {"out of order", p3 + "text\n" + p1 + p2, {{"f.bin", file, std::nullopt}}},
        {"reversed", p3 + p2 + p1, {{"f.bin", file, std::nullopt}}},
        {"one missing", p1 + p3, {{"f.bin", p1_and_p3, "1 of 3 parts missing (2)"}}},
        {"only part 2", p2, {{"f.bin", zeros_then_p2, "2 of 3 parts missing (1, 3)"}}},
        {"repeated part starts a new binary",
         p1 + p1,
         {{"f.bin", file.substr(0, 1000), "2 of 3 parts missing (2, 3)"},
          {"f.bin", file.substr(0, 1000), "2 of 3 parts missing (2, 3)"}}},
        {"other names do not join",
         p1 + yenc_part("g.bin", file, 2, 3, 1000, 2000),
         {{"f.bin", file.substr(0, 1000), "2 of 3 parts missing (2, 3)"},
          {"g.bin", zeros_then_p2, "2 of 3 parts missing (1, 3)"}}},
    };
    for (const auto& c : cases) {
        const auto got = extract_binaries(c.body);
        expect_attachments(got.attachments, c.want, c.label);
        EXPECT_EQ(got.text, c.label == "out of order" ? "text\n" : "") << c.label;
    }
}

TEST(YencReading, NamesThatAreNotUtf8StillJoin) {
    std::mt19937 rng(7);
    const std::string file = random_bytes(rng, 300);
    // E9 and FF aren't valid UTF-8 here. Both parts carry the same raw name, so they must join
    // into one file, and each bad byte shows up as U+FFFD in the result.
    const std::string name = "caf\xe9 \xff.bin";
    const std::string body = yenc_part(name, file, 2, 2, 150, 300) + yenc_part(name, file, 1, 2, 0, 150);
    expect_attachments(extract_binaries(body).attachments, {{"caf\xef\xbf\xbd \xef\xbf\xbd.bin", file, std::nullopt}},
                       "latin-1 name");
}

TEST(YencReading, AbsurdOffsetsAreNotPlaced) {
    // Placing this part would mean filling about 10^15 bytes with zeros. It is left out but still
    // counts as received, so the note speaks of the placement and not of a missing part or a short
    // file.
    const std::string big = "=ybegin part=2 total=2 line=128 size=10 name=x.bin\r\n"
                            "=ypart begin=1000000000000000 end=1000000000000004\r\n"
                            "\x8b\x8b\x8b\x8b\r\n=yend size=4 part=2\r\n";
    const std::string first = "=ybegin part=1 total=2 line=128 size=10 name=x.bin\r\n=ypart begin=1 end=6\r\n"
                              "\x8b\x8b\x8b\x8b\x8b\x8b\r\n=yend size=6 part=1\r\n";
    // The announced size alone is no sufficient bound: begin - 1 = 2^64 - 2 lies below this size,
    // yet the part must still be refused.
    const std::string huge_size = "=ybegin part=1 total=1 size=18446744073709551615 name=h\r\n"
                                  "=ypart begin=18446744073709551615\r\n\x8b\r\n=yend size=1\r\n";
    const std::string no_size = "=ybegin part=1 name=n\r\n=ypart begin=100001\r\n\x8b\r\n=yend size=1\r\n";
    const struct {
        std::string_view label;
        std::string body;
        std::vector<Expected> want;
    } cases[] = {
        {"beyond the size", first + big,
         {{"x.bin", "aaaaaa", "part 2 not placed: begin=1000000000000000 is out of range"}}},
        {"beyond an absurd size", huge_size,
         {{"h", "", "part 1 not placed: begin=18446744073709551615 is out of range"}}},
        {"beyond the body without a size", no_size,
         {{"n", "", "part 1 not placed: begin=100001 is out of range"}}},
    };
    for (const auto& c : cases) expect_attachments(extract_binaries(c.body).attachments, c.want, c.label);
}

TEST(YencReading, SinglePartBlocksAndDamage) {
    const std::string ok = binary::encode_yenc("a.txt", "hello");
    // The single encoded line of "hello" with its CR LF, reused below between hand-written headers
    // and end lines. The 2 subtracted is the header's own CR LF.
    const std::string data = ok.substr(ok.find("\r\n") + 2, ok.rfind("=yend") - ok.find("\r\n") - 2);
    const struct {
        std::string_view label;
        std::string body;
        std::string text;
        // Without "=yend" the block runs to the end of the body, so "more text" is decoded as
        // data: "m" is 6D - 2A = 43. In the escapes row, "=J" gives 4A - 40 - 2A = E0, a lone CR
        // inside a line is data (E3), and "==" gives D3. In the begin=0 row, part 2 lands on
        // offset 0 as well and overwrites the first byte, turning "aa" into "ba".
        std::vector<Expected> want;
    } cases[] = {
        {"plain", "a\r\n" + ok + "b\n", "a\r\nb\n", {{"a.txt", "hello", std::nullopt}}},
        {"size mismatch",
         "=ybegin line=128 size=100 name=n.bin\r\n" + data + "=yend size=100\r\n",
         "",
         {{"n.bin", "hello", "5 bytes, not 100"}}},
        {"checksum mismatch",
         "=ybegin size=5 name=n.bin\r\n" + data + "=yend size=5 crc32=12345678\r\n",
         "",
         {{"n.bin", "hello", "checksum doesn't match"}}},
        {"checksum in upper case", "=ybegin size=5 name=n\r\n" + data + "=yend size=5 crc32=3610A686\r\n", "",
         {{"n", "hello", std::nullopt}}},
        {"part size and checksum",
         "=ybegin part=1 total=1 size=5 name=p\r\n=ypart begin=1 end=5\r\n" + data +
             "=yend size=4 part=1 pcrc32=00000000 crc32=3610a686\r\n",
         "",
         {{"p", "hello", "part 1 is 5 bytes, not 4; part 1 checksum doesn't match"}}},
        {"whole-file checksum", "=ybegin part=1 total=1 size=5 name=p\r\n=ypart begin=1 end=5\r\n" + data +
                                    "=yend size=5 part=1 crc32=00000001\r\n",
         "",
         {{"p", "hello", "checksum doesn't match"}}},
        {"cut short", "x\n=ybegin size=5 name=c.bin\r\n" + data + "more text\n", "x\n",
         {{"c.bin", "hello" + std::string("\x43\x45\x48\x3b\xf6\x4a\x3b\x4e\x4a", 9), "no =yend line (cut short?)"}}},
        {"header is the last line", "x\n=ybegin size=5 name=last", "x\n",
         {{"last", "", "no =yend line (cut short?)"}}},
        {"no name", "=ybegin size=1\r\n\x8b\r\n=yend\r\n", "", {{"", "a", std::nullopt}}},
        {"name trimmed, spaces inside kept", "=ybegin size=1 name=  my file.txt \t\r\n\x8b\r\n=yend\r\n", "",
         {{"my file.txt", "a", std::nullopt}}},
        {"escapes, dropped trailing =, empty lines, stray CR",
         "=ybegin name=e\r\n=J\x8b=\r\n\r\n\x8b\r\x8b\r\n==\r\n=yend\r\n", "",
         {{"e", "\xe0" "aa\xe3" "a\xd3", std::nullopt}}},
        {"not a header without the space", "=ybegin\r\n=ybeginx\n", "=ybegin\r\n=ybeginx\n", {}},
        {"=ypart without begin", "=ybegin name=q\n=ypart end=1\n\x8b\n=yend\n", "", {{"q", "a", std::nullopt}}},
        {"begin=0 counts as offset 0",
         "=ybegin part=1 name=z\n=ypart begin=0\n\x8b\x8b\n=yend\n=ybegin part=2 name=z\n=ypart begin=0\n\x8c\n=yend\n",
         "",
         {{"z", "ba", std::nullopt}}},
        {"CR at the very end", "=ybegin name=r\n\x8b\x8b=\r", "", {{"r", "aa", "no =yend line (cut short?)"}}},
    };
    for (const auto& c : cases) {
        const auto got = extract_binaries(c.body);
        EXPECT_EQ(got.text, c.text) << c.label;
        expect_attachments(got.attachments, c.want, c.label);
    }
}

TEST(UuencodeReading, Blocks) {
    const std::string cat = "begin 644 cat.jpg\n#8V%T\n`\nend\n";
    const struct {
        std::string_view label;
        std::string body;
        std::string text;
        // A header counts only with an octal mode of three or four digits, a name, and a next line
        // that decodes; otherwise the text stays as it was. Once a block has begun, a line that
        // doesn't decode is dropped and reading goes on, so "rest of the body" disappears and both
        // data lines give "catcat".
        std::vector<Expected> want;
    } cases[] = {
        {"whole block", "hi\r\n" + cat + "bye\r\n", "hi\r\nbye\r\n",
         {{"cat.jpg", "cat", std::nullopt, attachment_encoding::uuencode}}},
        {"CR LF lines", "begin 0644 c.txt\r\n#8V%T\r\nend\r\ntail", "tail",
         {{"c.txt", "cat", std::nullopt, attachment_encoding::uuencode}}},
        {"next line does not decode", "begin 644 cat.jpg\nhello there\n", "begin 644 cat.jpg\nhello there\n", {}},
        {"no next line", "begin 644 cat.jpg\n", "begin 644 cat.jpg\n", {}},
        {"bad mode", "begin 64 cat.jpg\n#8V%T\nend\n", "begin 64 cat.jpg\n#8V%T\nend\n", {}},
        {"mode with 8", "begin 648 cat.jpg\n#8V%T\nend\n", "begin 648 cat.jpg\n#8V%T\nend\n", {}},
        {"no name", "begin 644  \n#8V%T\nend\n", "begin 644  \n#8V%T\nend\n", {}},
        {"no end line", "begin 644 cat.jpg\n#8V%T\nrest of the body\n#8V%T\n", "",
         {{"cat.jpg", "catcat", "no end line (incomplete?)", attachment_encoding::uuencode}}},
        {"non-UTF-8 name", "begin 644 \xe9t\xe9.gif\n#8V%T\nend\n", "",
         {{"\xef\xbf\xbdt\xef\xbf\xbd.gif", "cat", std::nullopt, attachment_encoding::uuencode}}},
    };
    for (const auto& c : cases) {
        const auto got = extract_binaries(c.body);
        EXPECT_EQ(got.text, c.text) << c.label;
        expect_attachments(got.attachments, c.want, c.label);
    }
    // The type comes from the decoded bytes or the name.
    EXPECT_EQ(extract_binaries(cat).attachments.at(0).mime_type, "image/jpeg");
}

TEST(YencReading, TextWithoutBlocksIsUnchanged) {
    // Near misses for both formats: "begin" without a mode and "=y" without a control word. Mixed
    // line ends, the empty line and the unterminated last line must come back byte for byte.
    const std::string body = "line one\r\nline two\nbegin the story\n=y not a block\r\n\r\nlast without end";
    const auto got = extract_binaries(body);
    EXPECT_EQ(got.text, body);
    EXPECT_TRUE(got.attachments.empty());
}

}  // namespace
}  // namespace rv
