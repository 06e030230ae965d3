// The editor core on a 1 MB article: a full layout, one edit in the middle
// (only its paragraph is wrapped again), the glyphs of one screen of rows,
// and a typing frame with its undo bookkeeping.
#include <benchmark/benchmark.h>

#include <string>

#include "editor/editor.h"
#include "editor/layout.h"

namespace {

using namespace rv::editor;

// Proportional advances like a text font's, through the virtual interface.
class ProportionalMetrics : public GlyphMetrics {
public:
    float advance(FontId, char32_t c) const override {
        if (c < 0x80) return 4.0f + static_cast<float>(c % 7);
        return 13.0f;
    }
    float row_height(FontId font) const override { return font == 1 ? 18.0f : 16.0f; }
};

const ProportionalMetrics metrics;

// About 1 MB of quoted and unquoted lines with a signature at the end.
std::string article(std::size_t bytes) {
    const char* lines[] = {
        "> > Somebody wrote that the quick brown fox jumps over the lazy dog again.\n",
        "> And somebody else answered with a longer line that will surely wrap at the width we use here, "
        "since it goes on for quite a while.\n",
        "Plain text of the reply, with words of ordinary length and some punctuation: commas, full stops.\n",
        "Caf\xc3\xa9 na\xc3\xafve \xe4\xb8\xad\xe6\x96\x87 mixed with ASCII text here.\n",
        "\n",
    };
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i) s += lines[i % std::size(lines)];
    s += "-- \nThe signature\n";
    return s;
}

// One section per line, quote markers kept together, as the article view's
// colouring does.
void line_sections(std::string_view text, std::vector<Section>& out) {
    std::size_t pos = 0;
    bool signature = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        if (line == "-- \n") signature = true;
        std::size_t marker = 0;
        unsigned level = 0;
        while (marker < line.size() && (line[marker] == '>' || line[marker] == ' ' || line[marker] == '|')) {
            level += line[marker] != ' ';
            ++marker;
        }
        const Color color = signature ? 9 : level;
        if (level > 0 && !signature) out.push_back({pos, pos + marker, 0, color, true});
        out.push_back({level > 0 && !signature ? pos + marker : pos, end, 0, color, false});
        pos = end;
    }
}

LayoutStyle style(bool sections) {
    LayoutStyle s;
    s.metrics = &metrics;
    s.wrap_width = 600;
    if (sections) s.layouter = line_sections;
    return s;
}

void BM_FullLayout(benchmark::State& state) {
    const TextBuffer text(article(1 << 20));
    Layout layout;
    layout.set_style(style(state.range(0) != 0));
    for (auto _ : state) {
        layout.rebuild(text);
        benchmark::DoNotOptimize(layout.rows().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.byte_size()));
    state.counters["rows"] = static_cast<double>(layout.rows().size());
}
BENCHMARK(BM_FullLayout)->Arg(0)->Arg(1)->ArgNames({"sections"})->Unit(benchmark::kMillisecond);

void BM_EditInTheMiddle(benchmark::State& state) {
    TextBuffer text(article(1 << 20));
    Layout layout;
    layout.set_style(style(state.range(0) != 0));
    layout.rebuild(text);
    const std::size_t at = text.char_count() / 2;
    for (auto _ : state) {
        layout.apply_edit(text, text.replace({at, at}, "x"));
        layout.apply_edit(text, text.replace({at, at + 1}, ""));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EditInTheMiddle)->Arg(0)->Arg(1)->ArgNames({"sections"})->Unit(benchmark::kMicrosecond);

void BM_VisibleRows(benchmark::State& state) {
    const TextBuffer text(article(1 << 20));
    Layout layout;
    layout.set_style(style(true));
    layout.rebuild(text);
    std::vector<Glyph> glyphs;
    const float top = layout.height() / 2;
    for (auto _ : state) {
        // One screen of 800 points: find the rows, lay out their glyphs.
        const auto [first, last] = layout.rows_between(top, top + 800);
        for (std::size_t r = first; r < last; ++r) {
            layout.row_glyphs(text, r, glyphs);
            benchmark::DoNotOptimize(glyphs.data());
        }
    }
}
BENCHMARK(BM_VisibleRows)->Unit(benchmark::kMicrosecond);

void BM_TypingFrame(benchmark::State& state) {
    Editor editor(article(static_cast<std::size_t>(state.range(0))));
    editor.set_style(style(true));
    editor.set_cursor(CharRange{editor.buffer().char_count() / 2, editor.buffer().char_count() / 2});
    const std::vector<InputEvent> typing{InputEvent{InputEvent::Text{"a"}}};
    const std::vector<InputEvent> deleting{InputEvent{InputEvent::KeyPress{Key::Backspace, {}}}};
    double time = 0;
    for (auto _ : state) {
        editor.handle(typing, time += 0.05);
        benchmark::DoNotOptimize(editor.layout().rows().data());
        editor.handle(deleting, time += 0.05);
        benchmark::DoNotOptimize(editor.layout().rows().data());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TypingFrame)->Arg(10000)->Arg(1 << 20)->ArgNames({"bytes"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
