/*
 * Finds the picture a sender put in an article's headers and returns it as PNG bytes.
 * sender_picture asks header_value for Face first and keeps the decoded bytes as they are when
 * they begin with the PNG signature. A Face that is missing or fails the check falls through to
 * X-Face, whose pixels xface_png encodes; a failure there ends with no picture. No state is kept
 * between calls.
 */
#include "app/faces.h"

#include <stb_image_write.h>

#include <array>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "message/header.h"
#include "xface/xface.h"

namespace rv::faces {

namespace {

// The hex escape ends at P, which is no hex digit, so the literal holds exactly the eight
// signature bytes.
constexpr std::string_view png_signature{"\x89PNG\r\n\x1a\n", 8};

auto logger() { return log::get("ravlo::faces"); }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim_ascii_space(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
    return true;
}

// The context is the std::string that xface_png passes in; appending keeps what was written
// before.
void append_bytes(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The X-Face bitmap as an 8-bit greyscale PNG: ink black, the rest white.
std::optional<std::string> xface_png(const XFace& face) {
    std::array<std::uint8_t, XFace::width * XFace::height> grey{};
    // A pixel of 1 gives 0, black; a pixel of 0 gives -1, which the cast wraps to 255, white.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(face.pixels[i] - 1);
    std::string png;
    if (!stbi_write_png_to_func(append_bytes, &png, XFace::width, XFace::height, 1, grey.data(), XFace::width))
        return std::nullopt;
    if (!png.starts_with(png_signature)) return std::nullopt;
    return png;
}

}  // namespace

std::optional<std::string> header_value(std::string_view raw, std::string_view name) {
    std::optional<std::string> value;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t end = raw.find('\n', pos);
        std::string_view line = raw.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? raw.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The CR is already gone, so this catches CR LF and a bare LF alike, and the body is not
        // searched.
        if (line.empty()) break;  // the end of the header section
        if (line.front() == ' ' || line.front() == '\t') {
            // Until the wanted header is found there is no value, so continuations of other
            // headers are dropped. Blanks at the end of a continuation stay: "ab" followed by "
            // cd " gives "abcd ".
            if (value) {
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
                *value += line;
            }
            continue;
        }
        // A header with an empty value also stops the search, since the optional then holds an
        // empty string.
        if (value) break;  // only the first header of that name counts
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (equal_ignoring_ascii_case(trim_ascii_space(line.substr(0, colon)), name))
            value = std::string(trim_ascii_space(line.substr(colon + 1)));
    }
    return value;
}

std::optional<SenderPicture> sender_picture(std::string_view raw) {
    if (auto face = header_value(raw, "Face")) {
        // Folded or trailing white space can remain in the value, so it is taken out before the
        // base64 is decoded.
        std::string packed;
        for (char c : *face)
            if (!is_ascii_space(c)) packed += c;
        auto bytes = header::decode_base64(packed);
        if (bytes && bytes->starts_with(png_signature))
            return SenderPicture{std::make_shared<const std::string>(std::move(*bytes)), false};
        logger()->debug("Face header isn't a PNG");
    }
    const auto xface = header_value(raw, "X-Face");
    if (!xface) return std::nullopt;
    auto decoded = xface::decode(*xface);
    if (!decoded) {
        logger()->debug("{}", decoded.error().text());
        return std::nullopt;
    }
    auto png = xface_png(*decoded);
    if (!png) return std::nullopt;
    return SenderPicture{std::make_shared<const std::string>(std::move(*png)), true};
}

}  // namespace rv::faces
