/*
 * Turns the actions of a colour settings window into changes of palettes and settings. For either
 * mode, the gap between the working and the theme palette is what counts as the user's edits, and
 * `sync_edits` stores that gap as text. Selecting or saving a theme loads both palettes alike, so
 * the edits of that kind disappear from the settings at the next sync. The picker works on a
 * linear-light HSVA colour of its own and leaves the palette alone until `choose` is called. The
 * free functions at the end derive lists, texts and wheel positions without changing any state.
 */
#include "app/colors_dialog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/text.h"

namespace rv {
namespace {

// Gives a reference into the settings, so assigning through it changes the caller's `config`.
ColorChoice& choice_of(ColorsConfig& config, ColorMode mode) {
    return mode == ColorMode::Dark ? config.dark : config.light;
}

// The first built-in name of a mode doubles as its fallback when a user base theme is deleted; the
// list must not be empty.
std::string_view default_base_name(ColorMode mode) { return colors::builtin_base_names(mode).front(); }

constexpr std::string_view no_overrides = "None";

// Brings a hue into 0 up to but not including 1: 1.25 becomes 0.25 and -0.25 becomes 0.75. A tiny
// negative such as -1e-9 rounds to exactly 1.0f after the subtraction, so that case is turned into
// 0.
float wrap_unit(float x) {
    x -= std::floor(x);
    return x >= 1.0f ? 0.0f : x;
}

}  // namespace

// ---------------------------------------------------------------- colour conversion

float linear_from_srgb(std::uint8_t c) {
    // The sRGB curve is a straight line near black and a power above it: channel 10 (0.0392) takes
    // the line, 11 (0.0431) the power.
    const double x = c / 255.0;
    return static_cast<float>(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
}

std::uint8_t srgb_from_linear(float l) {
    // Out-of-range light is clamped first, so it ends at 0 or 255 instead of wrapping. For example
    // 0.5 gives about 0.7354, times 255 is 187.5, and the result is 188.
    const double x = std::clamp(static_cast<double>(l), 0.0, 1.0);
    const double s = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::clamp(std::floor(s * 255.0 + 0.5), 0.0, 255.0));
}

Hsva Hsva::from_color(Color32 c) {
    Hsva out;
    out.a = c.a / 255.0f;
    // Full transparency has no straight colour to recover, and leaving here keeps the division by
    // `c.a` below from dividing by zero.
    if (c.a == 0) return Hsva{0, 0, 0, 0};
    // Premultiplied: the straight channels first.
    auto straight = [&](std::uint8_t v) {
        if (c.a == 255) return linear_from_srgb(v);
        // Undoes the premultiplication with rounding: 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128. The cap at 255 covers a channel larger than its alpha, which would otherwise
        // overflow the 8 bits.
        return linear_from_srgb(static_cast<std::uint8_t>(std::min(255, (v * 255 + c.a / 2) / c.a)));
    };
    const float r = straight(c.r), g = straight(c.g), b = straight(c.b);
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float range = max - min;
    out.v = max;
    // Black has no saturation; the test avoids 0 / 0.
    out.s = max == 0 ? 0 : 1 - min / max;
    // Greys have no hue, and `range` is a divisor in the other branches, so they get hue 0.
    if (range == 0) {
        out.h = 0;
    } else if (max == r) {
        // Negative when blue exceeds green, hence the wrap: r 1, g 0, b 0.5 gives -0.083, which
        // becomes 0.917. The green and blue branches add a third and two thirds of the circle.
        out.h = wrap_unit((g - b) / (6 * range));
    } else if (max == g) {
        out.h = wrap_unit((b - r) / (6 * range) + 1.0f / 3);
    } else {
        out.h = wrap_unit((r - g) / (6 * range) + 2.0f / 3);
    }
    return out;
}

Color32 Hsva::to_color() const {
    const float hh = wrap_unit(h) * 6;
    const float ss = std::clamp(s, 0.0f, 1.0f);
    const float vv = std::clamp(v, 0.0f, 1.0f);
    // The hue circle is cut into six sectors, `i` being the sector and `f` the position inside it.
    // Hue 0.5 gives `hh` 3, so sector 3 with `f` 0; there `q` equals `vv`, and the result is cyan
    // when saturation is full.
    const int i = std::min(5, static_cast<int>(hh));
    const float f = hh - static_cast<float>(i);
    const float p = vv * (1 - ss), q = vv * (1 - ss * f), t = vv * (1 - ss * (1 - f));
    float r = 0, g = 0, b = 0;
    switch (i) {
    case 0: r = vv, g = t, b = p; break;
    case 1: r = q, g = vv, b = p; break;
    case 2: r = p, g = vv, b = t; break;
    case 3: r = p, g = q, b = vv; break;
    case 4: r = t, g = p, b = vv; break;
    default: r = vv, g = p, b = q; break;
    }
    const float alpha = std::clamp(a, 0.0f, 1.0f);
    const auto a8 = static_cast<std::uint8_t>(std::floor(alpha * 255.0f + 0.5f));
    Color32 c{srgb_from_linear(r), srgb_from_linear(g), srgb_from_linear(b), a8};
    if (a8 != 255) {
        // `Color32` holds premultiplied channels, so the straight ones are scaled by alpha after
        // the sRGB step, mirroring `from_color`: 128 at alpha 128 gives (16384 + 127) / 255 = 64.
        auto mul = [a8](std::uint8_t x) { return static_cast<std::uint8_t>((x * a8 + 127) / 255); };
        c = Color32{mul(c.r), mul(c.g), mul(c.b), a8};
    }
    return c;
}

std::string_view PickerTarget::label() const {
    if (auto* item = std::get_if<ColorItem>(&value)) return item->label();
    return std::get<BaseColor>(value).label();
}

// The text is made from the colour already rounded to 8 bits, not from the floating-point HSVA
// values.
void ColorPicker::refresh_hex() { hex = colors::format_color(after()); }

// Text that can't be parsed leaves the working colour as it was. `hex` itself is not rewritten, so
// a half-typed value stays as the user typed it.
void ColorPicker::hex_edited() {
    if (auto c = colors::parse_color(hex)) working = Hsva::from_color(*c);
}

// ---------------------------------------------------------------- the window's state

ColorsDialog::ColorsDialog(const ColorsConfig& config, bool dark_mode)
    : dark(mode_state(config, ColorMode::Dark)),
      light(mode_state(config, ColorMode::Light)),
      snapshot(config),
      shown(dark_mode ? ColorMode::Dark : ColorMode::Light),
      at_opening(shown) {}

// The working palette comes from `resolve_palette` and the reference it is compared with from
// `theme_palette`, both for the same settings and mode.
ColorsDialog::ModeState ColorsDialog::mode_state(const ColorsConfig& config, ColorMode mode) {
    return ModeState{colors::effective_base_name(config, mode), colors::effective_override_name(config, mode),
                     colors::resolve_palette(config, mode), colors::theme_palette(config, mode)};
}

// The reference points into the live mode state and changes its text when another theme is
// selected; copy it to keep the name across a selection.
const std::string& ColorsDialog::current_name(ThemeKind kind) const {
    return kind == ThemeKind::Base ? shown_state().base_name : shown_state().override_name;
}

// Base themes are listed per mode, override themes are one list for both modes.
std::vector<ThemeEntry> ColorsDialog::theme_list(const ColorsConfig& config, ThemeKind kind) const {
    return kind == ThemeKind::Base ? colors::base_theme_list(config, shown) : colors::override_theme_list(config);
}

// Goes by name, so a user theme that shares its name with a listed built-in one counts as built in
// here.
bool ColorsDialog::current_is_builtin(const ColorsConfig& config, ThemeKind kind) const {
    const std::string& name = current_name(kind);
    for (const auto& entry : theme_list(config, kind))
        if (entry.builtin && entry.name == name) return true;
    return false;
}

bool ColorsDialog::is_changed(ThemeKind kind) const {
    const ModeState& s = shown_state();
    // Items are compared by what they hold, not by the colour they give: `Default` and a `Base`
    // naming the same base colour count as different.
    return kind == ThemeKind::Base ? s.working.base != s.theme.base : s.working.items != s.theme.items;
}

// Updates the settings, the remembered name and both palettes together, so they stay in step. The
// theme is looked up in `config`, so a new or changed theme must be stored there first. `name` is
// read again after the assignments and must not view a string overwritten here. The stored edit
// maps are not touched; `sync_edits` empties them later because working and theme now match.
void ColorsDialog::select_in(ColorsConfig& config, ColorMode m, ThemeKind kind, std::string_view name) {
    ModeState& s = mode(m);
    if (kind == ThemeKind::Base) {
        choice_of(config, m).base = std::string(name);
        s.base_name = std::string(name);
        s.working.base = s.theme.base = colors::base_palette(config.base_theme, name, m);
    } else {
        choice_of(config, m).overrides = std::string(name);
        s.override_name = std::string(name);
        s.working.items = s.theme.items = colors::override_items(config.override_theme, name);
    }
}

void ColorsDialog::select_theme(ColorsConfig& config, ThemeKind kind, std::string_view name) {
    select_in(config, shown, kind, name);
}

// Collects the working values as text, stores them in `config`, then selects the theme, which
// reads the stored values back as the new reference palette.
void ColorsDialog::save_theme(ColorsConfig& config, ThemeKind kind, std::string_view name) {
    const ModeState& s = shown_state();
    if (kind == ThemeKind::Base) {
        TextTable map;
        for (std::size_t i = 0; i < BaseColor::count; ++i)
            map[std::string(BaseColor::at(i).key())] = colors::format_color(s.working.base[i]);
        // A base theme is identified by name and mode together, so dark and light may hold
        // different themes of one name.
        auto it = std::ranges::find_if(config.base_theme,
                                       [&](const BaseTheme& t) { return t.mode == shown && t.name == name; });
        if (it != config.base_theme.end()) it->colors = std::move(map);
        else config.base_theme.push_back(BaseTheme{std::string(name), shown, std::move(map)});
        select_in(config, shown, kind, name);
        return;
    }
    TextTable map;
    for (std::size_t i = 0; i < ColorItem::count; ++i) {
        const ItemColor& v = s.working.items[i];
        // Items at `Default` are left out, so the table lists just the items the theme sets
        // itself.
        if (!std::holds_alternative<ItemColor::Default>(v.value)) map[std::string(ColorItem::at(i).key())] = v.to_text();
    }
    auto it = std::ranges::find_if(config.override_theme, [&](const OverrideTheme& t) { return t.name == name; });
    if (it != config.override_theme.end()) it->items = std::move(map);
    else config.override_theme.push_back(OverrideTheme{std::string(name), std::move(map)});
    select_in(config, shown, kind, name);
    // The other mode shows the same theme: it takes the saved values when
    // it has no item edits of its own.
    const ColorMode other = shown == ColorMode::Dark ? ColorMode::Light : ColorMode::Dark;
    // The selection above changed the shown mode alone, so `o.theme` still has the values from
    // before the save and the comparison can tell whether this mode had item edits.
    ModeState& o = mode(other);
    if (o.override_name == name && o.working.items == o.theme.items)
        o.working.items = o.theme.items = colors::override_items(config.override_theme, name);
}

void ColorsDialog::revert(ThemeKind kind) {
    ModeState& s = shown_state();
    if (kind == ThemeKind::Base) s.working.base = s.theme.base;
    else s.working.items = s.theme.items;
}

bool ColorsDialog::delete_confirmed(ColorsConfig& config) {
    if (!delete_confirmation) return false;
    const ThemeKind kind = *delete_confirmation;
    // A copy, because `select_in` overwrites the string that `current_name` refers to while the
    // name is still needed.
    const std::string name = current_name(kind);
    // Another theme may have been chosen since the question was asked: a
    // built-in theme is never deleted (nor a hidden user theme of its name).
    if (current_is_builtin(config, kind)) {
        // The question is withdrawn even though nothing is deleted, so it doesn't stay open for a
        // theme that can't go.
        delete_confirmation.reset();
        return false;
    }
    if (kind == ThemeKind::Override) {
        // Override themes are shared by both modes, so either mode that used the deleted one falls
        // back to no overrides. The removal comes first, so the later lookups no longer find it.
        colors::remove_named(config.override_theme, name);
        for (ColorMode m : {ColorMode::Dark, ColorMode::Light})
            if (mode(m).override_name == name) select_in(config, m, kind, no_overrides);
    } else {
        // Base themes belong to one mode; the other mode and a theme of the same name there are
        // left alone.
        colors::remove_named_in_mode(config.base_theme, shown, name);
        if (shown_state().base_name == name) select_in(config, shown, kind, default_base_name(shown));
    }
    delete_confirmation.reset();
    return true;
}

void ColorsDialog::open_name_prompt(ThemeKind kind) { name_prompt = NamePrompt{kind, {}, std::nullopt}; }

// On failure the prompt stays open with its error text, so the user can correct the name; it
// closes after a save.
bool ColorsDialog::confirm_name(ColorsConfig& config) {
    if (!name_prompt) return false;
    const ThemeKind kind = name_prompt->kind;
    const std::string name(text::trim(name_prompt->name));
    bool exists = false;
    if (kind == ThemeKind::Base) {
        // Built-in names are refused whichever mode is shown, while user themes clash only within
        // the shown mode. This check is what keeps `save_theme` from replacing an existing theme
        // through the prompt.
        exists = colors::is_builtin_base_theme(name) ||
                 std::ranges::any_of(config.base_theme,
                                     [&](const BaseTheme& t) { return t.mode == shown && t.name == name; });
    } else {
        exists = colors::is_builtin_override_theme(name) ||
                 std::ranges::any_of(config.override_theme, [&](const OverrideTheme& t) { return t.name == name; });
    }
    if (exists) {
        name_prompt->error =
            fmt::format("There's already a {} called \"{}\". Pick another name.", colors_dialog::kind_text(kind), name);
        return false;
    }
    if (name.empty()) {
        name_prompt->error = "Give it a name.";
        return false;
    }
    save_theme(config, kind, name);
    name_prompt.reset();
    return true;
}

void ColorsDialog::set_base(BaseColor base, Color32 color) { shown_state().working.base[base.index()] = color; }

void ColorsDialog::undo_base(BaseColor base) {
    ModeState& s = shown_state();
    s.working.base[base.index()] = s.theme.base[base.index()];
}

void ColorsDialog::set_item(ColorItem item, ItemColor value) { shown_state().working.items[item.index()] = value; }

// An empty `ItemColor` holds `Default`, the first alternative of its variant. This can itself be
// an edit, when the theme gives the item a colour.
void ColorsDialog::item_to_default(ColorItem item) { shown_state().working.items[item.index()] = ItemColor{}; }

void ColorsDialog::item_to_theme(ColorItem item) {
    ModeState& s = shown_state();
    s.working.items[item.index()] = s.theme.items[item.index()];
}

bool ColorsDialog::sync_edits(ColorsConfig& config) const {
    bool changed = false;
    for (ColorMode m : {ColorMode::Dark, ColorMode::Light}) {
        auto [base_edits, override_edits] = colors_dialog::edits_of(mode(m));
        ColorChoice& choice = choice_of(config, m);
        // Assigning only on a difference keeps the result meaningful when called repeatedly: a
        // second call with nothing changed in between gives false.
        if (base_edits != choice.base_edits || override_edits != choice.override_edits) {
            choice.base_edits = std::move(base_edits);
            choice.override_edits = std::move(override_edits);
            changed = true;
        }
    }
    return changed;
}

bool ColorsDialog::can_undo_all(const ColorsConfig& config) const {
    if (config != snapshot) return true;
    // Tries the sync on a copy, so that asking the question changes no settings.
    ColorsConfig synced = config;
    return sync_edits(synced);
}

void ColorsDialog::undo_all(ColorsConfig& config) {
    // The settings are restored first because both mode states are rebuilt from them. The picker
    // and the prompts are closed as they refer to the state being dropped; the shown mode stays.
    config = snapshot;
    dark = mode_state(config, ColorMode::Dark);
    light = mode_state(config, ColorMode::Light);
    picker.reset();
    name_prompt.reset();
    delete_confirmation.reset();
}

void ColorsDialog::open_picker(PickerTarget target) {
    const Palette& p = shown_state().working;
    Color32 before;
    // An item may hold a base colour or `Default`, so its resolved colour is taken as the starting
    // point.
    if (auto* item = std::get_if<ColorItem>(&target.value)) before = p.item_color(*item);
    else before = p.base_color(std::get<BaseColor>(target.value));
    // The mode is stored with the picker, so the choice still lands there if the user switches the
    // shown mode meanwhile.
    ColorPicker picker_state{target, shown, before, Hsva::from_color(before), colors::format_color(before), false};
    picker = std::move(picker_state);
}

void ColorsDialog::choose(const ItemColor& choice) {
    if (!picker) return;
    Palette& p = mode(picker->mode).working;
    if (auto* item = std::get_if<ColorItem>(&picker->target.value)) {
        const auto* base = std::get_if<ItemColor::Base>(&choice.value);
        // Choosing an item's own default base colour is stored as `Default` rather than as `Base`.
        // Otherwise it would count as an edit against a theme that leaves the item at its default.
        p.items[item->index()] = base && base->color == item->default_base() ? ItemColor{} : choice;
    } else {
        const BaseColor target = std::get<BaseColor>(picker->target.value);
        // A base colour is a plain colour, so choosing another base copies its present value, and
        // later changes to that one don't carry over. A `Default` choice changes nothing here.
        if (auto* exact = std::get_if<ItemColor::Exact>(&choice.value)) p.base[target.index()] = exact->color;
        else if (auto* base = std::get_if<ItemColor::Base>(&choice.value)) p.base[target.index()] = p.base_color(base->color);
    }
    // Has to come last: `item` points into the picker's target.
    picker.reset();
}

// ---------------------------------------------------------------- colours in use

namespace colors {

// Two passes: the first lists the base colours and files the items that follow them, the second
// adds exact colours behind. Items sharing one exact colour share one entry.
std::vector<ColorInUse> colours_in_use(const Palette& palette) {
    std::vector<ColorInUse> out;
    out.reserve(BaseColor::count + 4);
    for (std::size_t i = 0; i < BaseColor::count; ++i) out.push_back(ColorInUse{palette.base[i], BaseColor::at(i), {}});
    for (std::size_t i = 0; i < ColorItem::count; ++i) {
        const ColorItem item = ColorItem::at(i);
        const ItemColor& v = palette.items[i];
        if (auto* base = std::get_if<ItemColor::Base>(&v.value)) {
            // Entry positions still equal base colour indexes here, as nothing but the base
            // colours has been added yet.
            out[base->color.index()].users.push_back(item.label());
        } else if (std::holds_alternative<ItemColor::Default>(v.value)) {
            out[item.default_base().index()].users.push_back(item.label());
        }
    }
    for (std::size_t i = 0; i < ColorItem::count; ++i) {
        const auto* exact = std::get_if<ItemColor::Exact>(&palette.items[i].value);
        if (!exact) continue;
        // The search skips the base entries, so an exact colour that happens to equal a base
        // colour still gets its own entry. The start is worked out anew each time because
        // `push_back` may move the storage.
        auto it = std::find_if(out.begin() + BaseColor::count, out.end(),
                               [&](const ColorInUse& e) { return e.color == exact->color; });
        if (it != out.end()) it->users.push_back(ColorItem::at(i).label());
        else out.push_back(ColorInUse{exact->color, std::nullopt, {ColorItem::at(i).label()}});
    }
    return out;
}

}  // namespace colors

// ---------------------------------------------------------------- texts and helpers

namespace colors_dialog {

// The first line names the colour, with its label in front for a base colour; the second lists the
// items separated by commas or says there are none.
std::string usage_text(const ColorInUse& entry) {
    std::string out = entry.base ? fmt::format("{} ({})", entry.base->label(), colors::format_color(entry.color))
                                 : colors::format_color(entry.color);
    if (entry.users.empty()) return out + "\nNot used by any item";
    out += "\nUsed by: ";
    for (std::size_t i = 0; i < entry.users.size(); ++i) {
        if (i) out += ", ";
        out += entry.users[i];
    }
    return out;
}

// Keeps the order and length of `list`, so a position in the result is also the position of its
// theme entry.
std::vector<std::string> theme_combo_entries(const std::vector<ThemeEntry>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(e.builtin ? e.name : e.name + " (yours)");
    return out;
}

std::string_view kind_text(ThemeKind kind) { return kind == ThemeKind::Base ? "base theme" : "override theme"; }

// Unlike a saved theme, an item set to `Default` is written out here, as "default", since it has
// to override the colour its theme gives.
std::pair<TextTable, TextTable> edits_of(const ColorsDialog::ModeState& s) {
    TextTable base, items;
    for (std::size_t i = 0; i < BaseColor::count; ++i)
        if (s.working.base[i] != s.theme.base[i])
            base[std::string(BaseColor::at(i).key())] = colors::format_color(s.working.base[i]);
    for (std::size_t i = 0; i < ColorItem::count; ++i)
        if (s.working.items[i] != s.theme.items[i])
            items[std::string(ColorItem::at(i).key())] = s.working.items[i].to_text();
    return {std::move(base), std::move(items)};
}

// Straight down at the rim (0, radius) gives a quarter turn, hue 0.25 and saturation 1; straight
// up gives -0.25, wrapped to 0.75. Points beyond the rim keep their angle at full saturation.
// `radius` must be above zero, as it is a divisor.
Hsva wheel_point(Hsva current, float dx, float dy, float radius) {
    const double angle = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    current.h = wrap_unit(static_cast<float>(angle / (2 * std::numbers::pi)));
    current.s = std::clamp(std::hypot(dx, dy) / radius, 0.0f, 1.0f);
    return current;
}

// The inverse of `wheel_point`: hue 0.25 and saturation 0.5 with radius 100 give about (0, 50).
std::pair<float, float> wheel_marker(const Hsva& colour, float radius) {
    const double angle = static_cast<double>(colour.h) * 2 * std::numbers::pi;
    const double r = static_cast<double>(std::clamp(colour.s, 0.0f, 1.0f)) * radius;
    return {static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle))};
}

}  // namespace colors_dialog
}  // namespace rv
