// Decoding pictures from articles: every format, the size check before
// decoding, damaged bytes, and shrinking for the graphics card.
#include "app/picture_decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <iterator>

#include "app/test_pictures.h"

namespace rv {
namespace {

using namespace rv::testing;

constexpr app::PictureFit unbounded{0xFFFFFFFFu, 0xFFFFFFFFu, ~std::uint64_t{0}};

std::string seed(const char* name) {
    std::ifstream in(std::string(RV_SOURCE_DIR) + "/fuzz/corpus/picture/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A BMP with the 40-byte header: `bits` per pixel, the rows as given
// (already padded), the palette's entries as BGRX.
std::string bmp_of(int bits, std::int32_t w, std::int32_t h, const std::string& palette, const std::string& rows) {
    auto le = [](std::string& out, std::uint32_t v, int n) {
        // Bytes past the fourth are zero (n may ask for a run of zero bytes).
        for (int i = 0; i < n; ++i) out += static_cast<char>(i < 4 ? (v >> (8 * i)) & 0xFF : 0);
    };
    std::string out = "BM";
    le(out, static_cast<std::uint32_t>(54 + palette.size() + rows.size()), 4);
    le(out, 0, 4);
    le(out, static_cast<std::uint32_t>(54 + palette.size()), 4);
    le(out, 40, 4);
    le(out, static_cast<std::uint32_t>(w), 4);
    le(out, static_cast<std::uint32_t>(h), 4);
    le(out, 1, 2);
    le(out, static_cast<std::uint32_t>(bits), 2);
    le(out, 0, 4);
    le(out, static_cast<std::uint32_t>(rows.size()), 4);
    le(out, 0, 16);
    return out + palette + rows;
}

std::vector<std::uint8_t> rgba_rows(std::initializer_list<std::uint32_t> pixels) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t p : pixels)
        out.insert(out.end(), {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                               static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
    return out;
}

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

TEST(PictureDecode, TheHeaderGivesTheSizeWithoutDecoding) {
    struct Case {
        const char* what;
        std::string bytes;
        app::PictureFormat format;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"png", png_bytes(7, 5), app::PictureFormat::Png, 7, 5},
        {"png claim", png_claiming(30000, 20000), app::PictureFormat::Png, 30000, 20000},
        {"jpeg", jpeg_bytes(16, 8), app::PictureFormat::Jpeg, 16, 8},
        {"progressive jpeg", seed("seed-progressive.jpg"), app::PictureFormat::Jpeg, 0, 0},
        {"gif", striped_gif(3, 4, false, 9, 6), app::PictureFormat::Gif, 9, 6},
        {"bmp", bmp_bytes(7, 5), app::PictureFormat::Bmp, 7, 5},
        {"webp", webp_bytes(7, 5), app::PictureFormat::WebP, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = app::picture_info(c.bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, c.format);
        if (c.width == 0) continue;  // a seed file: only that it is found
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
    }
    for (const std::string& bytes : {png_claiming(0, 10), std::string("\xff\xd8\xff\xda\x00\x02", 6), std::string("GIF89a\x00\x00\x01\x00"),
                                     std::string("\x89PNG\r\n\x1a\n", 8)})
        EXPECT_FALSE(app::picture_info(bytes)) << bytes.size();
}

TEST(PictureDecode, AJpegWithAnOverfullHuffmanTableIsRefused) {
    // The code counts add up to 424 where a table holds 256.
    const std::string bytes = jpeg_huffman_overflow();
    EXPECT_EQ(bytes.size(), 73u);
    EXPECT_FALSE(app::decode_picture(bytes));
    EXPECT_FALSE(app::decode_picture(bytes, app::inline_picture_limits, app::PictureFit{48, 48, 48 * 48 * 4}));
}

TEST(PictureDecode, AFaceBombIsRefusedBeforeDecoding) {
    // Complete data for 11500 × 11500 pixels (half a gigabyte decoded) in a
    // few kilobytes: the claim alone ends it, for a sender's picture and
    // for one below the text alike.
    const std::string bomb = blank_png(11500, 11500);
    EXPECT_LT(bomb.size(), 64u * 1024);
    EXPECT_EQ(app::picture_info(bomb)->width, 11500u);
    const app::PictureFit face{96, 96, 96 * 96 * 4};
    EXPECT_FALSE(app::decode_picture(bomb, app::face_picture_limits, face));
    EXPECT_FALSE(app::decode_picture(bomb, app::inline_picture_limits, face));
    // A sender's picture has a limit of its own, far below the inline one.
    const std::string large = blank_png(600, 600);
    EXPECT_FALSE(app::decode_picture(large, app::face_picture_limits, face));
    const auto shown = app::decode_picture(large, app::inline_picture_limits, face);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 86u);
    const auto small = app::decode_picture(blank_png(48, 48), app::face_picture_limits, face);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 48u);
}

TEST(PictureDecode, PicturesAreDecodedAtTheSizeTheyAreShown) {
    struct Case {
        const char* what;
        std::string bytes;
        app::PictureFit fit;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        // Wide and flat, within the side limit: one row of 482 pixels.
        {"wide png", blank_png(8192, 3), {500, 8192, 64u << 20}, 482, 1},
        {"tall png", blank_png(3, 8192), {500, 1000, 64u << 20}, 1, 911},
        // The decoder's own 1/8 step, then averaging the rest of the way.
        {"jpeg by 8", jpeg_bytes(64, 64), {8, 8, 1u << 20}, 8, 8},
        {"jpeg by 3", jpeg_bytes(63, 30), {21, 21, 1u << 20}, 21, 10},
        {"webp", webp_bytes(64, 32), {16, 16, 1u << 20}, 16, 8},
        {"gif", striped_gif(10, 10, true, 10, 10), {5, 5, 1u << 20}, 5, 5},
        {"bmp", bmp_bytes(9, 9), {3, 3, 1u << 20}, 3, 3},
        // The byte bound alone.
        {"bytes", blank_png(100, 100), {1000, 1000, 50 * 50 * 4}, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = app::decode_picture(c.bytes, app::inline_picture_limits, c.fit);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        ASSERT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * 4);
    }
    // Shrunk, the pattern keeps its corners: dark at the top left, red at
    // the top right.
    const auto jpeg = app::decode_picture(jpeg_bytes(64, 64), app::inline_picture_limits, {8, 8, 1u << 20});
    ASSERT_TRUE(jpeg);
    EXPECT_LT(jpeg->pixels[0], 40);
    EXPECT_GT(jpeg->pixels[7 * 4], 200);
    // A picture as large as the limit allows, all of its data there, costs
    // only the size it is shown at.
    const auto huge = app::decode_picture(blank_png(8192, 8192), app::inline_picture_limits, {256, 256, 1u << 20});
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->width, 256u);
    for (std::size_t i = 0; i < huge->pixels.size(); i += 4)
        ASSERT_EQ(huge->pixels[i] + huge->pixels[i + 3], 255) << i;  // black, opaque
}

TEST(PictureDecode, WholePictureDecodersStayWithinTheirWorkingMemory) {
    // Interlaced PNG and GIF and progressive JPEG need the whole picture at
    // once while decoding: they are bounded by the working memory.
    app::PictureLimits tight = app::inline_picture_limits;
    tight.max_work_bytes = 1000;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {{"interlaced png", blank_png(300, 200, true)},
                          {"interlaced gif", striped_gif(300, 200, true, 300, 200)},
                          {"progressive jpeg", seed("seed-progressive.jpg")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(app::decode_picture(c.bytes, app::inline_picture_limits, unbounded));
        EXPECT_FALSE(app::decode_picture(c.bytes, tight, unbounded));
    }
    // The same pictures not interlaced need no more than a row.
    EXPECT_TRUE(app::decode_picture(blank_png(300, 200), tight, unbounded));
    EXPECT_TRUE(app::decode_picture(striped_gif(300, 200, false, 300, 200), tight, unbounded));
}

TEST(PictureDecode, GifRowsLandInPlaceInterlacedOrNot) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        // A 2 × 11 frame at (1, 2) on a 4 × 14 screen: clear around it.
        const auto image = app::decode_picture(striped_gif(2, 11, interlaced, 4, 14, 1, 2));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 4u);
        ASSERT_EQ(image->height, 14u);
        for (std::uint32_t y = 0; y < 14; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const std::uint8_t* p = &image->pixels[(y * 4 + x) * 4];
                const bool inside = x >= 1 && x < 3 && y >= 2 && y < 13;
                const std::uint8_t grey = inside && (y - 2) % 2 == 1 ? 255 : 0;
                EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
                EXPECT_EQ(p[0], grey) << x << "," << y;
            }
    }
}

