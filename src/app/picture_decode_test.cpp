// Decoding pictures from articles: every format, the size check before
// decoding, damaged bytes, and shrinking for the graphics card.
#include "app/picture_decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/test_pictures.h"

namespace rv {
namespace {

using namespace rv::testing;

TEST(PictureDecode, EachFormatGivesItsSizeAndPixels) {
    struct Case {
        const char* what;
        std::string bytes;
        app::PictureFormat format;
        bool exact;  // lossless: the pixels come back as they were
    };
    const Case cases[] = {{"png", png_bytes(7, 5), app::PictureFormat::Png, true},
                          {"jpeg", jpeg_bytes(16, 8), app::PictureFormat::Jpeg, false},
                          {"bmp", bmp_bytes(7, 5), app::PictureFormat::Bmp, true},
                          {"webp", webp_bytes(7, 5), app::PictureFormat::WebP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::picture_format(c.bytes), c.format);
        auto image = app::decode_picture(c.bytes);
        ASSERT_TRUE(image);
        const auto expected = pattern(static_cast<int>(image->width), static_cast<int>(image->height));
        ASSERT_EQ(image->pixels.size(), expected.size());
        if (c.exact) {
            EXPECT_EQ(image->pixels, expected);
        } else {
            // Lossy, but close: compare the corners' red and green.
            for (std::size_t i : {std::size_t{0}, expected.size() - 4})
                for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(image->pixels[i + ch], expected[i + ch], 24);
        }
    }
    EXPECT_EQ(app::decode_picture(png_bytes(7, 5))->width, 7u);
    EXPECT_EQ(app::decode_picture(png_bytes(7, 5))->height, 5u);

    auto gif = app::decode_picture(gif_bytes());
    ASSERT_TRUE(gif);
    EXPECT_EQ(app::picture_format(gif_bytes()), app::PictureFormat::Gif);
    ASSERT_EQ(gif->width, 2u);
    ASSERT_EQ(gif->height, 1u);
    EXPECT_EQ(gif->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(PictureDecode, AHugeClaimIsRefusedWithoutDecoding) {
    // 30000 × 30000 × 4 bytes would be 3.6 GB; the claim alone ends it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(app::decode_picture(png_claiming(30000, 30000)));
    EXPECT_FALSE(app::decode_picture(png_claiming(1, 0x7FFFFFFF)));
    EXPECT_FALSE(app::decode_picture(png_claiming(0, 10)));
    // Within the limit but with almost no data: damaged, not a crash.
    EXPECT_FALSE(app::decode_picture(png_claiming(100, 100)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PictureDecode, DamagedOrForeignBytesGiveNothing) {
    const std::string png = png_bytes(9, 9);
    const std::string jpeg = jpeg_bytes(9, 9);
    const std::string webp = webp_bytes(9, 9);
    for (const std::string& bytes :
         {std::string(), std::string("\x89PNG"), png.substr(0, png.size() / 2), jpeg.substr(0, 20), webp.substr(0, 20),
          std::string("GIF89a"), std::string("BM"), std::string("%PDF-1.4 not a picture"),
          // A format the image library knows but articles do not carry.
          std::string("P6\n2 2\n255\n") + std::string(12, '\x7f')}) {
        EXPECT_FALSE(app::decode_picture(bytes)) << bytes.size();
    }
}

TEST(PictureDecode, FitShrinksByWholeStepsAndAverages) {
    RgbaImage image{4, 2, {}};
    // Two 2×2 squares: black, and white.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = x < 2 ? 0 : 255;
            image.pixels.insert(image.pixels.end(), {v, v, v, 255});
        }
    EXPECT_EQ(app::fit_picture(image, 4, 1000), image);
    const RgbaImage half = app::fit_picture(image, 2, 1000);
    EXPECT_EQ(half.width, 2u);
    EXPECT_EQ(half.height, 1u);
    EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    // The byte limit shrinks too; odd sizes keep their last partial square.
    const RgbaImage small = app::fit_picture(image, 100, 4);
    EXPECT_EQ(small.width, 1u);
    EXPECT_EQ(small.height, 1u);
    EXPECT_EQ(small.pixels[0], 128);
    const RgbaImage odd = app::fit_picture(RgbaImage{3, 1, std::vector<std::uint8_t>(12, 9)}, 2, 1000);
    EXPECT_EQ(odd.width, 2u);
    EXPECT_EQ(odd.pixels, std::vector<std::uint8_t>(8, 9));
}

}  // namespace
}  // namespace rv
