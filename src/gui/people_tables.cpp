/*
 * Draws the "Bozo bin" and "Notable posters" windows, two lists of people edited in place.
 * show_bozo_bin and show_notable open their window and call a contents function, which draws the
 * table, the add row and the footer and gathers `changed` and `closed` for the caller. Both tables
 * come from the template table_of; the bozo list adds two columns through a callback. A click on
 * "Remove" is noted while the rows are drawn and passed to remove_row after the table has ended.
 */
#include "gui/people_tables.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "app/people_tables.h"
#include "gui/widgets.h"

namespace rv::filters_dialog {

using gui::begin_striped_table;
using gui::hover_text;
using gui::number_field;
using gui::NumberFieldOptions;
using gui::weak_text;
using gui::weak_text_wrapped;

namespace {

constexpr std::string_view footer_text = "Changes apply a moment after you make them.";

// `first` is the width a column starts with, `least` the one keep_least_widths won't let it fall
// below.
struct ColumnSize {
    float first;  // 0: sized to its content
    float least;
};
constexpr ColumnSize name_column{190, 60};
constexpr ColumnSize address_column{240, 80};
constexpr ColumnSize added_column{90, 60};
constexpr float remove_least = 70;

// Used for the header, the rows and the table's wanted height alike; a different height in one of
// them would leave a gap or a needless scroll bar.
float row_height() { return ImGui::GetFrameHeight() + 4; }

// A string_view needn't end in a zero, so both ends are passed.
void plain_text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// The toolkit keeps one least width for all columns of a table; these keep
// each column's own. Name and Address give way first so that Remove keeps
// its room however narrow the table (`width`: the table's width).
void keep_least_widths(float width) {
    // Reaches into ImGui's internal table, which exists between BeginTable and EndTable. The call
    // has to come after the columns are set up and before the first row, since that row locks the
    // layout these widths feed.
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr) return;
    // The order must match the TableSetupColumn calls in table_of, as the position serves as the
    // column number.
    const std::array<ColumnSize, 3> fixed{name_column, address_column, added_column};
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        ImGuiTableColumn& c = table->Columns[static_cast<int>(i)];
        // The width is negative until one has been set; such a column is left alone.
        if (c.WidthRequest > 0) c.WidthRequest = std::max(c.WidthRequest, fixed[i].least);
    }
    const int count = table->ColumnsCount;
    float taken = 0;
    // Leaves out the last column, Remove, which stretches over what remains. Taking the larger of
    // the two widths lets an extra column without a requested width count by its content.
    for (int i = 0; i + 1 < count; ++i)
        taken += std::max(table->Columns[i].WidthRequest, table->Columns[i].WidthAuto);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each column's cell padding and the border between columns.
    taken += static_cast<float>(count) * (style.CellPadding.x * 2 + 1);
    // With columns of 190, 240 and 90, no extras and a cell padding of 4, `taken` is 520 + 4 * 9 =
    // 556. In a table 400 wide the excess is 556 + 70 - 400 = 226: Address gives 160 and stops at
    // 80, Name gives the other 66 and ends at 124.
    float excess = taken + remove_least - width;
    for (int i : {1, 0}) {
        if (excess <= 0) break;
        ImGuiTableColumn& c = table->Columns[i];
        const float give = std::min(excess, c.WidthRequest - fixed[static_cast<std::size_t>(i)].least);
        // A column without a set width yields a negative `give`, which would widen the table's
        // need instead of easing it.
        if (give > 0) {
            c.WidthRequest -= give;
            excess -= give;
        }
    }
}

// Draws one row, its cells in the order the columns were set up. Removal is reported and not done
// here, because the caller is still looping over the vector that holds `entry`.
template <class Entry>
bool people_table_body(std::size_t index, Entry& entry, const ExtraCells<Entry>& extra_cells,
                       std::optional<std::size_t>& remove_index) {
    bool changed = false;
    ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height());
    // Keeps the equally named fields of different rows apart.
    ImGui::PushID(static_cast<int>(index));
    ImGui::TableNextColumn();
    // A tiny negative width makes the field reach to the right edge of its cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("##name", "any name", &entry.name)) changed = true;
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("##address", "any address", &entry.address)) changed = true;
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    plain_text(format_day(entry.added));
    // The callback has to draw as many cells as table_of was given extra titles, each begun with
    // TableNextColumn; otherwise "Remove" would land in the wrong column.
    if (extra_cells && extra_cells(index, entry)) changed = true;
    ImGui::TableNextColumn();
    if (ImGui::Button("Remove")) remove_index = index;
    ImGui::PopID();
    return changed;
}

