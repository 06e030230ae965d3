#include "editor/layout.h"

#include <gtest/gtest.h>

#include <random>

#include "editor/test_metrics.h"

namespace rv::editor {
namespace {

const FixedMetrics metrics;

LayoutStyle style(float width, Layouter layouter = {}) {
    LayoutStyle s;
    s.metrics = &metrics;
    s.layouter = std::move(layouter);
    s.wrap_width = width;
    s.color = 7;
    return s;
}

Layout laid_out(const TextBuffer& b, float width, Layouter layouter = {}) {
    Layout l;
    l.set_style(style(width, std::move(layouter)));
    l.rebuild(b);
    return l;
}

// The rows' texts, line feeds left out.
std::vector<std::string> row_texts(const Layout& l, const TextBuffer& b) {
    std::vector<std::string> out;
    for (const Row& r : l.rows()) {
        const std::size_t end = r.ends_paragraph ? r.byte_end - 1 : r.byte_end;
        out.push_back(b.text().substr(r.byte_start, end - r.byte_start));
    }
    return out;
}

using Rows = std::vector<std::string>;

TEST(Layout, WrapsAtSeveralWidths) {
    struct Case {
        std::string text;
        float width;
        Rows rows;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"the quick brown fox", inf, {"the quick brown fox"}},
        {"the quick brown fox", 0, {"the quick brown fox"}},
        {"the quick brown fox", 100, {"the quick ", "brown fox"}},
        // Spaces hang past the edge rather than starting a row.
        {"the quick brown fox", 90, {"the quick ", "brown fox"}},
        {"the quick brown fox", 50, {"the ", "quick ", "brown ", "fox"}},
        // A word longer than the row is cut where it overflows.
        {"the quick brown fox", 30, {"the ", "qui", "ck ", "bro", "wn ", "fox"}},
        {"abcdef", 10, {"a", "b", "c", "d", "e", "f"}},
        {"abcdef", 5, {"a", "b", "c", "d", "e", "f"}},
        {"a  b", 20, {"a  ", "b"}},
        {"one\ntwo three\n", 60, {"one", "two ", "three", ""}},
        {"", 50, {""}},
        {"\n\n", 50, {"", "", ""}},
        // No-break spaces hold words together.
        {"ab\xc2\xa0"
         "cd ef",
         60,
         {"ab\xc2\xa0"
          "cd ",
          "ef"}},
        {"ab\xc2\xa0"
         "cd ef",
         40,
         {"ab\xc2\xa0"
          "c",
          "d ef"}},
        // Ideographs (20 points each) wrap between any two of them.
        {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6", 50, {"\xe4\xb8\xad\xe6\x96\x87", "\xe5\xad\x97\xe7\xac\xa6"}},
        {"ab\xe4\xb8\xad\xe6\x96\x87", 50, {"ab\xe4\xb8\xad", "\xe6\x96\x87"}},
        // A combining mark stays with its base when a word is cut.
        {"abe\xcc\x81" "cd", 30, {"abe\xcc\x81", "cd"}},
        // Characters above U+FFFF are never split.
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 20, {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}},
    };
    for (const Case& c : cases) {
        const TextBuffer b(c.text);
        EXPECT_EQ(row_texts(laid_out(b, c.width), b), c.rows) << c.text << " at " << c.width;
    }
}

TEST(Layout, RowsCarryPositionsSizesAndSectionFonts) {
    // The second line is in the wider, taller font.
    Layouter layouter = [](std::string_view, std::vector<Section>& out) {
        out.push_back({0, 4, 0, 1, false});
        out.push_back({4, 8, 1, 2, false});
    };
    const TextBuffer b("abc\nxyz\n\xc3\xa9");
    const Layout l = laid_out(b, 1000, layouter);
    ASSERT_EQ(l.rows().size(), 3u);
    const Row& r0 = l.rows()[0];
    const Row& r1 = l.rows()[1];
    const Row& r2 = l.rows()[2];
    EXPECT_EQ(r0.byte_start, 0u);
    EXPECT_EQ(r0.byte_end, 4u);
    EXPECT_EQ(r0.char_end, 3u);
    EXPECT_TRUE(r0.ends_paragraph);
    EXPECT_EQ(r0.height, 20);
    EXPECT_EQ(r1.top, 20);
    EXPECT_EQ(r1.height, 24);
    EXPECT_EQ(r1.width, 36);
    EXPECT_EQ(r2.top, 44);
    EXPECT_EQ(r2.char_start, 8u);
    EXPECT_FALSE(r2.ends_paragraph);
    EXPECT_EQ(l.width(), 36);
    EXPECT_EQ(l.height(), 64);
    // Gaps take the style's default font and colour.
    ASSERT_EQ(l.sections().size(), 3u);
    EXPECT_EQ(l.sections()[2], (Section{8, 10, 0, 7, false}));

    std::vector<Glyph> glyphs;
    l.row_glyphs(b, 1, glyphs);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[2].x, 24);
    EXPECT_EQ(glyphs[2].color, 2u);
    EXPECT_EQ(glyphs[2].char_index, 6u);
    l.row_glyphs(b, 2, glyphs);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].c, U'\u00e9');
}

