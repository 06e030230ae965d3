// The clipboard: text, and a picture for "Copy picture".
//
// The text half belongs to the window toolkit (GLFW owns the X11 selection
// of its window), so the user interface implements this interface with it
// and hands pictures to `clipboard::set_image`. Nothing here includes the
// toolkit.
//
// A picture goes on the clipboard as PNG under the type image/png, through
// xclip run as a child process: xclip stays behind as the selection's owner
// until another program takes the clipboard, so the picture outlives the
// request and even the program.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// A decoded picture: 8-bit RGBA rows, not premultiplied, top row first.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
    bool operator==(const RgbaImage&) const = default;
};

struct ClipboardError {
    std::string message;
    const std::string& text() const { return message; }
    bool operator==(const ClipboardError&) const = default;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(std::string_view text) = 0;
    // The clipboard's text, none when it holds no text.
    virtual std::optional<std::string> text() = 0;
    virtual std::expected<void, ClipboardError> set_image(const RgbaImage& image) = 0;
};

// Keeps what was put on it.
class FakeClipboard final : public Clipboard {
public:
    void set_text(std::string_view text) override;
    std::optional<std::string> text() override;
    std::expected<void, ClipboardError> set_image(const RgbaImage& image) override;
    std::optional<RgbaImage> image() const {
        std::lock_guard l(mutex_);
        return image_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<RgbaImage> image_;
};

namespace clipboard {

// The image as a PNG file (RGBA, 8 bits a channel); an error when the pixel
// count does not match the size or the size is beyond what PNG can hold.
std::expected<std::string, ClipboardError> encode_png(const RgbaImage& image);

// Puts the image on the desktop's clipboard as image/png (xclip on the X11
// display of DISPLAY). Returns once xclip has taken the picture.
std::expected<void, ClipboardError> set_image(const RgbaImage& image);

}  // namespace clipboard
}  // namespace rv
