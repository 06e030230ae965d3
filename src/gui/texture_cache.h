// Textures by name, shared by every window (one GL share group): pictures
// are uploaded once from decoded RGBA pixels and drawn with ImGui::Image.
// Main thread only, with a window's GL context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::gui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top first
};

struct ImageLimits {
    int max_side = 8192;                          // pixels, each way
    std::size_t max_bytes = std::size_t{64} << 20;  // of decoded RGBA
};

// Why an image of this size is refused, or nothing when it is acceptable.
std::optional<std::string> check_image_size(int width, int height, ImageLimits limits);

// Decodes PNG, JPEG, GIF, BMP or WebP bytes to RGBA; the size is checked
// against the limits before any pixel is decoded.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes, ImageLimits limits = {});

struct Texture {
    unsigned int gl_name = 0;
    int width = 0;
    int height = 0;
    // The value ImGui::Image takes (an ImTextureID).
    void* imgui_id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(gl_name)); }
};

class TextureCache {
public:
    explicit TextureCache(ImageLimits limits = {}) : limits_(limits) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Uploads the pixels under `name`, replacing a texture of that name.
    // `rgba` must hold width * height * 4 bytes within the limits.
    std::expected<const Texture*, std::string> add(std::string name, int width, int height,
                                                   std::span<const std::uint8_t> rgba);
    const Texture* find(std::string_view name) const;
    void forget(std::string_view name);
    void clear();
    std::size_t size() const { return textures_.size(); }
    const ImageLimits& limits() const { return limits_; }

private:
    ImageLimits limits_;
    std::map<std::string, Texture, std::less<>> textures_;
};

}  // namespace rv::gui