TEST(Layout, EmptyRowsTakeTheHeightOfTheirOwnFont) {
    Layouter layouter = [](std::string_view, std::vector<Section>& out) {
        out.push_back({0, 2, 1, 0, false});
        out.push_back({2, 3, 0, 0, false});
        out.push_back({3, 4, 1, 0, false});
    };
    const TextBuffer b("a\n\nb");
    const Layout l = laid_out(b, 100, layouter);
    ASSERT_EQ(l.rows().size(), 3u);
    EXPECT_EQ(l.rows()[0].height, 24);
    EXPECT_EQ(l.rows()[1].height, 20);
    EXPECT_EQ(l.rows()[2].height, 24);
}

TEST(Layout, NoBreakSectionsKeepTheirSpaces) {
    // A quote marker "> > " laid out as one unbreakable run.
    Layouter layouter = [](std::string_view text, std::vector<Section>& out) {
        out.push_back({0, 4, 0, 1, true});
        out.push_back({4, text.size(), 0, 1, false});
    };
    const TextBuffer b("> > word");
    EXPECT_EQ(row_texts(laid_out(b, 50, layouter), b), (Rows{"> > w", "ord"}));
    EXPECT_EQ(row_texts(laid_out(b, 50), b), (Rows{"> > ", "word"}));
}

TEST(Layout, CursorRectanglesAndPositionsUnderPoints) {
    const TextBuffer b("ab cd\ne\xcc\x81x");  // second line: e, combining acute, x
    const Layout l = laid_out(b, 40);        // rows "ab ", "cd", "éx"
    ASSERT_EQ(l.rows().size(), 3u);
    struct Case {
        std::size_t pos;
        Rect rect;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 20}},   {2, {20, 0, 20, 20}},  {3, {0, 20, 0, 40}},  // a wrap point starts the next row
        {5, {20, 20, 20, 40}}, {6, {0, 40, 0, 60}},  {7, {10, 40, 10, 60}}, {8, {10, 40, 10, 60}},
        {9, {20, 40, 20, 60}}, {99, {20, 40, 20, 60}},
    };
    for (const Case& c : cases) EXPECT_EQ(l.cursor_rect(b, c.pos), c.rect) << c.pos;

    struct Point {
        float x, y;
        std::size_t pos;
    };
    const Point points[] = {
        {-5, -5, 0}, {4, 10, 0},  {6, 10, 1},   {25, 10, 2},  // past the end of a wrapped row: before its last character
        {100, 10, 2}, {16, 30, 5}, {4, 50, 6},  {6, 50, 8},   // never between a letter and its mark
        {100, 50, 9}, {5, 500, 8},
    };
    for (const Point& p : points) EXPECT_EQ(l.position_at(b, p.x, p.y), p.pos) << p.x << "," << p.y;
}

