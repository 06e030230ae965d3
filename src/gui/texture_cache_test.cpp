/*
 * Tests the size check and the decoder without any GL context; the texture cache class itself is
 * not exercised. One tiny PNG serves as the good picture, and altered copies of it stand for an
 * oversized and a truncated one.
 */
#include "gui/texture_cache.h"

#include <gtest/gtest.h>

#include <array>

namespace rv::gui {
namespace {

// A 2×1 RGBA PNG: one opaque red pixel, one half-transparent blue one.
constexpr std::array<std::uint8_t, 71> kTinyPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(ImageSize, LimitsEachSideAndTheBytes) {
    // The byte limit is 20000, so 100×51 fails at 20400 bytes although both sides are within 100.
    const ImageLimits limits{100, 100 * 50 * 4};
    struct Case {
        int w, h;
        bool ok;
    };
    for (auto [w, h, ok] : {Case{1, 1, true}, Case{100, 50, true}, Case{50, 100, true}, Case{0, 5, false},
                            Case{5, -1, false}, Case{101, 1, false}, Case{1, 101, false}, Case{100, 51, false}}) {
        // The function returns the reason for a refusal, so an empty result means the size is
        // acceptable.
        EXPECT_EQ(!check_image_size(w, h, limits), ok) << w << "x" << h;
    }
    // The byte count is taken in 64 bits: large sides are refused by bytes.
    EXPECT_TRUE(check_image_size(1 << 20, 1 << 20, ImageLimits{1 << 21, std::size_t{64} << 20}));
}

TEST(DecodeImage, DecodesPngToRgba) {
    auto image = decode_image(kTinyPng);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(DecodeImage, RefusesDamageAndOversizeBeforeDecoding) {
    EXPECT_FALSE(decode_image({}));
    const std::array<std::uint8_t, 5> junk = {1, 2, 3, 4, 5};
    EXPECT_FALSE(decode_image(junk));

    auto huge = kTinyPng;  // the header claims 100000 pixels across
    // PNG stores the width big-endian in bytes 16 to 19. The error must say "too large" and not
    // "damaged", which shows that the size was refused before the pixels were decoded.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xa0;
    auto refused = decode_image(huge);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("too large"), std::string::npos) << refused.error();

    // The cut comes after the size header, so it is the pixel data that is incomplete.
    auto cut = std::vector<std::uint8_t>(kTinyPng.begin(), kTinyPng.begin() + 45);
    EXPECT_FALSE(decode_image(cut));
}

}  // namespace
}  // namespace rv::gui
