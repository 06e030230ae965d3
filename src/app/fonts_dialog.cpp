/*
 * Answers the Fonts window's questions from the UiConfig and writes edits straight into it.
 * FontsDialog::create copies the settings once; can_undo compares that copy with the config and
 * undo_all writes it back. A role is read in two ways: role_setting is what the role itself
 * stores, possibly nothing, and role_spec is what it ends up with after inheriting from the
 * interface.
 */
#include "app/fonts_dialog.h"

#include <fmt/format.h>

#include "base/text.h"

namespace rv {

FontsDialog FontsDialog::create(const UiConfig& ui) { return FontsDialog{fonts::font_settings(ui), {}, std::nullopt}; }

namespace fonts_dialog {

std::string family_label(FontRole role, const std::optional<std::string>& family) {
    if (!family) return std::string(role == FontRole::Interface ? kDefaultLabel : kSameAsInterface);
    if (*family == fonts::kMonospace) return std::string(kFixedWidthLabel);
    return *family;
}

std::vector<std::string> matches(const std::vector<std::string>& names, std::string_view query) {
    const std::string key = text::to_lower(text::trim(query));
    std::vector<std::string> out;
    for (const auto& name : names)
        if (key.empty() || text::to_lower(name).find(key) != std::string::npos) out.push_back(name);
    return out;
}

FontSpec default_setting(FontRole role) { return fonts::role_setting(UiConfig{}, role); }

// The comparison takes whole settings arrays, so both settings go into slot 0 and the other slots
// are equal on both sides.
bool is_default(const UiConfig& ui, FontRole role) {
    fonts::FontSettings a{}, b{};
    a[0] = fonts::role_setting(ui, role);
    b[0] = default_setting(role);
    return fonts::same_font_settings(a, b);
}

std::string_view size_hint(const UiConfig& ui, FontRole role) {
    if (role == FontRole::Interface || fonts::role_setting(ui, role).size) return "Size";
    return "Size (now the same as the interface)";
}

bool set_size(UiConfig& ui, FontRole role, float value) {
    value = fonts::clamp_size(value);
    // Compared after clamping, and with the size in effect: a role inheriting 13 that is given 13
    // stays unset and goes on following the interface.
    if (value == fonts::role_spec(ui, role).size) return false;
    fonts::role_setting(ui, role).size = value;
    return true;
}

bool can_undo(const FontsDialog& dialog, const UiConfig& ui) {
    return !fonts::same_font_settings(dialog.initial, fonts::font_settings(ui));
}

void undo_all(const FontsDialog& dialog, UiConfig& ui) {
    for (std::size_t i = 0; i < fonts::kRoles.size(); ++i) fonts::role_setting(ui, fonts::kRoles[i]) = dialog.initial[i];
}

std::optional<std::string> note(const UiConfig& ui, FontRole role, const FontQuestions& ask) {
    // Only the role's own family is checked for being installed; a missing one set on the
    // interface is reported under the interface role.
    const auto& own = fonts::role_setting(ui, role).family;
    if (own && *own != fonts::kMonospace && !ask.is_installed(*own))
        return fmt::format("{} isn't installed here: using Ravlo's own font.", *own);
    const bool shows_unread = role == FontRole::Interface || role == FontRole::Groups || role == FontRole::Articles;
    if (shows_unread && !ask.has_bold(fonts::role_spec(ui, role).family))
        return std::string("This font has no bold, so unread items won't stand out.");
    return std::nullopt;
}

}  // namespace fonts_dialog
}  // namespace rv
