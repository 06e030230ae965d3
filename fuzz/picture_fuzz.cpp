// Decodes arbitrary bytes as a picture from an article, as the article view
// does (a sender's picture, a picture below the text shown small) and as
// "Copy picture" does within a smaller bound, and checks that every result
// is within what was asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/picture_decode.h"

namespace {

void check(const std::optional<rv::RgbaImage>& image, const rv::app::PictureFit& fit) {
    if (!image) return;
    const std::uint64_t count = std::uint64_t{image->width} * image->height * 4;
    if (image->width == 0 || image->height == 0 || image->width > fit.max_width || image->height > fit.max_height ||
        count > fit.max_bytes || image->pixels.size() != count)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)rv::app::picture_info(bytes);
    const rv::app::PictureFit face{96, 96, 96 * 96 * 4};
    check(rv::app::decode_picture(bytes, rv::app::face_picture_limits, face), face);
    const rv::app::PictureFit shown{64, 4096, 64 * 32 * 4};
    check(rv::app::decode_picture(bytes, rv::app::inline_picture_limits, shown), shown);
    // Full size, within a bound the fuzzer's memory allows many times over.
    const rv::app::PictureLimits full{4096, std::uint64_t{16} << 20, std::uint64_t{16} << 20};
    const rv::app::PictureFit whole{4096, 4096, std::uint64_t{16} << 20};
    auto image = rv::app::decode_picture(bytes, full, whole);
    check(image, whole);
    if (image) {
        const rv::RgbaImage fitted = rv::app::fit_picture(std::move(*image), 64, 64 * 32 * 4);
        check(fitted, rv::app::PictureFit{64, 64, 64 * 32 * 4});
    }
    return 0;
}
