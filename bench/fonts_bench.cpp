// The font atlas rebuilt after a font change, with the glyph ranges in use:
// the default settings (embedded fonts only) and an installed family chosen
// for every area, each followed by the RGBA conversion the renderer uploads.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <fstream>
#include <string>

// GCC 12 sees the disengaged optional<std::string> family of a settings
// record as read before it is set when a test assigns to it (a false alarm).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "app/font_loader.h"
#include "gui/fonts.h"

namespace {

using namespace rv;

fonts::FontDefinitions definitions(const UiConfig& config) {
    // Scanned once, before any run is timed, as the program does at start-up.
    static fonts::FontLoader loader = fonts::scan_installed_fonts();
    return fonts::build_font_definitions(config, fonts::stock_fonts(),
                                         [](std::string_view f) { return fonts::load_installed_family(loader, f); });
}

void rebuild(benchmark::State& state, const UiConfig& config) {
    ImFontAtlas atlas;
    int fonts_baked = 0, glyphs = 0, width = 0, height = 0;
    for (auto _ : state) {
        auto book = fonts::build_font_atlas(atlas, definitions(config), fonts::role_text_styles(config));
        unsigned char* pixels = nullptr;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
        fonts_baked = book->font_count;
        glyphs = 0;
        for (ImFont* f : atlas.Fonts) glyphs += f->Glyphs.Size;
    }
    state.counters["fonts"] = fonts_baked;
    state.counters["glyphs"] = glyphs;
    state.counters["texture_kpx"] = static_cast<double>(width) * height / 1000.0;
}

void BM_RebuildDefaultFonts(benchmark::State& state) { rebuild(state, UiConfig{}); }
BENCHMARK(BM_RebuildDefaultFonts)->Unit(benchmark::kMillisecond);

void BM_RebuildInstalledFamily(benchmark::State& state) {
    UiConfig config;
    config.font_interface.family = "DejaVu Serif";
    config.font_interface.size = 14.0f;
    config.font_message.family = "DejaVu Sans Mono";
    config.font_message.size = 15.0f;
    config.font_groups.size = 12.0f;
    rebuild(state, config);
}
BENCHMARK(BM_RebuildInstalledFamily)->Unit(benchmark::kMillisecond);

// Resident memory in MB, from /proc.
double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The whole scan: listing, and reading every family's regular and bold faces.
void BM_ScanInstalledFonts(benchmark::State& state) {
    std::size_t families = 0;
    double grown = 0;
    for (auto _ : state) {
        const double before = resident_mb();
        auto loader = fonts::scan_installed_fonts();
        grown = resident_mb() - before;
        families = loader.names().size();
    }
    state.counters["families"] = static_cast<double>(families);
    state.counters["font_data_mb"] = grown;
}
BENCHMARK(BM_ScanInstalledFonts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
