/*
 * Turns a colour configuration into the colours a user interface draws with. For dark or light
 * mode it picks a base theme and an override theme, falls back to the first built-in when a chosen
 * name is not listed, and lays the user's edits on top to give a Palette. visuals_for derives
 * widget colours from that palette by shifting a standard look, and apply_palettes stores both
 * modes' results in a ColorContext. Items that name a base colour are resolved only when asked
 * for, so they follow edits to that colour. The tables are indexed by enum position, so their
 * order must match the enums.
 */
#include "app/colors.h"

#include <algorithm>
#include <cmath>


namespace rv {
namespace {

// Entry i is the key of the base colour with index i. User themes and edits name colours by these
// keys, so renaming one makes stored entries for it go unread, and reordering gives them to other
// colours.
constexpr std::array<std::string_view, BaseColor::count> base_keys{
    "text",    "strong",  "weak",  "background", "field",  "selection", "selected_text", "link",
    "accent",  "warning", "error", "quote1",     "quote2", "quote3",    "quote4",        "faint",
};
// Runs parallel to base_keys. A std::array accepts too few initialisers and leaves the rest empty,
// so a forgotten entry would not stop the build; it would show as a blank label.
constexpr std::array<std::string_view, BaseColor::count> base_labels{
    "Text",   "Strong text", "Muted text", "Background", "Text box background", "Selection",
    "Selected text", "Link", "Accent", "Warning", "Error", "Quote 1", "Quote 2", "Quote 3", "Quote 4",
    "Faint text",
};

// One row per item: the key used in stored settings, the label and section for display, and the
// base colour the item takes when nothing overrides it.
struct ItemRow {
    std::string_view key;
    std::string_view label;
    std::string_view section;
    BaseColor::Value base;
};

constexpr std::string_view list_section = "Article list";
constexpr std::string_view groups_section = "Groups";
constexpr std::string_view message_section = "Message";

// Row i belongs to the item with index i. Article list rows also follow the Message rows, so
// grouping by section has to read the section field and cannot rely on neighbouring rows.
constexpr std::array<ItemRow, ColorItem::count> item_rows{{
    {"unread_article", "Unread article", list_section, BaseColor::Strong},
    {"read_article", "Read article", list_section, BaseColor::Text},
    {"article_number", "Article number", list_section, BaseColor::Weak},
    {"interesting_flag", "Interesting flag", list_section, BaseColor::Accent},
    {"sort_arrow", "Sort arrow", list_section, BaseColor::Strong},
    {"server", "Server name", groups_section, BaseColor::Strong},
    {"unread_group", "Group with unread", groups_section, BaseColor::Strong},
    {"read_group", "Group, all read", groups_section, BaseColor::Text},
    {"header_name", "Header name", message_section, BaseColor::Weak},
    {"header_value", "Header value", message_section, BaseColor::Text},
    {"message_text", "Message text", message_section, BaseColor::Text},
    {"quote1", "Quote level 1", message_section, BaseColor::Quote1},
    {"quote2", "Quote level 2", message_section, BaseColor::Quote2},
    {"quote3", "Quote level 3", message_section, BaseColor::Quote3},
    {"quote4", "Quote level 4+", message_section, BaseColor::Quote4},
    {"signature", "Signature", message_section, BaseColor::Weak},
    {"highlighted_article", "Highlighted by a filter", list_section, BaseColor::Link},
    {"filtered_article", "Hidden by a filter (when shown)", list_section, BaseColor::Weak},
    {"bozo_article", "From someone in the bozo bin", list_section, BaseColor::Faint},
    {"notable_article", "From a notable poster", list_section, BaseColor::Accent},
    {"my_article", "Your own posts", list_section, BaseColor::Quote1},
    {"reply_to_me", "Replies to your posts", list_section, BaseColor::Quote2},
}};

// Colours of the built-in base themes, as 0xRRGGBB in base colour order.
using ThemeColors = std::array<std::uint32_t, BaseColor::count>;

// The colours are found by position, so each list must follow the order of base_keys.
struct BuiltinBase {
    std::string_view name;
    ThemeColors colors;
};

// The first theme is the fallback for dark mode and supplies the colours a dark user theme leaves
// out. Its background 0x1b1b1b is grey 27, the panel fill in standard_dark.
constexpr std::array<BuiltinBase, 4> dark_themes{{
    {"Ravlo dark", {0xa0a0a0, 0xffffff, 0x747474, 0x1b1b1b, 0x0a0a0a, 0x005c80, 0xc0deff, 0x5aaaff, 0xe8a317,
                    0xff8f00, 0xff5050, 0x7fb8e6, 0x9fd08a, 0xe0b06a, 0xc89ad8, 0x363636}},
    {"High contrast dark", {0xd8d8d8, 0xffffff, 0x9a9a9a, 0x000000, 0x000000, 0x0050a0, 0xffffff, 0x66b3ff,
                            0xffc000, 0xffa040, 0xff6060, 0x8fd0ff, 0xa8f08f, 0xffd080, 0xe8a8ff, 0x2a2a2a}},
    {"Slate", {0xaeb8c6, 0xf2f6fb, 0x6c7889, 0x1e2530, 0x151b24, 0x2e4a6e, 0xe6f0ff, 0x7cb7ff, 0xe8b04a, 0xf0a050,
               0xf06a6a, 0x82b4e8, 0x94c98a, 0xe2b878, 0xc4a0e0, 0x343c48}},
    {"Ember", {0xc2b4a3, 0xfff4e0, 0x7d7062, 0x221c17, 0x15110d, 0x5a3a18, 0xffe8c8, 0xe0a860, 0xffb347, 0xff9a40,
               0xff6a5a, 0xd8a868, 0xa8c088, 0x88b0c8, 0xc898b0, 0x3a3129}},
}};

// The first theme plays the same part for light mode; its background 0xf8f8f8 is grey 248, the
// panel fill in standard_light.
constexpr std::array<BuiltinBase, 4> light_themes{{
    {"Ravlo light", {0x3c3c3c, 0x000000, 0x8a8a8a, 0xf8f8f8, 0xffffff, 0x90d1ff, 0x00537d, 0x0070c0, 0xc07800,
                     0xc85000, 0xd00000, 0x1f5f99, 0x2f7a2a, 0x9a5a00, 0x7a3a8a, 0xdcdcdc}},
    {"High contrast light", {0x1a1a1a, 0x000000, 0x5a5a5a, 0xffffff, 0xffffff, 0x0058b0, 0xffffff, 0x0040a0,
                             0xa05000, 0xa04000, 0xb00000, 0x003c80, 0x1a5c10, 0x7a4000, 0x5c1a70, 0xe0e0e0}},
    {"Paper", {0x3a332a, 0x120d05, 0x8c8170, 0xf4efe4, 0xfbf8f1, 0xe3cf9f, 0x3a2a00, 0x7a4a10, 0xb86e00, 0xb05a00,
               0xb02a20, 0x3a5f8a, 0x4a6e2a, 0x8a5a1a, 0x7a3a5a, 0xdcd5c6}},
    {"Mist", {0x2e3742, 0x0b1118, 0x7d8896, 0xeef1f5, 0xfafbfd, 0xb7cde8, 0x10335a, 0x1f5fa8, 0xc07a10, 0xc05a10,
              0xc02a2a, 0x2a5a95, 0x2e7a4a, 0x956a1a, 0x7a4a95, 0xd3d9e1}},
}};

// Must hold the same names as dark_themes. Lists and choices use this table while base_palette
// reads the theme table, so a name present only here could be chosen but would bring no colours of
// its own.
constexpr std::array<std::string_view, 4> dark_names{"Ravlo dark", "High contrast dark", "Slate", "Ember"};
constexpr std::array<std::string_view, 4> light_names{"Ravlo light", "High contrast light", "Paper", "Mist"};

// Only the items that differ are listed; the others keep their default base colour.
struct BuiltinOverride {
    std::string_view name;
    std::vector<std::pair<ColorItem::Value, BaseColor::Value>> items;
};

// The vectors inside need run-time construction, so the table is built on the first call. It is
// static, which keeps the returned reference valid afterwards.
const std::array<BuiltinOverride, 5>& builtin_overrides() {
    static const std::array<BuiltinOverride, 5> table{{
        {"None", {}},
        {"Read articles dimmed", {{ColorItem::ReadArticle, BaseColor::Weak}, {ColorItem::ReadGroup, BaseColor::Weak}}},
        {"Unread in accent colour",
         {{ColorItem::UnreadArticle, BaseColor::Accent}, {ColorItem::UnreadGroup, BaseColor::Accent}}},
        {"Quiet quotes",
         {{ColorItem::Quote1, BaseColor::Weak},
          {ColorItem::Quote2, BaseColor::Weak},
          {ColorItem::Quote3, BaseColor::Weak},
          {ColorItem::Quote4, BaseColor::Weak}}},
        {"Plain message",
         {{ColorItem::Quote1, BaseColor::Text},
          {ColorItem::Quote2, BaseColor::Text},
          {ColorItem::Quote3, BaseColor::Text},
          {ColorItem::Quote4, BaseColor::Text},
          {ColorItem::Signature, BaseColor::Text}}},
    }};
    return table;
}

// Must repeat the names in builtin_overrides, because choices are checked against this list and
// the items are then looked up in that table.
constexpr std::array<std::string_view, 5> override_names{"None", "Read articles dimmed", "Unread in accent colour",
                                                         "Quiet quotes", "Plain message"};

// The casts keep the low eight bits of each shift: 0x5aaaff gives 0x5a, then 0xaa out of 0x5aaa,
// then 0xff.
Color32 from_hex(std::uint32_t v) {
    return Color32::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                        static_cast<std::uint8_t>(v));
}

std::array<Color32, BaseColor::count> to_colors(const ThemeColors& t) {
    std::array<Color32, BaseColor::count> out;
    std::transform(t.begin(), t.end(), out.begin(), from_hex);
    return out;
}

const std::array<BuiltinBase, 4>& themes_of(ColorMode mode) {
    return mode == ColorMode::Dark ? dark_themes : light_themes;
}

const ColorChoice& choice_of(const ColorsConfig& config, ColorMode mode) {
    return mode == ColorMode::Dark ? config.dark : config.light;
}

// Gives 0 to 15, or -1 for any other character; parse_color relies on the negative value to refuse
// the text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unlike std::isspace, this depends on no locale and accepts negative char values.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// ---------------------------------------------------------------- vocabularies

std::optional<BaseColor> BaseColor::from_key(std::string_view key) {
    // The match is exact and case-sensitive. An unknown key gives nullopt, which lets callers skip
    // the entry and keep the rest of a theme.
    for (std::size_t i = 0; i < base_keys.size(); ++i)
        if (base_keys[i] == key) return BaseColor::at(i);
    return std::nullopt;
}
std::string_view BaseColor::key() const { return base_keys[index()]; }
std::string_view BaseColor::label() const { return base_labels[index()]; }

std::optional<ColorItem> ColorItem::from_key(std::string_view key) {
    for (std::size_t i = 0; i < item_rows.size(); ++i)
        if (item_rows[i].key == key) return ColorItem::at(i);
    return std::nullopt;
}
std::string_view ColorItem::key() const { return item_rows[index()].key; }
std::string_view ColorItem::label() const { return item_rows[index()].label; }
std::string_view ColorItem::section() const { return item_rows[index()].section; }
BaseColor ColorItem::default_base() const { return item_rows[index()].base; }

// Writes a base colour's key, a "#rrggbb" text, or "default" when the value holds neither.
std::string ItemColor::to_text() const {
    if (auto* b = std::get_if<Base>(&value)) return std::string(b->color.key());
    if (auto* e = std::get_if<Exact>(&value)) return colors::format_color(e->color);
    return "default";
}

// Base keys are tried first, and none begins with '#', so a key and a colour text cannot be
// confused. "default" is not accepted here: resolve_palette handles that word itself, and in an
// override theme it leaves the item at its default anyway.
std::optional<ItemColor> ItemColor::from_text(std::string_view text) {
    if (auto base = BaseColor::from_key(text)) return ItemColor{Base{*base}};
    if (auto c = colors::parse_color(text)) return ItemColor{Exact{*c}};
    return std::nullopt;
}

// A base reference is looked up at this moment. With no override, a read article takes Text, so
// editing Text changes it too, while an exact colour stays as it is.
Color32 Palette::item_color(ColorItem item) const {
    const ItemColor& v = items[item.index()];
    if (auto* b = std::get_if<ItemColor::Base>(&v.value)) return base_color(b->color);
    if (auto* e = std::get_if<ItemColor::Exact>(&v.value)) return e->color;
    return base_color(item.default_base());
}

// ---------------------------------------------------------------- standard looks

// The toolkit's standard looks, as far as colours go: neutral greys with the
// panel fill the default themes' background equals, so those shift nothing.
Visuals Visuals::standard_dark() {
    // A starting point for visuals_for, which shifts the fills and outlines by the distance from
    // panel_fill to the theme's background and replaces the text, selection, link, warning and
    // error colours.
    Visuals v;
    v.dark_mode = true;
    v.noninteractive = {Color32::gray(27), Color32::gray(27), Color32::gray(60), Color32::gray(140)};
    // The entry with alpha 0 stays invisible in every theme, because shift_color returns
    // transparent for it whatever the offset.
    v.inactive = {Color32::gray(60), Color32::gray(60), Color32{0, 0, 0, 0}, Color32::gray(180)};
    v.hovered = {Color32::gray(70), Color32::gray(70), Color32::gray(150), Color32::gray(240)};
    v.active = {Color32::gray(55), Color32::gray(55), Color32::gray(255), Color32::gray(255)};
    v.open = {Color32::gray(27), Color32::gray(45), Color32::gray(60), Color32::gray(210)};
    v.window_stroke = Color32::gray(60);
    v.code_bg_color = Color32::gray(64);
    v.panel_fill = Color32::gray(27);
    v.window_fill = Color32::gray(27);
    // visuals_for passes this value through unchanged.
    v.faint_bg_color = Color32::gray(5);
    v.extreme_bg_color = Color32::gray(10);
    v.selection_bg = Color32::rgb(0, 92, 128);
    v.selection_stroke = Color32::rgb(192, 222, 255);
    v.hyperlink_color = Color32::rgb(90, 170, 255);
    v.warn_fg_color = Color32::rgb(255, 143, 0);
    v.error_fg_color = Color32::rgb(255, 0, 0);
    return v;
}

// Serves visuals_for in the same way for light mode, with offsets measured from grey 248.
Visuals Visuals::standard_light() {
    Visuals v;
    v.dark_mode = false;
    v.noninteractive = {Color32::gray(248), Color32::gray(248), Color32::gray(190), Color32::gray(80)};
    v.inactive = {Color32::gray(230), Color32::gray(230), Color32{0, 0, 0, 0}, Color32::gray(60)};
    v.hovered = {Color32::gray(220), Color32::gray(220), Color32::gray(105), Color32::gray(0)};
    v.active = {Color32::gray(165), Color32::gray(165), Color32::gray(0), Color32::gray(0)};
    v.open = {Color32::gray(220), Color32::gray(220), Color32::gray(160), Color32::gray(0)};
    v.window_stroke = Color32::gray(190);
    v.code_bg_color = Color32::gray(230);
    v.panel_fill = Color32::gray(248);
    v.window_fill = Color32::gray(248);
    v.faint_bg_color = Color32::gray(245);
    v.extreme_bg_color = Color32::gray(255);
    v.selection_bg = Color32::rgb(144, 209, 255);
    v.selection_stroke = Color32::rgb(0, 83, 125);
    v.hyperlink_color = Color32::rgb(0, 155, 255);
    v.warn_fg_color = Color32::rgb(255, 100, 0);
    v.error_fg_color = Color32::rgb(255, 0, 0);
    return v;
}

namespace colors {

// ---------------------------------------------------------------- colour text

std::optional<Color32> parse_color(std::string_view text) {
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
    // Surrounding white space is already gone. The '#' is required, so bare digits and colour
    // names are refused.
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.remove_prefix(1);
    int d[6];
    // This check has to come before the loop, which writes one entry of d per character and has
    // room for six.
    if (text.size() != 3 && text.size() != 6) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((d[i] = hex_digit(text[i])) < 0) return std::nullopt;
    // A single digit stands for itself doubled, and 17 is 0x11: "#58a" gives 85, 136 and 170, the
    // same as "#5588aa".
    if (text.size() == 3)
        return Color32::rgb(static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                            static_cast<std::uint8_t>(d[2] * 17));
    // Two digits make each channel: "#5aaaff" gives 5 * 16 + 10 = 90, then 170 and 255.
    return Color32::rgb(static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                        static_cast<std::uint8_t>(d[4] * 16 + d[5]));
}

// The result is always seven characters in lower case. Alpha is not written, so only an opaque
// colour comes back unchanged through parse_color.
std::string format_color(Color32 c) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "#";
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        // The high four bits come first: 90 gives digits 5 and 10, written "5a".
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// ---------------------------------------------------------------- themes

std::span<const std::string_view> builtin_base_names(ColorMode mode) {
    // Both spans view static tables, so callers may keep them.
    return mode == ColorMode::Dark ? std::span<const std::string_view>(dark_names)
                                   : std::span<const std::string_view>(light_names);
}

std::span<const std::string_view> builtin_override_names() { return override_names; }

bool is_builtin_base_theme(std::string_view name) {
    return std::ranges::find(dark_names, name) != dark_names.end() ||
           std::ranges::find(light_names, name) != light_names.end();
}

bool is_builtin_override_theme(std::string_view name) {
    return std::ranges::find(override_names, name) != override_names.end();
}

// Built-in themes come first, in table order, then the user's themes for this mode in
// configuration order. A user theme that carries a built-in name from either mode is left out, so
// one called "Paper" is not listed for dark mode either.
std::vector<ThemeEntry> base_theme_list(const ColorsConfig& config, ColorMode mode) {
    std::vector<ThemeEntry> out;
    for (auto name : builtin_base_names(mode)) out.push_back({std::string(name), true});
    for (const auto& t : config.base_theme)
        if (t.mode == mode && !is_builtin_base_theme(t.name)) out.push_back({t.name, false});
    return out;
}

std::vector<ThemeEntry> override_theme_list(const ColorsConfig& config) {
    std::vector<ThemeEntry> out;
    for (auto name : override_names) out.push_back({std::string(name), true});
    for (const auto& t : config.override_theme)
        if (!is_builtin_override_theme(t.name)) out.push_back({t.name, false});
    return out;
}

// Falls back when the chosen theme is gone or belongs to the other mode: "Paper" chosen for dark
// gives "Ravlo dark". The configuration itself is not changed, so the choice works again if its
// theme returns.
std::string effective_base_name(const ColorsConfig& config, ColorMode mode) {
    const std::string& want = choice_of(config, mode).base;
    for (const auto& e : base_theme_list(config, mode))
        if (e.name == want) return want;
    return std::string(builtin_base_names(mode).front());
}

// Override themes serve both modes and only the choice is kept per mode. The fallback is "None",
// which changes no item.
std::string effective_override_name(const ColorsConfig& config, ColorMode mode) {
    const std::string& want = choice_of(config, mode).overrides;
    for (const auto& e : override_theme_list(config))
        if (e.name == want) return want;
    return std::string(override_names.front());
}

std::array<Color32, BaseColor::count> base_palette(std::span<const BaseTheme> user_themes, std::string_view name,
                                                   ColorMode mode) {
    // Built-in themes are searched before the user's, which agrees with base_theme_list hiding
    // user themes that reuse a built-in name.
    const auto& builtins = themes_of(mode);
    for (const auto& t : builtins)
        if (t.name == name) return to_colors(t.colors);
    // A user theme may be partial. It starts from the mode's first built-in, and a missing or
    // unreadable colour keeps that value; an unknown name returns the built-in as it is.
    auto out = to_colors(builtins.front().colors);
    auto it = std::ranges::find_if(user_themes, [&](const BaseTheme& t) { return t.mode == mode && t.name == name; });
    if (it == user_themes.end()) return out;
    for (std::size_t i = 0; i < BaseColor::count; ++i) {
        auto entry = it->colors.find(std::string(base_keys[i]));
        if (entry == it->colors.end()) continue;
        if (auto c = parse_color(entry->second)) out[i] = *c;
    }
    return out;
}

std::array<ItemColor, ColorItem::count> override_items(std::span<const OverrideTheme> user_themes,
                                                      std::string_view name) {
    // Every item starts as default, which Palette::item_color turns into the item's own base
    // colour.
    std::array<ItemColor, ColorItem::count> out{};
    for (const auto& t : builtin_overrides()) {
        if (t.name != name) continue;
        for (auto [item, base] : t.items) out[item] = ItemColor{ItemColor::Base{base}};
        // Returns even when no items are listed, so "None" never reaches a user theme of the same
        // name.
        return out;
    }
    auto it = std::ranges::find_if(user_themes, [&](const OverrideTheme& t) { return t.name == name; });
    if (it == user_themes.end()) return out;
    for (const auto& [key, value] : it->items) {
        auto item = ColorItem::from_key(key);
        if (!item) continue;
        // Unknown keys and unreadable values are skipped one by one, so a bad entry does not spoil
        // the rest of the theme.
        if (auto v = ItemColor::from_text(value)) out[item->index()] = *v;
    }
    return out;
}

// Gives the palette before the user's edits; resolve_palette starts from it.
Palette theme_palette(const ColorsConfig& config, ColorMode mode) {
    Palette p;
    p.items = override_items(config.override_theme, effective_override_name(config, mode));
    p.base = base_palette(config.base_theme, effective_base_name(config, mode), mode);
    return p;
}

Palette resolve_palette(const ColorsConfig& config, ColorMode mode) {
    Palette p = theme_palette(config, mode);
    const ColorChoice& choice = choice_of(config, mode);
    // Edits go on after the theme so that they win over it. Key and colour must both be readable,
    // otherwise the theme's colour stays.
    for (const auto& [key, value] : choice.base_edits) {
        auto base = BaseColor::from_key(key);
        auto c = parse_color(value);
        if (base && c) p.base[base->index()] = *c;
    }
    for (const auto& [key, value] : choice.override_edits) {
        auto item = ColorItem::from_key(key);
        if (!item) continue;
        // Tested before from_text, which would reject the word. It also undoes the override theme:
        // with "Quiet quotes" chosen, setting quote1 to "default" brings back the Quote 1 colour
        // in place of Muted text.
        if (value == "default") {
            p.items[item->index()] = ItemColor{};
        } else if (auto v = ItemColor::from_text(value)) {
            p.items[item->index()] = *v;
        }
    }
    return p;
}

// ---------------------------------------------------------------- visuals

Color32 shift_color(Color32 c, int dr, int dg, int db) {
    // A transparent colour must stay transparent; adding the offsets would give it channel values
    // although nothing is to be drawn.
    if (c.a == 0) return Color32{0, 0, 0, 0};
    // The sums are made as int and clamped, so 250 shifted by 20 becomes 255 and does not wrap
    // round to 14.
    std::uint8_t r = clamp8(c.r + dr), g = clamp8(c.g + dg), b = clamp8(c.b + db);
    if (c.a == 255) return Color32{r, g, b, 255};
    // Scales a channel by alpha with x * a / 255, rounded, using shifts in place of the division:
    // 255 at alpha 128 gives 32768, and (32768 + 128) >> 8 is 128.
    auto mul = [a = unsigned(c.a)](unsigned x) {
        unsigned t = x * a + 128;
        return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    };
    return Color32{mul(r), mul(g), mul(b), c.a};
}

// t = 0 gives a and t = 1 gives b. Adding 0.5 makes the cast round instead of cutting off, and the
// clamp keeps a t outside that range from reaching a cast whose result would be undefined.
// Blending 160 towards 255 at 0.6 gives 217.
Color32 blend(Color32 a, Color32 b, float t) {
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        float v = (1.0f - t) * float(x) + t * float(y) + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return Color32{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Visuals visuals_for(const Palette& palette, ColorMode mode) {
    Visuals v = mode == ColorMode::Dark ? Visuals::standard_dark() : Visuals::standard_light();
    const Color32 bg = palette.base_color(BaseColor::Background);
    // Read before panel_fill is replaced below, and kept as int because an offset can be negative.
    // Slate's background 30, 37, 48 against grey 27 gives 3, 10 and 21, so an outline of grey 60
    // becomes 63, 70, 81. The steps between panel, button and outline survive unless a channel
    // hits the clamp.
    const int dr = int(bg.r) - v.panel_fill.r, dg = int(bg.g) - v.panel_fill.g, db = int(bg.b) - v.panel_fill.b;
    auto shift = [&](Color32& c) { c = shift_color(c, dr, dg, db); };
    for (WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open}) {
        shift(w->bg_fill);
        shift(w->weak_bg_fill);
        shift(w->bg_stroke);
    }
    shift(v.window_stroke);
    shift(v.code_bg_color);
    v.panel_fill = bg;
    v.window_fill = bg;

    const Color32 text = palette.base_color(BaseColor::Text);
    const Color32 strong = palette.base_color(BaseColor::Strong);
    // Text gains contrast with the widget's state: resting widgets sit 30% and open ones 60% of
    // the way from Text to Strong, while hovered and active ones reach Strong.
    v.noninteractive.fg_stroke = text;
    v.inactive.fg_stroke = blend(text, strong, 0.3f);
    v.hovered.fg_stroke = strong;
    v.active.fg_stroke = strong;
    v.open.fg_stroke = blend(text, strong, 0.6f);
    v.weak_text_color = palette.base_color(BaseColor::Weak);

    v.text_edit_bg_color.reset();
    v.extreme_bg_color = palette.base_color(BaseColor::Field);
    v.selection_bg = palette.base_color(BaseColor::Selection);
    v.selection_stroke = palette.base_color(BaseColor::SelectedText);
    v.hyperlink_color = palette.base_color(BaseColor::Link);
    v.warn_fg_color = palette.base_color(BaseColor::Warning);
    v.error_fg_color = palette.base_color(BaseColor::Error);
    return v;
}

// ---------------------------------------------------------------- per-context state

bool apply_palettes(ColorContext& ctx, const Palette& dark, const Palette& light) {
    // Palettes are compared by value, so passing equal ones again costs no rebuild and leaves
    // generation alone. The first call finds no state and always applies. Both modes are built at
    // once, so switching dark_mode later needs no new call.
    if (ctx.state && *ctx.state->first == dark && *ctx.state->second == light) return false;
    ctx.dark_style = visuals_for(dark, ColorMode::Dark);
    ctx.light_style = visuals_for(light, ColorMode::Light);
    set_color_state(ctx, dark, light);
    ++ctx.generation;
    return true;
}

std::shared_ptr<const Palette> current_palette(const ColorContext& ctx) {
    // Shares ownership, so a caller's palette stays valid after set_color_state puts another in
    // its place.
    if (ctx.state) return ctx.dark_mode ? ctx.state->first : ctx.state->second;
    // Before any palettes are set, the default configuration is resolved afresh on each call, and
    // so for each item_color lookup too.
    return std::make_shared<const Palette>(
        resolve_palette(ColorsConfig{}, ctx.dark_mode ? ColorMode::Dark : ColorMode::Light));
}

Color32 item_color(const ColorContext& ctx, ColorItem item) { return current_palette(ctx)->item_color(item); }

// The reference points into ctx, so its contents change with the next apply_palettes that finds a
// difference.
const Visuals& current_visuals(const ColorContext& ctx) { return ctx.dark_mode ? ctx.dark_style : ctx.light_style; }

// Returns copies, dark first, in the order set_color_state takes them.
std::optional<std::pair<Palette, Palette>> get_color_state(const ColorContext& ctx) {
    if (!ctx.state) return std::nullopt;
    return std::pair{*ctx.state->first, *ctx.state->second};
}

// Stores the palettes only; the styles and generation are left to apply_palettes. New objects are
// made each time, so pointers handed out earlier keep their old colours.
void set_color_state(ColorContext& ctx, const Palette& dark, const Palette& light) {
    ctx.state = std::pair{std::make_shared<const Palette>(dark), std::make_shared<const Palette>(light)};
}

// Removes every theme of that name and does nothing when there is none. A choice that still names
// it falls back through effective_override_name.
void remove_named(std::vector<OverrideTheme>& themes, std::string_view name) {
    std::erase_if(themes, [&](const OverrideTheme& t) { return t.name == name; });
}

// The mode is part of the match because a dark and a light theme may share a name, and only one of
// them should go.
void remove_named_in_mode(std::vector<BaseTheme>& themes, ColorMode mode, std::string_view name) {
    std::erase_if(themes, [&](const BaseTheme& t) { return t.mode == mode && t.name == name; });
}

}  // namespace colors
}  // namespace rv
