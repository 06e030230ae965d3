/*
 * Turns the font settings into the two tables that text drawing needs: named text styles with
 * sizes, and font definitions that give each style's family an ordered list of font data. Both
 * start from role_spec, which fills a role's unset family or size from the interface's setting.
 * The tables meet through names: a role's style names a family spelled like itself, and
 * build_font_definitions must register that same spelling. The face matcher stands apart and works
 * only on the traits it is given. Nothing is kept between calls, so a caller compares font
 * settings to decide when to rebuild.
 */
#include "app/fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>
#include <tuple>

namespace rv::fonts {
namespace {

// The views point at string literals, so the accessors below can hand them out without any
// lifetime concern.
struct RoleInfo {
    std::string_view label;
    std::string_view description;
    std::string_view key;
    std::string_view style;
};

// Rows must stay in the order of FontRole's enumerators, because info() uses the enumerator's
// value as the index. A new role needs a row here at the same position.
constexpr std::array<RoleInfo, 5> kInfo = {{
    {"Interface", "Menus, dialogs, buttons and message headers", "font_interface", "rv-interface"},
    {"Group list", "The servers and groups on the left", "font_groups", "rv-groups"},
    {"Article list", "Subjects, authors and dates in the article list", "font_articles",
     "rv-articles"},
    {"Message text", "The text of the article you're reading", "font_message", "rv-message"},
    {"Compose text", "What you type in a compose window", "font_compose", "rv-compose"},
}};

const RoleInfo& info(FontRole role) { return kInfo[static_cast<std::size_t>(role)]; }

}  // namespace

std::string_view role_label(FontRole role) { return info(role).label; }
std::string_view role_description(FontRole role) { return info(role).description; }
std::string_view role_key(FontRole role) { return info(role).key; }
std::string_view role_text_style(FontRole role) { return info(role).style; }
// Returns an owned string because the joined text exists nowhere to take a view of.
std::string bold_text_style(FontRole role) { return std::string(info(role).style) + "-bold"; }

const FontSpec& role_setting(const UiConfig& config, FontRole role) {
    switch (role) {
        case FontRole::Interface: return config.font_interface;
        case FontRole::Groups: return config.font_groups;
        case FontRole::Articles: return config.font_articles;
        case FontRole::Message: return config.font_message;
        case FontRole::Compose: return config.font_compose;
    }
    return config.font_interface;
}

FontSpec& role_setting(UiConfig& config, FontRole role) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting const away is allowed because `config` came in as non-const.
    return const_cast<FontSpec&>(role_setting(std::as_const(config), role));
}

// Brings a size into 6 to 48: 3 gives 6 and 60 gives 48. The first test is written negated because
// every comparison with NaN is false, so NaN ends up at the minimum.
float clamp_size(float size) {
    // NaN from a hand-edited file must not reach the font builder either.
    if (!(size >= kMinSize)) return kMinSize;
    return std::min(size, kMaxSize);
}

// Family and size fall back separately: a role with size 16 and no family gets the interface's
// family at 16. Clamping comes last, so it covers whichever size was chosen.
ResolvedFont role_spec(const UiConfig& config, FontRole role) {
    const FontSpec& own = role_setting(config, role);
    const FontSpec& iface = config.font_interface;
    ResolvedFont out;
    out.family = own.family ? own.family : iface.family;
    out.size = clamp_size(own.size ? *own.size : iface.size ? *iface.size : kDefaultSize);
    return out;
}

