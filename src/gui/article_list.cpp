/*
 * Draws the article list as a six-column ImGui table, or a centred message when there is no table
 * to show. show_article_list picks the font and row height, places a requested scroll before the
 * table begins, draws the header row and hands the rows to article_list_body, which draws just
 * those in view through the cell functions. Each cell function draws at the cursor of the column
 * its caller has chosen. Clicks, toggles and menu choices are gathered in one ArticleListResults
 * and applied after the table has ended, so the rows being walked do not change underneath the
 * drawing.
 */
#include "gui/article_list.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/datefmt.h"
#include "gui/article_menus.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "gui/widgets.h"

namespace rv::app {
namespace {

// Both the scroll lookup and BeginTable hash this id, and they must do so in the same window and
// id stack, or the lookup finds no table and takes the scroll position as 0.
constexpr const char* table_id = "##article_table";
// Space between a cell's parts (expander and text, label and arrow).
constexpr float part_gap = 3;

ImU32 selection_text_colour(const Palette& palette) { return gui::to_imu32(palette.base_color(BaseColor::SelectedText)); }

// The toolkit's dimmed text in a selected row: the selection text faded
// into the selection background.
ImU32 weak_selection_text_colour(const Palette& palette) {
    return gui::to_imu32(colors::blend(palette.base_color(BaseColor::SelectedText),
                                       palette.base_color(BaseColor::Selection), 0.45f));
}

// A colour carried by the text itself wins even in a selected row; selection decides only for
// texts without one.
ImU32 text_colour(const RowText& text, bool selected, const Palette& palette) {
    if (text.colour) return gui::to_imu32(*text.colour);
    return selected ? selection_text_colour(palette) : ImGui::GetColorU32(ImGuiCol_Text);
}

// A click area that takes no room in the layout (so rows keep their one
// height); gives the click and whether the pointer is over it.
bool click_area(const char* id_text, const ImRect& box, bool* hovered) {
    // ItemAdd registers the box without ItemSize, which is what leaves the layout cursor where it
    // was. It gives false for a clipped box, so *hovered is cleared beforehand and callers can
    // read it in either case.
    const ImGuiID id = ImGui::GetID(id_text);
    *hovered = false;
    if (!ImGui::ItemAdd(box, id)) return false;
    bool held = false;
    return ImGui::ButtonBehavior(box, id, hovered, &held);
}

// Slants the glyphs drawn since `first_vertex` to the right, as italics.
void slant(ImDrawList* list, int first_vertex, float baseline) {
    for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        // A shear: the higher a vertex is above the baseline, the further right it goes. With a
        // factor of 0.2, a vertex 10 pixels up moves 2 pixels, and one on the baseline stays put.
        v.pos.x += (baseline - v.pos.y) * 0.2f;
    }
}

// Draws one line of text at `pos` with the row's look. With `ellipsis`, a
// text wider than `right - pos.x` is shortened with an ellipsis; gives
// whether it was.
bool draw_text(const RowText& text, ImVec2 pos, float right, ImU32 colour, bool ellipsis) {
    ImFont* font = text.bold ? fonts::text_style_font(fonts::kBoldStyle) : ImGui::GetFont();
    // The font is pushed before measuring, so that the width of a bold text, and with it the
    // decision to shorten, comes from the bold glyphs.
    ImGui::PushFont(font);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const char* begin = text.text.data();
    const char* end = begin + text.text.size();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    // The buffer's size before drawing marks where this text's vertices start; slant then leaves
    // alone whatever the window drew earlier.
    const int first_vertex = list->VtxBuffer.Size;
    bool shortened = false;
    if (ellipsis && pos.x + size.x > right) {
        // RenderTextEllipsis takes no colour argument and reads the style's text colour, unlike
        // AddText below, so the colour is pushed around the call.
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::RenderTextEllipsis(list, pos, ImVec2(right, pos.y + size.y), right, right, begin, end, &size);
        ImGui::PopStyleColor();
        shortened = true;
    } else {
        list->AddText(pos, colour, begin, end);
    }
    if (text.italic) slant(list, first_vertex, pos.y + size.y);
    ImGui::PopFont();
    return shortened;
}

// The text at the start of the current cell, centred in the row's height.
ImVec2 cell_start(float row_height) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The 4 is the cell padding, 2 above and 2 below, which lies outside the cursor's area. With a
    // row height of 20 and a text line of 16 the offset is 0; a smaller line of 12 is moved down
    // by 2.
    pos.y += (row_height - 4 - ImGui::GetTextLineHeight()) * 0.5f;
    return pos;
}

float cell_right() { return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x; }

