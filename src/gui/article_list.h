// The article list panel: the open group's rows in a six-column table with
// sort headers, the cells of a row with their colours, the interesting
// flag, and the thread expander. The logic behind it (states, colours,
// texts, carrying out clicks) is in app/article_list.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include <imgui.h>

#include "app/app.h"
#include "app/article_list.h"

namespace rv::app {

// Draws the panel's content for this frame inside the current window and
// then carries out what the user did in it.
void show_article_list(App& app);

// One header cell of the current table row: label, hover fill, tooltip,
// the sort arrow in the sort column's cell, and the click.
void show_sort_header(SortColumn cell, SortSettings sort, std::optional<SortColumn>& clicked, const Palette& palette,
                      float row_height);

// Where the selected article's row is, when known.
struct SelectedRow {
    // Known rows: the position of the selected article's row, or none.
    std::optional<std::size_t> row;
    // Without a known row: the selected article, looked up among the rows
    // drawn (so a frame never searches all rows).
    std::optional<std::size_t> article;
};

// The table's rows inside the current table: only those in view are built.
void article_list_body(std::span<const ListRow> rows, SelectedRow selected, const GroupView& view,
                       std::span<const PostMark> marks, const Palette& palette, const Filters& filters, bool can_reply,
                       float row_height, ArticleListResults& results);

// What a cell gets from the table.
struct RowCell {
    const ListRow& row;
    const ArticleRef* article;  // null for a placeholder row
    bool selected;
    bool unread;
    PostMark mark;
    const Palette& palette;
    float row_height;
};

void flags_cell(const RowCell& cell, ArticleListResults& results);
void article_number_cell(const RowCell& cell);
void subject_cell(const RowCell& cell, ArticleListResults& results);
void from_cell(const RowCell& cell);
void date_cell(const RowCell& cell);
void lines_cell(const RowCell& cell);

// The arrow of the sort column after its header label, 9 × 9 points from
// the cursor on.
void draw_sort_arrow(bool ascending, const Palette& palette);

struct FlagResponse {
    bool clicked = false;
    bool hovered = false;
};
// The 16 × 16 interesting-flag control at the cursor.
FlagResponse show_interesting_flag(bool flagged, const Palette& palette);

}  // namespace rv::app
