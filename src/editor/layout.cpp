/*
 * Breaks text into rows and answers where characters lie in them. A rebuild or an edit first runs
 * the layouter to get sections that cover the text without gaps, then wraps paragraphs into rows,
 * using the font and no-break flag of each section. Queries find a row by binary search and walk
 * its characters, adding up advances. Rows and sections describe the text of the last rebuild or
 * edit, so queries must be given that same text, and a style with metrics must be set before
 * anything is measured.
 */
#include "editor/layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "editor/chars.h"

namespace rv::editor {

namespace {

// An infinite, NaN, zero or negative width turns wrapping off; rows then end at line feeds alone.
bool wraps(float width) { return std::isfinite(width) && width > 0; }

// What decides where rows break: the font and the no-break flag of each byte.
using WrapRun = std::tuple<std::size_t, std::size_t, FontId, bool>;

// Cuts the sections to the given byte range, moves them by shift, and merges touching neighbours
// of equal font and flag. Colour is left out: a red section 0-3 and a blue one 3-8 in the same
// font become one run 0-8, so a mere change of colour does not count as a change of wrapping.
std::vector<WrapRun> wrap_runs(const std::vector<Section>& sections, std::size_t from, std::size_t to,
                               std::ptrdiff_t shift) {
    std::vector<WrapRun> runs;
    for (const Section& s : sections) {
        const std::size_t a = std::max(s.start, from);
        const std::size_t b = std::min(s.end, to);
        if (a >= b) continue;
        // The shift is negative when an edit shortened the text, so the sum is done in signed
        // numbers.
        const std::size_t sa = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(a) + shift);
        const std::size_t sb = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b) + shift);
        if (!runs.empty() && std::get<1>(runs.back()) == sa && std::get<2>(runs.back()) == s.font &&
            std::get<3>(runs.back()) == s.no_break) {
            std::get<1>(runs.back()) = sb;
        } else {
            runs.emplace_back(sa, sb, s.font, s.no_break);
        }
    }
    return runs;
}

}  // namespace

void Layout::set_style(LayoutStyle style) {
    style_ = std::move(style);
    // The cached widths came from the old style's metrics.
    ascii_cache_.clear();
    dirty_ = true;
}

// Looks up the font's widths for the 128 ASCII characters, measuring them on first use. The
// pointer must not be kept across set_style, which drops the tables.
const float* Layout::ascii_table(FontId font) const {
    for (const auto& [id, table] : ascii_cache_) {
        if (id == font) return table.data();
    }
    std::vector<float> table(0x80);
    for (char32_t i = 0; i < 0x80; ++i) table[i] = style_.metrics->advance(font, i);
    ascii_cache_.emplace_back(font, std::move(table));
    return ascii_cache_.back().second.data();
}

float Layout::advance(FontId font, char32_t c) const {
    if (c < 0x80) return ascii_table(font)[c];
    return style_.metrics->advance(font, c);
}

// Turns whatever the layouter returns into ordered sections that do not overlap and cover the
// text. For a text of 12 bytes, sections 2-5 and 4-9 become a gap 0-2, then 2-5, 5-9 and a tail
// 9-12. The other methods rely on this when they step from one section to the next.
void Layout::run_layouter(std::string_view text, std::vector<Section>& out) const {
    std::vector<Section> raw;
    if (style_.layouter) style_.layouter(text, raw);
    out.clear();
    const Section fill{0, 0, style_.font, style_.color, false};
    std::size_t pos = 0;
    for (Section s : raw) {
        // An overlap is settled in favour of the earlier section. pos is at most the text size
        // here, which clamp needs as its bounds must be in order.
        s.start = std::clamp(s.start, pos, text.size());
        s.end = std::clamp(s.end, s.start, text.size());
        if (s.start > pos) {
            Section gap = fill;
            gap.start = pos;
            gap.end = s.start;
            out.push_back(gap);
        }
        if (s.end > s.start) out.push_back(s);
        pos = std::max(pos, s.end);
    }
    // An empty text still gets one empty section, because the lookups index sections_ without
    // checking that it has any.
    if (pos < text.size() || out.empty()) {
        Section tail = fill;
        tail.start = pos;
        tail.end = text.size();
        out.push_back(tail);
    }
}

