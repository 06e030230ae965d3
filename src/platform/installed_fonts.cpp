/*
 * Reads the installed fonts once, in the constructor, into a list of faces and a list of primary
 * family names. Lookups by family then search the stored faces and do not call fontconfig again.
 * On the way fontconfig's own scales for slant and weight are turned into the enum and the CSS
 * weights. If fontconfig cannot load, both lists stay empty and lookups find nothing.
 */
#include "platform/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace rv::platform {
namespace {

// Only A to Z change; the bytes of other letters stay, so names that differ in the case of an
// accented letter do not match.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// fontconfig numbers roman 0, italic 100 and oblique 110, so the highest bound has to be tested
// first.
FontSlant slant_of(int fc) {
    if (fc >= FC_SLANT_OBLIQUE) return FontSlant::Oblique;
    if (fc >= FC_SLANT_ITALIC) return FontSlant::Italic;
    return FontSlant::Upright;
}

}  // namespace

InstalledFonts::InstalledFonts() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH,
                                            FC_SLANT, FC_VARIABLE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    std::set<std::string> seen;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        Face f;
        FcChar8* s = nullptr;
        // The strings belong to the pattern, which goes with the set below, so they are copied.
        for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &s) == FcResultMatch; ++n)
            f.families.emplace_back(reinterpret_cast<const char*>(s));
        if (f.families.empty() || FcPatternGetString(p, FC_FILE, 0, &s) != FcResultMatch) continue;
        f.face.file = reinterpret_cast<const char*>(s);
        int index = 0;
        if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) f.face.index = index;
        FcBool variable = FcFalse;
        FcPatternGetBool(p, FC_VARIABLE, 0, &variable);
        // A named instance of a variable font shares the file with the font
        // itself; the font (index high bits zero) stands for all of them.
        if (f.face.index >> 16) continue;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(p, FC_SLANT, 0, &slant);
        f.face.slant = slant_of(slant);
        FcValue v;
        if (FcPatternGet(p, FC_WIDTH, 0, &v) == FcResultMatch) {
            // A width given as a range matches neither type and leaves the default of 100.
            if (v.type == FcTypeInteger) f.face.width = static_cast<float>(v.u.i);
            else if (v.type == FcTypeDouble) f.face.width = static_cast<float>(v.u.d);
        }
        if (FcPatternGet(p, FC_WEIGHT, 0, &v) == FcResultMatch) {
            double lo = 80, hi = 80;  // FC_WEIGHT_REGULAR
            if (v.type == FcTypeInteger) lo = hi = v.u.i;
            else if (v.type == FcTypeDouble) lo = hi = v.u.d;
            else if (v.type == FcTypeRange) FcRangeGetDouble(v.u.r, &lo, &hi);
            // fontconfig's regular, 80, becomes 400 and its bold, 200, becomes 700.
            f.face.weight_min = static_cast<float>(FcWeightToOpenTypeDouble(lo));
            f.face.weight_max = static_cast<float>(FcWeightToOpenTypeDouble(hi));
            f.face.has_weight_axis = variable && f.face.weight_min < f.face.weight_max;
        }
        // The name has to be taken before the face is moved into the list below.
        if (seen.insert(f.families.front()).second) names_.push_back(f.families.front());
        faces_.push_back(std::move(f));
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
}

InstalledFonts::~InstalledFonts() = default;

std::vector<InstalledFace> InstalledFonts::faces_of(std::string_view family) const {
    const std::string want = lower_ascii(family);
    std::vector<InstalledFace> out;
    for (const Face& f : faces_)
        if (std::ranges::any_of(f.families, [&](const std::string& n) { return lower_ascii(n) == want; }))
            out.push_back(f.face);
    // fontconfig lists in no fixed order; a stable order keeps ties stable.
    std::ranges::sort(out, [](const InstalledFace& a, const InstalledFace& b) {
        return std::tie(a.file, a.index) < std::tie(b.file, b.index);
    });
    return out;
}

}  // namespace rv::platform
