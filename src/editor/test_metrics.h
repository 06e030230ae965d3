// Glyph metrics for tests and benchmarks: whole-number advances, so expected
// positions can be written down exactly.
#pragma once

#include "editor/layout.h"

namespace rv::editor {

// Font 0 is 10 points per character and 20 high; font 1 (a wider face) is
// 12 per character and 24 high. Combining marks take no room, ideographs
// take two characters' room, a tab four.
class FixedMetrics : public GlyphMetrics {
public:
    float advance(FontId font, char32_t c) const override {
        if (c == 0x301 || c == 0x308 || c == 0x200D || c == 0xFE0F) return 0;
        const float unit = font == 1 ? 12.0f : 10.0f;
        if (c == '\t') return 4 * unit;
        if (c >= 0x2E80 && c < 0xA000) return 2 * unit;
        return unit;
    }
    float row_height(FontId font) const override { return font == 1 ? 24.0f : 20.0f; }
};

}  // namespace rv::editor
