// The machine's installed fonts, read through fontconfig: the family names and,
// for one family, its faces with what face matching needs to know of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rv::platform {

enum class FontSlant { Upright, Oblique, Italic };

struct InstalledFace {
    std::string file;    // the font file's path
    int index = 0;       // the face inside the file
    float width = 100;   // percent of normal
    FontSlant slant = FontSlant::Upright;
    float weight_min = 400;  // CSS weights; a variable font gives its axis range
    float weight_max = 400;
    bool has_weight_axis = false;
};

// A private view of the installed fonts (its own fontconfig configuration, not
// the process-wide one), taken once: fonts installed later are not seen.
class InstalledFonts {
public:
    InstalledFonts();
    ~InstalledFonts();
    InstalledFonts(const InstalledFonts&) = delete;
    InstalledFonts& operator=(const InstalledFonts&) = delete;

    // Every family's first (primary) name, in no particular order, one per family.
    const std::vector<std::string>& family_names() const { return names_; }
    // The faces of the family of that name, letter case ignored; any of a
    // family's names finds it.
    std::vector<InstalledFace> faces_of(std::string_view family) const;

private:
    struct Face {
        std::vector<std::string> families;
        InstalledFace face;
    };
    std::vector<Face> faces_;
    std::vector<std::string> names_;
};

}  // namespace rv::platform
