/*
 * Checks picture sizes, decodes picture bytes to RGBA and keeps uploaded GL textures under their
 * names. Decoding and uploading are separate steps: a caller passes the pixels from decode_image
 * on to add, which applies the cache's own limits again, since it takes raw pixels from any
 * source. The map owns the GL names, and forget, clear and the destructor delete them, so these
 * need a current GL context just as add does.
 */
#include "gui/texture_cache.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "app/picture_decode.h"

namespace rv::gui {

std::optional<std::string> check_image_size(int width, int height, ImageLimits limits) {
    if (width <= 0 || height <= 0) return "the image is empty";
    if (width > limits.max_side || height > limits.max_side)
        return "the image is too large (" + std::to_string(width) + "×" + std::to_string(height) + ")";
    // Both sides are widened before multiplying, as an int product could overflow. With the
    // default limits 4096×4096 comes to exactly 64 MiB and passes, while 8192×8192 passes the side
    // check but is refused here at 256 MiB.
    const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes > limits.max_bytes) return "the image is too large (" + std::to_string(bytes) + " bytes)";
    return std::nullopt;
}

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes, ImageLimits limits) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto info = app::picture_info(view);
    // The sides are held against INT_MAX before they are narrowed to int below; a larger one could
    // come out negative or as a small, plausible size.
    if (!info || info->width > INT_MAX || info->height > INT_MAX) return std::unexpected("not an image");
    if (auto problem = check_image_size(static_cast<int>(info->width), static_cast<int>(info->height), limits))
        return std::unexpected(*problem);
    // The floor of 1 keeps a negative limit from turning into a huge unsigned one.
    const auto max_side = static_cast<std::uint32_t>(std::max(limits.max_side, 1));
    const app::PictureLimits claim{max_side, limits.max_bytes, limits.max_bytes};
    auto image = app::decode_picture(view, claim, app::PictureFit{max_side, max_side, limits.max_bytes});
    if (!image) return std::unexpected("the image is damaged");
    RgbaImage out;
    out.width = static_cast<int>(image->width);
    out.height = static_cast<int>(image->height);
    out.pixels = std::move(image->pixels);
    return out;
}

TextureCache::~TextureCache() { clear(); }

std::expected<const Texture*, std::string> TextureCache::add(std::string name, int width, int height,
                                                            std::span<const std::uint8_t> rgba) {
    if (auto problem = check_image_size(width, height, limits_)) return std::unexpected(*problem);
    // glTexImage2D gets a bare pointer and reads as many bytes as the size implies, so a shorter
    // span would be read past its end.
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::unexpected("the pixel data does not match the size");
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // max_side stays 0 when the query gives nothing, and the check is then skipped.
    if (max_side > 0 && (width > max_side || height > max_side))
        return std::unexpected("the image is larger than the graphics card allows");

    GLuint gl_name = 0;
    glGenTextures(1, &gl_name);
    if (gl_name == 0) return std::unexpected("no texture could be made");
    // The binding found here is put back after the upload, so GL code around this call keeps its
    // texture.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, gl_name);
    // GL's default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

    // The old texture goes only once the new one is made, so a refusal above leaves it in place.
    // Without this, emplace would keep the old entry and the new GL name would be lost.
    forget(name);
    auto [it, inserted] = textures_.emplace(std::move(name), Texture{gl_name, width, height});
    // Map nodes do not move, so the pointer holds until this name is replaced, forgotten or
    // cleared.
    return &it->second;
}

const Texture* TextureCache::find(std::string_view name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : &it->second;
}

void TextureCache::forget(std::string_view name) {
    auto it = textures_.find(name);
    if (it == textures_.end()) return;
    glDeleteTextures(1, &it->second.gl_name);
    textures_.erase(it);
}

void TextureCache::clear() {
    for (auto& [name, texture] : textures_) glDeleteTextures(1, &texture.gl_name);
    textures_.clear();
}

}  // namespace rv::gui
