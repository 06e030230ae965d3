// The installed fonts as the font definitions use them: one process-wide
// loader, built once (normally on the "fonts" thread at start-up), that knows
// the installed family names and keeps each family's regular and bold faces
// in a cache. Font file data is read once and shared by every user.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ------------------------------------------------------ the process-wide loader

// Starts the "fonts" thread that builds the process-wide loader, unless it
// exists or is being built. Nothing waits for the thread.
void start_font_scan();
// A copy of the installed family names, or none while the loader is not
// built yet or busy at this moment. Never waits.
std::optional<std::vector<std::string>> installed_families();
// Whether the family has faces. Waits for the loader.
bool is_installed(std::string_view family);
// Whether bold text in this family choice is really bold: unset yes,
// "monospace" no, an installed family when it has a bold face, a family
// that is not installed yes (the default font draws it). Waits for the
// loader, except for the first two.
bool has_bold(const std::optional<std::string>& family);
// The family's faces from the process-wide loader; waits for it.
std::optional<FamilyFaces> installed_family_faces(std::string_view family);
// The collection the process-wide loader is built from, in place of the
// system's; only before anything has used the loader (tests).
void set_font_collection(std::unique_ptr<FontCollection> (*factory)());

// A duration as the log shows it: "1.25s", "312.4ms", "850µs".
std::string format_duration(double seconds);

}  // namespace rv::fonts
