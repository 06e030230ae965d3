// The host's default font until the user's font choice replaces it: DejaVu
// Sans from fonts-dejavu-core, with the glyph ranges the program shows
// beyond Latin-1. ImWchar is 16-bit in Debian's ImGui, so characters above
// U+FFFF always draw as the fallback glyph.
#pragma once

#include <filesystem>
#include <span>

struct ImFontAtlas;

namespace rv::gui {

struct FontOptions {
    std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    float size = 15.0f;  // pixels
};

// The Unicode ranges loaded from the font: pairs of first and last code
// point, ending in 0, as ImGui takes them.
std::span<const unsigned short> glyph_ranges();

// Adds the font to the atlas. A missing or unreadable file (which would make
// ImGui abort) gives ImGui's built-in font instead and false.
bool add_default_font(ImFontAtlas& atlas, const FontOptions& options);

}  // namespace rv::gui