// Finds the last section that starts at or before the byte; a byte at or past the end of the text
// gives the last section.
std::size_t Layout::section_at(std::size_t byte) const {
    const auto it = std::upper_bound(sections_.begin(), sections_.end(), byte,
                                     [](std::size_t b, const Section& s) { return b < s.start; });
    return it == sections_.begin() ? 0 : static_cast<std::size_t>(it - sections_.begin()) - 1;
}

// The tallest font used in the byte range decides. The hint may lie on either side of the start,
// since a row is often emitted after the walk has gone on into later sections, so the search goes
// back first and then forward.
float Layout::row_height_of(std::size_t byte_start, std::size_t byte_end, std::size_t hint) const {
    // The hint is a section near the row's start.
    std::size_t s = std::min(hint, sections_.size() - 1);
    while (s > 0 && sections_[s].start > byte_start) --s;
    while (s + 1 < sections_.size() && sections_[s].end <= byte_start) ++s;
    float height = style_.metrics->row_height(sections_[s].font);
    FontId last = sections_[s].font;
    for (++s; s < sections_.size() && sections_[s].start < byte_end; ++s) {
        if (sections_[s].font == last) continue;
        last = sections_[s].font;
        height = std::max(height, style_.metrics->row_height(last));
    }
    return height;
}

