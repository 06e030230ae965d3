// What the Bozo bin and Notable posters windows do to the filter document,
// apart from drawing: the Added column's date, the add rows, removing a row
// and the expiry days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_states.h"
#include "filters/filters.h"

namespace rv::filters_dialog {

// The UTC date of Unix seconds as "YYYY-MM-DD"; "-" for 0 and below (an
// entry without a date).
std::string format_day(std::int64_t seconds);

// Whether the add row's "Add" is enabled: a name or an address that is not
// blank.
bool can_add(const PeopleDialog& dialog);

// The add rows: a new entry at the end of the list from the two texts
// trimmed at both ends, dated `now`; the texts are emptied. Nothing happens
// (false) while "Add" is disabled. Adding the same person twice is allowed.
bool add_bozo(std::vector<Bozo>& list, PeopleDialog& dialog, std::int64_t now);
bool add_notable(std::vector<Notable>& list, PeopleDialog& dialog, std::int64_t now);

// Removes the row the table reported (entries below move up); true when one went.
template <class Entry>
bool remove_row(std::vector<Entry>& list, std::optional<std::size_t> index) {
    if (!index || *index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

// The expiry days field's range.
inline constexpr std::uint32_t max_expire_days = 3650;
// A typed or dragged number of days within the field's range, in whole days.
std::uint32_t clamp_expire_days(double days);
// The label after the days field.
const char* expire_days_label(std::uint32_t days);

}  // namespace rv::filters_dialog
