/*
 * Checks the PNG encoder by decoding its output with stb_image, and the clipboard around it both
 * in memory and through xclip. The sample and decode helpers carry most tests: a generated picture
 * goes through the code and must come back equal in size and in every byte. The remaining tests
 * change DISPLAY and PATH to reach the error paths of set_image.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include "platform/test_support.h"

namespace rv {
namespace {

using testing::Env;

// Red follows x, green follows y, blue their sum and alpha falls with x, so swapped axes or
// channels show up in a comparison. Values wrap at 256: in row 6 green is 360 - 256 = 104.
RgbaImage sample(std::uint32_t w, std::uint32_t h) {
    RgbaImage img{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            img.pixels.push_back(static_cast<std::uint8_t>(x * 40));
            img.pixels.push_back(static_cast<std::uint8_t>(y * 60));
            img.pixels.push_back(static_cast<std::uint8_t>(x + y));
            img.pixels.push_back(static_cast<std::uint8_t>(255 - x * 10));  // some transparency
        }
    }
    return img;
}

// Decodes with an independent PNG reader; an empty image when it refuses.
RgbaImage decode(const std::string& png) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA output whatever the file holds; `n` receives the file's own
    // channel count and is not used.
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                              &w, &h, &n, 4);
    if (px == nullptr) return {};
    RgbaImage img{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                  std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(px);
    return img;
}

TEST(Clipboard, PngEncodingKeepsEveryPixel) {
    // The sizes with unequal sides, one wide and one tall, would expose a mix-up of width and
    // height.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{5u, 3u}, std::pair{3u, 7u}}) {
        const auto img = sample(w, h);
        auto png = clipboard::encode_png(img);
        ASSERT_TRUE(png) << png.error().text();
        EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(decode(*png), img) << w << "x" << h;
    }
    auto bad = sample(4, 4);
    // Leaves 63 bytes where rows of 16 are expected, so the remainder is 15 and the encoder
    // refuses.
    bad.pixels.pop_back();
    EXPECT_FALSE(clipboard::encode_png(bad));
    EXPECT_FALSE(clipboard::encode_png(RgbaImage{0, 0, {}}));
    // One more than the largest side allowed; the size check refuses it before the missing pixels
    // matter.
    EXPECT_FALSE(clipboard::encode_png(RgbaImage{0x80000000u, 1, {}}));
}

TEST(Clipboard, FakeKeepsTextAndPictures) {
    FakeClipboard fake;
    EXPECT_EQ(fake.text(), std::nullopt);
    fake.set_text("https://example.com/");
    EXPECT_EQ(fake.text(), "https://example.com/");
    ASSERT_TRUE(fake.set_image(sample(2, 2)));
    EXPECT_EQ(fake.image(), sample(2, 2));
    // Three bytes cannot fill rows of 8.
    EXPECT_FALSE(fake.set_image(RgbaImage{2, 2, {1, 2, 3}}));
    EXPECT_EQ(fake.image(), sample(2, 2)) << "a refused picture leaves the clipboard as it was";
}

TEST(Clipboard, NoPictureWithoutADisplay) {
    Env env;
    env.set("DISPLAY", std::nullopt);
    auto r = clipboard::set_image(sample(2, 2));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "no X11 display to put the picture on");
}

TEST(Clipboard, PictureIsOfferedAsPngOnARealDisplay) {
    testing::PrivateX x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup --with-tests installs it)";
    const auto img = sample(6, 4);
    auto r = clipboard::set_image(img);
    ASSERT_TRUE(r) << r.error().text();

    // Another program asks the clipboard's owner, as a paste would.
    auto targets = child_process::run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"});
    ASSERT_TRUE(targets);
    EXPECT_NE(targets->out.find("image/png"), std::string::npos) << targets->out;
    // The default options capture standard output, which here is the PNG itself, zero bytes
    // included.
    auto pasted = child_process::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(pasted);
    EXPECT_EQ(decode(pasted->out), img);

    // A second copy replaces the first; the first owner then ends.
    const auto other = sample(2, 2);
    ASSERT_TRUE(clipboard::set_image(other));
    pasted = child_process::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(pasted);
    EXPECT_EQ(decode(pasted->out), other);
}

TEST(Clipboard, MissingClipboardToolIsAnError) {
    testing::TempDir dir;
    Env env;
    // Any non-empty value gets past the display check; the call then fails at starting xclip,
    // before a display is contacted.
    env.set("DISPLAY", ":12345");
    env.set("PATH", dir.path().string());
    auto r = clipboard::set_image(sample(2, 2));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("couldn't start the clipboard tool: xclip")) << r.error().text();
}

}  // namespace
}  // namespace rv
