// Colour items, base colours, themes and palettes: how the colour settings
// become the colours every window draws with, and the look of the widgets
// ("visuals") built from a palette. Headless: the window package maps the
// visuals onto the toolkit's style.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/config.h"

namespace rv {

// Four 8-bit channels, premultiplied by alpha (as the toolkit keeps them).
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    static constexpr Color32 gray(std::uint8_t v) { return {v, v, v, 255}; }
    bool operator==(const Color32&) const = default;
};

// One of the 16 base colours a base theme sets, by index.
struct BaseColor {
    enum Value : std::uint8_t {
        Text, Strong, Weak, Background, Field, Selection, SelectedText, Link,
        Accent, Warning, Error, Quote1, Quote2, Quote3, Quote4, Faint,
    };
    static constexpr std::size_t count = 16;

    Value value = Text;

    constexpr BaseColor() = default;
    constexpr BaseColor(Value v) : value(v) {}
    static std::optional<BaseColor> from_key(std::string_view key);
    static constexpr BaseColor at(std::size_t index) { return BaseColor(static_cast<Value>(index)); }

    std::size_t index() const { return value; }
    std::string_view key() const;
    std::string_view label() const;
    bool operator==(const BaseColor&) const = default;
};

// One of the 22 things that get coloured, by index.
struct ColorItem {
    enum Value : std::uint8_t {
        UnreadArticle, ReadArticle, ArticleNumber, InterestingFlag, SortArrow,
        Server, UnreadGroup, ReadGroup,
        HeaderName, HeaderValue, MessageText, Quote1, Quote2, Quote3, Quote4, Signature,
        HighlightedArticle, FilteredArticle, BozoArticle, NotableArticle, MyArticle, ReplyToMe,
    };
    static constexpr std::size_t count = 22;

    Value value = UnreadArticle;

    constexpr ColorItem() = default;
    constexpr ColorItem(Value v) : value(v) {}
    static std::optional<ColorItem> from_key(std::string_view key);
    static constexpr ColorItem at(std::size_t index) { return ColorItem(static_cast<Value>(index)); }

    std::size_t index() const { return value; }
    std::string_view key() const;
    std::string_view label() const;
    std::string_view section() const;
    BaseColor default_base() const;
    bool operator==(const ColorItem&) const = default;
};

// The value one item holds in a palette.
struct ItemColor {
    struct Default {
        bool operator==(const Default&) const = default;
    };
    struct Base {
        BaseColor color;
        bool operator==(const Base&) const = default;
    };
    struct Exact {
        Color32 color;
        bool operator==(const Exact&) const = default;
    };
    std::variant<Default, Base, Exact> value;

    // The text written in settings and user themes: a base colour's key, a
    // colour's "#rrggbb", or "default".
    std::string to_text() const;
    // A base colour key, else colour text; anything else is not recognised.
    static std::optional<ItemColor> from_text(std::string_view text);
    bool operator==(const ItemColor&) const = default;
};

// The resolved colours of one mode.
struct Palette {
    std::array<ItemColor, ColorItem::count> items{};
    std::array<Color32, BaseColor::count> base{};

    Color32 base_color(BaseColor c) const { return base[c.index()]; }
    Color32 item_color(ColorItem item) const;
    bool operator==(const Palette&) const = default;
};

// The look of the toolkit's widgets in one widget state.
struct WidgetVisuals {
    Color32 bg_fill;
    Color32 weak_bg_fill;
    Color32 bg_stroke;  // outline
    Color32 fg_stroke;  // text
    bool operator==(const WidgetVisuals&) const = default;
};

// The toolkit's look as far as colours go; the window package installs it
// into the toolkit's style.
struct Visuals {
    bool dark_mode = true;
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    Color32 window_stroke;
    Color32 code_bg_color;
    Color32 panel_fill;
    Color32 window_fill;
    Color32 faint_bg_color;
    Color32 extreme_bg_color;                  // text boxes when no own background is set
    std::optional<Color32> text_edit_bg_color;
    std::optional<Color32> weak_text_color;
    std::optional<Color32> override_text_color;
    Color32 selection_bg;
    Color32 selection_stroke;
    Color32 hyperlink_color;
    Color32 warn_fg_color;
    Color32 error_fg_color;

    static Visuals standard_dark();
    static Visuals standard_light();
    bool operator==(const Visuals&) const = default;
};

// One theme name offered in a list, and whether it is built in.
struct ThemeEntry {
    std::string name;
    bool builtin = false;
    bool operator==(const ThemeEntry&) const = default;
};

// What colours keep per toolkit context for the run: the palette pair last
// applied (dark, light), both installed looks, and which one is in use.
struct ColorContext {
    std::optional<std::pair<std::shared_ptr<const Palette>, std::shared_ptr<const Palette>>> state;
    Visuals dark_style = Visuals::standard_dark();
    Visuals light_style = Visuals::standard_light();
    bool dark_mode = true;
    std::uint64_t generation = 0;  // counts installs, so drawing code can tell a change
};

namespace colors {

std::optional<Color32> parse_color(std::string_view text);
std::string format_color(Color32 c);

bool is_builtin_base_theme(std::string_view name);
bool is_builtin_override_theme(std::string_view name);

// Built-in theme names of a mode (listing order) and the override themes.
std::span<const std::string_view> builtin_base_names(ColorMode mode);
std::span<const std::string_view> builtin_override_names();

std::vector<ThemeEntry> base_theme_list(const ColorsConfig& config, ColorMode mode);
std::vector<ThemeEntry> override_theme_list(const ColorsConfig& config);

std::string effective_base_name(const ColorsConfig& config, ColorMode mode);
std::string effective_override_name(const ColorsConfig& config, ColorMode mode);

std::array<Color32, BaseColor::count> base_palette(std::span<const BaseTheme> user_themes, std::string_view name,
                                                   ColorMode mode);
std::array<ItemColor, ColorItem::count> override_items(std::span<const OverrideTheme> user_themes,
                                                      std::string_view name);
Palette theme_palette(const ColorsConfig& config, ColorMode mode);
Palette resolve_palette(const ColorsConfig& config, ColorMode mode);

Visuals visuals_for(const Palette& palette, ColorMode mode);

// Installs the looks of both modes when either palette differs from the
// pair last applied; gives whether anything was rebuilt.
bool apply_palettes(ColorContext& ctx, const Palette& dark, const Palette& light);
std::shared_ptr<const Palette> current_palette(const ColorContext& ctx);
Color32 item_color(const ColorContext& ctx, ColorItem item);
const Visuals& current_visuals(const ColorContext& ctx);

std::optional<std::pair<Palette, Palette>> get_color_state(const ColorContext& ctx);
void set_color_state(ColorContext& ctx, const Palette& dark, const Palette& light);

void remove_named(std::vector<OverrideTheme>& themes, std::string_view name);
void remove_named_in_mode(std::vector<BaseTheme>& themes, ColorMode mode, std::string_view name);

// Shifts a colour's red, green and blue by a signed difference (clamped),
// keeping its alpha, premultiplied again.
Color32 shift_color(Color32 c, int dr, int dg, int db);
// (1 - t) * a + t * b per channel, alpha included, rounded down after + 0.5.
Color32 blend(Color32 a, Color32 b, float t);

}  // namespace colors
}  // namespace rv