template <class Entry>
PeopleTableResult table_of(const char* table_id, std::vector<Entry>& entries, float max_body_height,
                           std::span<const std::string_view> extra_titles, const ExtraCells<Entry>& extra_cells) {
    PeopleTableResult result;
    const int columns = 4 + static_cast<int>(extra_titles.size());
    // Only as tall as the rows when they fit; the header stays in place.
    const float wanted = row_height() * static_cast<float>(entries.size() + 1) + 2;
    // With rows 24 high, 3 entries and the header want 4 * 24 + 2 = 98; under a limit of 80 the
    // table gets 80 and the rest is scrolled.
    const float height = std::min(wanted, max_body_height);
    // Measured before the table begins, while the region is still that of the surrounding window.
    const float width = ImGui::GetContentRegionAvail().x;
    if (!begin_striped_table(table_id, columns, height,
                             ImGuiTableFlags_SizingFixedFit))
        return result;
    // The freeze and the columns have to be declared before the first TableNextRow.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, name_column.first);
    ImGui::TableSetupColumn("Address", ImGuiTableColumnFlags_WidthFixed, address_column.first);
    ImGui::TableSetupColumn("Added", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoClip,
                            added_column.first);
    for (std::size_t i = 0; i < extra_titles.size(); ++i)
        ImGui::TableSetupColumn(fmt::format("##extra{}", i).c_str(),
                                ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoClip);
    ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoClip);
    keep_least_widths(width);

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_height());
    for (std::string_view title : {std::string_view("Name"), std::string_view("Address"), std::string_view("Added")}) {
        header_cell(title);
    }
    for (std::string_view title : extra_titles) header_cell(title);
    blank_header_cell();

    // The rows after a clicked "Remove" are still drawn in this frame, so the list must stay whole
    // until the loop is over.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (people_table_body(i, entries[i], extra_cells, result.remove_index)) result.changed = true;
    ImGui::EndTable();
    return result;
}

const char* action_text(BozoAction action) { return action == BozoAction::Hide ? "Hide" : "Mark as read"; }

// The open list of the action cell: true when another action was chosen.
bool pick_bozo_action(BozoAction& action) {
    bool changed = false;
    for (BozoAction choice : {BozoAction::MarkRead, BozoAction::Hide}) {
        // Selectable also gives true for a click on the action already set; the second test keeps
        // that from counting as a change.
        if (ImGui::Selectable(action_text(choice), action == choice) && action != choice) {
            action = choice;
            changed = true;
        }
    }
    return changed;
}

bool bozo_action_cell(std::size_t index, Bozo& entry) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for the longer of the two texts, the square arrow button and the padding on both sides,
    // so the box keeps its width whichever action is shown.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("Mark as read").x + ImGui::GetFrameHeight() + style.FramePadding.x * 2);
    bool changed = false;
    if (ImGui::BeginCombo(fmt::format("##bozo_action{}", index).c_str(), action_text(entry.action))) {
        changed = pick_bozo_action(entry.action);
        ImGui::EndCombo();
    }
    return changed;
}

bool bozo_replies_cell(Bozo& entry) {
    const bool changed = ImGui::Checkbox("and replies", &entry.whole_thread);
    hover_text("Replies to their posts too");
    return changed;
}

// Label, name field, address field and "Add"; true when "Add" was clicked
// while enabled.
bool add_row_clicked(PeopleDialog& dialog) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Add");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    ImGui::InputTextWithHint("##add_name", "name", &dialog.name);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##add_address", "address", &dialog.address);
    ImGui::SameLine();
    // Checked after both fields, so the button follows what was typed in this very frame.
    ImGui::BeginDisabled(!can_add(dialog));
    const bool clicked = ImGui::Button("Add##add_button");
    ImGui::EndDisabled();
    return clicked;
}

bool bozo_add_row(PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    // The entry is added only on a click, and the row counts as a change only if add_bozo gives
    // true as well.
    return add_row_clicked(dialog) && add_bozo(filters.bozo, dialog, now);
}

bool notable_add_row(PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    return add_row_clicked(dialog) && add_notable(filters.notable, dialog, now);
}

bool bozo_expiry_row(UiHost& host, Filters& filters) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Take people out after");
    ImGui::SameLine();
    double days = filters.bozo_expire_days;
    NumberFieldOptions options;
    options.min = 0;
    options.max = max_expire_days;
    options.width = 80;
    bool changed = false;
    if (number_field(host.memory(), "##bozo_expire_days", days, options)) {
        const std::uint32_t kept = clamp_expire_days(days);
        // Compared before it is stored: an edit that clamp_expire_days brings back to the old
        // number isn't reported as a change.
        changed = kept != filters.bozo_expire_days;
        filters.bozo_expire_days = kept;
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(expire_days_label(filters.bozo_expire_days));
    return changed;
}

bool bozo_table(UiHost& host, Filters& filters, PeopleDialog& dialog, std::int64_t now, float scroll_height) {
    bool changed = false;
    if (filters.bozo.empty()) {
        ImGui::TextUnformatted("The bozo bin is empty.");
    } else {
        static constexpr std::array<std::string_view, 2> titles{"Their posts", ""};
        // Holds back 90 for the add and expiry rows below: a height of 300 leaves the table 210,
        // while 160, the least the caller passes, would leave 70 and is raised to 80.
        const auto r = people_table("##bozo_table", filters.bozo, std::max(scroll_height - 90, 80.0f), titles,
                                    bozo_extra_cells);
        if (r.changed) changed = true;
        // The index refers to the list as it was drawn, so the removal has to run before the add
        // row can alter the list.
        if (remove_row(filters.bozo, r.remove_index)) changed = true;
    }
    ImGui::Separator();
    // Separate ifs, since joining the two rows with `||` would leave the expiry row undrawn in the
    // frame of an addition.
    if (bozo_add_row(dialog, filters, now)) changed = true;
    if (bozo_expiry_row(host, filters)) changed = true;
    return changed;
}