std::vector<TextStyle> role_text_styles(const UiConfig& config) {
    const float s = role_spec(config, FontRole::Interface).size;
    // Small and Heading keep their proportion to the interface size: at 19.5 the factor is 1.5,
    // giving 13.5 and 27. They are not clamped again, so an interface size of 48 makes Heading
    // about 66.
    const float k = s / kDefaultSize;
    const std::string prop(kStockProportional);
    std::vector<TextStyle> out = {
        {"Small", 9.0f * k, prop},   {"Body", s, prop}, {"Button", s, prop},
        {"Heading", 18.0f * k, prop}, {"Monospace", s, std::string(kStockMonospace)},
    };
    for (FontRole role : kRoles) {
        std::string name(role_text_style(role));
        // The style's name doubles as its family name, which is the key build_font_definitions
        // fills for the role.
        out.push_back({name, role_spec(config, role).size, name});
    }
    for (FontRole role : kRoles) {
        std::string name = bold_text_style(role);
        out.push_back({name, role_spec(config, role).size, name});
    }
    // The loop above has just added this style, so the lookup finds it. It is copied because the
    // push_back below may move the vector's storage. Only the name changes: the family stays
    // "rv-interface-bold".
    TextStyle bold = *find_text_style(out, "rv-interface-bold");
    bold.name = kBoldStyle;
    out.push_back(std::move(bold));
    return out;
}

// The result points into the caller's storage and lasts only as long as that does. Null when no
// style has the name.
const TextStyle* find_text_style(std::span<const TextStyle> styles, std::string_view name) {
    for (const TextStyle& s : styles)
        if (s.name == name) return &s;
    return nullptr;
}

std::optional<std::size_t> match_face(std::span<const FaceTraits> faces, const FaceRequest& req) {
    if (faces.empty()) return std::nullopt;
    // Holds the indexes still in the running. Width, style and weight each thin it out in turn, so
    // a later property only decides between faces that tied on the earlier ones.
    std::vector<std::size_t> set(faces.size());
    for (std::size_t i = 0; i < set.size(); ++i) set[i] = i;

    // Keeps the faces with the smallest key; the key is (group, distance).
    auto keep_best = [&](auto key_of) {
        auto best = key_of(faces[set.front()]);
        for (std::size_t i : set) best = std::min(best, key_of(faces[i]));
        // erase_if keeps the remaining order, which is why front() at the end is the earliest of
        // the tied faces.
        std::erase_if(set, [&](std::size_t i) { return key_of(faces[i]) != best; });
    };

    // Width: an exact match, else for normal or narrower requests the next
    // narrower width first, then the next wider; the other way round for wide.
    keep_best([&](const FaceTraits& f) {
        // The group outranks the distance. For a request of 100, a face of width 50 has key (1,
        // 50) and beats one of width 110 with key (2, 10).
        const float d = f.width - req.width;
        if (d == 0) return std::pair{0, 0.0f};
        const bool narrower = d < 0;
        const bool preferred = req.width <= 100.0f ? narrower : !narrower;
        return std::pair{preferred ? 1 : 2, std::abs(d)};
    });

    // Style: the order of fallbacks depends on what was asked for.
    keep_best([&](const FaceTraits& f) {
        static constexpr int order[3][3] = {
            // rank of Normal, Oblique, Italic
            {0, 1, 2},  // Normal asked: normal, oblique, italic
            {2, 0, 1},  // Oblique asked: oblique, italic, normal
            {2, 1, 0},  // Italic asked: italic, oblique, normal
        };
        // The row is the requested style, the column the face's style.
        return order[static_cast<int>(req.style)][static_cast<int>(f.style)];
    });

    // Weight: inside a face's range matches; otherwise CSS's search order.
    const float w = req.weight;
    keep_best([&](const FaceTraits& f) {
        if (f.weight_min <= w && w <= f.weight_max) return std::pair{0, 0.0f};
        const bool heavier = f.weight_min > w;
        const float dist = heavier ? f.weight_min - w : w - f.weight_max;
        // For a request of 400, a face at 500 is in group 1, one at 300 in group 2 and one at 600
        // in group 3, so 500 wins over 300 although both are 100 away.
        if (w >= 400.0f && w <= 500.0f) {
            if (heavier && f.weight_min <= 500.0f) return std::pair{1, dist};
            if (!heavier) return std::pair{2, dist};
            return std::pair{3, dist};
        }
        if (w < 400.0f) return std::pair{heavier ? 2 : 1, dist};
        // Above 500 heavier faces come first: for 700, a 900 face beats a 600 one. With only 400
        // and 600 on offer, the nearer 600 is taken.
        return std::pair{heavier ? 1 : 2, dist};
    });
    return set.front();
}

