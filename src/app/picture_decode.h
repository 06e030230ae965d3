// Pictures from strangers' articles turned into pixels: PNG, JPEG, GIF and
// BMP through stb_image, WebP through libwebp. The size a picture claims is
// checked before a single pixel is decoded, so a small file that claims to
// be huge costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/clipboard.h"

namespace rv::app {

// The most a decoded picture may take: width × height × 4 bytes.
inline constexpr std::uint64_t picture_byte_limit = std::uint64_t{512} << 20;

enum class PictureFormat { Png, Jpeg, Gif, Bmp, WebP };

// The format the bytes begin like; none for anything else.
std::optional<PictureFormat> picture_format(std::string_view bytes);

// The picture as 8-bit RGBA, not premultiplied, top row first; none when
// the bytes are not one of the five formats, are damaged, or claim more
// than picture_byte_limit. Animated pictures give their first frame.
std::optional<RgbaImage> decode_picture(std::string_view bytes);

// The picture shrunk by a whole factor (each pixel the average of a square
// of the original) until neither side is above `max_side` and its pixels
// take at most `max_bytes`; the picture itself when it fits already.
RgbaImage fit_picture(RgbaImage image, std::uint32_t max_side, std::uint64_t max_bytes);

}  // namespace rv::app
