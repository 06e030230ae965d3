/*
 * Packs a decoded picture into a PNG in memory and hands it to xclip, and implements the clipboard
 * that merely remembers what it was given. The real set_image looks for a display first, then
 * encodes, then feeds the bytes to xclip's standard input and waits for the process it started.
 * The fake runs the same encoder, so it refuses the same malformed pictures, and one mutex guards
 * both its text and its picture.
 */
#include "platform/clipboard.h"

#include <zlib.h>

#include <cstdlib>
#include <limits>

#include "base/log.h"
#include "platform/child_process.h"

namespace rv {
namespace clipboard {
namespace {

// Most significant byte first, as PNG stores its numbers, whatever the machine's own order: 258
// becomes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone, while the CRC covers type and data but not the length, so
// `start` is taken after the length is written. IEND has no data: its length is 0 and its CRC
// covers just the four letters.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto crc = ::crc32_z(0, reinterpret_cast<const Bytef*>(out.data() + start), out.size() - start);
    put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::expected<std::string, ClipboardError> encode_png(const RgbaImage& image) {
    constexpr std::uint32_t max_side = 0x7FFFFFFF;
    if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
        return std::unexpected(ClipboardError{"the picture has no size PNG can hold"});
    }
    const std::uint64_t row = std::uint64_t{image.width} * 4;
    // Dividing rather than multiplying width by height keeps huge sizes from overflowing the
    // check. A 2 by 2 picture has rows of 8 bytes: 16 bytes pass (remainder 0, quotient 2), 3
    // bytes do not.
    if (image.pixels.size() % row != 0 || image.pixels.size() / row != image.height) {
        return std::unexpected(ClipboardError{"the picture's pixels do not match its size"});
    }
    // Each row gets filter type 0 (none) in front.
    std::string raw;
    raw.reserve(static_cast<std::size_t>((row + 1) * image.height));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(image.pixels.data() + y * row), static_cast<std::size_t>(row));
    }
    if (raw.size() > std::numeric_limits<uLong>::max()) {
        return std::unexpected(ClipboardError{"the picture is too large"});
    }
    // Goes in as the room available and comes back from compress2 as the bytes used, hence the
    // resize below.
    uLongf packed_size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                    static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return std::unexpected(ClipboardError{"couldn't compress the picture"});
    }
    packed.resize(packed_size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, image.width);
    put_u32(header, image.height);
    header += '\x08';  // bits per channel
    header += '\x06';  // RGBA
    header += std::string(3, '\0');  // deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

std::expected<void, ClipboardError> set_image(const RgbaImage& image) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return std::unexpected(ClipboardError{"no X11 display to put the picture on"});
    }
    auto png = encode_png(image);
    if (!png) return std::unexpected(png.error());
    child_process::Options options;
    // Only a view, so `png` has to outlive the run call.
    options.input = *png;
    options.capture = false;  // xclip's background copy keeps its streams
    auto done = child_process::run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i"}, options);
    if (!done) {
        log::get("rv_platform")->warn("couldn't start xclip: {}", done.error());
        return std::unexpected(ClipboardError{"couldn't start the clipboard tool: " + done.error()});
    }
    // An empty exit code also differs from 0, so an xclip ended by a signal is reported here too.
    if (done->exit_code != 0) {
        const std::string how = done->exit_code ? "exit code " + std::to_string(*done->exit_code)
                                                : "signal " + std::to_string(done->signal);
        log::get("rv_platform")->warn("xclip failed ({})", how);
        return std::unexpected(ClipboardError{"the clipboard tool failed (" + how + ")"});
    }
    return {};
}

}  // namespace clipboard

void FakeClipboard::set_text(std::string_view text) {
    std::lock_guard l(mutex_);
    text_ = std::string(text);
}

std::optional<std::string> FakeClipboard::text() {
    std::lock_guard l(mutex_);
    return text_;
}

std::expected<void, ClipboardError> FakeClipboard::set_image(const RgbaImage& image) {
    // The PNG itself is dropped; returning before the assignment keeps the earlier picture.
    if (auto png = clipboard::encode_png(image); !png) return std::unexpected(png.error());
    std::lock_guard l(mutex_);
    image_ = image;
    return {};
}

}  // namespace rv
