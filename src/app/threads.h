// The article list model: the open group's articles as the list shows them.
//
// Sort orders of the flat list and of thread roots, the visible rows of the
// threaded or flat list (collapsed threads showing their root with a count of
// the unread replies it hides), the questions asked about the threaded order
// (which nodes lie above an article, which articles form its thread, where
// the next unread article is), and the preparation of a loaded group: hidden
// articles dropped, multipart binaries folded into one entry each, and the
// marks of the user's own posts and of the replies to them.
//
// Everything works on the group's compact article list in place; articles are
// addressed by their index in it. Pure functions, run on the main thread on
// data the application object owns. What one call works out is kept only where
// the caller asks for it (a RowsBasis, to change built rows in place).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/messages.h"

namespace rv {

// The article list's sort key. The values are fixed: they are the column
// numbers of the list and part of the sort word.
enum class SortColumn : std::uint8_t {
    Flags = 0,
    Subject = 1,
    From = 2,
    Date = 3,
    Started = 4,
    Lines = 5,
    Number = 6,
};

inline constexpr SortColumn all_sort_columns[] = {SortColumn::Flags,   SortColumn::Subject, SortColumn::From,
                                                  SortColumn::Date,    SortColumn::Started, SortColumn::Lines,
                                                  SortColumn::Number};

// The column's name in the settings ("flags", "subject", ...).
std::string_view sort_column_name(SortColumn column);
// The column's label in the list header and the "Sort by" menu.
std::string_view sort_column_label(SortColumn column);
// The direction a column gets when it is newly chosen: ascending for
// Subject and From, descending for the others.
bool sort_column_starts_ascending(SortColumn column);

// How the article list is ordered. Held as three bytes; `word` packs them as
// the list model's one 32-bit word (column << 16 | threaded << 8 | ascending).
struct SortSettings {
    bool ascending = false;
    bool threaded = true;
    SortColumn column = SortColumn::Date;

    std::uint32_t word() const {
        return static_cast<std::uint32_t>(column) << 16 | static_cast<std::uint32_t>(threaded) << 8 |
               static_cast<std::uint32_t>(ascending);
    }
    // Other bits are ignored; a column number out of range gives Date.
    static SortSettings from_word(std::uint32_t word);

    // A click on a column header: another column becomes the sort column with
    // its starting direction; the current one reverses its direction.
    SortSettings clicked(SortColumn picked) const;
    // A choice in the "Sort by" menu: the column with its starting direction,
    // also when it is the sort column already.
    SortSettings chosen(SortColumn picked) const;

    bool operator==(const SortSettings&) const = default;
};

// For the Message-ID heading a folded multipart post, the Message-IDs of all
// its parts in part order, the head's own first.
using BinaryMap = std::unordered_map<std::string, std::vector<std::string>>;

// Per article of the open group: the user's own article, a direct reply to
// one of them, or neither.
enum class PostMark : std::uint8_t {
    None = 0,
    MyArticle = 1,
    ReplyToMe = 2,
};

// A row's node key (threads::node_key) without a heap text per row: an
// article's key is its Message-ID, which the key views in the article list's
// own text (texts there never move while the list lives, and the App builds
// its rows again whenever it replaces the list); the rare placeholder key is
// held by the key itself, shared between copies.
class RowKey {
public:
    RowKey() = default;
    // A copy of the text (tests, and keys made from outside text).
    RowKey(const char* text) : RowKey(owning(text)) {}
    RowKey(std::string text) : RowKey(owning(std::move(text))) {}
    // A text that outlives the key and all its copies.
    static RowKey viewing(std::string_view text) {
        RowKey k;
        k.text_ = text;
        return k;
    }
    static RowKey owning(std::string text);

    std::string_view view() const { return text_; }
    operator std::string_view() const { return text_; }
    std::string str() const { return std::string(text_); }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }

