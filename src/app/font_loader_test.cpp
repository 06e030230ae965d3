/*
 * Checks the loader and the library against collections made in memory, so the expected faces
 * follow from the tables below and not from the machine. The fake collections answer a file read
 * with the file's own name, which lets a test tell from a face's data which file was picked. The
 * loader tests call load_installed_family and scan_installed_fonts directly on the test's thread.
 * The library test goes through real background work and has to pump run_finished before the
 * loader can arrive. The last test reads the machine's own fonts and needs DejaVu Sans installed.
 */
#include "app/font_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/text.h"

namespace rv::fonts {
namespace {

using platform::FontSlant;
using platform::InstalledFace;

// A `max` of 0 means a single weight, so weight_max becomes equal to weight_min. f("var", 100,
// true, 900) gives one face covering 100 to 900 with a weight axis.
InstalledFace f(std::string file, float weight, bool axis = false, float max = 0, FontSlant slant = FontSlant::Upright,
                float width = 100) {
    InstalledFace out;
    out.file = std::move(file);
    out.weight_min = weight;
    out.weight_max = max > 0 ? max : weight;
    out.has_weight_axis = axis;
    out.slant = slant;
    out.width = width;
    return out;
}

// A collection in memory: each family's faces; a file named "unreadable"
// cannot be read, any other file's data is its name.
class FakeCollection final : public FontCollection {
public:
    std::vector<std::pair<std::string, std::vector<InstalledFace>>> families;
    // Counts attempts, failed ones included. Mutable because read_file is const in the interface.
    mutable int reads = 0;

