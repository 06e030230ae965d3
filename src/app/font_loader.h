// The installed fonts as the font definitions use them: a loader, built once
// by a scan off the main thread at start-up, that knows the installed family
// names and keeps each family's regular and bold faces in a cache. Font file
// data is read once and shared by every user.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/background.h"
#include "platform/installed_fonts.h"

namespace rv::fonts {

// One font as the toolkit takes it: the font file's data (shared), the face
// inside the file and the variation settings (four-letter axis tag, value).
struct FaceRecord {
    std::shared_ptr<const std::string> data;
    int index = 0;
    std::vector<std::pair<std::string, float>> variations;

    bool operator==(const FaceRecord&) const = default;
};
using FaceRef = std::shared_ptr<const FaceRecord>;

// A family's regular face and, when it has one, its bold face.
struct FamilyFaces {
    FaceRef regular;
    FaceRef bold;  // null: no bold face
};

// What the loader needs of the machine's font collection.
class FontCollection {
public:
    virtual ~FontCollection() = default;
    // Every family's name as the collection spells it, in its own order.
    virtual std::vector<std::string> family_names() const = 0;
    // The faces of the family of that name, letter case ignored.
    virtual std::vector<platform::InstalledFace> faces_of(std::string_view family) const = 0;
    // A font file's whole data; none when it cannot be read.
    virtual std::optional<std::string> read_file(const std::string& path) const;
};

// The machine's collection through fontconfig (a private configuration).
std::unique_ptr<FontCollection> system_font_collection();

class FontLoader {
public:
    explicit FontLoader(std::unique_ptr<FontCollection> collection);
    FontLoader(FontLoader&&) noexcept;
    FontLoader& operator=(FontLoader&&) noexcept;
    ~FontLoader();

    // The installed family names: sorted, one per family, only families with faces.
    const std::vector<std::string>& names() const { return names_; }

private:
    friend FontLoader scan_installed_fonts(std::unique_ptr<FontCollection> collection);
    friend std::optional<FamilyFaces> load_installed_family(FontLoader& loader, std::string_view family);

    std::shared_ptr<const std::string> file_data(const std::string& path);

    std::unique_ptr<FontCollection> collection_;
    std::vector<std::string> names_;
    // By the name exactly as asked for; none cached too.
    std::map<std::string, std::optional<FamilyFaces>, std::less<>> cache_;
    // Font files already read, by path: faces of one file share its data.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
};

// Builds a loader from the collection: lists and sorts the names, reads
// every family's faces into the cache and keeps only the families that have
// faces. Logs "found {} font families in {}".
FontLoader scan_installed_fonts(std::unique_ptr<FontCollection> collection);
FontLoader scan_installed_fonts();

// The family's faces, from the cache or by looking the family up (letter
// case ignored; the regular face matches normal width, upright, weight 400
// and the bold face weight 700, by the CSS font matching rules).
std::optional<FamilyFaces> load_installed_family(FontLoader& loader, std::string_view family);

// The same face at weight 700 on its weight axis.
FaceRecord bold_instance(const FaceRecord& face);

// ------------------------------------------------------ the installed fonts in use

// The installed fonts as the windows ask about them: nothing known until the
// scan queued on the background work has ended (its loader arrives in that
// work's `run_finished`), then the loader's answers. Main thread only; never
// waits for the scan. Stays where it is once a scan was queued (the scan's
// answer finds it there), so it is neither copied nor moved.
class FontLibrary {
public:
    FontLibrary() = default;
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Queues the scan of the collection `factory` makes, unless one was
    // queued before. `work` must not outlive the library.
    void start_scan(BackgroundWork& work, std::unique_ptr<FontCollection> (*factory)() = &system_font_collection);
    // Whether the scan's loader has arrived.
    bool scanned() const { return loader_.has_value(); }

    // A copy of the installed family names; none before the scan's end.
    std::optional<std::vector<std::string>> families() const;
    // The family's faces (letter case ignored); none before the scan's end.
    std::optional<FamilyFaces> family_faces(std::string_view family);
    // Whether the family has faces (no before the scan's end).
    bool is_installed(std::string_view family);
    // Whether bold text in this family choice is really bold: unset yes,
    // "monospace" no, an installed family when it has a bold face, a family
    // that is not installed (or not known yet) yes: the default font draws it.
    bool has_bold(const std::optional<std::string>& family);

private:
    bool started_ = false;
    std::optional<FontLoader> loader_;
};

// A duration as the log shows it: "1.25s", "312.4ms", "850µs".
std::string format_duration(double seconds);

}  // namespace rv::fonts