TEST(Layout, RangeRectanglesPerRow) {
    const TextBuffer b("ab cd\nef");
    const Layout l = laid_out(b, 40);  // rows "ab ", "cd", "ef"
    EXPECT_EQ(l.range_rects(b, 1, 2), (std::vector<Rect>{{10, 0, 20, 20}}));
    // Across a wrap: to the row's end (its hanging space included), then on.
    EXPECT_EQ(l.range_rects(b, 1, 4), (std::vector<Rect>{{10, 0, 30, 20}, {0, 20, 10, 40}}));
    // A selected line feed shows as a space's width.
    EXPECT_EQ(l.range_rects(b, 4, 7), (std::vector<Rect>{{10, 20, 30, 40}, {0, 40, 10, 60}}));
    EXPECT_EQ(l.range_rects(b, 5, 6), (std::vector<Rect>{{20, 20, 30, 40}}));
    // Limited to a band, only the rows in it.
    EXPECT_EQ(l.range_rects(b, 0, 8, 25, 45), (std::vector<Rect>{{0, 20, 30, 40}, {0, 40, 20, 60}}));
    EXPECT_EQ(l.range_rects(b, 0, 8, 0, 19), (std::vector<Rect>{{0, 0, 30, 20}}));
    EXPECT_TRUE(l.range_rects(b, 0, 2, 20, 60).empty());
    EXPECT_TRUE(l.range_rects(b, 3, 3).empty());
    EXPECT_TRUE(l.range_rects(b, 8, 20).empty());
}

TEST(Layout, RowsBetweenFindsTheVisibleRows) {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "line\n";
    const TextBuffer b(s);
    const Layout l = laid_out(b, 1000);
    EXPECT_EQ(l.rows().size(), 101u);
    EXPECT_EQ(l.rows_between(0, 60), (std::pair<std::size_t, std::size_t>{0, 3}));
    EXPECT_EQ(l.rows_between(50, 61), (std::pair<std::size_t, std::size_t>{2, 4}));
    EXPECT_EQ(l.rows_between(5000, 6000), (std::pair<std::size_t, std::size_t>{101, 101}));
}

// Every incremental update must give exactly what a full layout gives.
void expect_same_rows(const Layout& incremental, const TextBuffer& b, const LayoutStyle& s) {
    Layout full;
    full.set_style(s);
    full.rebuild(b);
    ASSERT_EQ(incremental.rows().size(), full.rows().size()) << b.text();
    for (std::size_t i = 0; i < full.rows().size(); ++i) {
        const Row& x = incremental.rows()[i];
        const Row& y = full.rows()[i];
        ASSERT_TRUE(x.byte_start == y.byte_start && x.byte_end == y.byte_end && x.char_start == y.char_start &&
                    x.char_end == y.char_end && x.top == y.top && x.height == y.height && x.width == y.width &&
                    x.ends_paragraph == y.ends_paragraph)
            << "row " << i << " of " << b.text();
    }
    EXPECT_EQ(incremental.sections(), full.sections());
    EXPECT_EQ(incremental.width(), full.width());
    EXPECT_EQ(incremental.height(), full.height());
}

TEST(Layout, IncrementalUpdatesMatchAFullLayout) {
    // Lines after a "-- " line are set in the other font, so an edit can
    // change fonts far from itself.
    Layouter signature_font = [](std::string_view text, std::vector<Section>& out) {
        std::size_t pos = 0;
        bool signature = false;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            end = end == std::string_view::npos ? text.size() : end + 1;
            if (text.substr(pos, end - pos).starts_with("-- ")) signature = true;
            out.push_back({pos, end, signature ? 1u : 0u, signature ? 2u : 1u, false});
            pos = end;
        }
    };
    const char* pieces[] = {"a", "bc ", " ", "\n", "-- ", "\xe4\xb8\xad", "e\xcc\x81", "\xf0\x9f\x98\x80", "word "};
    for (int variant = 0; variant < 2; ++variant) {
        std::mt19937 rng(11 + variant);
        const LayoutStyle s = style(55, variant ? signature_font : Layouter{});
        TextBuffer b("hello world\nsecond line here\n\nlast");
        Layout l;
        l.set_style(s);
        l.rebuild(b);
        for (int round = 0; round < 400; ++round) {
            const std::size_t n = b.char_count();
            const std::size_t at = rng() % (n + 1);
            const std::size_t len = rng() % 3 == 0 ? rng() % 12 : 0;
            std::string ins;
            for (std::size_t i = rng() % 4; i > 0; --i) ins += pieces[rng() % std::size(pieces)];
            const Edit e = b.replace({at, std::min(n, at + len)}, ins);
            l.apply_edit(b, e);
            expect_same_rows(l, b, s);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace rv::editor
