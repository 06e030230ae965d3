// The Colours window's state and logic, and its colour picker's: two mode
// states (theme names, the palette being edited and the theme's palette
// without edits), the settings as they were at opening, the picker, the
// name prompt and the delete confirmation. Every action edits the working
// palettes or the colour settings handed in; `sync_edits` writes what the
// working palettes differ from their themes into the settings each frame.
// Headless: src/gui/colors_dialog.cpp draws it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/colors.h"
#include "config/config.h"

namespace rv {

// One colour of a palette with the items drawn in it: a base colour (always
// listed) or an exact colour some item holds.
struct ColorInUse {
    Color32 color;
    std::optional<BaseColor> base;       // none for an exact colour
    std::vector<std::string_view> users;  // item labels, in item order

    bool operator==(const ColorInUse&) const = default;
};

// Hue, saturation, value and alpha, each 0..1, in linear light (the sRGB
// transfer curve undone).
struct Hsva {
    float h = 0, s = 0, v = 0, a = 1;

    static Hsva from_color(Color32 c);
    // Back through the sRGB curve, each channel rounded half up to 8 bits.
    Color32 to_color() const;
    bool operator==(const Hsva&) const = default;
};

// An 8-bit sRGB channel in linear light, and back (rounded half up).
float linear_from_srgb(std::uint8_t c);
std::uint8_t srgb_from_linear(float l);

enum class ThemeKind { Base, Override };

// What the picker picks a colour for: an item or a base colour.
struct PickerTarget {
    std::variant<ColorItem, BaseColor> value;

    std::string_view label() const;
    bool operator==(const PickerTarget&) const = default;
};

struct ColorPicker {
    PickerTarget target;
    ColorMode mode = ColorMode::Dark;  // the mode shown when it opened
    Color32 before;
    Hsva working;
    std::string hex;
    bool editor_open = false;

    // The working colour as 8 bits.
    Color32 after() const { return working.to_color(); }
    // The hex text now reads as the working colour's text.
    void refresh_hex();
    // The user changed the hex text: a readable colour becomes the working one.
    void hex_edited();
};

struct NamePrompt {
    ThemeKind kind = ThemeKind::Base;
    std::string name;
    std::optional<std::string> error;
};

class ColorsDialog {
public:
    struct ModeState {
        std::string base_name;
        std::string override_name;
        Palette working;  // what the user sees and edits
        Palette theme;    // the themes in force without the user's edits
    };

    // The window as it opens: both modes from the settings, a snapshot of
    // them, and the mode in use shown.
    ColorsDialog(const ColorsConfig& config, bool dark_mode);
    static ModeState mode_state(const ColorsConfig& config, ColorMode mode);

    ModeState dark;
    ModeState light;
    ColorsConfig snapshot;
    std::optional<ColorPicker> picker;
    std::optional<NamePrompt> name_prompt;
    ColorMode shown = ColorMode::Dark;
    ColorMode at_opening = ColorMode::Dark;
    std::optional<ThemeKind> delete_confirmation;

    ModeState& mode(ColorMode m) { return m == ColorMode::Dark ? dark : light; }
    const ModeState& mode(ColorMode m) const { return m == ColorMode::Dark ? dark : light; }
    ModeState& shown_state() { return mode(shown); }
    const ModeState& shown_state() const { return mode(shown); }

    // The name of that kind in force in the shown mode.
    const std::string& current_name(ThemeKind kind) const;
    // The theme list of that kind for the shown mode.
    std::vector<ThemeEntry> theme_list(const ColorsConfig& config, ThemeKind kind) const;
    bool current_is_builtin(const ColorsConfig& config, ThemeKind kind) const;
    // Whether a working value of that kind differs from its theme (shown mode).
    bool is_changed(ThemeKind kind) const;

    // Makes `name` the theme of that kind in the shown mode; edits of that kind go.
    void select_theme(ColorsConfig& config, ThemeKind kind, std::string_view name);
    // Stores the shown mode's working colours of that kind as the user theme
    // `name` (replacing the first of that name, else appended) and selects it.
    void save_theme(ColorsConfig& config, ThemeKind kind, std::string_view name);
    // The working values of that kind back to the theme's (shown mode).
    void revert(ThemeKind kind);
    // Deletes the current theme of the confirmation's kind; gives whether
    // anything was done.
    bool delete_confirmed(ColorsConfig& config);

    // Opens the name prompt for a kind with an empty name.
    void open_name_prompt(ThemeKind kind);
    // "OK" of the name prompt: saves under the trimmed name, or sets the
    // prompt's error. Gives whether the theme was saved.
    bool confirm_name(ColorsConfig& config);

    // One base colour or item of the shown mode, and their "Undo" and
    // "Default" buttons.
    void set_base(BaseColor base, Color32 color);
    void undo_base(BaseColor base);
    void set_item(ColorItem item, ItemColor value);
    void item_to_default(ColorItem item);
    void item_to_theme(ColorItem item);

    // Writes each mode's differences from its themes into the settings'
    // edit maps; gives whether the settings changed.
    bool sync_edits(ColorsConfig& config) const;
    // "Undo all changes" is enabled: the settings differ from the snapshot,
    // or the working palettes hold a change not yet written into them.
    bool can_undo_all(const ColorsConfig& config) const;
    // Puts the snapshot back and starts both modes again from it.
    void undo_all(ColorsConfig& config);

    // Opens the picker for a target in the shown mode, replacing an open one.
    void open_picker(PickerTarget target);
    // A choice made in the picker (Base or Exact) lands in the target mode's
    // working palette and closes the picker.
    void choose(const ItemColor& choice);

    // The two palettes every window draws with while the window is open.
    std::pair<Palette, Palette> working_palettes() const { return {dark.working, light.working}; }

private:
    void select_in(ColorsConfig& config, ColorMode m, ThemeKind kind, std::string_view name);
};

namespace colors {

// The 16 base colours (always) with their users, then each exact colour
// some item holds, in item order.
std::vector<ColorInUse> colours_in_use(const Palette& palette);

}  // namespace colors

namespace colors_dialog {

// The hover text of a swatch of the colours in use.
std::string usage_text(const ColorInUse& entry);
// The names a theme list shows: user themes followed by " (yours)".
std::vector<std::string> theme_combo_entries(const std::vector<ThemeEntry>& list);
// The kind's words in texts: "base theme" or "override theme".
std::string_view kind_text(ThemeKind kind);
// The edit maps of a mode: each base colour and item whose working value
// differs from the theme palette's.
std::pair<TextTable, TextTable> edits_of(const ColorsDialog::ModeState& state);
// Hue and saturation at a point (dx, dy) from the wheel's centre, with the
// wheel's radius; value and alpha stay. Angles grow clockwise on screen.
Hsva wheel_point(Hsva current, float dx, float dy, float radius);
// Where the working colour's marker sits, relative to the centre.
std::pair<float, float> wheel_marker(const Hsva& colour, float radius);

}  // namespace colors_dialog
}  // namespace rv