// A text of a clipped column: shortened with an ellipsis, shown whole as a
// tooltip while the pointer is over a shortened one.
void clipped_text(const RowText& text, ImVec2 pos, const RowCell& cell) {
    const float right = cell_right();
    const bool shortened = draw_text(text, pos, right, text_colour(text, cell.selected, cell.palette), true);
    if (shortened && ImGui::IsWindowHovered() &&
        ImGui::IsMouseHoveringRect(ImVec2(pos.x, pos.y), ImVec2(right, pos.y + ImGui::GetTextLineHeight()))) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
        ImGui::TextUnformatted(text.text.data(), text.text.data() + text.text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void expander(const ListRow& row, ImVec2 at, const Palette& palette, ArticleListResults& results) {
    // The click area is a square with sides of one thread_indent, larger than the triangle drawn
    // in its middle. A click only notes the row's key; the triangle points right for a collapsed
    // thread and down for an open one.
    const ImRect box(at, ImVec2(at.x + thread_indent, at.y + thread_indent));
    bool hovered = false;
    if (click_area("##expander", box, &hovered)) results.thread_to_toggle = row.key;
    const ImVec2 c = box.GetCenter();
    const float r = thread_indent * 0.375f;  // three quarters of the area across
    const ImU32 colour = gui::to_imu32(palette.base_color(BaseColor::Strong));
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (row.collapsed)
        list->AddTriangleFilled(ImVec2(c.x - r * 0.6f, c.y - r), ImVec2(c.x - r * 0.6f, c.y + r),
                                ImVec2(c.x + r * 0.9f, c.y), colour);
    else
        list->AddTriangleFilled(ImVec2(c.x - r, c.y - r * 0.6f), ImVec2(c.x + r, c.y - r * 0.6f),
                                ImVec2(c.x, c.y + r * 0.9f), colour);
}

}  // namespace

// ---------------------------------------------------------------- cells

void flags_cell(const RowCell& cell, ArticleListResults& results) {
    // Both are needed: the row's index is what a click reports, and the article is missing when
    // that index lies outside the view.
    if (!cell.article || !cell.row.article) return;
    if (show_interesting_flag(cell.article->flagged, cell.palette).clicked) results.flag_to_toggle = *cell.row.article;
}

void article_number_cell(const RowCell& cell) {
    if (!cell.article) return;
    RowText text{fmt::format("{}", cell.article->artnum), std::nullopt, false, false};
    const ImU32 colour = cell.selected ? weak_selection_text_colour(cell.palette)
                                       : gui::to_imu32(cell.palette.item_color(ColorItem::ArticleNumber));
    ImVec2 pos = cell_start(cell.row_height);
    const float right = cell_right();
    // Aligns the number to the right edge. With the edge at 150 and a text 40 wide it starts at
    // 110; a number wider than the cell starts at the cell's left edge instead and runs over on
    // the right.
    pos.x = std::max(pos.x, right - ImGui::CalcTextSize(text.text.data(), text.text.data() + text.text.size()).x);
    draw_text(text, pos, right, colour, false);
}

void subject_cell(const RowCell& cell, ArticleListResults& results) {
    ImVec2 pos = cell_start(cell.row_height);
    pos.x += static_cast<float>(cell.row.depth) * thread_indent;
    if (cell.row.has_children)
        expander(cell.row,
                 ImVec2(pos.x, ImGui::GetCursorScreenPos().y + (cell.row_height - 4 - thread_indent) * 0.5f),
                 cell.palette, results);
    // Room for the expander is left even in rows without children, so subjects of the same depth
    // line up. At depth 2 the text starts three indents and the gap of 3 pixels after the cell's
    // start.
    pos.x += thread_indent + part_gap;
    RowText text = article_row_colour(cell.unread, cell.selected, cell.mark, cell.article,
                                      subject_text(cell.row, cell.article), cell.palette);
    // Rows without an article still show a subject, set apart by italics.
    text.italic = !cell.article;
    clipped_text(text, pos, cell);
}

void from_cell(const RowCell& cell) {
    if (!cell.article || cell.article->from_name.empty()) return;
    const RowText text = article_row_colour(cell.unread, cell.selected, cell.mark, cell.article,
                                            std::string(cell.article->from_name), cell.palette);
    clipped_text(text, cell_start(cell.row_height), cell);
}

void date_cell(const RowCell& cell) {
    if (!cell.article) return;
    const RowText text = article_row_colour(cell.unread, cell.selected, cell.mark, cell.article,
                                            datefmt::format_local_time(cell.article->date), cell.palette);
    // Passing false for the ellipsis means a date too wide for its column is cut off by the cell's
    // clipping, without dots or a tooltip.
    draw_text(text, cell_start(cell.row_height), cell_right(), text_colour(text, cell.selected, cell.palette), false);
}

void lines_cell(const RowCell& cell) {
    if (!cell.article) return;
    const RowText text{fmt::format("{}", cell.article->lines), std::nullopt, false, false};
    draw_text(text, cell_start(cell.row_height), cell_right(), text_colour(text, cell.selected, cell.palette), false);
}

void draw_sort_arrow(bool ascending, const Palette& palette) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The triangle fills 7 by 7 pixels inside a 9 pixel square, one pixel in from each side.
    // show_sort_header reserves and centres by that 9, so the two must change together.
    const ImVec2 min(at.x + 1, at.y + 1), max(at.x + 8, at.y + 8);
    const ImU32 colour = gui::to_imu32(palette.item_color(ColorItem::SortArrow));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float mid = (min.x + max.x) * 0.5f;
    if (ascending) list->AddTriangleFilled(ImVec2(mid, min.y), ImVec2(max.x, max.y), ImVec2(min.x, max.y), colour);
    else list->AddTriangleFilled(ImVec2(min.x, min.y), ImVec2(max.x, min.y), ImVec2(mid, max.y), colour);
}

