// The five text areas whose font the user chooses, how an area's family and
// size follow from the settings, the table of named text styles drawing code
// asks for, and the face matcher used to pick a family's regular and bold
// faces. Nothing here touches the GUI toolkit or the font files.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/font_loader.h"
#include "config/config.h"

namespace rv {

// Always handled in this order (the Fonts window's rows, every loop).
enum class FontRole { Interface, Groups, Articles, Message, Compose };

namespace fonts {

inline constexpr std::array<FontRole, 5> kRoles = {FontRole::Interface, FontRole::Groups,
                                                   FontRole::Articles, FontRole::Message,
                                                   FontRole::Compose};

// The family word naming the stock fixed-width family.
inline constexpr std::string_view kMonospace = "monospace";
// Family names of the two stock families in the text-style table.
inline constexpr std::string_view kStockProportional = "Proportional";
inline constexpr std::string_view kStockMonospace = "Monospace";
// The text style holding the bold font of the interface (or of the area).
inline constexpr std::string_view kBoldStyle = "bold";

inline constexpr float kDefaultSize = 13.0f;
inline constexpr float kMinSize = 6.0f;
inline constexpr float kMaxSize = 48.0f;

std::string_view role_label(FontRole role);
std::string_view role_description(FontRole role);
// The settings key, e.g. "font_groups".
std::string_view role_key(FontRole role);
// The role's regular text style, e.g. "rv-groups".
std::string_view role_text_style(FontRole role);
// The regular style followed by "-bold".
std::string bold_text_style(FontRole role);
// The role's setting inside the settings.
const FontSpec& role_setting(const UiConfig& config, FontRole role);
FontSpec& role_setting(UiConfig& config, FontRole role);

float clamp_size(float size);

struct ResolvedFont {
    std::optional<std::string> family;  // unset: the program's own default font
    float size = kDefaultSize;          // already clamped
    bool operator==(const ResolvedFont&) const = default;
};

// A role's family and size: its own setting, else the interface's, else the
// default font at 13 points.
ResolvedFont role_spec(const UiConfig& config, FontRole role);

struct TextStyle {
    std::string name;    // "Small", "Body", ..., "rv-groups", "rv-groups-bold", "bold"
    float size = kDefaultSize;
    std::string family;  // kStockProportional, kStockMonospace or a role style's own name
    bool operator==(const TextStyle&) const = default;
};

// The complete text-style table for the settings: the five stock styles, the
// regular then the bold style of each role, and "bold" last.
std::vector<TextStyle> role_text_styles(const UiConfig& config);
const TextStyle* find_text_style(std::span<const TextStyle> styles, std::string_view name);

// ----------------------------------------------------------------- face matching

enum class FaceStyle { Normal, Oblique, Italic };

// What the matcher needs to know of one face of a family. A variable font
// gives its weight axis as a range.
struct FaceTraits {
    float width = 100.0f;  // percent of normal
    FaceStyle style = FaceStyle::Normal;
    float weight_min = 400.0f;
    float weight_max = 400.0f;
};

struct FaceRequest {
    float width = 100.0f;
    FaceStyle style = FaceStyle::Normal;
    float weight = 400.0f;
};

// The index of the best face for the request by the CSS font matching rules
// (width, then style, then weight); nothing when there are no faces. Ties go
// to the earlier face.
std::optional<std::size_t> match_face(std::span<const FaceTraits> faces, const FaceRequest& request);

// ----------------------------------------------------------- font definitions

// Names in the font data table.
inline constexpr std::string_view kNotoSans = "noto-sans";
inline constexpr std::string_view kNotoSansBold = "noto-sans-bold";
inline constexpr std::string_view kSystemPrefix = "system:";
inline constexpr std::string_view kBoldSuffix = ":bold";

// What the toolkit draws text from: font data under names, and for each
// family the ordered list of font-data names (later ones are fallbacks).
struct FontDefinitions {
    std::map<std::string, FaceRef, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;
};

// The stock definitions: their font data, and the stock proportional
// (general and symbol fallbacks) and monospace lists.
struct StockFonts {
    std::map<std::string, FaceRef, std::less<>> font_data;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
    FaceRef noto_sans;
    FaceRef noto_sans_bold;
};

// Answers an installed family's faces (the process-wide loader in the program).
using FamilyLookup = std::function<std::optional<FamilyFaces>(std::string_view)>;

// The family list for one choice; puts the installed faces it uses into `font_data`.
std::vector<std::string> add_family_fonts(const StockFonts& stock, std::map<std::string, FaceRef, std::less<>>& font_data,
                                          const std::optional<std::string>& family, bool bold,
                                          const FamilyLookup& lookup);

// The whole definitions for the settings: the stock ones, the two embedded
// Noto Sans faces, the interface list as the stock proportional family and
// the ten role families.
FontDefinitions build_font_definitions(const UiConfig& config, const StockFonts& stock, const FamilyLookup& lookup);

// The five font settings as stored, in role order: what a rebuild is decided on.
using FontSettings = std::array<FontSpec, 5>;
FontSettings font_settings(const UiConfig& config);
// Same family bytes or both unset, equal sizes or both unset.
bool same_font_settings(const FontSettings& a, const FontSettings& b);

}  // namespace fonts
}  // namespace rv
