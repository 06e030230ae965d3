// The editor core on arbitrary text and arbitrary edits: the buffer stays valid
// UTF-8, cursors stay inside the text, and the incremental layout after every
// edit equals a full layout of the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "editor/editor.h"

namespace {

using namespace rv::editor;

// Needs no real font and depends only on the character and font, so two layouts of one text can be
// compared exactly. Widths run from 3 to 11, apart from two zero-width characters: "a" (97) is 10
// wide in font 0 and 11 in font 1.
class Metrics : public GlyphMetrics {
public:
    float advance(FontId font, char32_t c) const override {
        if (c == 0x301 || c == 0x200D) return 0;
        return static_cast<float>(3 + (c + font) % 9);
    }
    float row_height(FontId font) const override { return 10.0f + static_cast<float>(font); }
};

// Quoted lines in another font, markers unbreakable: edits far away can
// change fonts.
void sections(std::string_view text, std::vector<Section>& out) {
    // The sections follow one another without gaps up to the end of the text. "> hi\nyo" gives 0-2
    // (unbreakable marker) and 2-5 in font 1, then 5-7 in font 0. A leading space counts as a
    // marker too.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::size_t marker = pos;
        while (marker < end && (text[marker] == '>' || text[marker] == ' ')) ++marker;
        const FontId font = marker > pos ? 1 : 0;
        if (marker > pos) out.push_back({pos, marker, font, 1, true});
        out.push_back({marker, end, font, 2, false});
        pos = end;
    }
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Lays the buffer out afresh with the same style and compares it with the editor's own layout row
// by row. Positions and sizes are compared as exact floats, so an incremental update has to arrive
// at the very same values, not just close ones.
void check_layout(Editor& e, const LayoutStyle& style) {
    const Layout& incremental = e.layout();
    Layout full;
    full.set_style(style);
    full.rebuild(e.buffer());
    // Must come before the loop, which indexes both row lists by the full layout's count.
    check(incremental.rows().size() == full.rows().size());
    for (std::size_t i = 0; i < full.rows().size(); ++i) {
        const Row& a = incremental.rows()[i];
        const Row& b = full.rows()[i];
        check(a.byte_start == b.byte_start && a.byte_end == b.byte_end && a.char_start == b.char_start &&
              a.char_end == b.char_end && a.top == b.top && a.height == b.height && a.width == b.width &&
              a.ends_paragraph == b.ends_paragraph);
    }
    const std::size_t n = e.buffer().char_count();
    const std::size_t p = full.position_at(e.buffer(), 17, 23);
    check(p <= n);
    (void)full.cursor_rect(e.buffer(), p);
    (void)full.range_rects(e.buffer(), 0, e.buffer().byte_size());
}

}  // namespace

// Input up to the first NUL is the starting text; after it come operations of two bytes each, a
// code and an argument. Without a NUL there are no operations, and a single byte left at the end
// is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    std::string_view ops = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    // Declared before the editor, and so destroyed after it, because the style holds a pointer to
    // it.
    Metrics metrics;
    LayoutStyle style;
    style.metrics = &metrics;
    style.layouter = sections;
    style.wrap_width = 40;
    Editor e(text);
    e.set_style(style);
    check(rv::text::is_valid_utf8(e.text()));
    double time = 0;
    while (ops.size() >= 2) {
        const auto op = static_cast<unsigned char>(ops[0]);
        const auto arg = static_cast<unsigned char>(ops[1]);
        ops.remove_prefix(2);
        std::vector<InputEvent> events;
        switch (op % 8) {
            case 0: {
                // Takes up to seven of the bytes after the pair, which are then skipped as
                // operations. They may be invalid UTF-8 or end inside a character; the buffer must
                // still come out valid.
                const std::size_t len = std::min<std::size_t>(arg % 8, ops.size());
                events.push_back({InputEvent::Text{std::string(ops.substr(0, len))}});
                ops.remove_prefix(len);
                break;
            }
            case 1:
                // One byte gives the key and both flags: 0x41 is 65, so key 9 with the first flag
                // set and the second clear.
                events.push_back({InputEvent::KeyPress{static_cast<Key>(arg % 14), {(arg & 0x40) != 0, (arg & 0x80) != 0}}});
                break;
            case 2:
                events.push_back({InputEvent::PointerPress{static_cast<float>(arg % 50), static_cast<float>(arg / 2),
                                                           1 + (arg % 3), (arg & 0x80) != 0}});
                break;
            case 3:
                events.push_back({InputEvent::Cut{}});
                break;
            case 4:
                // Adds up to four ">" and a line break, so a paste can change which lines are
                // quoted, and with that their font.
                events.push_back({InputEvent::Paste{std::string(arg % 5, '>') + " x\ny"}});
                break;
            case 5:
                e.remember_for_undo();
                // The end is built on the start, so the range is never reversed: 0x35 gives 5 to
                // 8. It can reach 30, past the end of a short text.
                e.replace({std::size_t(arg % 16), std::size_t((arg / 16) % 16 + arg % 16)}, "\n-- \n");
                break;
            case 6:
                if (arg & 1) {
                    e.undo();
                } else {
                    e.redo();
                }
                break;
            case 7:
                events.push_back({InputEvent::PointerDrag{static_cast<float>(arg), static_cast<float>(arg % 60)}});
                break;
        }
        // Time stands still or moves on by 0.4, 0.8 or 1.2, never back, so events come both
        // together and apart.
        time += (arg % 4) * 0.4;
        e.handle(events, time, 30);
        check(rv::text::is_valid_utf8(e.text()));
        const CharRange c = e.cursor_or_end();
        // Cursor positions count characters, not bytes, and may equal the count, which is the end
        // of the text.
        check(c.start <= e.buffer().char_count() && c.end <= e.buffer().char_count());
        check_layout(e, style);
    }
    return 0;
}