    friend bool operator==(const RowKey& a, const RowKey& b) { return a.text_ == b.text_; }
    friend bool operator==(const RowKey& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const RowKey& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const RowKey& a, const char* b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const RowKey& key);

private:
    std::string_view text_;
    std::shared_ptr<const std::string> owned_;
};

// One visible row of the article list.
struct ListRow {
    std::optional<std::size_t> article;  // none for a placeholder standing for a missing parent
    RowKey key;                          // the node key (threads::node_key)
    std::uint32_t depth = 0;             // 0 for a thread root
    std::uint32_t thread = 0;            // position of the thread's root in the root order; flat: the row's own
    std::uint32_t hidden_unread = 0;     // collapsed node: unread articles below it
    bool has_children = false;
    bool collapsed = false;

    bool operator==(const ListRow&) const = default;
};

namespace threads {

// ---------------------------------------------------------------- sorting

// The first article against the second under the column, in ascending
// terms. For every column but Date an absent article sorts before a present
// one; Date compares only the two dates given.
std::weak_ordering compare_articles(const ArticleList& articles, SortColumn column, std::optional<std::size_t> a,
                                    std::optional<std::size_t> b, std::int64_t date_a, std::int64_t date_b);

// Whether article a goes before article b in the flat list: the column in the
// direction given, and on a tie the later date first.
bool row_is_less(const ArticleList& articles, std::size_t a, std::size_t b, SortColumn column, bool ascending);

// The article indices of the flat list in display order.
std::vector<std::size_t> sort_flat(const GroupView& view, SortSettings sort);
// The thread roots in display order.
std::vector<const ThreadNode*> sorted_roots(const GroupView& view, SortSettings sort);
// The first article found depth first below the node (not the node's own).
std::optional<std::size_t> first_article_in_subtree(const ThreadNode& node);
// The latest date of any article in the subtree, the node's own included;
// the smallest 64-bit value when it holds none.
std::int64_t newest_date(const ArticleList& articles, const ThreadNode& node);

// ---------------------------------------------------------------- rows

// An article's Message-ID; for a placeholder with children a line feed,
// "parent-of:" and its first child's key; empty for one without children.
std::string node_key(const GroupView& view, const ThreadNode& node);

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                SortSettings sort);

// What a build of the rows keeps so that a collapse or expand of one node can
// change those rows in place: the thread roots in display order, and what the
// rows were built from, to tell when they no longer fit.
struct RowsBasis {
    const ThreadNode* roots = nullptr;  // the view's roots when built
    std::size_t root_count = 0;
    std::size_t article_count = 0;
    std::size_t row_count = 0;
    std::uint32_t sort_word = 0;
    bool valid = false;
    std::vector<const ThreadNode*> order;  // threaded: the roots in display order
    std::vector<std::uint32_t> thread_of;  // threaded: per article, its thread's place in `order`

    bool fits(const GroupView& view, SortSettings sort, std::size_t rows) const {
        return valid && roots == view.roots.data() && root_count == view.roots.size() &&
               article_count == view.articles.size() && sort_word == sort.word() && row_count == rows;
    }
};

// build_rows, filling in the basis for update_collapsed_rows.
std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                SortSettings sort, RowsBasis& basis);
// After the node key `key` joined or left the collapsed set, changes rows
// built with this basis into what build_rows gives now, touching only the
// rows of that node. False, with the rows untouched, when the basis does
// not fit the view, the sort or the rows (the caller builds them anew).
bool update_collapsed_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                           SortSettings sort, RowsBasis& basis, std::vector<ListRow>& rows, std::string_view key);
// After the read marks of the `changed` articles changed, changes rows
// built with this basis into what build_rows gives now: the unread counts of
// the collapsed rows in those articles' threads, the only fields read marks
// show in. False when the basis does not fit the view, the sort or the rows
// (the caller builds them anew).
bool update_read_rows(const GroupView& view, SortSettings sort, const RowsBasis& basis, std::vector<ListRow>& rows,
                      std::span<const std::size_t> changed);