FlagResponse show_interesting_flag(bool flagged, const Palette& palette) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + 16, at.y + 16));
    FlagResponse response;
    // The control's name, "Interesting", is its id.
    response.clicked = click_area("Interesting", box, &response.hovered);
    gui::hover_text(flagged ? "Interesting (click to clear)" : "Flag as interesting");
    // An unflagged article shows nothing until the pointer is over the box, and then just an
    // outline in the disabled text colour. The click area above exists either way, so the empty
    // spot can be clicked.
    if (!flagged && !response.hovered) return response;
    const float x0 = box.Min.x, y0 = box.Min.y, x1 = box.Max.x, y1 = box.Max.y;
    const ImU32 colour = flagged ? gui::to_imu32(palette.item_color(ColorItem::InterestingFlag))
                                 : ImGui::GetColorU32(ImGuiCol_TextDisabled);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine(ImVec2(x0 + 4, y0 + 2), ImVec2(x0 + 4, y1 - 2), colour, 1.5f);
    const ImVec2 a(x0 + 4, y0 + 2), b(x1 - 2, y0 + 5.5f), c(x0 + 4, y0 + 9);
    if (flagged) list->AddTriangleFilled(a, b, c, colour);
    else list->AddTriangle(a, b, c, colour, 1.0f);
    return response;
}

// ---------------------------------------------------------------- header and body

void show_sort_header(SortColumn cell, SortSettings sort, std::optional<SortColumn>& clicked, const Palette& palette,
                      float row_height) {
    // The cursor is inside the cell's padding here, so the box below goes back up by that padding
    // and takes its sides from the column's own limits.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float padding = ImGui::GetStyle().CellPadding.y;
    ImGuiTable* table = ImGui::GetCurrentTable();
    const ImGuiTableColumn& column = table->Columns[table->CurrentColumn];
    // The whole cell, padding included.
    const ImRect box(ImVec2(column.MinX, at.y - padding), ImVec2(column.MaxX, at.y - padding + row_height));
    bool hovered = false;
    if (click_area("##header", box, &hovered))
        clicked = header_click_column(cell, ImGui::GetIO().KeyCtrl);
    if (hovered) {
        ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
        ImGui::BeginTooltip();
        const std::string_view tip = header_tooltip(cell);
        ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
        ImGui::EndTooltip();
    }
    const bool arrow = header_shows_arrow(cell, sort);
    // With an arrow, 12 pixels are kept free at the right: 9 for the arrow and 3 for the gap. The
    // label is shortened to what remains, so it cannot run under the arrow.
    const float right = cell_right() - (arrow ? 9 + part_gap : 0);
    // The Started order shares the label of Date, so the heading text stays the same whichever of
    // the two the cell stands for.
    const std::string_view label = sort_column_label(cell == SortColumn::Started ? SortColumn::Date : cell);
    const RowText text{std::string(label), std::nullopt, false, false};
    ImVec2 pos = at;
    pos.y += (row_height - 4 - ImGui::GetTextLineHeight()) * 0.5f;
    draw_text(text, pos, right, ImGui::GetColorU32(ImGuiCol_Text), true);
    if (arrow) {
        // A shortened label ends at the limit, not at its full width. With the text at 20, the
        // limit at 88 and a label 90 wide, the smaller value is 68, and the arrow starts at 20 +
        // 68 + 3 = 91, still within a cell that ends at 100.
        const float width = std::min(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x, right - pos.x);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + width + part_gap, pos.y + (ImGui::GetTextLineHeight() - 9) * 0.5f));
        draw_sort_arrow(sort.ascending, palette);
    }
}