// Fills rows greedily and appends them to out. The range must start at a paragraph's start, and
// char_start and top must belong to that byte, as the new rows count on from there.
void Layout::wrap_span(std::string_view text, std::size_t byte_start, std::size_t byte_end, std::size_t char_start,
                       float top, std::vector<Row>& out) const {
    const bool wrap = wraps(style_.wrap_width);
    const float limit = wrap ? style_.wrap_width : std::numeric_limits<float>::infinity();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t sec = section_at(byte_start);
    std::size_t pos = byte_start;
    std::size_t ch = char_start;

    auto emit = [&](std::size_t b0, std::size_t b1, std::size_t c0, std::size_t c1, float width, bool paragraph) {
        Row row;
        row.byte_start = b0;
        // byte_end takes in the line feed while char_end stops before it: "be" plus a line feed
        // starting at 6 has bytes 6-9 but characters 6-8. The queries below take the one byte off
        // again.
        row.byte_end = paragraph ? b1 + 1 : b1;
        row.char_start = c0;
        row.char_end = c1;
        row.top = top;
        row.height = row_height_of(b0, b1 == b0 ? b0 + 1 : b1, sec);
        row.width = width;
        row.ends_paragraph = paragraph;
        top += row.height;
        out.push_back(row);
    };

    while (pos < byte_end) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t para_end = nl == std::string_view::npos || nl >= byte_end ? byte_end : nl;
        std::size_t row_start = pos, row_char = ch;
        float x = 0;
        // The latest place where this row may break, as byte, character and x. It stays none until
        // a space or an ideograph offers one.
        std::size_t break_byte = none, break_char = 0;
        float break_x = 0;
        bool previous_ideograph = false;
        const float* ascii = nullptr;
        std::size_t section_end = 0;
        while (pos < para_end) {
            const std::size_t cstart = pos, cchar = ch;
            if (cstart >= section_end || !ascii) {
                while (sections_[sec].end <= cstart && sec + 1 < sections_.size()) ++sec;
                ascii = ascii_table(sections_[sec].font);
                section_end = sections_[sec].end;
            }
            const Section& section = sections_[sec];
            const auto lead = static_cast<unsigned char>(text[pos]);
            // After an ideograph this shortcut is skipped, because the row may break right before
            // the next character and that has to be recorded below.
            if (lead < 0x80 && lead != ' ' && lead != '\t' && !previous_ideograph) {
                // A run of plain ASCII letters and signs that fits goes in
                // whole; only a run that overflows is looked at one by one.
                const std::size_t stop = std::min(para_end, section_end);
                std::size_t run_end = pos;
                float run_w = 0;
                while (run_end < stop) {
                    const auto b = static_cast<unsigned char>(text[run_end]);
                    if (b >= 0x80 || b == ' ' || b == '\t') break;
                    run_w += ascii[b];
                    ++run_end;
                }
                // A combining mark after the run belongs to its last letter.
                if (run_end < para_end && static_cast<unsigned char>(text[run_end]) >= 0xCC) {
                    // Gives the last letter back: for "ae" followed by U+0301 the run shrinks to
                    // "a", and the "e" is then measured together with its mark. A run of a single
                    // letter becomes empty and takes the slow path.
                    --run_end;
                    run_w -= ascii[static_cast<unsigned char>(text[run_end])];
                }
                if (run_end > pos && x + run_w <= limit) {
                    x += run_w;
                    ch += run_end - pos;
                    pos = run_end;
                    continue;
                }
            }
            // A plain space adds its width without being tested against the limit, so it can hang
            // past the edge. If the next byte could start a combining mark, the slower path has to
            // decide.
            if (lead == ' ' && !section.no_break && wrap && (pos + 1 >= para_end ||
                                                              static_cast<unsigned char>(text[pos + 1]) < 0xCC)) {
                x += ascii[lead];
                ++pos;
                ++ch;
                break_byte = pos;
                break_char = ch;
                break_x = x;
                previous_ideograph = false;
                continue;
            }
            char32_t c;
            float w;
            if (lead < 0x80) {
                c = lead;
                w = ascii[lead];
                ++pos;
            } else {
                c = chars::decode(text, pos);
                w = advance(section.font, c);
            }
            // c moves on to the last joined character, but the break rules depend on the one that
            // began the cluster.
            const char32_t first = c;
            ++ch;
            // Only a character from U+0300 on (lead byte 0xCC and up) can join
            // the one before, or anything after a zero-width joiner.
            while (pos < para_end && (static_cast<unsigned char>(text[pos]) >= 0xCC || c == 0x200D)) {
                // Decodes with a copy of the position, so that a character that does not join
                // stays unread for the next round.
                std::size_t next = pos;
                const char32_t c2 = chars::decode(text, next);
                if (!chars::joins_previous(c, c2)) break;
                w += advance(section.font, c2);
                pos = next;
                c = c2;
                ++ch;
            }
            if (!wrap) {
                x += w;
                continue;
            }
            if (!section.no_break && chars::is_break_space(first)) {
                // Spaces hang past the edge; the row may break after them.
                x += w;
                break_byte = pos;
                break_char = ch;
                break_x = x;
                previous_ideograph = false;
                continue;
            }
            const bool ideograph = chars::breaks_around(first);
            // Either side of an ideograph is a place to break. At the row's very start there is
            // none, since that would give an empty row.
            if ((ideograph || previous_ideograph) && cstart > row_start) {
                break_byte = cstart;
                break_char = cchar;
                break_x = x;
            }
            previous_ideograph = ideograph;
            // With limit 60 and letters 10 wide, "gamma " reaches x = 60; the "d" of "delta"
            // overflows and the row ends after the space. One break may not be enough: with x =
            // 60, a break at 10 and a character 20 wide, 50 + 20 is still too much, so a second
            // pass cuts right before the character. One wider than the limit stays alone at the
            // start of its row, which keeps the loop from running forever.
            while (x + w > limit && cstart > row_start) {
                if (break_byte != none && break_byte > row_start) {
                    emit(row_start, break_byte, row_char, break_char, break_x, false);
                    row_start = break_byte;
                    row_char = break_char;
                    x -= break_x;
                } else {
                    // No break point in this row, as in a very long word, so it is cut before the
                    // current character.
                    emit(row_start, cstart, row_char, cchar, x, false);
                    row_start = cstart;
                    row_char = cchar;
                    x = 0;
                }
                break_byte = none;
            }
            x += w;
        }
        const bool paragraph = para_end < byte_end;
        // What is left of the paragraph. An empty paragraph skips the loop above and still gets
        // its row here.
        emit(row_start, para_end, row_char, ch, x, paragraph);
        if (paragraph) {
            pos = para_end + 1;
            // The line feed counts as a character of the text though it lies outside the row's
            // char_end.
            ++ch;
        }
    }
    // The text's last line is empty when it ends with a line feed (or the
    // text is empty); it still is a row the cursor can stand on.
    if (byte_end == text.size() && (text.empty() || text.back() == '\n')) {
        // "a" plus a line feed gives rows with bytes 0-2 and 2-2. apply_edit must allow for this
        // extra row when it replaces the last paragraph.
        emit(byte_end, byte_end, ch, ch, 0, false);
    }
}

