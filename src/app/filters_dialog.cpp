/*
 * Supplies the texts and rules behind the filter editor, working on filter values without drawing.
 * Whether a field is numeric decides both the operators offered and the value hint, and set_field
 * uses the same operator lists to keep a condition consistent. problems compiles a copy of a rule
 * to collect its messages, and cached_problems keeps them until the rule changes. The cache
 * belongs to the caller; nothing else is remembered.
 */
#include "app/filters_dialog.h"

#include <algorithm>

#include "base/text.h"
#include "filters/compiled.h"

namespace rv::filters_dialog {
namespace {

// The first entry of each list is also the fallback in set_field: Contains for text, Is for
// numbers.
constexpr std::array<Op, 5> text_ops = {Op::Contains, Op::NotContains, Op::Is, Op::IsNot, Op::Regex};
constexpr std::array<Op, 4> number_ops = {Op::Is, Op::IsNot, Op::Less, Op::Greater};

}  // namespace

std::string_view field_label(Field field) { return filters::label(field); }

std::string_view op_label(Op op) {
    switch (op) {
    case Op::Contains: return "contains";
    case Op::NotContains: return "doesn't contain";
    case Op::Is: return "is";
    case Op::IsNot: return "is not";
    case Op::Regex: return "matches regex";
    case Op::Less: return "is less than";
    case Op::Greater: return "is more than";
    }
    // Reached only for a value outside the listed operators.
    return "";
}

std::string_view action_label(Action action) {
    switch (action) {
    case Action::Hide: return "Hide";
    case Action::MarkRead: return "Mark as read";
    case Action::Highlight: return "Highlight";
    case Action::Interesting: return "Flag as interesting";
    }
    return "";
}

std::span<const Op> offered_ops(Field field) {
    if (filters::is_number_field(field)) return number_ops;
    return text_ops;
}

bool set_field(Condition& condition, Field field) {
    if (condition.field == field) return false;
    condition.field = field;
    const auto ops = offered_ops(field);
    // Going from Subject to Lines turns Contains into Is, while IsNot is in both lists and stays.
    if (std::find(ops.begin(), ops.end(), condition.op) == ops.end()) condition.op = ops.front();
    return true;
}

std::string_view value_hint(const Condition& condition) {
    // The field is tested before the operator, so a number field read with Regex still asks for a
    // number.
    if (filters::is_number_field(condition.field)) return "a number";
    if (condition.op == Op::Regex) return "a regular expression";
    return "text (* and ? wildcards)";
}

std::string join_groups(std::span<const std::string> groups) {
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i) out += ", ";
        out += groups[i];
    }
    return out;
}

std::vector<std::string> split_groups(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma the position is npos, and substr takes the whole rest as the last piece.
        const std::string_view piece = text::trim(text.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

Filter new_filter(std::size_t count) {
    Filter filter = Filter::make_default();
    filter.name = "Filter " + std::to_string(count + 1);
    return filter;
}

std::vector<std::string> problems(const Filter& filter) {
    // The rule as it would be compiled anywhere: switched on, for every
    // server and group, alone in its document.
    Filters probe;
    // The reference stays valid because nothing more is added to the probe's list.
    Filter& copy = probe.filter.emplace_back(filter);
    copy.enabled = true;
    copy.server.reset();
    copy.groups.clear();
    std::vector<std::string> out = probe.compile("", "", 0).errors;
    // One line covers all blank conditions, and it follows the compiler's errors.
    if (filter.has_empty_condition()) out.emplace_back("Fill in every condition: until then this filter does nothing.");
    if (filter.conditions.empty()) out.emplace_back("With no conditions this filter does nothing.");
    return out;
}

const std::vector<std::string>& cached_problems(FilterProblems& cache, const Filter& filter) {
    // The whole rule is compared, so a new name also causes a recheck. The returned reference
    // points into the cache and shows new lines after the next change.
    if (!cache.checked || *cache.checked != filter) {
        cache.lines = problems(filter);
        cache.checked = filter;
    }
    return cache.lines;
}

}  // namespace rv::filters_dialog
