// The table of people shared by the Bozo bin and Notable posters windows,
// and the two windows. They edit the filter document in place and report a
// change; the dialog host schedules the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog_states.h"
#include "app/ui_host.h"
#include "filters/filters.h"

namespace rv::filters_dialog {

struct PeopleTableResult {
    bool changed = false;                     // a cell changed its entry
    std::optional<std::size_t> remove_index;  // the row whose Remove was clicked
};

// Adds one cell per extra column for the row at `index`; true when it
// changed the entry.
template <class Entry>
using ExtraCells = std::function<bool(std::size_t index, Entry& entry)>;

// One frame of a people table over `entries` (Name, Address, Added, the
// extra columns, Remove), at most `max_body_height` points of scrolling
// body. It never removes a row itself: the caller does, after the table.
PeopleTableResult people_table(const char* table_id, std::vector<Bozo>& entries, float max_body_height,
                               std::span<const std::string_view> extra_titles, const ExtraCells<Bozo>& extra_cells);
PeopleTableResult people_table(const char* table_id, std::vector<Notable>& entries, float max_body_height,
                               std::span<const std::string_view> extra_titles, const ExtraCells<Notable>& extra_cells);

// A header title in strong text, and the empty header cell.
void header_cell(std::string_view title);
void blank_header_cell();

// The bozo row's extra cells: "Their posts" and "and replies".
bool bozo_extra_cells(std::size_t index, Bozo& entry);
bool no_extra_cells(std::size_t index, Notable& entry);

// The windows, one frame each while their slot holds a dialog.
WindowResult show_bozo_bin(UiHost& host, PeopleDialog& dialog, Filters& filters, std::int64_t now);
WindowResult show_notable(UiHost& host, PeopleDialog& dialog, Filters& filters, std::int64_t now);

}  // namespace rv::filters_dialog