void Layout::finish() {
    width_ = 0;
    // Row widths include hanging spaces, so the total can exceed the wrap width.
    for (const Row& r : rows_) width_ = std::max(width_, r.width);
    height_ = rows_.empty() ? 0 : rows_.back().top + rows_.back().height;
}

void Layout::rebuild(const TextBuffer& text) {
    // The sections must be ready before wrapping, which reads its fonts and flags from them.
    run_layouter(text.text(), sections_);
    rows_.clear();
    wrap_span(text.text(), 0, text.byte_size(), 0, 0, rows_);
    dirty_ = false;
    finish();
}

// Brings the rows up to date after an edit that the buffer already holds: rewraps the touched
// paragraphs and shifts the rows after them. Until the end rows_ still describes the old text, so
// the old offsets of the edit are used to look rows up.
void Layout::apply_edit(const TextBuffer& text, const Edit& edit) {
    if (dirty_ || rows_.empty()) {
        rebuild(text);
        return;
    }
    // If bytes 5-6 became 5-8 and the text now has 14 bytes, it had 14 + 6 - 8 = 12. Adding first
    // keeps the unsigned sum from going below zero.
    const std::size_t old_size = text.byte_size() + edit.old_byte_end - edit.new_byte_end;
    const auto byte_shift = static_cast<std::ptrdiff_t>(edit.new_byte_end) - static_cast<std::ptrdiff_t>(edit.old_byte_end);
    const auto char_shift = static_cast<std::ptrdiff_t>(edit.new_char_end) - static_cast<std::ptrdiff_t>(edit.old_char_end);

    // The paragraphs the edit touched, in the old text.
    std::size_t r0 = row_of_byte(edit.byte_start);
    while (r0 > 0 && !rows_[r0 - 1].ends_paragraph) --r0;
    // When a line feed was deleted, the old end is the first byte of the next paragraph, so that
    // paragraph, now joined to this one, is rewrapped too.
    std::size_t r1 = row_of_byte(edit.old_byte_end);
    while (r1 + 1 < rows_.size() && !rows_[r1].ends_paragraph) ++r1;
    // wrap_span makes the empty last row anew when it reaches the end of the text, so the old one
    // must be among the replaced rows or there would be two.
    if (rows_[r1].byte_end == old_size) r1 = rows_.size() - 1;
    const std::size_t old_start = rows_[r0].byte_start;
    const std::size_t old_end = rows_[r1].byte_end;
    const auto new_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_end) + byte_shift);

    std::vector<Section> fresh;
    run_layouter(text.text(), fresh);
    // The layouter sees the whole text, so an edit can change fonts far from it. Old runs after
    // the edit are shifted to new offsets before comparing; any difference means the kept rows
    // could be wrong, and everything is wrapped again.
    const bool same_outside =
        wrap_runs(sections_, 0, old_start, 0) == wrap_runs(fresh, 0, old_start, 0) &&
        wrap_runs(sections_, old_end, old_size, byte_shift) == wrap_runs(fresh, new_end, text.byte_size(), 0);
    // Needed even when only colours changed, and before wrap_span, which reads the member. The
    // comparison above had to come first, as it needs the old sections.
    sections_ = std::move(fresh);
    if (!same_outside) {
        rows_.clear();
        wrap_span(text.text(), 0, text.byte_size(), 0, 0, rows_);
        finish();
        return;
    }

    std::vector<Row> fresh_rows;
    const float top = rows_[r0].top;
    // old_start lies at or before the edit, so it is the same offset in both texts, as are the
    // row's first character and top.
    wrap_span(text.text(), old_start, new_end, rows_[r0].char_start, top, fresh_rows);
    const float old_bottom = rows_[r1].top + rows_[r1].height;
    const float new_bottom = fresh_rows.empty() ? top : fresh_rows.back().top + fresh_rows.back().height;
    const float y_shift = new_bottom - old_bottom;
    // The rows below keep their breaks and widths; just their offsets and tops move.
    for (std::size_t i = r1 + 1; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        r.byte_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.byte_start) + byte_shift);
        r.byte_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.byte_end) + byte_shift);
        r.char_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.char_start) + char_shift);
        r.char_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.char_end) + char_shift);
        r.top += y_shift;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(r0), rows_.begin() + static_cast<std::ptrdiff_t>(r1) + 1);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(r0), fresh_rows.begin(), fresh_rows.end());
    finish();
}