// "Close" and the note that changes are saved shortly; true when clicked.
bool footer() {
    const bool close = ImGui::Button("Close");
    ImGui::SameLine();
    weak_text(footer_text);
    return close;
}

WindowResult bozo_bin_contents(UiHost& host, PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    WindowResult result;
    weak_text_wrapped(
        "Authors whose posts you don't want to see. Right-click an article > Add \u2026 to the bozo bin adds its "
        "author. Name and address match as \"contains\", ignoring case; * and ? are wildcards.");
    ImGui::Dummy(ImVec2(0, 4));
    // Keeps 40 free under the scroll area for the separator and the footer, as long as that leaves
    // at least 160.
    const float scroll = std::max(ImGui::GetContentRegionAvail().y - 40, 160.0f);
    if (ImGui::BeginChild("##bozo_scroll", ImVec2(0, scroll))) {
        if (bozo_table(host, filters, dialog, now, scroll)) result.changed = true;
    }
    // Due whatever BeginChild gave, unlike EndTable and EndCombo.
    ImGui::EndChild();
    ImGui::Separator();
    if (footer()) result.closed = true;
    return result;
}

WindowResult notable_contents(PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    WindowResult result;
    weak_text_wrapped(
        "People whose posts you want to stand out: they're shown in the \"From a notable poster\" colour "
        "(View > Colours). Right-click an article > Make \u2026 a notable poster adds its author. Name and address "
        "match as \"contains\", ignoring case; * and ? are wildcards.");
    ImGui::Dummy(ImVec2(0, 4));
    const float room = std::max(ImGui::GetContentRegionAvail().y - 80, 100.0f);
    if (filters.notable.empty()) {
        ImGui::TextUnformatted("No notable posters yet.");
        // Takes up the room the table would have, less 20 for the line of text, so the add row and
        // the footer stay about where they are with entries. The height is rounded to a 32nd:
        // 213.34 becomes 6827 / 32 = 213.34375.
        ImGui::Dummy(ImVec2(0, std::round((room - 20) * 32) / 32));
    } else {
        const auto r = people_table("##notable_table", filters.notable, room, {}, no_extra_cells);
        if (r.changed) result.changed = true;
        if (remove_row(filters.notable, r.remove_index)) result.changed = true;
    }
    ImGui::Separator();
    if (notable_add_row(dialog, filters, now)) result.changed = true;
    ImGui::Separator();
    if (footer()) result.closed = true;
    return result;
}

}  // namespace

PeopleTableResult people_table(const char* table_id, std::vector<Bozo>& entries, float max_body_height,
                               std::span<const std::string_view> extra_titles, const ExtraCells<Bozo>& extra_cells) {
    return table_of(table_id, entries, max_body_height, extra_titles, extra_cells);
}

PeopleTableResult people_table(const char* table_id, std::vector<Notable>& entries, float max_body_height,
                               std::span<const std::string_view> extra_titles,
                               const ExtraCells<Notable>& extra_cells) {
    return table_of(table_id, entries, max_body_height, extra_titles, extra_cells);
}

void header_cell(std::string_view title) { gui::header_cell(title); }

// Moves on to the next column and leaves it empty, which keeps the header in step with the
// columns.
void blank_header_cell() { ImGui::TableNextColumn(); }

// Draws two cells, matching the two titles bozo_table passes; a further cell here needs a further
// title there.
bool bozo_extra_cells(std::size_t index, Bozo& entry) {
    bool changed = false;
    ImGui::TableNextColumn();
    if (bozo_action_cell(index, entry)) changed = true;
    ImGui::TableNextColumn();
    if (bozo_replies_cell(entry)) changed = true;
    return changed;
}

// Draws no cell, in step with the empty title list of the notable table, and so has no change to
// report.
bool no_extra_cells(std::size_t, Notable&) { return false; }

WindowResult show_bozo_bin(UiHost& host, PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    WindowResult result;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(880, 420), ImGuiCond_FirstUseEver);
    // If Begin gives false the contents are skipped and the result stays empty, but End is called
    // all the same.
    if (ImGui::Begin("Bozo bin", &open)) result = bozo_bin_contents(host, dialog, filters, now);
    ImGui::End();
    // Set on top of the contents' result, so an edit made in the frame of closing is still
    // reported.
    if (!open) result.closed = true;
    return result;
}

// Runs like show_bozo_bin but leaves the host unused, as this window has no number field that
// needs host.memory().
WindowResult show_notable(UiHost&, PeopleDialog& dialog, Filters& filters, std::int64_t now) {
    WindowResult result;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(680, 380), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Notable posters", &open)) result = notable_contents(dialog, filters, now);
    ImGui::End();
    if (!open) result.closed = true;
    return result;
}

}  // namespace rv::filters_dialog
