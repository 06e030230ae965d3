// The Fonts window's state and the decisions it makes, without drawing:
// the labels of family choices, the search of installed families, a role's
// built-in default, the notes and "Undo all changes".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fonts.h"
#include "config/config.h"

namespace rv {

struct FontsDialog {
    // The five settings as they were when the window opened, in role order.
    fonts::FontSettings initial;
    // The search text of the family list that is open.
    std::string query;
    // The role whose family list `query` belongs to.
    std::optional<FontRole> finder_role;

    static FontsDialog create(const UiConfig& ui);
};

namespace fonts_dialog {

inline constexpr std::string_view kSameAsInterface = "Same as interface";
inline constexpr std::string_view kDefaultLabel = "Ravlo default (Noto Sans)";
inline constexpr std::string_view kFixedWidthLabel = "Ravlo fixed width (Hack)";
inline constexpr std::string_view kFinding = "Finding the installed fonts\u2026";
inline constexpr std::string_view kNoMatch = "No installed font has that in its name";

// The chooser's face for a role's own family setting.
std::string family_label(FontRole role, const std::optional<std::string>& family);
// The installed names (kept in order) whose lower-case form holds the
// query, trimmed and lower-cased; all of them for an empty query.
std::vector<std::string> matches(const std::vector<std::string>& names, std::string_view query);
// The built-in default setting of a role.
FontSpec default_setting(FontRole role);
bool is_default(const UiConfig& ui, FontRole role);
// The size field's hover text.
std::string_view size_hint(const UiConfig& ui, FontRole role);
// Sets the role's size when the value is a different number; true when it did.
bool set_size(UiConfig& ui, FontRole role, float value);
// Whether the settings differ from the ones the window found.
bool can_undo(const FontsDialog& dialog, const UiConfig& ui);
void undo_all(const FontsDialog& dialog, UiConfig& ui);

// The warning under a role, given how to ask the installed fonts.
struct FontQuestions {
    std::function<bool(std::string_view)> is_installed;
    std::function<bool(const std::optional<std::string>&)> has_bold;
};
std::optional<std::string> note(const UiConfig& ui, FontRole role, const FontQuestions& ask);

}  // namespace fonts_dialog
}  // namespace rv