// A position where a wrapped row meets the next belongs to the next one: between "gamma " (9-15)
// and "delta", position 15 is on the row of "delta". Positions past the end give the last row.
std::size_t Layout::row_of_char(std::size_t char_pos) const {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), char_pos,
                                     [](std::size_t c, const Row& r) { return c < r.char_start; });
    return it == rows_.begin() ? 0 : static_cast<std::size_t>(it - rows_.begin()) - 1;
}

std::size_t Layout::row_of_byte(std::size_t byte) const {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), byte,
                                     [](std::size_t b, const Row& r) { return b < r.byte_start; });
    return it == rows_.begin() ? 0 : static_cast<std::size_t>(it - rows_.begin()) - 1;
}

// Returns a half-open range of row indexes that overlap the band; a row that just touches its edge
// is left out. With rows 20 high, 20 to 40 gives {1, 2}. The second search starts at the first
// result, so the range cannot run backwards.
std::pair<std::size_t, std::size_t> Layout::rows_between(float top, float bottom) const {
    const auto first = std::upper_bound(rows_.begin(), rows_.end(), top,
                                        [](float y, const Row& r) { return y < r.top + r.height; });
    const auto last = std::lower_bound(first, rows_.end(), bottom, [](const Row& r, float y) { return r.top < y; });
    return {static_cast<std::size_t>(first - rows_.begin()), static_cast<std::size_t>(last - rows_.begin())};
}

// Gives one glyph per character, combining marks included, with x measured from the row's start
// and no glyph for the line feed. An index past the last row leaves out empty.
void Layout::row_glyphs(const TextBuffer& text, std::size_t row_index, std::vector<Glyph>& out) const {
    out.clear();
    if (row_index >= rows_.size()) return;
    const Row& row = rows_[row_index];
    const std::string_view s = text.text();
    const std::size_t end = row.ends_paragraph ? row.byte_end - 1 : row.byte_end;
    std::size_t sec = section_at(row.byte_start);
    std::size_t pos = row.byte_start;
    std::size_t ch = row.char_start;
    float x = 0;
    while (pos < end) {
        while (sections_[sec].end <= pos && sec + 1 < sections_.size()) ++sec;
        Glyph g;
        g.byte = pos;
        g.char_index = ch++;
        g.c = chars::decode(s, pos);
        g.x = x;
        g.font = sections_[sec].font;
        g.color = sections_[sec].color;
        g.advance = advance(g.font, g.c);
        x += g.advance;
        out.push_back(g);
    }
}

// The result has no width, as left and right are the same x. A position beyond the row's content
// stops at its end.
Rect Layout::cursor_rect(const TextBuffer& text, std::size_t char_pos) const {
    if (rows_.empty()) return {};
    const Row& row = rows_[row_of_char(char_pos)];
    const std::string_view s = text.text();
    const std::size_t end = row.ends_paragraph ? row.byte_end - 1 : row.byte_end;
    std::size_t sec = section_at(row.byte_start);
    std::size_t pos = row.byte_start;
    float x = 0;
    for (std::size_t ch = row.char_start; ch < char_pos && pos < end; ++ch) {
        while (sections_[sec].end <= pos && sec + 1 < sections_.size()) ++sec;
        x += advance(sections_[sec].font, chars::decode(s, pos));
    }
    return {x, row.top, x, row.top + row.height};
}

