// Layout of an editor's text into rows: word wrap at a width, sections of font
// and colour from a layouter callback, cursor rectangles, the rectangles of a
// byte range and the position under a point. Glyph advances come from an
// injected metrics object, so nothing here needs a font or a window.
//
// A full layout only finds the rows; glyph positions are computed per row on
// demand, so a frame pays for the rows it shows. After an edit only the
// paragraphs the edit touched are wrapped again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/text_buffer.h"

namespace rv::editor {

using FontId = std::uint32_t;
// Packed colour, as the drawing side defines it; the layout only carries it.
using Color = std::uint32_t;

class GlyphMetrics {
public:
    virtual ~GlyphMetrics() = default;
    // Horizontal advance of a character in a font, in points.
    virtual float advance(FontId font, char32_t c) const = 0;
    // Height of a row set in the font, in points.
    virtual float row_height(FontId font) const = 0;
};

// A run of the text in one font and colour. no_break keeps the run's spaces
// from offering a wrap (quote markers stay together).
struct Section {
    std::size_t start = 0;  // byte offsets
    std::size_t end = 0;
    FontId font = 0;
    Color color = 0;
    bool no_break = false;
    friend bool operator==(const Section&, const Section&) = default;
};

// Fills the sections of a text in order. Gaps and a text without sections
// take the style's default font and colour.
using Layouter = std::function<void(std::string_view text, std::vector<Section>& sections)>;

struct LayoutStyle {
    const GlyphMetrics* metrics = nullptr;
    Layouter layouter;  // may be empty
    FontId font = 0;
    Color color = 0;
    // Rows wrap at this width; infinity (or zero and below) never wraps.
    float wrap_width = std::numeric_limits<float>::infinity();
};

struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Row {
    std::size_t byte_start = 0;
    std::size_t byte_end = 0;  // past the row's line feed, when it has one
    std::size_t char_start = 0;
    std::size_t char_end = 0;  // before the row's line feed
    float top = 0;
    float height = 0;
    float width = 0;           // of everything but the line feed
    bool ends_paragraph = false;  // the row ends with a line feed
};

struct Glyph {
    std::size_t byte = 0;
    std::size_t char_index = 0;
    char32_t c = 0;
    float x = 0;
    float advance = 0;
    FontId font = 0;
    Color color = 0;
};

class Layout {
public:
    Layout() = default;

    // A new style (fonts, colours, layouter or width) lays out everything again
    // at the next update.
    void set_style(LayoutStyle style);
    const LayoutStyle& style() const { return style_; }

    // Lays out the whole text.
    void rebuild(const TextBuffer& text);
    // Brings the layout up to date after one replacement in the text; only
    // the paragraphs it touched are wrapped again unless the layouter moved
    // fonts elsewhere.
    void apply_edit(const TextBuffer& text, const Edit& edit);
    // True until the first rebuild after a style change.
    bool needs_rebuild() const { return dirty_; }

    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<Section>& sections() const { return sections_; }
    // Width of the widest row and height of all rows.
    float width() const { return width_; }
    float height() const { return height_; }

    std::size_t row_of_char(std::size_t char_pos) const;
    std::size_t row_of_byte(std::size_t byte) const;
    // Indexes [first, last) of the rows that meet the band from top to bottom.
    std::pair<std::size_t, std::size_t> rows_between(float top, float bottom) const;
    // Glyphs of one row (not its line feed), with their positions and colours.
    void row_glyphs(const TextBuffer& text, std::size_t row, std::vector<Glyph>& out) const;

    // The cursor's rectangle before a character position: left edge (its
    // right edge equals it), top and bottom of its row. A position at a wrap
    // belongs to the start of the next row.
    Rect cursor_rect(const TextBuffer& text, std::size_t char_pos) const;
    // One rectangle per row that the byte range covers (a selection's
    // highlight); a range ending at a line feed covers it by a space's width.
    // Only rows that meet the band from top to bottom are looked at, so a
    // frame pays for the visible part of a long selection only.
    std::vector<Rect> range_rects(const TextBuffer& text, std::size_t byte_start, std::size_t byte_end,
                                  float top = -std::numeric_limits<float>::infinity(),
                                  float bottom = std::numeric_limits<float>::infinity()) const;
    // The character position nearest to a point (relative to the layout's
    // top-left corner), never inside a combining sequence.
    std::size_t position_at(const TextBuffer& text, float x, float y) const;
    // The character position on another row closest to an x coordinate
    // (moving the cursor up or down).
    std::size_t position_in_row(const TextBuffer& text, std::size_t row, float x) const;

private:
    void wrap_span(std::string_view text, std::size_t byte_start, std::size_t byte_end, std::size_t char_start,
                   float top, std::vector<Row>& out) const;
    void run_layouter(std::string_view text, std::vector<Section>& out) const;
    float advance(FontId font, char32_t c) const;
    const float* ascii_table(FontId font) const;
    float row_height_of(std::size_t byte_start, std::size_t byte_end, std::size_t hint) const;
    std::size_t section_at(std::size_t byte) const;
    void finish();

    LayoutStyle style_;
    bool dirty_ = true;
    std::vector<Row> rows_;
    std::vector<Section> sections_;
    float width_ = 0;
    float height_ = 0;
    // Advances of ASCII characters per font, filled on first use.
    mutable std::vector<std::pair<FontId, std::vector<float>>> ascii_cache_;
};

}  // namespace rv::editor
