// What the Filters window knows without drawing: the labels of fields,
// operators and actions, the operators offered for a field's kind, the
// value hint, the Groups text, the new rule, and the problems of a rule as
// the core's compiler sees them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog_states.h"
#include "filters/filters.h"

namespace rv::filters_dialog {

// Every field, in the order the field list offers them.
inline constexpr std::array<Field, 8> fields = {Field::Subject, Field::From, Field::MessageId, Field::References,
                                                Field::Lines,   Field::Bytes, Field::Age,      Field::Number};
// Every action, in the order the action list offers them.
inline constexpr std::array<Action, 4> actions = {Action::Hide, Action::MarkRead, Action::Highlight,
                                                  Action::Interesting};

std::string_view field_label(Field field);
std::string_view op_label(Op op);
std::string_view action_label(Action action);

// The operators offered for a field's kind, in menu order.
std::span<const Op> offered_ops(Field field);

// Sets the field; the operator stays when the new field's kind offers it,
// else it becomes the first one offered. True when the field changed.
bool set_field(Condition& condition, Field field);

// The hint of an empty value box.
std::string_view value_hint(const Condition& condition);

// The Groups box: the patterns joined by ", ", and an edited text split at
// commas, each piece trimmed, empty pieces dropped.
std::string join_groups(std::span<const std::string> groups);
std::vector<std::string> split_groups(std::string_view text);

// The hint of an empty Groups box.
inline constexpr std::string_view groups_hint = "every group; or e.g. comp.lang.*, news.software.readers";

// The rule "Add" appends to a list of `count` rules.
Filter new_filter(std::size_t count);

// A new condition: Subject, contains, empty, not case-sensitive.
inline Condition new_condition() { return Condition{}; }

// The lines shown under a rule's controls: the compiler's error lines for
// a copy of the rule that applies everywhere, then the hints for a blank
// condition value and for a rule without conditions.
std::vector<std::string> problems(const Filter& filter);

// problems(), worked out again only when the rule differs from the one
// last checked, so that an unchanged rule costs no regular expression
// compiling per frame.
const std::vector<std::string>& cached_problems(FilterProblems& cache, const Filter& filter);

}  // namespace rv::filters_dialog