TEST(PictureDecode, AGifFrameOffTheScreenLeavesItClear) {
    for (bool interlaced : {false, true}) {
        const auto image = app::decode_picture(striped_gif(2, 11, interlaced, 4, 14, 10, 2));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(4 * 14 * 4, 0)) << interlaced;
    }
}

TEST(PictureDecode, BmpPalettesAndPixelLayouts) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::uint8_t> rgba;
    };
    const std::string two_colours("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // red, blue
    const Case cases[] = {
        // Bottom row first unless the height is negative.
        {"8-bit", bmp_of(8, 2, 2, two_colours, std::string("\x00\x01\x00\x00\x01\x00\x00\x00", 8)),
         rgba_rows({0x0000FFFF, 0xFF0000FF, 0xFF0000FF, 0x0000FFFF})},
        {"8-bit top down", bmp_of(8, 2, -2, two_colours, std::string("\x00\x01\x00\x00\x01\x00\x00\x00", 8)),
         rgba_rows({0xFF0000FF, 0x0000FFFF, 0x0000FFFF, 0xFF0000FF})},
        {"1-bit", bmp_of(1, 3, 1, two_colours, std::string("\xa0\x00\x00\x00", 4)),
         rgba_rows({0x0000FFFF, 0xFF0000FF, 0x0000FFFF})},
        // An index past the palette is black.
        {"4-bit outside", bmp_of(4, 1, 1, two_colours, std::string("\xf0\x00\x00\x00", 4)), rgba_rows({0x000000FF})},
        {"16-bit 5-5-5", bmp_of(16, 1, 1, "", std::string("\x00\x7c\x00\x00", 4)), rgba_rows({0xFF0000FF})},
        {"24-bit", bmp_of(24, 1, 1, "", std::string("\x01\x02\x03\x00", 4)), rgba_rows({0x030201FF})},
        // A fourth byte that is zero everywhere is no alpha.
        {"32-bit", bmp_of(32, 1, 1, "", std::string("\x01\x02\x03\x00", 4)), rgba_rows({0x030201FF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = app::decode_picture(c.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels, c.rgba);
    }
    // Rows cut short, run-length coding, and a height of -2^31.
    std::string short_rows = bmp_of(24, 4, 4, "", std::string(20, '\0'));
    std::string rle = bmp_of(8, 1, 1, two_colours, std::string(4, '\0'));
    rle[30] = 1;
    std::string lowest = bmp_of(24, 1, 1, "", std::string(4, '\0'));
    lowest.replace(22, 4, std::string("\x00\x00\x00\x80", 4));
    for (const std::string& bytes : {short_rows, rle, lowest}) EXPECT_FALSE(app::decode_picture(bytes));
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

// Runs the finished jobs' answers, as the frame loop does, until `done`
// holds (each wake-up from a finished job is waited for; bounded).
template <class Done>
bool run_until(BackgroundWork& work, std::mutex& mutex, std::condition_variable& woken, int& wakes, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        std::unique_lock lock(mutex);
        if (!woken.wait_until(lock, deadline, [&] { return wakes > 0; })) return false;
        wakes = 0;
        lock.unlock();
        work.run_finished();
    }
    return true;
}

TEST(PictureJobs, DecodesOffTheCallingThreadAndHandsThePixelsBack) {
    BackgroundWork work("rv-test-pics");
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    work.set_waker([&] {
        std::lock_guard lock(mutex);
        ++wakes;
        woken.notify_all();
    });
    app::PictureJobs jobs;
    const app::PictureFit fit{100, 100, 1u << 20};
    auto bytes = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };

    // The header is read at once: the size is known while it waits.
    auto& big = jobs.request(work, "big", bytes(blank_png(4000, 2000)), app::inline_picture_limits, fit);
    EXPECT_EQ(big.state, app::PictureJobs::State::Waiting);
    EXPECT_EQ(big.info.width, 4000u);
    EXPECT_EQ(big.info.height, 2000u);
    // Beyond the limits, or no picture: failed without any decoding.
    EXPECT_EQ(jobs.request(work, "bomb", bytes(blank_png(11500, 11500)), app::face_picture_limits, fit).state,
              app::PictureJobs::State::Failed);
    EXPECT_EQ(jobs.request(work, "junk", bytes("not a picture"), app::inline_picture_limits, fit).state,
              app::PictureJobs::State::Failed);
    jobs.request(work, "gone", bytes(png_bytes(7, 5)), app::inline_picture_limits, fit);
    jobs.request(work, "small", bytes(png_bytes(7, 5)), app::inline_picture_limits, fit);
    EXPECT_EQ(jobs.waiting(), 3u);
    // A picture forgotten while it waits gives no answer.
    jobs.forget("gone");
    EXPECT_EQ(jobs.waiting(), 2u);

    ASSERT_TRUE(run_until(work, mutex, woken, wakes, [&] { return jobs.waiting() == 0; }));
    auto* decoded = jobs.find("big");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->state, app::PictureJobs::State::Ready);
    ASSERT_TRUE(decoded->image);
    EXPECT_EQ(decoded->image->width, 100u);
    EXPECT_EQ(decoded->image->height, 50u);
    ASSERT_TRUE(jobs.find("small") && jobs.find("small")->image);
    EXPECT_EQ(jobs.find("small")->image->width, 7u);
    EXPECT_FALSE(jobs.find("gone"));
    // Asked again: what is known, not a second decoding.
    EXPECT_EQ(&jobs.request(work, "big", bytes(""), app::inline_picture_limits, fit), decoded);
    EXPECT_EQ(jobs.waiting(), 0u);
}

}  // namespace
}  // namespace rv
