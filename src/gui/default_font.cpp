#include "gui/default_font.h"

#include <imgui.h>

#include <fstream>

#include "base/log.h"

namespace rv::gui {

namespace {

static_assert(sizeof(ImWchar) == sizeof(unsigned short));

// Scripts and symbols a news reader meets in names, subjects and text.
constexpr unsigned short kRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended-A and -B
    0x0250, 0x02FF,  // IPA, spacing modifier letters
    0x0300, 0x036F,  // combining diacritical marks
    0x0370, 0x03FF,  // Greek and Coptic
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x0530, 0x058F,  // Armenian
    0x05B0, 0x05FF,  // Hebrew
    0x10A0, 0x10FF,  // Georgian
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x206F,  // general punctuation
    0x2070, 0x20CF,  // super- and subscripts, currency
    0x2100, 0x218F,  // letterlike symbols, number forms
    0x2190, 0x22FF,  // arrows, mathematical operators
    0x2300, 0x23FF,  // miscellaneous technical
    0x2460, 0x24FF,  // enclosed alphanumerics
    0x2500, 0x25FF,  // box drawing, block elements, geometric shapes
    0x2600, 0x27BF,  // miscellaneous symbols, dingbats
    0x2C60, 0x2C7F,  // Latin Extended-C
    0xA720, 0xA7FF,  // Latin Extended-D
    0xFB00, 0xFB06,  // Latin ligatures
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

}  // namespace

std::span<const unsigned short> glyph_ranges() { return kRanges; }

bool add_default_font(ImFontAtlas& atlas, const FontOptions& options) {
    // ImGui asserts (and aborts) on a font file it cannot open: look first.
    if (std::ifstream probe(options.path, std::ios::binary); probe && probe.peek() != EOF) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        if (atlas.AddFontFromFileTTF(options.path.c_str(), options.size, &config,
                                     reinterpret_cast<const ImWchar*>(kRanges)))
            return true;
    }
    log::get("ravlo::gui")->warn("font {} is missing; using the built-in font", options.path.string());
    atlas.AddFontDefault();
    return false;
}

}  // namespace rv::gui
