#include "app/picture_decode.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace rv::app {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool acceptable_size(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height * 4 <= picture_byte_limit;
}

std::optional<RgbaImage> decode_with_stb(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
    if (w <= 0 || h <= 0 || !acceptable_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return std::nullopt;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, len, &w, &h, &channels, 4),
                                                     stbi_image_free);
    // The decoder reads the size again; it must still be the checked one.
    if (!pixels || w <= 0 || h <= 0 || !acceptable_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return std::nullopt;
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.assign(pixels.get(), pixels.get() + std::size_t{out.width} * out.height * 4);
    return out;
}

std::optional<RgbaImage> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int w = 0, h = 0;
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::nullopt;
    if (w <= 0 || h <= 0 || !acceptable_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return std::nullopt;
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(data, bytes.size(), &w, &h), WebPFree);
    if (!pixels || w <= 0 || h <= 0 || !acceptable_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
        return std::nullopt;
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels.assign(pixels.get(), pixels.get() + std::size_t{out.width} * out.height * 4);
    return out;
}

}  // namespace

std::optional<PictureFormat> picture_format(std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return PictureFormat::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return PictureFormat::Gif;
    if (starts_with(bytes, "BM")) return PictureFormat::Bmp;
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return PictureFormat::WebP;
    return std::nullopt;
}

std::optional<RgbaImage> decode_picture(std::string_view bytes) {
    // Only the five formats: the image library knows more (TGA, PSD, HDR…),
    // and none of them is a picture an article is expected to carry.
    const auto format = picture_format(bytes);
    if (!format) return std::nullopt;
    if (*format == PictureFormat::WebP) return decode_webp(bytes);
    return decode_with_stb(bytes);
}

RgbaImage fit_picture(RgbaImage image, std::uint32_t max_side, std::uint64_t max_bytes) {
    const std::uint64_t w = image.width, h = image.height;
    if (w == 0 || h == 0 || image.pixels.size() != w * h * 4) return image;
    max_side = std::max<std::uint32_t>(max_side, 1);
    max_bytes = std::max<std::uint64_t>(max_bytes, 4);
    auto fits = [&](std::uint64_t k) {
        const std::uint64_t fw = (w + k - 1) / k, fh = (h + k - 1) / k;
        return fw <= max_side && fh <= max_side && fw * fh * 4 <= max_bytes;
    };
    std::uint64_t k = 1;
    while (!fits(k)) ++k;
    if (k == 1) return image;
    const std::uint64_t fw = (w + k - 1) / k, fh = (h + k - 1) / k;
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(fw);
    out.height = static_cast<std::uint32_t>(fh);
    out.pixels.resize(fw * fh * 4);
    for (std::uint64_t y = 0; y < fh; ++y)
        for (std::uint64_t x = 0; x < fw; ++x) {
            std::uint64_t sum[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (std::uint64_t sy = y * k; sy < std::min(h, (y + 1) * k); ++sy)
                for (std::uint64_t sx = x * k; sx < std::min(w, (x + 1) * k); ++sx) {
                    const std::uint8_t* p = &image.pixels[(sy * w + sx) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++count;
                }
            std::uint8_t* q = &out.pixels[(y * fw + x) * 4];
            for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    return out;
}

}  // namespace rv::app
