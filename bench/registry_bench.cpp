// Reading another newsreader's settings at the sizes a hostile or damaged
// file can have: 200,000 sibling keys, 200,000 values in one key and a
// 1.6 MB hex value, both as Wine's user.reg (parsed and read into a key
// tree, as the import does) and as a registry export file, and the mapping
// of 200,000 filter definitions. Each must take time in proportion to its
// size (targets: under 2 s for the 200,000, under 0.2 s for the hex value).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "import/reg.h"
#include "import/xananews.h"
#include "platform/registry.h"

namespace {

using namespace rv;

constexpr int many = 200000;
constexpr std::size_t hex_bytes = 1600000;

// Wine writes about 25 bytes of a hex list per line.
std::string hex_lines(std::size_t bytes, std::string_view indent) {
    std::string out = "hex:";
    for (std::size_t i = 0; i < bytes; ++i) {
        out += "ab";
        if (i + 1 < bytes) out += ',';
        if (i % 25 == 24 && i + 1 < bytes) {
            out += "\\\n";
            out += indent;
        }
    }
    return out + "\n";
}

std::string wine_sibling_keys() {
    std::string text = "WINE REGISTRY Version 2\n";
    for (int i = 0; i < many; ++i)
        text += "[Software\\\\Woozle\\\\XanaNews\\\\Accounts\\\\Account" + std::to_string(i) +
                "] 1700000000\n\"Server Name\"=\"news.example\"\n";
    return text;
}

std::string wine_values() {
    std::string text = "WINE REGISTRY Version 2\n[Software\\\\Woozle\\\\XanaNews\\\\Filters] 1700000000\n";
    for (int i = 0; i < many; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

std::string wine_hex() {
    return "WINE REGISTRY Version 2\n[Software\\\\Woozle\\\\XanaNews] 1700000000\n\"Blob\"=" + hex_lines(hex_bytes, "  ");
}

std::string export_sibling_keys() {
    std::string text = "REGEDIT4\n\n";
    for (int i = 0; i < many; ++i)
        text += "[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews\\Accounts\\Account" + std::to_string(i) +
                "]\n\"Server Name\"=\"news.example\"\n";
    return text;
}

std::string export_values() {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews\\Filters]\n";
    for (int i = 0; i < many; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

std::string export_hex() {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews]\n\"Blob\"=" + hex_lines(hex_bytes, "  ");
}

// The live reader's whole work: the file's text to a hive, then the
// XanaNews key with everything below it to a key tree.
void read_wine(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto hive = std::make_shared<const registry::Hive>(registry::parse_wine_registry(text));
        auto key = registry::Key(hive, 0).open("Software");
        key = key->open("Woozle");
        key = key->open("XanaNews");
        auto tree = reg::read_key(*key, "XanaNews");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void parse_export(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto tree = reg::parse(text);
        if (!tree) state.SkipWithError(tree.error().text().c_str());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_WineSiblingKeys(benchmark::State& state) { read_wine(state, wine_sibling_keys()); }
void BM_WineValuesInOneKey(benchmark::State& state) { read_wine(state, wine_values()); }
void BM_WineHexValue(benchmark::State& state) { read_wine(state, wine_hex()); }
void BM_ExportSiblingKeys(benchmark::State& state) { parse_export(state, export_sibling_keys()); }
void BM_ExportValuesInOneKey(benchmark::State& state) { parse_export(state, export_values()); }
void BM_ExportHexValue(benchmark::State& state) { parse_export(state, export_hex()); }

// Definitions that no list names come over switched off, each looked at once.
void BM_MapFilterDefinitions(benchmark::State& state) {
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews\\Filters]\n";
    for (int i = 0; i < many; ++i)
        text += "\"F" + std::to_string(i) + "\"=\"0,0,buy now " + std::to_string(i) + "\"\n";
    auto tree = reg::parse(text);
    const RegKey* root = tree ? tree->find_path("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews") : nullptr;
    if (root == nullptr) {
        state.SkipWithError("the export does not parse");
        return;
    }
    for (auto _ : state) {
        auto settings = xananews::map_settings(*root);
        benchmark::DoNotOptimize(settings);
    }
}

BENCHMARK(BM_WineSiblingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WineValuesInOneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WineHexValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSiblingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportValuesInOneKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportHexValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFilterDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