    std::vector<std::string> family_names() const override {
        std::vector<std::string> out;
        for (const auto& [name, faces] : families) out.push_back(name);
        return out;
    }
    std::vector<InstalledFace> faces_of(std::string_view family) const override {
        // The first family that matches wins, so with both "alpha" and "Alpha" listed either
        // spelling gets the faces of the one listed first.
        for (const auto& [name, faces] : families)
            if (text::iequals_ascii(name, family)) return faces;
        return {};
    }
    std::optional<std::string> read_file(const std::string& path) const override {
        ++reads;
        if (path == "unreadable") return std::nullopt;
        return path;
    }
};

// Each family isolates one decision. Arial lists its bold face first, so a loader that simply took
// the first face would fail. Wide has nothing at normal width, and BrokenBold can read its regular
// file but not its bold one.
std::unique_ptr<FakeCollection> sample() {
    auto c = std::make_unique<FakeCollection>();
    c->families = {
        {"Arial", {f("arial-bold", 700), f("arial", 400), f("arial-italic", 400, false, 0, FontSlant::Italic)}},
        {"Semi", {f("semi-400", 400), f("semi-600", 600)}},
        {"Medium", {f("medium-400", 400), f("medium-500", 500)}},
        {"Variable", {f("var", 100, true, 900)}},
        {"Heavy", {f("heavy", 700)}},
        {"Broken", {f("unreadable", 400)}},
        {"BrokenBold", {f("bb", 400), f("unreadable", 700)}},
        {"Wide", {f("wide", 400, false, 0, FontSlant::Upright, 150)}},
        {"Empty", {}},
    };
    return c;
}

// "-" stands for a null face, which keeps "no bold face" apart from a face whose data is empty.
std::string data_of(const FaceRef& face) { return face ? *face->data : "-"; }

TEST(LoadInstalledFamily, PicksRegularAndBoldFaces) {
    FontLoader loader(sample());
    struct Case {
        const char* family;
        bool found;
        std::string regular, bold;
        bool bold_variation = false;
    };
    // Asked for weight 700, Semi offers 600 and that counts as bold, while Medium's nearest is 500
    // and is refused. Heavy's only face serves as the regular one and has no axis to make it
    // bolder, so bold stays null. Variable uses the same file for both, and only its bold face
    // carries the wght setting. An unreadable regular file loses the whole family, an unreadable
    // bold file only the bold face.
    const Case cases[] = {
        {"Arial", true, "arial", "arial-bold"},
        {"arial", true, "arial", "arial-bold"},
        {"Semi", true, "semi-400", "semi-600"},
        {"Medium", true, "medium-400", "-"},
        {"Variable", true, "var", "var", true},
        {"Heavy", true, "heavy", "-"},
        {"Broken", false, "", ""},
        {"BrokenBold", true, "bb", "-"},
        {"Wide", true, "wide", "-"},
        {"Empty", false, "", ""},
        {"Nowhere", false, "", ""},
    };
    for (const auto& c : cases) {
        auto faces = load_installed_family(loader, c.family);
        // Ends the test on a mismatch, because the lines below look inside `faces`.
        ASSERT_EQ(faces.has_value(), c.found) << c.family;
        if (!faces) continue;
        EXPECT_EQ(data_of(faces->regular), c.regular) << c.family;
        EXPECT_TRUE(faces->regular->variations.empty()) << c.family;
        EXPECT_EQ(data_of(faces->bold), c.bold) << c.family;
        if (faces->bold) {
            using V = std::vector<std::pair<std::string, float>>;
            const V want = c.bold_variation ? V{{"wght", 700.0f}} : V{};
            EXPECT_EQ(faces->bold->variations, want) << c.family;
        }
    }
}

TEST(LoadInstalledFamily, CachesByTheNameAsAskedAndSharesFileData) {
    auto collection = sample();
    // Taken before the move. The loader then owns the collection, so the pointer is good only
    // while `loader` lives.
    auto* fake = collection.get();
    FontLoader loader(std::move(collection));
    auto upper = load_installed_family(loader, "Arial");
    const int reads = fake->reads;
    auto again = load_installed_family(loader, "Arial");
    EXPECT_EQ(fake->reads, reads);
    EXPECT_EQ(again->regular, upper->regular);
    auto lower = load_installed_family(loader, "arial");
    // A separate entry, but the file is read only once.
    EXPECT_EQ(fake->reads, reads);
    // These compare pointers, not contents: two cache entries hold two face records, yet both
    // records point to the same file data.
    EXPECT_NE(lower->regular, upper->regular);
    EXPECT_EQ(lower->regular->data, upper->regular->data);
    // Answers without faces are kept too.
    EXPECT_FALSE(load_installed_family(loader, "Nowhere"));
    // The family now exists in the collection, so a fresh lookup would find it. Getting none again
    // shows that the first answer came from the cache.
    fake->families.push_back({"Nowhere", {f("late", 400)}});
    EXPECT_FALSE(load_installed_family(loader, "Nowhere"));
}

// The input mixes names to be dropped (blank, empty, starting with a dot, or with an unreadable
// file) with a repeated "beta" that must appear once. "Zed" after "beta" shows that case is
// ignored in sorting, and "Émile" comes last because its first byte lies above the ASCII letters.
TEST(ScanInstalledFonts, SortsFiltersAndKeepsFamiliesWithFaces) {
    auto c = std::make_unique<FakeCollection>();
    c->families = {
        {"beta", {f("b", 400)}},    {"Alpha Two", {f("a2", 400)}}, {".Hidden", {f("h", 400)}},
        {"  ", {f("s", 400)}},      {"", {f("e", 400)}},            {"alpha", {f("a", 400)}},
        {"Alpha", {f("A", 400)}},   {"beta", {f("b", 400)}},        {"Gone", {f("unreadable", 400)}},
        {"Émile", {f("em", 400)}},  {"Zed", {f("z", 400)}},
    };
    auto loader = scan_installed_fonts(std::move(c));
    // Equal lower-case forms keep the collection's order; the shorter prefix first.
    EXPECT_EQ(loader.names(), (std::vector<std::string>{"alpha", "Alpha", "Alpha Two", "beta", "Zed", "Émile"}));
    // A hidden family is still found by name.
    EXPECT_TRUE(load_installed_family(loader, ".Hidden"));
}

// The weight setting is appended after the settings already there, and the data pointer is shared
// rather than the bytes copied.
TEST(BoldInstance, AddsTheWeightAxisSetting) {
    FaceRecord r{std::make_shared<const std::string>("x"), 3, {{"wdth", 90.0f}}};
    auto b = bold_instance(r);
    EXPECT_EQ(b.index, 3);
    EXPECT_EQ(b.data, r.data);
    EXPECT_EQ(b.variations, (std::vector<std::pair<std::string, float>>{{"wdth", 90.0f}, {"wght", 700.0f}}));
}

// The unit follows the size of the value: 0.3124 seconds is below one second and shows as 312.4ms.
// A negative duration shows as zero.
TEST(FormatDuration, ShowsTheUnit) {
    EXPECT_EQ(format_duration(1.25), "1.25s");
    EXPECT_EQ(format_duration(0.3124), "312.4ms");
    EXPECT_EQ(format_duration(0.000850), "850µs");
    EXPECT_EQ(format_duration(-1), "0ns");
}

// A collection that takes its time, so that the scan is seen running.
class SlowCollection final : public FontCollection {
public:
    std::vector<std::string> family_names() const override {
        // Must stay well above the 200 ms limit checked in the library test, or a call that waited
        // for the scan could pass unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return {"Slow Sans", "Bold-less"};
    }
    std::vector<InstalledFace> faces_of(std::string_view family) const override {
        if (text::iequals_ascii(family, "Slow Sans")) return {f("slow", 400), f("slow-bold", 700)};
        if (text::iequals_ascii(family, "Bold-less")) return {f("boldless", 400)};
        return {};
    }
    std::optional<std::string> read_file(const std::string& path) const override { return path; }
};

// At namespace scope because start_scan takes a plain function pointer, and a lambda that captured
// a local counter could not convert to one. Atomic so that the count holds whichever thread calls
// the factory.
std::atomic<int> slow_collections{0};

TEST(FontLibrary, NeverWaitsForTheScanAndAnswersOnceItHasArrived) {
    BackgroundWork work("rv-test-fonts");
    FontLibrary library;
    EXPECT_FALSE(library.families());
    // The two fixed answers never wait.
    EXPECT_TRUE(library.has_bold(std::nullopt));
    EXPECT_FALSE(library.has_bold(std::string("monospace")));
    const auto start = std::chrono::steady_clock::now();
    const auto factory = []() -> std::unique_ptr<FontCollection> {
        ++slow_collections;
        return std::make_unique<SlowCollection>();
    };
    library.start_scan(work, factory);
    // Must be ignored: the count of collections made is checked to be 1 once the scan has arrived.
    library.start_scan(work, factory);
    EXPECT_FALSE(library.families());
    // While the scan runs nothing is known, and asking does not wait.
    EXPECT_FALSE(library.is_installed("slow sans"));
    // True only because the family is not known yet and the default font would draw it. After the
    // scan the same question is answered with no.
    EXPECT_TRUE(library.has_bold(std::string("Bold-less")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // The scan's loader arrives on this thread, in run_finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline turns a scan that never arrives into a failed assertion below instead of a test
    // that hangs.
    while (!library.scanned() && std::chrono::steady_clock::now() < deadline) {
        work.run_finished();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(library.scanned());
    EXPECT_EQ(slow_collections.load(), 1);
    EXPECT_TRUE(library.is_installed("slow sans"));
    EXPECT_FALSE(library.is_installed("Nowhere"));
    EXPECT_FALSE(library.has_bold(std::string("Bold-less")));
    EXPECT_TRUE(library.has_bold(std::string("Slow Sans")));
    EXPECT_TRUE(library.has_bold(std::string("Nowhere")));
    auto names = library.families();
    ASSERT_TRUE(names);
    // The collection names Slow Sans first, so this order comes from the scan's sorting.
    EXPECT_EQ(*names, (std::vector<std::string>{"Bold-less", "Slow Sans"}));
}

// The machine's own fonts: DejaVu Sans (fonts-dejavu-core) with its bold face.
TEST(ScanInstalledFonts, FindsTheInstalledDejaVuSans) {
    auto loader = scan_installed_fonts();
    // Asked in lower case on purpose, since the cache is keyed by exact spelling and the lookup
    // has to ignore case.
    auto faces = load_installed_family(loader, "dejavu sans");
    ASSERT_TRUE(faces);
    ASSERT_TRUE(faces->bold);
    // Different data pointers mean that the bold face comes from a file of its own and is not the
    // regular one reused.
    EXPECT_NE(faces->regular->data, faces->bold->data);
    EXPECT_GT(faces->regular->data->size(), 10000u);
    EXPECT_EQ(std::ranges::count(loader.names(), "DejaVu Sans"), 1);
}

}  // namespace
}  // namespace rv::fonts