// Gives at most one rectangle per row, and looks just at rows between top and bottom, so a long
// selection costs no more than what is visible.
std::vector<Rect> Layout::range_rects(const TextBuffer& text, std::size_t byte_start, std::size_t byte_end,
                                      float top, float bottom) const {
    std::vector<Rect> rects;
    byte_start = std::min(byte_start, text.byte_size());
    byte_end = std::min(byte_end, text.byte_size());
    if (byte_start >= byte_end || rows_.empty()) return rects;
    const std::string_view s = text.text();
    const auto [first_visible, last_visible] = rows_between(top, bottom);
    std::size_t r = std::max(row_of_byte(byte_start), first_visible);
    for (; r < last_visible && rows_[r].byte_start < byte_end; ++r) {
        const Row& row = rows_[r];
        const std::size_t content_end = row.ends_paragraph ? row.byte_end - 1 : row.byte_end;
        std::size_t sec = section_at(row.byte_start);
        std::size_t pos = row.byte_start;
        float x = 0, left = 0;
        // A range that began on an earlier row covers this one from x = 0.
        bool started = byte_start <= row.byte_start;
        while (pos < content_end && pos < byte_end) {
            if (!started && pos >= byte_start) {
                left = x;
                started = true;
            }
            while (sections_[sec].end <= pos && sec + 1 < sections_.size()) ++sec;
            x += advance(sections_[sec].font, chars::decode(s, pos));
        }
        // The range holds nothing of this row but its line feed. For "be" at bytes 6-8 and the
        // range 8-9, with characters 10 wide, left becomes 20 and the line feed's width then makes
        // right 30.
        if (!started) left = x;
        float right = x;
        // A selected line feed shows as a space's width.
        if (row.ends_paragraph && byte_end > content_end) right += advance(sections_[sec].font, ' ');
        if (right > left) rects.push_back({left, row.top, right, row.top + row.height});
    }
    return rects;
}

// Finds the cluster boundary nearest to x: with characters 10 wide, 14 gives the place before the
// second one and 16 the place after it. Joined marks are measured with their base, so the cursor
// does not land between them.
std::size_t Layout::position_in_row(const TextBuffer& text, std::size_t row_index, float x) const {
    if (rows_.empty()) return 0;
    const Row& row = rows_[std::min(row_index, rows_.size() - 1)];
    const std::string_view s = text.text();
    const std::size_t end = row.ends_paragraph ? row.byte_end - 1 : row.byte_end;
    // For the wrapped row "alpha " a click far to the right gives 5, before the space, since 6
    // would show on the next row. The last row, and one ended by a line feed, can use their real
    // end.
    const bool wrapped = !row.ends_paragraph && row_index + 1 < rows_.size();
    std::size_t sec = section_at(row.byte_start);
    std::size_t pos = row.byte_start;
    std::size_t ch = row.char_start;
    std::size_t last_cluster = row.char_start;
    float left = 0;
    while (pos < end) {
        while (sections_[sec].end <= pos && sec + 1 < sections_.size()) ++sec;
        const std::size_t cluster = ch;
        char32_t c = chars::decode(s, pos);
        float w = advance(sections_[sec].font, c);
        ++ch;
        while (pos < end) {
            std::size_t next = pos;
            const char32_t c2 = chars::decode(s, next);
            if (!chars::joins_previous(c, c2)) break;
            w += advance(sections_[sec].font, c2);
            pos = next;
            c = c2;
            ++ch;
        }
        if (x < left + w / 2) return cluster;
        left += w;
        last_cluster = cluster;
    }
    // The end of a wrapped row is the start of the next one, so the cursor
    // stops before the row's last character instead.
    return wrapped && row.char_end > row.char_start ? last_cluster : row.char_end;
}

// A y above the first row uses the first and one below the last uses the last, so a drag that
// leaves the box still gives a position.
std::size_t Layout::position_at(const TextBuffer& text, float x, float y) const {
    if (rows_.empty()) return 0;
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), y, [](float v, const Row& r) { return v < r.top; });
    const std::size_t row = it == rows_.begin() ? 0 : static_cast<std::size_t>(it - rows_.begin()) - 1;
    return position_in_row(text, row, x);
}

}  // namespace rv::editor