// Builds the fallback order from most to least wanted. For a bold "Arial" with both faces it is
// "system:Arial:bold", "system:Arial", "noto-sans-bold", then the stock proportional fonts. A
// family the lookup does not know adds nothing, so its text falls through to Noto Sans.
std::vector<std::string> add_family_fonts(const StockFonts& stock, std::map<std::string, FaceRef, std::less<>>& font_data,
                                          const std::optional<std::string>& family, bool bold,
                                          const FamilyLookup& lookup) {
    std::vector<std::string> list;
    // The word "monospace" is never looked up, and its stock list is the same for bold.
    if (family && *family == kMonospace) {
        list = stock.monospace;
    } else if (family) {
        if (auto faces = lookup(*family)) {
            const std::string regular = std::string(kSystemPrefix) + *family;
            // Registered for the bold list too, where it is the next choice after the bold face.
            // Several roles may use one family; they then write the same name again.
            font_data.insert_or_assign(regular, faces->regular);
            if (bold && faces->bold) {
                std::string bold_name = regular + std::string(kBoldSuffix);
                font_data.insert_or_assign(bold_name, faces->bold);
                list.push_back(std::move(bold_name));
            }
            list.push_back(regular);
        }
    }
    list.emplace_back(bold ? kNotoSansBold : kNotoSans);
    list.insert(list.end(), stock.proportional.begin(), stock.proportional.end());
    std::vector<std::string> out;
    // Keeps the first occurrence, so a name that is also in a stock list stays at its earlier,
    // more wanted place.
    for (auto& name : list)
        if (std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
    return out;
}

FontDefinitions build_font_definitions(const UiConfig& config, const StockFonts& stock, const FamilyLookup& lookup) {
    FontDefinitions defs;
    defs.font_data = stock.font_data;
    // Set before any list is built, since each list from add_family_fonts refers to one of these
    // two names. An entry of the same name in the stock data is replaced.
    defs.font_data.insert_or_assign(std::string(kNotoSansBold), stock.noto_sans_bold);
    defs.font_data.insert_or_assign(std::string(kNotoSans), stock.noto_sans);
    auto iface = add_family_fonts(stock, defs.font_data, config.font_interface.family, false, lookup);
    defs.families.insert_or_assign(std::string(kStockMonospace), stock.monospace);
    for (FontRole role : kRoles) {
        // The resolved family, so a role without its own follows the interface. With installed
        // families throughout, `lookup` is called eleven times per build, so it should answer from
        // a cache.
        const auto family = role_spec(config, role).family;
        defs.families.insert_or_assign(std::string(role_text_style(role)),
                                       add_family_fonts(stock, defs.font_data, family, false, lookup));
        defs.families.insert_or_assign(bold_text_style(role),
                                       add_family_fonts(stock, defs.font_data, family, true, lookup));
    }
    // Takes the place of the stock proportional list, so that Small, Body, Button and Heading,
    // which name this family, follow the interface setting.
    defs.families.insert_or_assign(std::string(kStockProportional), std::move(iface));
    return defs;
}

FontSettings font_settings(const UiConfig& config) {
    // The stored values, not the resolved ones. Setting a size of 13 where none was set therefore
    // counts as a change even if the text looks the same.
    return {config.font_interface, config.font_groups, config.font_articles, config.font_message,
            config.font_compose};
}

bool same_font_settings(const FontSettings& a, const FontSettings& b) {
    auto same_size = [](const std::optional<float>& x, const std::optional<float>& y) {
        if (!x || !y) return x.has_value() == y.has_value();
        // A size that is not a number in a hand-edited file must not rebuild every frame.
        return *x == *y || (std::isnan(*x) && std::isnan(*y));
    };
    // Compares by position, which works because font_settings fills both arrays in the same order.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].family != b[i].family || !same_size(a[i].size, b[i].size)) return false;
    return true;
}

}  // namespace rv::fonts