void article_list_body(std::span<const ListRow> rows, SelectedRow selected, const GroupView& view,
                       std::span<const PostMark> marks, const Palette& palette, const Filters& filters, bool can_reply,
                       float row_height, ArticleListResults& results) {
    const float line = ImGui::GetTextLineHeight();
    ImGuiListClipper clipper;
    // The clipper works out the visible range from one fixed height, so each row must be exactly
    // row_height tall; a cell that made its row taller would put the scroll positions out of step
    // with the rows.
    clipper.Begin(static_cast<int>(rows.size()), row_height);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto n = static_cast<std::size_t>(i);
            const ListRow& row = rows[n];
            std::optional<ArticleRef> article;
            // An index beyond the view's articles is treated like a row without an article: it is
            // drawn, but disabled and without a menu.
            if (row.article && *row.article < view.articles.size()) article = view.articles[*row.article];
            // A known row number settles it alone. Otherwise the articles are compared, and the
            // test for a selected article comes first because two empty values are equal, which
            // would highlight each row without an article when nothing is selected.
            const bool is_selected = selected.row ? *selected.row == n
                                                  : selected.article && row.article == selected.article;
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
            // The widgets inside use the same id texts in each row; the row number keeps them
            // apart.
            ImGui::PushID(i);
            ImGui::TableSetColumnIndex(0);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            // The selectable spans the whole row and is laid down first, so overlap must be
            // allowed for the flag and the expander, drawn later on top of it, to receive their
            // own clicks.
            ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap;
            if (!article) flags |= ImGuiSelectableFlags_Disabled;
            // The selected row keeps the selection colour under the pointer.
            if (is_selected) {
                ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::GetStyleColorVec4(ImGuiCol_Header));
                ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImGui::GetStyleColorVec4(ImGuiCol_Header));
            }
            if (ImGui::Selectable("##row", is_selected, flags, ImVec2(0, line)) && article)
                results.clicked_article = *row.article;
            if (is_selected) ImGui::PopStyleColor(2);
            // The menu acts on the row under the pointer, whichever row is
            // selected; the list carries the choice out after drawing.
            if (article && ImGui::BeginPopupContextItem("##row_menu")) {
                show_article_row_menu(view, *row.article, filters, marks, can_reply, results.menu_action);
                ImGui::EndPopup();
            }
            // The selectable moved the cursor on; going back to the saved start lets the cells be
            // drawn over it.
            ImGui::SetCursorScreenPos(start);
            // The cell data points at the article held in this pass of the loop, so it must not be
            // kept beyond it.
            const RowCell cell{row,
                               article ? &*article : nullptr,
                               is_selected,
                               row_is_unread(row, view.articles),
                               post_mark_of(marks, row.article),
                               palette,
                               row_height};
            // Centres the 16 pixel flag on the text line: a line of 20 moves it down by 2, a line
            // of 12 up by 2.
            ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (line - 16) * 0.5f));
            flags_cell(cell, results);
            ImGui::TableSetColumnIndex(1);
            article_number_cell(cell);
            ImGui::TableSetColumnIndex(2);
            subject_cell(cell, results);
            ImGui::TableSetColumnIndex(3);
            from_cell(cell);
            ImGui::TableSetColumnIndex(4);
            date_cell(cell);
            ImGui::TableSetColumnIndex(5);
            lines_cell(cell);
            ImGui::PopID();
        }
    }
    clipper.End();
}

