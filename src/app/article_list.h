// The article list panel's logic, without any drawing: which of its states
// it shows, the marks of the user's own posts, the colour and weight of a
// row's texts, the texts of its cells and header, and what the user did in
// a frame, carried out once the table has been drawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"

namespace rv {

// What the user did in the list during one frame; gathered while the table
// is drawn and carried out after it, so the rows never change under it.
struct ArticleListResults {
    std::optional<std::string> thread_to_toggle;          // a node key
    std::optional<std::size_t> flag_to_toggle;            // an article index
    std::optional<std::pair<std::size_t, int>> menu_action;  // article index, action number
    std::optional<SortColumn> clicked_header;
    std::optional<std::size_t> clicked_article;

    bool operator==(const ArticleListResults&) const = default;
};

// What the panel shows.
enum class ArticleListState {
    NoGroup,  // "Choose a group on the left"
    Loading,  // "Loading…"
    Empty,    // "No articles yet"
    Table,
};

// A cell's text with the look the row gives it.
struct RowText {
    std::string text;
    std::optional<Color32> colour;  // none: the toolkit's text colour (the selection's in the selected row)
    bool bold = false;
    bool italic = false;

    bool operator==(const RowText&) const = default;
};

// One of the list's six columns.
struct ArticleColumn {
    SortColumn sort;
    float initial_width;  // 0: takes the remaining width
    float min_width;
    bool clipped;
};

inline constexpr ArticleColumn article_columns[] = {
    {SortColumn::Flags, 44, 30, false},  {SortColumn::Number, 56, 40, false}, {SortColumn::Subject, 0, 200, true},
    {SortColumn::From, 170, 60, true},   {SortColumn::Date, 130, 60, false},  {SortColumn::Lines, 50, 30, false},
};

namespace app {

inline constexpr std::string_view missing_article_text = "(missing article)";
// Space of one level of replies, and of the expander, in points.
inline constexpr float thread_indent = 14;

ArticleListState article_list_state(const App& app);
// The label of an empty state; empty for the table.
std::string_view article_list_state_text(ArticleListState state);

// Recomputes the own-post marks when the identities' addresses or the
// number of articles changed since they were made; true when it did.
bool refresh_post_marks(App& app);
// Whether the row menu may offer Reply: a group is chosen and the loaded
// group is not read-only.
bool reply_permission(const App& app);

// The position of the row showing the selected article, if any.
std::optional<std::size_t> selected_row(const App& app);
// Takes the scroll request when the selected article has a row; otherwise
// the request waits for a frame in which it has one.
bool take_scroll_request(App& app, std::optional<std::size_t> row);

// The article's own mark; None for a placeholder or an index the marks do
// not reach.
PostMark post_mark_of(std::span<const PostMark> marks, std::optional<std::size_t> article);
// The row counts as unread: its article is unread, or it hides unread replies.
bool row_is_unread(const ListRow& row, const ArticleList& articles);

// The colour item of a row that is not selected (`article` null for a
// placeholder).
ColorItem row_colour_item(bool unread, PostMark mark, const ArticleRef* article);
// The text styled for the row: bold when unread, in the row's colour unless
// the row is selected.
RowText article_row_colour(bool unread, bool selected, PostMark mark, const ArticleRef* article, std::string text,
                           const Palette& palette);
// The Subject cell's text: the subject as stored, "(missing article)" for a
// placeholder, and "  [+n unread]" after a collapsed node hiding n unread.
std::string subject_text(const ListRow& row, const ArticleRef* article);

// The column a header click picks: Ctrl on "Date" picks the thread start.
SortColumn header_click_column(SortColumn cell, bool ctrl);
// Whether the cell carries the sort arrow (the thread start shows in "Date").
bool header_shows_arrow(SortColumn cell, SortSettings sort);
std::string_view header_tooltip(SortColumn cell);

// The Left and Right keys: collapses (or expands) the whole thread of the
// selected article at its top row; after collapsing, the top row's article
// becomes the selected one. Nothing happens while the selected article has
// no row. The keys themselves are read by the frame's key handling.
void collapse_thread_of_selection(App& app, bool collapse);

// Carries out what the user did, in order: a thread toggled, an article's
// interesting flag, a row menu action, a header click, a row click.
void apply_article_list_results(App& app, ArticleListResults results);

}  // namespace app
}  // namespace rv
