/*
 * Finds the installed font families and gives each a regular face and, where possible, a bold one.
 * FontLibrary::start_scan submits the scan once; its result becomes the loader that later lookups
 * use. scan_installed_fonts sorts the names and keeps those that load_installed_family can load,
 * which also fills the loader's caches. Until the result arrives, lookups find no faces and
 * families() returns nullopt. FaceRecords share the file bytes, so a regular and a bold face from
 * one file need one copy.
 */
#include "app/font_loader.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "app/fonts.h"
#include "base/log.h"
#include "base/text.h"

namespace rv::fonts {
namespace {

class SystemCollection final : public FontCollection {
public:
    std::vector<std::string> family_names() const override { return fonts_.family_names(); }
    std::vector<platform::InstalledFace> faces_of(std::string_view family) const override {
        return fonts_.faces_of(family);
    }

private:
    platform::InstalledFonts fonts_;
};

// A slant that is neither italic nor oblique becomes Normal.
FaceTraits traits_of(const platform::InstalledFace& f) {
    FaceTraits t;
    t.width = f.width;
    t.style = f.slant == platform::FontSlant::Italic    ? FaceStyle::Italic
              : f.slant == platform::FontSlant::Oblique ? FaceStyle::Oblique
                                                        : FaceStyle::Normal;
    t.weight_min = f.weight_min;
    t.weight_max = f.weight_max;
    return t;
}

// Rejects names that are empty, blank or begin with a dot; the empty test must come first because
// front() needs a character.
bool listable(std::string_view name) {
    return !name.empty() && name.front() != '.' && !text::trim(name).empty();
}

}  // namespace

std::optional<std::string> FontCollection::read_file(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string bytes = std::move(data).str();
    // An empty file counts as a failed read, so callers never get a font without data.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::unique_ptr<FontCollection> system_font_collection() { return std::make_unique<SystemCollection>(); }

FontLoader::FontLoader(std::unique_ptr<FontCollection> collection) : collection_(std::move(collection)) {}
FontLoader::FontLoader(FontLoader&&) noexcept = default;
FontLoader& FontLoader::operator=(FontLoader&&) noexcept = default;
FontLoader::~FontLoader() = default;

// Files are cached by path, so several faces in one font file share the same bytes. A failed read
// is not stored and is tried again at the next request. The loader must have a collection here;
// load_installed_family checks that first.
std::shared_ptr<const std::string> FontLoader::file_data(const std::string& path) {
    if (auto it = files_.find(path); it != files_.end()) return it->second;
    auto data = collection_->read_file(path);
    if (!data) return nullptr;
    auto shared = std::make_shared<const std::string>(std::move(*data));
    files_.emplace(path, shared);
    return shared;
}

FaceRecord bold_instance(const FaceRecord& face) {
    FaceRecord out = face;
    // "wght" is the OpenType tag of the weight axis. The copy is changed, so the regular record
    // keeps its own settings.
    out.variations.emplace_back("wght", 700.0f);
    return out;
}

std::optional<FamilyFaces> load_installed_family(FontLoader& loader, std::string_view family) {
    if (auto it = loader.cache_.find(family); it != loader.cache_.end()) return it->second;
    // Stores failures as well as faces, so a family that can't be used is looked up only once.
    auto remember = [&](std::optional<FamilyFaces> faces) {
        loader.cache_.emplace(std::string(family), faces);
        return faces;
    };
    // FontLibrary installs a loader without a collection when the scan fails.
    if (!loader.collection_) return remember(std::nullopt);
    const auto faces = loader.collection_->faces_of(family);
    if (faces.empty()) return remember(std::nullopt);
    std::vector<FaceTraits> traits;
    traits.reserve(faces.size());
    for (const auto& f : faces) traits.push_back(traits_of(f));

    // traits and faces have the same order, so the index found here is valid for both.
    const auto regular_at = match_face(traits, FaceRequest{100.0f, FaceStyle::Normal, 400.0f});
    if (!regular_at) return remember(std::nullopt);
    const auto& regular_face = faces[*regular_at];
    auto regular_data = loader.file_data(regular_face.file);
    if (!regular_data) return remember(std::nullopt);
    auto regular = std::make_shared<const FaceRecord>(FaceRecord{regular_data, regular_face.index, {}});

    FaceRef bold;
    const auto bold_at = match_face(traits, FaceRequest{100.0f, FaceStyle::Normal, 700.0f});
    // The closest match to 700 may be the regular face itself or still too light. With faces at
    // 400 and 500 a match on the 500 is refused, since its maximum is below 600.
    if (bold_at && *bold_at != *regular_at && faces[*bold_at].weight_max >= 600.0f) {
        const auto& bold_face = faces[*bold_at];
        // If this file can't be read the family stays usable without a bold face; the branch for a
        // variable regular face is not tried.
        if (auto data = loader.file_data(bold_face.file)) {
            FaceRecord record{data, bold_face.index, {}};
            // A variable face matched by its range is drawn at 700 on its axis.
            if (bold_face.has_weight_axis && bold_face.weight_min < 700.0f) record = bold_instance(record);
            bold = std::make_shared<const FaceRecord>(std::move(record));
        }
    } else if (regular_face.has_weight_axis) {
        // One variable file can serve both weights: the data and index stay the same and only the
        // axis setting differs.
        bold = std::make_shared<const FaceRecord>(bold_instance(*regular));
    }
    return remember(FamilyFaces{std::move(regular), std::move(bold)});
}

std::string format_duration(double seconds) {
    // Written as a negation so that NaN ends here too, along with zero and negative values.
    if (!(seconds > 0)) return "0ns";
    auto trimmed = [](std::string s) {
        // Zeros are cut only after a decimal point: "2.50" becomes "2.5" and "2.00" becomes "2",
        // but "100" would stay.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    };
    // The largest unit that gives at least 1 is chosen, so 0.0123 seconds reads "12.3ms".
    if (seconds >= 1) return trimmed(fmt::format("{:.2f}", seconds)) + "s";
    if (seconds >= 1e-3) return trimmed(fmt::format("{:.1f}", seconds * 1e3)) + "ms";
    if (seconds >= 1e-6) return fmt::format("{:.0f}µs", seconds * 1e6);
    return fmt::format("{:.0f}ns", seconds * 1e9);
}

FontLoader scan_installed_fonts(std::unique_ptr<FontCollection> collection) {
    const auto start = std::chrono::steady_clock::now();
    FontLoader loader(std::move(collection));
    struct Entry {
        std::string lower;
        std::string name;
    };
    std::vector<Entry> entries;
    // The members are initialised from left to right, so the lower-case form is made before the
    // name is moved away.
    for (auto& name : loader.collection_->family_names())
        if (listable(name)) entries.push_back({text::to_lower(name), std::move(name)});
    // Byte order of the lower-case forms puts a prefix before the longer name.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return a.lower < b.lower; });
    std::vector<std::string> names;
    // Equal neighbours are reduced to one, but spellings that differ in case stay separate names.
    for (auto& e : entries)
        if (names.empty() || names.back() != e.name) names.push_back(std::move(e.name));
    // A family whose regular face can't be loaded is left out of the list. The others are now in
    // the cache, so a later request for them reads no file.
    for (const auto& name : names)
        if (load_installed_family(loader, name)) loader.names_.push_back(name);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    log::get("ravlo::fonts")->debug("found {} font families in {}", loader.names_.size(), format_duration(took.count()));
    return loader;
}

FontLoader scan_installed_fonts() { return scan_installed_fonts(system_font_collection()); }

// ------------------------------------------------------ the installed fonts in use

void FontLibrary::start_scan(BackgroundWork& work, std::unique_ptr<FontCollection> (*factory)()) {
    // The flag is set before the work is submitted and isn't reset, so a failed scan is not
    // repeated.
    if (std::exchange(started_, true)) return;
    // The first function uses nothing of the library but the factory pointer; the second stores
    // the result through this, so the library must still exist when it runs.
    work.submit(
        [factory]() -> std::optional<FontLoader> {
            try {
                return scan_installed_fonts(factory());
            } catch (const std::exception& e) {
                log::get("ravlo::fonts")->warn("scanning the installed fonts: {}", e.what());
                return std::nullopt;
            }
        },
        [this](std::optional<FontLoader> loader) {
            // A failed scan leaves an empty loader: no family is installed.
            loader_.emplace(loader ? std::move(*loader) : FontLoader(nullptr));
        });
}

std::optional<std::vector<std::string>> FontLibrary::families() const {
    // No value means that the scan hasn't delivered yet; an empty list means that it has, with no
    // usable family.
    if (!loader_) return std::nullopt;
    return loader_->names();
}

std::optional<FamilyFaces> FontLibrary::family_faces(std::string_view family) {
    if (!loader_) return std::nullopt;
    // May add to the loader's cache, which is why this function isn't const.
    return load_installed_family(*loader_, family);
}

bool FontLibrary::is_installed(std::string_view family) { return family_faces(family).has_value(); }

bool FontLibrary::has_bold(const std::optional<std::string>& family) {
    // No family, a scan still under way and a family that isn't installed all count as having
    // bold. The answer is false for kMonospace and for an installed family whose bold face is
    // null.
    if (!family) return true;
    if (*family == kMonospace) return false;
    auto faces = family_faces(*family);
    return !faces || faces->bold != nullptr;
}

}  // namespace rv::fonts