void show_article_list(App& app) {
    // The marks are brought up to date first because the rows below read app.post_marks.
    refresh_post_marks(app);
    const bool can_reply = reply_permission(app);
    const ArticleListState state = article_list_state(app);
    if (state != ArticleListState::Table) {
        const std::string_view text = article_list_state_text(state);
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        const ImVec2 room = ImGui::GetContentRegionAvail();
        const ImVec2 at = ImGui::GetCursorPos();
        // The lower bound of 0 keeps the start of a message visible when the pane is smaller than
        // the text.
        ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (room.x - size.x) * 0.5f),
                                   at.y + std::max(0.0f, (room.y - size.y) * 0.5f)));
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        return;
    }

    // The font must be in place before the line is measured, as the row height and all scroll
    // arithmetic follow from it.
    auto font = fonts::use_role_font(FontRole::Articles);
    const float line = ImGui::GetTextLineHeight();
    const float row_height = line + 4;
    // Holding the shared pointer keeps this palette alive until the drawing is done.
    const std::shared_ptr<const Palette> palette = colors::current_palette(app.colors);
    ArticleListResults results;

    // The selected row is looked for among all rows only for a scroll
    // request; otherwise the rows drawn find it themselves.
    SelectedRow selected;
    selected.article = app.selected;
    if (app.scroll_to_selection && app.selected) {
        selected.row = selected_row(app);
        // With no row found, the article is dropped as well, so the body highlights nothing.
        if (!selected.row) selected.article.reset();
    }
    const float height = ImGui::GetContentRegionAvail().y;
    // (Not while the panel is hidden: the table's scroll area would not
    // begin, and the request must not reach another window.)
    if (!ImGui::GetCurrentWindow()->SkipItems && take_scroll_request(app, selected.row)) {
        // Scrolls by the least amount that shows the whole row, in this
        // very frame: the table's scroll area takes the position as it
        // begins, with room for it even before it knew its rows.
        float scroll = 0;
        // The position is the one the table's inner window had when last drawn; before the first
        // drawing it counts as 0.
        if (ImGuiTable* table = ImGui::TableFindByID(ImGui::GetID(table_id)); table && table->InnerWindow)
            scroll = table->InnerWindow->Scroll.y;
        // Relies on take_scroll_request giving true only when there is a row. For rows of 20, a
        // view of 400 and a scroll of 100: row 2 has its top at 40, above the view, so the target
        // is 40; row 10 at 200 is already visible and nothing moves; row 30 ends at 620, past 500,
        // so the target is 620 - 400 = 220.
        const float top = static_cast<float>(*selected.row) * row_height;
        const float view = height - row_height;  // below the header row
        float target = scroll;
        if (top < scroll) target = top;
        else if (top + row_height > scroll + view) target = top + row_height - view;
        ImGui::SetNextWindowContentSize(
            ImVec2(0, row_height * static_cast<float>(app.rows.size() + 2)));
        // The -1 leaves the horizontal position alone.
        ImGui::SetNextWindowScroll(ImVec2(-1, std::max(0.0f, target)));
    }

    // The vertical padding of 2 on each side makes up the 4 added to the line in row_height;
    // changing one without the other breaks the fixed row height.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 2));
    constexpr ImGuiTableFlags table_flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable |
                                            ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollY |
                                            ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable(table_id, 6, table_flags, ImVec2(0, height))) {
        for (const ArticleColumn& column : article_columns) {
            const std::string_view label = sort_column_label(column.sort);
            // An initial width of 0 or less marks a column that stretches over the remaining
            // space, and the 1 passed for it is then a weight, not a width in pixels.
            ImGuiTableColumnFlags flags = column.initial_width > 0 ? ImGuiTableColumnFlags_WidthFixed
                                                                   : ImGuiTableColumnFlags_WidthStretch;
            ImGui::TableSetupColumn(std::string(label).c_str(), flags | ImGuiTableColumnFlags_NoHide,
                                    column.initial_width > 0 ? column.initial_width : 1.0f);
        }
        ImGui::TableSetupScrollFreeze(0, 1);
        // No column is narrower than its minimum.
        ImGuiTable* table = ImGui::GetCurrentTable();
        // This has to happen before the first TableNextRow, which settles the layout, for the
        // minimum to hold in this frame. Stretched columns are left out, and a negative request
        // means the table has not given the column a width yet.
        for (int n = 0; n < table->ColumnsCount; ++n) {
            ImGuiTableColumn& c = table->Columns[n];
            const float min = article_columns[n].min_width;
            if (!(c.Flags & ImGuiTableColumnFlags_WidthStretch) && c.WidthRequest >= 0 && c.WidthRequest < min)
                c.WidthRequest = min;
        }

        ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_height);
        // Six must match the count given to BeginTable and the order of article_columns, as the
        // body fills the columns by fixed numbers from 0 to 5.
        for (int n = 0; n < 6; ++n) {
            ImGui::TableSetColumnIndex(n);
            ImGui::PushID(n);
            show_sort_header(article_columns[n].sort, app.sort, results.clicked_header, *palette, row_height);
            ImGui::PopID();
        }

        article_list_body(app.rows, selected, *app.group_view, app.post_marks, *palette, app.filters, can_reply,
                          row_height, results);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Compared before the results are moved from in the next call.
    const bool acted = results != ArticleListResults{};
    apply_article_list_results(app, std::move(results));
    // What changed is drawn in a frame of its own, also when no more input
    // comes to ask for one.
    if (acted && app.wake) app.wake();
}

}  // namespace rv::app