// One flat row per index, in the given order.
std::vector<ListRow> rows_from_indices(const GroupView& view, std::span<const std::size_t> indices);
// Unread articles in the node and all below it.
std::uint32_t unread_in_subtree(const GroupView& view, const ThreadNode& node);

// An article in display order with the keys of the nodes above it, root first.
struct OrderedArticle {
    std::size_t article = 0;
    std::vector<std::string> ancestors;

    bool operator==(const OrderedArticle&) const = default;
};

// Every article in the order the list shows it with nothing collapsed.
std::vector<OrderedArticle> display_order(const GroupView& view, SortSettings sort);
// The keys of the nodes above the article, root first; empty when the
// article is not in the group.
std::vector<std::string> ancestors_of(const GroupView& view, SortSettings sort, std::size_t article);
// The same, looked for only in the article's own thread when the rows
// built for the view fit it (their basis knows each article's thread).
std::vector<std::string> ancestors_of(const GroupView& view, SortSettings sort, std::size_t article,
                                      std::span<const ListRow> rows, const RowsBasis& basis);

// The articles of the whole thread holding the article, root first in
// pre-order; empty when no thread holds it.
std::vector<std::size_t> thread_members(const GroupView& view, std::size_t article);
// The same, the thread taken from the basis of rows that fit the view.
std::vector<std::size_t> thread_members(const GroupView& view, SortSettings sort, std::size_t article,
                                        std::span<const ListRow> rows, const RowsBasis& basis);
bool subtree_contains(const ThreadNode& node, std::size_t article);
std::vector<std::size_t> subtree_articles(const ThreadNode& node);
// The keys of the thread roots in their stored order.
std::vector<std::string> root_keys(const GroupView& view);
// The first row showing the article.
std::optional<std::size_t> row_of_article(std::span<const ListRow> rows, std::size_t article);

// ---------------------------------------------------------------- next unread

// The next article in display order after `current` (from the top without
// one) whose read flag is clear and that is not `current`; with `wrap` the
// search goes on from the top up to `current`.
std::optional<std::size_t> next_unread(const GroupView& view, SortSettings sort, std::optional<std::size_t> current,
                                       bool wrap);
// The same answer read off the rows built for the view (the basis fits it,
// the sort and the rows): the search starts at the current article's row
// and goes on until it finds one, without sorting the whole group again,
// walking a thread's tree only below its collapsed rows. The plain search
// above when the rows cannot answer (they do not fit, or `current` sits
// inside a collapsed thread).
std::optional<std::size_t> next_unread(const GroupView& view, SortSettings sort, std::optional<std::size_t> current,
                                       bool wrap, std::span<const ListRow> rows, const RowsBasis& basis);

// ---------------------------------------------------------------- a loaded group

// The view without the articles filters hide, threaded again.
GroupView drop_hidden_articles(GroupView view);
// The view with every multipart post folded into the article of its lowest
// part, and the map of each folded post's parts. A view without any part
// counter comes back as it was.
std::pair<GroupView, BinaryMap> group_binaries(GroupView view);
// The view with thread roots made anew from its articles.
GroupView rebuild_tree(GroupView view);

// The user's addresses: the address of each identity's From value, trimmed
// and lower-cased in ASCII, empty ones left out, sorted, without duplicates.
std::vector<std::string> user_addresses(std::span<const Identity> identities);
// One mark per article.
std::vector<PostMark> own_post_marks(const ArticleList& articles, std::span<const std::string> addresses);

}  // namespace threads

namespace app {

// The sort state the settings hold; an unknown column name gives Date,
// descending.
SortSettings sort_settings_from_config(const UiConfig& ui);
// Writes the state into the settings; true when anything changed.
bool store_sort_settings(SortSettings sort, UiConfig& ui);

}  // namespace app
}  // namespace rv
