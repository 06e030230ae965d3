/*
 * Turns what is typed in the two people windows into list entries, dates and day counts; both add
 * rows share one template, which asks can_add first and so clears the texts just when an entry was
 * really added.
 */
#include "app/people_tables.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/text.h"
#include "message/date.h"

namespace rv::filters_dialog {

std::string format_day(std::int64_t seconds) {
    if (seconds <= 0) return "-";
    // Integer division gives whole days since 1970-01-01: 86399 is day 0, 86400 day 1.
    const date::CivilDate d = date::civil_from_days(seconds / 86400);
    return fmt::format("{}-{:02}-{:02}", d.year, d.month, d.day);
}

bool can_add(const PeopleDialog& dialog) {
    return !text::trim(dialog.name).empty() || !text::trim(dialog.address).empty();
}

namespace {

template <class Entry>
bool add_entry(std::vector<Entry>& list, PeopleDialog& dialog, std::int64_t now) {
    if (!can_add(dialog)) return false;
    Entry entry;
    entry.name = std::string(text::trim(dialog.name));
    entry.address = std::string(text::trim(dialog.address));
    entry.added = now;
    list.push_back(std::move(entry));
    dialog.name.clear();
    dialog.address.clear();
    return true;
}

}  // namespace

bool add_bozo(std::vector<Bozo>& list, PeopleDialog& dialog, std::int64_t now) {
    // A new Bozo marks read and leaves replies alone.
    return add_entry(list, dialog, now);
}

bool add_notable(std::vector<Notable>& list, PeopleDialog& dialog, std::int64_t now) {
    return add_entry(list, dialog, now);
}

std::uint32_t clamp_expire_days(double days) {
    // NaN must go first: std::clamp would hand it through, and converting it to an integer is
    // undefined.
    if (std::isnan(days)) return 0;
    return static_cast<std::uint32_t>(std::clamp(std::round(days), 0.0, static_cast<double>(max_expire_days)));
}

const char* expire_days_label(std::uint32_t days) { return days == 0 ? "days (0: never)" : "days"; }

}  // namespace rv::filters_dialog
