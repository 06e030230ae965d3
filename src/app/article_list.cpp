/*
 * Derives what the article list panel displays from App, and carries the user's clicks back into
 * it. One set of functions only reads state and maps rows, marks and article flags to texts,
 * colours and permissions. The others write to App: they refresh the marks, consume the scroll
 * request, collapse threads and apply the frame's results. Two kinds of index meet here:
 * app.selected, app.post_marks and ListRow::article use article indices, while app.rows is in
 * display order, and selected_row translates from the first to the second.
 */
#include "app/article_list.h"

#include <fmt/format.h>

#include "app/article_actions.h"

namespace rv::app {

ArticleListState article_list_state(const App& app) {
    // A chosen group without a view is still loading, so the view is tested before the rows, which
    // say nothing until it exists.
    if (!app.group_view) return app.current_group ? ArticleListState::Loading : ArticleListState::NoGroup;
    return app.rows.empty() ? ArticleListState::Empty : ArticleListState::Table;
}

std::string_view article_list_state_text(ArticleListState state) {
    switch (state) {
    case ArticleListState::NoGroup: return "Choose a group on the left";
    case ArticleListState::Loading: return "Loading\u2026";
    case ArticleListState::Empty: return "No articles yet";
    case ArticleListState::Table: break;
    }
    return {};
}

bool refresh_post_marks(App& app) {
    std::vector<std::string> addresses = threads::user_addresses(app.config.identity);
    const std::size_t count = app.group_view ? app.group_view->articles.size() : 0;
    // Both tests are needed: an identity edit leaves the count alone, and a dropped view leaves
    // the addresses alone. Without a view the count is 0, so leftover marks are cleared once and
    // the next call returns false.
    if (addresses == app.mark_addresses && app.post_marks.size() == count) return false;
    if (app.group_view) app.post_marks = threads::own_post_marks(app.group_view->articles, addresses);
    else app.post_marks.clear();
    // Moved only now, because own_post_marks above still reads the list.
    app.mark_addresses = std::move(addresses);
    return true;
}

bool reply_permission(const App& app) {
    // Before the view arrives the posting status is unknown and Reply stays allowed.
    return app.current_group && !(app.group_view && app.group_view->posting == PostingStatus::No);
}

std::optional<std::size_t> selected_row(const App& app) {
    if (!app.selected) return std::nullopt;
    return threads::row_of_article(app.rows, *app.selected);
}

bool take_scroll_request(App& app, std::optional<std::size_t> row) {
    // Without a row the flag stays set, so the request survives until a later call.
    if (!app.scroll_to_selection || !row) return false;
    app.scroll_to_selection = false;
    return true;
}

PostMark post_mark_of(std::span<const PostMark> marks, std::optional<std::size_t> article) {
    return article && *article < marks.size() ? marks[*article] : PostMark::None;
}

bool row_is_unread(const ListRow& row, const ArticleList& articles) {
    // The hidden count is tested apart from the article, so a placeholder can count as unread too.
    return (row.article && *row.article < articles.size() && !articles.read(*row.article)) || row.hidden_unread != 0;
}

ColorItem row_colour_item(bool unread, PostMark mark, const ArticleRef* article) {
    if (article == nullptr) {
        if (mark == PostMark::MyArticle) return ColorItem::MyArticle;
        if (mark == PostMark::ReplyToMe) return ColorItem::ReplyToMe;
        return unread ? ColorItem::UnreadArticle : ColorItem::ReadArticle;
    }
    // The order of these tests is the precedence: a notable reply to the user gets ReplyToMe, but
    // a notable article of the user's own gets NotableArticle.
    if (article->bozo) return ColorItem::BozoArticle;
    if (article->hidden) return ColorItem::FilteredArticle;
    if (mark == PostMark::ReplyToMe) return ColorItem::ReplyToMe;
    if (article->notable) return ColorItem::NotableArticle;
    if (mark == PostMark::MyArticle) return ColorItem::MyArticle;
    if (article->highlighted) return ColorItem::HighlightedArticle;
    return unread ? ColorItem::UnreadArticle : ColorItem::ReadArticle;
}

RowText article_row_colour(bool unread, bool selected, PostMark mark, const ArticleRef* article, std::string text,
                           const Palette& palette) {
    RowText out;
    out.text = std::move(text);
    out.bold = unread;
    if (!selected) out.colour = palette.item_color(row_colour_item(unread, mark, article));
    return out;
}

std::string subject_text(const ListRow& row, const ArticleRef* article) {
    std::string text(article ? article->subject : missing_article_text);
    if (row.collapsed && row.hidden_unread > 0) text += fmt::format("  [+{} unread]", row.hidden_unread);
    return text;
}

SortColumn header_click_column(SortColumn cell, bool ctrl) {
    return cell == SortColumn::Date && ctrl ? SortColumn::Started : cell;
}

bool header_shows_arrow(SortColumn cell, SortSettings sort) {
    return cell == sort.column || (cell == SortColumn::Date && sort.column == SortColumn::Started);
}

std::string_view header_tooltip(SortColumn cell) {
    if (cell == SortColumn::Date)
        return "Sort by newest reply; click again to reverse.\nCtrl+click: by when the thread started.";
    return "Click to sort, click again to reverse";
}

void collapse_thread_of_selection(App& app, bool collapse) {
    const std::optional<std::size_t> row = selected_row(app);
    if (!row) return;
    const std::uint32_t thread = app.rows[*row].thread;
    // Relies on a thread's rows being adjacent: with thread numbers 0, 0, 0, 1 and the selection
    // in row 2, the walk stops at row 0.
    std::size_t top = *row;
    while (top > 0 && app.rows[top - 1].thread == thread) --top;
    // Copied, because collapsing changes app.rows; afterwards the row is found again by this key,
    // not by its old position.
    const std::string key(app.rows[top].key);
    if (key.empty()) return;
    set_thread_collapsed(app, key, collapse ? CollapseChange::Collapse : CollapseChange::Expand);
    if (!collapse) return;
    for (const ListRow& r : app.rows)
        if (r.key == key) {
            if (r.article) select_article(app, *r.article);
            break;
        }
}

// The results name articles by index and threads by key, not by row position, so a step that
// rebuilds the rows does not misdirect the later ones.
void apply_article_list_results(App& app, ArticleListResults results) {
    if (results.thread_to_toggle) set_thread_collapsed(app, *results.thread_to_toggle, CollapseChange::Toggle);
    if (results.flag_to_toggle) article_action(app, *results.flag_to_toggle, ArticleAction::ToggleInteresting);
    if (results.menu_action)
        article_action(app, results.menu_action->first, static_cast<ArticleAction>(results.menu_action->second));
    if (results.clicked_header) {
        app.sort = app.sort.clicked(*results.clicked_header);
        rebuild_rows(app);
        app.scroll_to_selection = true;
    }
    if (results.clicked_article) select_article(app, *results.clicked_article);
}

}  // namespace rv::app
