// Decodes arbitrary bytes as a picture from an article, then shrinks the
// result as the article view does for the graphics card. The image
// library's decoders are compiled in here, instrumented, so that the fuzzer
// sees their paths (the program itself uses the system's shared library).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto image = rv::app::decode_picture(bytes);
    if (!image) return 0;
    const std::uint64_t count = std::uint64_t{image->width} * image->height * 4;
    if (image->width == 0 || image->height == 0 || count > rv::app::picture_byte_limit || image->pixels.size() != count)
        std::abort();
    const rv::RgbaImage fitted = rv::app::fit_picture(std::move(*image), 64, 64 * 32 * 4);
    if (fitted.width > 64 || fitted.height > 64 || std::uint64_t{fitted.width} * fitted.height * 4 > 64 * 32 * 4 ||
        fitted.pixels.size() != std::size_t{fitted.width} * fitted.height * 4)
        std::abort();
    return 0;
}
