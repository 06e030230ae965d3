/*
 * Checks the X-Face decoder against cases written by the compface reference library, then against
 * inputs built by hand. The oracle file is read again by each test that needs it, so the tests
 * share no state and can run in any order. Pictures are compared as hexadecimal text in the file's
 * own format, while the handmade cases compare two decodes or look at the error kind.
 */
#include "xface/xface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace rv {
namespace {

struct OracleCase {
    std::string expected;  // 576 hex digits, or "invalid"
    std::string header;
    int line = 0;
};

std::vector<OracleCase> load_oracle() {
    std::ifstream in(std::string(RV_TEST_DATA) + "/reference_faces.txt");
    std::vector<OracleCase> cases;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.starts_with("#")) continue;
        OracleCase c{line, {}, number};
        // A picture line without a header line after it is dropped. A file that can't be opened
        // gives an empty vector, so callers check the size.
        if (!std::getline(in, c.header)) break;
        ++number;
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string to_hex(const XFace& face) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < face.pixels.size(); i += 4) {
        // The leftmost pixel is the high bit: 1, 0, 1, 1 gives 8 + 2 + 1 = 11, the digit B. This
        // needs pixels of exactly 0 or 1.
        int v = face.pixels[i] << 3 | face.pixels[i + 1] << 2 | face.pixels[i + 2] << 1 | face.pixels[i + 3];
        out.push_back(digits[v]);
    }
    return out;
}

// Pictures encoded by the reference encoder (noise of many densities, single
// pixels at the edges, inked and blank blocks at every level, shapes) and
// headers only decoded by the reference decoder, up to and past the size
// limit: ours must give exactly the same bits, or fail where it fails.
TEST(XFaceDecode, MatchesReference) {
    auto cases = load_oracle();
    ASSERT_GT(cases.size(), 150u);
    int pictures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case at line " + std::to_string(c.line));
        auto face = xface::decode(c.header);
        if (c.expected == "invalid") {
            ASSERT_FALSE(face.has_value());
            EXPECT_EQ(face.error(), XFaceError::Invalid{});
        } else {
            ASSERT_TRUE(face.has_value()) << face.error().text();
            EXPECT_EQ(to_hex(*face), c.expected);
            ++pictures;
        }
    }
    // The generator encodes 140 pictures, so passing 150 also takes headers from its decode-only
    // part that give a picture.
    EXPECT_GT(pictures, 150);
}

TEST(XFaceDecode, FoldingAndStrayBytesAreSkipped) {
    auto cases = load_oracle();
    ASSERT_FALSE(cases.empty());
    for (std::size_t i = 0; i < cases.size(); i += 17) {
        if (cases[i].expected == "invalid") continue;
        const std::string& plain = cases[i].header;
        std::string folded;
        for (std::size_t j = 0; j < plain.size(); ++j) {
            // These bytes lie below '!' and the pair below lies above '~', so both ends of the
            // digit range are tried.
            if (j % 30 == 29) folded += "\r\n\t ";
            if (j % 41 == 40) folded += "\x80\xff";
            folded.push_back(plain[j]);
        }
        auto a = xface::decode(plain);
        auto b = xface::decode(folded);
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(*a, *b);
    }
}

TEST(XFaceDecode, NoDigitsIsEmpty) {
    for (std::string_view value : {std::string_view{}, std::string_view{"   "}, std::string_view{" \r\n\t \n"},
                                   std::string_view{"\x80\xff\x7f\x01"}}) {
        auto face = xface::decode(value);
        ASSERT_FALSE(face.has_value());
        EXPECT_EQ(face.error(), XFaceError::Empty{});
    }
}

TEST(XFaceDecode, NumberPastTheSizeLimitIsInvalid) {
    // Each '~' is the digit 93 in base 94. The number may take 576 bytes, or 4608 bits, and 800
    // such digits need about 5244.
    auto face = xface::decode(std::string(800, '~'));
    ASSERT_FALSE(face.has_value());
    EXPECT_EQ(face.error(), XFaceError::Invalid{});
}

// '!' is the digit 0, and zero is held as no bytes, so multiplying and adding leave it empty at
// any length.
TEST(XFaceDecode, ZeroDigitsNeverGrowTheNumber) {
    auto one = xface::decode("!");
    ASSERT_TRUE(one.has_value());
    for (std::size_t n : {2u, 700u, 100000u}) {
        auto many = xface::decode(std::string(n, '!'));
        ASSERT_TRUE(many.has_value()) << n;
        EXPECT_EQ(*many, *one);
    }
}

TEST(XFaceDecode, PixelsAreZeroOrOne) {
    for (const auto& c : load_oracle()) {
        auto face = xface::decode(c.header);
        if (!face) continue;
        for (auto p : face->pixels) ASSERT_LE(p, 1);
    }
}

TEST(XFaceError, Texts) {
    EXPECT_EQ(XFaceError(XFaceError::Empty{}).text(), "the X-Face header is empty");
    EXPECT_EQ(XFaceError(XFaceError::Invalid{}).text(), "the X-Face header isn't a valid face");
}

}  // namespace
}  // namespace rv
