// The "Filters" window: the filter rules on the left, each with an on/off
// box, and the editor of the chosen rule on the right (where it applies,
// its conditions, what it does, and what is wrong with it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dialog_states.h"
#include "filters/filters.h"

namespace rv::filters_dialog {

// One frame of the window: the rules are edited in place; `servers` are
// the configured servers' names in the settings' order.
WindowResult show(FiltersDialog& state, Filters& filters, std::span<const std::string> servers);

// The editor of one rule; gives whether it changed anything.
bool edit_filter(FiltersDialog& state, Filter& filter, std::span<const std::string> servers);
bool scope_grid(Filter& filter, std::span<const std::string> servers);
bool server_choices(std::optional<std::string>& server, std::span<const std::string> servers);
bool match_row(Match& match);
bool action_row(Filter& filter);
bool action_choices(Action& action);

// The conditions grid: one row per condition and its "Remove" button. A
// removal is carried out after the last row; `changed` is set by any edit.
void conditions_grid(std::vector<Condition>& conditions, bool& changed, std::optional<std::size_t>& remove);
// The field, operator, value and case cells of one row; the value box is
// `value_points` wide.
bool condition_row(std::size_t row, Condition& condition, float value_points = 220);
void pick_condition_field(bool& changed, Field& field);
void pick_condition_op(std::span<const Op> offered, bool& changed, Op& op);

// The footer of the windows whose changes are saved a moment later:
// "Close" and the note. Gives true on "Close".
bool footer_applied_later();

}  // namespace rv::filters_dialog
