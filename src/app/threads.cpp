#include "app/threads.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "base/text.h"
#include "message/header.h"

namespace rv {

namespace {

constexpr std::string_view column_labels[] = {"Flags", "Subject", "From", "Date", "Thread started", "Lines",
                                              "Article #"};

}  // namespace

std::string_view sort_column_name(SortColumn column) {
    return UiConfig::sort_names[static_cast<std::size_t>(column)];
}

std::string_view sort_column_label(SortColumn column) { return column_labels[static_cast<std::size_t>(column)]; }

bool sort_column_starts_ascending(SortColumn column) {
    return column == SortColumn::Subject || column == SortColumn::From;
}

SortSettings SortSettings::from_word(std::uint32_t word) {
    SortSettings s;
    s.ascending = (word & 1u) != 0;
    s.threaded = (word >> 8 & 1u) != 0;
    const std::uint32_t column = word >> 16 & 0xFFu;
    s.column = column <= static_cast<std::uint32_t>(SortColumn::Number) ? static_cast<SortColumn>(column)
                                                                         : SortColumn::Date;
    return s;
}

SortSettings SortSettings::clicked(SortColumn picked) const {
    SortSettings s = *this;
    if (picked == column) {
        s.ascending = !ascending;
    } else {
        s.column = picked;
        s.ascending = sort_column_starts_ascending(picked);
    }
    return s;
}

SortSettings SortSettings::chosen(SortColumn picked) const {
    SortSettings s = *this;
    s.column = picked;
    s.ascending = sort_column_starts_ascending(picked);
    return s;
}

namespace threads {
namespace {

// ---------------------------------------------------------------- sort keys

// What one sorted item is compared by. `key` orders the column's value as
// an unsigned number (for texts: the first eight bytes of the lower-cased
// text, big-endian, the rest compared from `texts`); `pos` is the item's
// place before sorting, which makes the order stable.
struct Item {
    std::uint64_t key = 0;
    std::int64_t date = 0;
    std::uint32_t pos = 0;
    bool present = false;
};

bool is_text_column(SortColumn c) { return c == SortColumn::Subject || c == SortColumn::From; }

std::uint64_t order_bits(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

std::uint64_t prefix_of(std::string_view s) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, s.data(), std::min<std::size_t>(8, s.size()));
    std::uint64_t v = 0;
    for (unsigned char b : bytes) v = v << 8 | b;
    return v;
}

std::string_view text_of(const ArticleList& articles, SortColumn column, std::size_t i) {
    return column == SortColumn::Subject ? header::base_subject(articles.subject(i)) : articles.from_name(i);
}

// Lower-cased sort texts, made once per sort. ASCII texts are lower-cased in
// place; the rest go through the full Unicode mapping once per distinct text.
class LowerTexts {
public:
    // Adds the lower-cased text and returns its number.
    std::uint32_t add(std::string_view text) {
        bool ascii = true;
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        const auto start = static_cast<std::uint32_t>(buffer_.size());
        if (ascii) {
            buffer_.resize(buffer_.size() + text.size());
            char* out = buffer_.data() + start;
            for (char c : text) *out++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            spans_.push_back({start, static_cast<std::uint32_t>(text.size())});
        } else if (auto seen = unicode_.find(text); seen != unicode_.end()) {
            spans_.push_back(seen->second);
        } else {
            const std::string lower = text::to_lower(text);
            buffer_ += lower;
            const Span span{start, static_cast<std::uint32_t>(lower.size())};
            unicode_.emplace(text, span);
            spans_.push_back(span);
        }
        return static_cast<std::uint32_t>(spans_.size() - 1);
    }
    std::string_view operator[](std::uint32_t n) const {
        return std::string_view(buffer_).substr(spans_[n].start, spans_[n].size);
    }
    void reserve(std::size_t texts, std::size_t bytes) {
        spans_.reserve(texts);
        buffer_.reserve(bytes);
    }

private:
    struct Span {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
    };
    std::string buffer_;
    std::vector<Span> spans_;
    std::unordered_map<std::string_view, Span> unicode_;
};

// Fills an item's column key from an article (absent: no article).
void set_key(Item& item, const ArticleList& articles, SortColumn column, std::optional<std::size_t> article,
             LowerTexts& texts, std::vector<std::uint32_t>& text_of_item) {
    if (column == SortColumn::Date) {
        item.present = true;
        item.key = order_bits(item.date);
        return;
    }
    item.present = article.has_value();
    if (!article) {
        if (is_text_column(column)) text_of_item.push_back(0);
        return;
    }
    const std::size_t i = *article;
    switch (column) {
    case SortColumn::Flags: item.key = articles.flagged(i) ? 1 : 0; break;
    case SortColumn::Started: item.key = order_bits(articles.date(i)); break;
    case SortColumn::Lines: item.key = static_cast<std::uint64_t>(articles.lines(i)); break;
    case SortColumn::Number: item.key = static_cast<std::uint64_t>(articles.artnum(i)); break;
    case SortColumn::Subject:
    case SortColumn::From: {
        const std::uint32_t n = texts.add(text_of(articles, column, i));
        text_of_item.push_back(n);
        item.key = prefix_of(texts[n]);
        break;
    }
    case SortColumn::Date: break;
    }
}

// Sorts the items by the ordering rule: the column in the direction asked,
// then the later date first, then the earlier place.
void sort_items(std::vector<Item>& items, SortColumn column, bool ascending, const LowerTexts& texts,
                const std::vector<std::uint32_t>& text_of_item) {
    const bool by_text = is_text_column(column);
    auto primary = [&](const Item& a, const Item& b) -> int {
        if (a.present != b.present) return a.present ? 1 : -1;
        if (a.key != b.key) return a.key < b.key ? -1 : 1;
        if (by_text && a.present) {
            const auto c = texts[text_of_item[a.pos]].compare(texts[text_of_item[b.pos]]);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        return 0;
    };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const int c = primary(a, b);
        if (c != 0) return ascending ? c < 0 : c > 0;
        if (a.date != b.date) return a.date > b.date;
        return a.pos < b.pos;
    });
}

// ---------------------------------------------------------------- tree walks

// Visits the subtree in pre-order without recursion (threads can be
// thousands of replies deep). `visit(node, depth)` returns whether to go
// below the node.
template <typename Visit>
void walk(const ThreadNode& top, Visit&& visit) {
    struct Item {
        const ThreadNode* node;
        std::uint32_t depth;
    };
    std::vector<Item> stack{{&top, 0}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!visit(*item.node, item.depth)) continue;
        const auto& children = item.node->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, item.depth + 1});
    }
}

// The article indices of the list in display order, collapsed threads open.
std::vector<std::size_t> article_order(const GroupView& view, SortSettings sort) {
    if (!sort.threaded) return sort_flat(view, sort);
    std::vector<std::size_t> order;
    order.reserve(view.articles.size());
    for (const ThreadNode* root : sorted_roots(view, sort))
        walk(*root, [&](const ThreadNode& node, std::uint32_t) {
            if (node.article) order.push_back(*node.article);
            return true;
        });
    return order;
}

}  // namespace

std::weak_ordering compare_articles(const ArticleList& articles, SortColumn column, std::optional<std::size_t> a,
                                    std::optional<std::size_t> b, std::int64_t date_a, std::int64_t date_b) {
    if (column == SortColumn::Date) return date_a <=> date_b;
    if (!a || !b) return a.has_value() <=> b.has_value();
    switch (column) {
    case SortColumn::Flags: return articles.flagged(*a) <=> articles.flagged(*b);
    case SortColumn::Subject:
    case SortColumn::From: {
        const int c = text::to_lower(text_of(articles, column, *a)).compare(text::to_lower(text_of(articles, column, *b)));
        return c <=> 0;
    }
    case SortColumn::Started: return articles.date(*a) <=> articles.date(*b);
    case SortColumn::Lines:
        return static_cast<std::uint64_t>(articles.lines(*a)) <=> static_cast<std::uint64_t>(articles.lines(*b));
    case SortColumn::Number:
        return static_cast<std::uint64_t>(articles.artnum(*a)) <=> static_cast<std::uint64_t>(articles.artnum(*b));
    case SortColumn::Date: break;
    }
    return std::weak_ordering::equivalent;
}

bool row_is_less(const ArticleList& articles, std::size_t a, std::size_t b, SortColumn column, bool ascending) {
    const std::int64_t da = articles.date(a), db = articles.date(b);
    const auto c = compare_articles(articles, column, a, b, da, db);
    if (c != 0) return ascending ? c < 0 : c > 0;
    return da > db;
}

std::vector<std::size_t> sort_flat(const GroupView& view, SortSettings sort) {
    const ArticleList& articles = view.articles;
    const std::size_t n = articles.size();
    std::vector<Item> items(n);
    LowerTexts texts;
    std::vector<std::uint32_t> text_of_item;
    if (is_text_column(sort.column)) {
        texts.reserve(n, n * 32);
        text_of_item.reserve(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        items[i].date = articles.date(i);
        items[i].pos = static_cast<std::uint32_t>(i);
        set_key(items[i], articles, sort.column, i, texts, text_of_item);
    }
    sort_items(items, sort.column, sort.ascending, texts, text_of_item);
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = items[k].pos;
    return order;
}

std::optional<std::size_t> first_article_in_subtree(const ThreadNode& node) {
    std::optional<std::size_t> found;
    walk(node, [&](const ThreadNode& n, std::uint32_t depth) {
        if (found) return false;
        if (depth > 0 && n.article) {
            found = n.article;
            return false;
        }
        return true;
    });
    return found;
}

std::int64_t newest_date(const ArticleList& articles, const ThreadNode& node) {
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    walk(node, [&](const ThreadNode& n, std::uint32_t) {
        if (n.article) newest = std::max(newest, articles.date(*n.article));
        return true;
    });
    return newest;
}

std::vector<const ThreadNode*> sorted_roots(const GroupView& view, SortSettings sort) {
    const ArticleList& articles = view.articles;
    const std::size_t n = view.roots.size();
    std::vector<Item> items(n);
    LowerTexts texts;
    std::vector<std::uint32_t> text_of_item;
    if (is_text_column(sort.column)) {
        texts.reserve(n, n * 32);
        text_of_item.reserve(n);
    }
    for (std::size_t r = 0; r < n; ++r) {
        const ThreadNode& root = view.roots[r];
        items[r].pos = static_cast<std::uint32_t>(r);
        items[r].date = newest_date(articles, root);
        const auto representative = root.article ? root.article : first_article_in_subtree(root);
        set_key(items[r], articles, sort.column, representative, texts, text_of_item);
    }
    sort_items(items, sort.column, sort.ascending, texts, text_of_item);
    std::vector<const ThreadNode*> roots(n);
    for (std::size_t k = 0; k < n; ++k) roots[k] = &view.roots[items[k].pos];
    return roots;
}

// ---------------------------------------------------------------- rows

std::string node_key(const GroupView& view, const ThreadNode& node) {
    static constexpr std::string_view step = "\nparent-of:";
    std::size_t placeholders = 0;
    const ThreadNode* n = &node;
    while (!n->article) {
        if (n->children.empty()) break;
        ++placeholders;
        n = &n->children.front();
    }
    const std::string_view id = n->article ? view.articles.message_id(*n->article) : std::string_view();
    std::string key;
    key.reserve(placeholders * step.size() + id.size());
    for (std::size_t k = 0; k < placeholders; ++k) key += step;
    key += id;
    return key;
}

std::uint32_t unread_in_subtree(const GroupView& view, const ThreadNode& node) {
    std::uint32_t unread = 0;
    walk(node, [&](const ThreadNode& n, std::uint32_t) {
        if (n.article && !view.articles.read(*n.article)) ++unread;
        return true;
    });
    return unread;
}

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                SortSettings sort) {
    if (!sort.threaded) {
        const auto order = sort_flat(view, sort);
        return rows_from_indices(view, order);
    }
    std::vector<ListRow> rows;
    rows.reserve(view.articles.size());
    const auto roots = sorted_roots(view, sort);
    for (std::size_t t = 0; t < roots.size(); ++t) {
        walk(*roots[t], [&](const ThreadNode& node, std::uint32_t depth) {
            ListRow row;
            row.article = node.article;
            row.key = node_key(view, node);
            row.depth = depth;
            row.thread = static_cast<std::uint32_t>(t);
            row.has_children = !node.children.empty();
            if (row.has_children && !collapsed.empty() && collapsed.contains(row.key)) {
                row.collapsed = true;
                for (const auto& child : node.children) row.hidden_unread += unread_in_subtree(view, child);
            }
            const bool open = !row.collapsed;
            rows.push_back(std::move(row));
            return open;
        });
    }
    return rows;
}

std::vector<ListRow> rows_from_indices(const GroupView& view, std::span<const std::size_t> indices) {
    std::vector<ListRow> rows(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        ListRow& row = rows[k];
        row.article = indices[k];
        row.key = view.articles.message_id(indices[k]);
        row.thread = static_cast<std::uint32_t>(k);
    }
    return rows;
}

std::vector<OrderedArticle> display_order(const GroupView& view, SortSettings sort) {
    std::vector<OrderedArticle> order;
    order.reserve(view.articles.size());
    if (!sort.threaded) {
        for (std::size_t i : sort_flat(view, sort)) order.push_back({i, {}});
        return order;
    }
    std::vector<std::string> stack;
    for (const ThreadNode* root : sorted_roots(view, sort))
        walk(*root, [&](const ThreadNode& node, std::uint32_t depth) {
            stack.resize(depth);
            if (node.article) order.push_back({*node.article, stack});
            stack.push_back(node_key(view, node));
            return true;
        });
    return order;
}

std::vector<std::string> ancestors_of(const GroupView& view, SortSettings sort, std::size_t article) {
    // The nodes above an article do not depend on the order of the roots,
    // so the path is looked for in the trees as they are.
    if (!sort.threaded) return {};
    std::vector<const ThreadNode*> path;
    std::vector<std::string> found;
    for (const auto& root : view.roots) {
        bool done = false;
        walk(root, [&](const ThreadNode& node, std::uint32_t depth) {
            if (done) return false;
            path.resize(depth);
            if (node.article == article) {
                for (const auto* above : path) found.push_back(node_key(view, *above));
                done = true;
                return false;
            }
            path.push_back(&node);
            return true;
        });
        if (done) break;
    }
    return found;
}

bool subtree_contains(const ThreadNode& node, std::size_t article) {
    bool found = false;
    walk(node, [&](const ThreadNode& n, std::uint32_t) {
        if (found) return false;
        found = n.article == article;
        return !found;
    });
    return found;
}

std::vector<std::size_t> subtree_articles(const ThreadNode& node) {
    std::vector<std::size_t> out;
    walk(node, [&](const ThreadNode& n, std::uint32_t) {
        if (n.article) out.push_back(*n.article);
        return true;
    });
    return out;
}

std::vector<std::size_t> thread_members(const GroupView& view, std::size_t article) {
    for (const auto& root : view.roots) {
        if (root.article == article || std::any_of(root.children.begin(), root.children.end(),
                                                   [&](const ThreadNode& c) { return subtree_contains(c, article); }))
            return subtree_articles(root);
    }
    return {};
}

std::vector<std::string> root_keys(const GroupView& view) {
    std::vector<std::string> keys;
    keys.reserve(view.roots.size());
    for (const auto& root : view.roots) keys.push_back(node_key(view, root));
    return keys;
}

std::optional<std::size_t> row_of_article(std::span<const ListRow> rows, std::size_t article) {
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].article == article) return k;
    return std::nullopt;
}

// ---------------------------------------------------------------- next unread

std::optional<std::size_t> next_unread(const GroupView& view, SortSettings sort, std::optional<std::size_t> current,
                                       bool wrap) {
    const auto order = article_order(view, sort);
    const std::size_t n = order.size();
    if (n == 0) return std::nullopt;
    std::size_t start = 0;
    if (current)
        if (auto at = std::find(order.begin(), order.end(), *current); at != order.end())
            start = static_cast<std::size_t>(at - order.begin()) + 1;
    const std::size_t count = wrap ? n : n - std::min(start, n);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t a = order[(start + k) % n];
        if (view.articles.read(a) || a == current) continue;
        return a;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- a loaded group

GroupView rebuild_tree(GroupView view) {
    view.roots = thread_articles(view.articles);
    return view;
}

GroupView drop_hidden_articles(GroupView view) {
    std::vector<bool> keep(view.articles.size());
    for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = !view.articles.hidden(i);
    view.articles.retain(keep);
    return rebuild_tree(std::move(view));
}

std::pair<GroupView, BinaryMap> group_binaries(GroupView view) {
    ArticleList& articles = view.articles;
    // Parts of one post share the author, the subject without its counter
    // and the total.
    using Key = std::tuple<std::string, std::string, std::uint32_t>;
    std::map<Key, std::vector<std::pair<std::uint32_t, std::size_t>>> posts;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const std::string_view subject = articles.subject(i);
        const auto counter = header::find_part_counter(subject);
        if (!counter) continue;
        const std::string_view addr = articles.from_addr(i);
        std::string author = addr.empty() ? std::string(articles.from_name(i)) : text::ascii_lower(addr);
        posts[Key{std::move(author), header::remove_span(subject, counter->start, counter->end), counter->total}]
            .emplace_back(counter->part, i);
    }
    BinaryMap map;
    if (posts.empty()) return {std::move(view), std::move(map)};

    std::vector<bool> keep(articles.size(), true);
    for (auto& [key, parts] : posts) {
        std::sort(parts.begin(), parts.end());
        // Of several articles with one part number, the lowest-numbered stands for it.
        parts.erase(std::unique(parts.begin(), parts.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    parts.end());
        const std::size_t head = parts.front().second;
        bool all_read = true;
        std::int64_t lines = 0, bytes = 0;
        std::vector<std::string> ids;
        ids.reserve(parts.size());
        for (const auto& [part, i] : parts) {
            if (i != head) keep[i] = false;
            all_read = all_read && articles.read(i);
            lines += articles.lines(i);
            bytes += articles.bytes(i);
            ids.emplace_back(articles.message_id(i));
        }
        articles.set_read(head, all_read);
        articles.set_lines(head, lines);
        articles.set_bytes(head, bytes);
        const std::string subject(articles.subject(head));
        if (const auto counter = header::find_part_counter(subject)) {
            const std::size_t k = parts.size();
            const std::uint32_t m = std::get<2>(key);
            const std::string text = k < m ? fmt::format("({} of {} parts)", k, m) : fmt::format("({} parts)", m);
            articles.set_subject(head, header::replace_span(subject, counter->start, counter->end, text));
        }
        map[std::string(articles.message_id(head))] = std::move(ids);
    }
    // A duplicate of a part that was used is dropped too.
    for (std::size_t i = 0; i < articles.size(); ++i)
        if (keep[i] && !map.contains(std::string(articles.message_id(i))) &&
            header::find_part_counter(articles.subject(i)))
            keep[i] = false;
    articles.retain(keep);
    return {rebuild_tree(std::move(view)), std::move(map)};
}

std::vector<std::string> user_addresses(std::span<const Identity> identities) {
    std::vector<std::string> out;
    for (const auto& identity : identities) {
        const std::string_view from = text::trim(identity.from);
        std::string_view addr = from;
        if (const auto open = from.find('<'); open != std::string_view::npos)
            if (const auto close = from.find('>', open + 1); close != std::string_view::npos)
                addr = from.substr(open + 1, close - open - 1);
        addr = text::trim(addr);
        if (!addr.empty()) out.push_back(text::ascii_lower(addr));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<PostMark> own_post_marks(const ArticleList& articles, std::span<const std::string> addresses) {
    std::vector<PostMark> marks(articles.size(), PostMark::None);
    if (addresses.empty()) return marks;
    const std::unordered_set<std::string_view> mine_addr(addresses.begin(), addresses.end());
    std::string lower;
    // By Message-ID number: equal IDs have equal numbers within the list.
    std::vector<bool> mine_id(articles.id_count(), false);
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const std::string_view addr = text::trim(articles.from_addr(i));
        lower.assign(addr);
        for (char& c : lower) c = text::ascii_lower(c);
        if (!mine_addr.contains(lower)) continue;
        marks[i] = PostMark::MyArticle;
        if (const auto id = articles.message_id_number(i); id != ArticleList::NO_ID) mine_id[id] = true;
    }
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (marks[i] != PostMark::None) continue;
        const auto refs = articles.reference_numbers(i);
        if (!refs.empty() && refs.back() != ArticleList::NO_ID && mine_id[refs.back()]) marks[i] = PostMark::ReplyToMe;
    }
    return marks;
}

}  // namespace threads

namespace app {

SortSettings sort_settings_from_config(const UiConfig& ui) {
    SortSettings s;
    s.threaded = ui.threaded;
    for (SortColumn c : all_sort_columns)
        if (ui.sort == sort_column_name(c)) {
            s.column = c;
            s.ascending = ui.sort_ascending;
            return s;
        }
    s.column = SortColumn::Date;
    s.ascending = false;
    return s;
}

bool store_sort_settings(SortSettings sort, UiConfig& ui) {
    const std::string_view name = sort_column_name(sort.column);
    const bool changed = ui.sort != name || ui.sort_ascending != sort.ascending || ui.threaded != sort.threaded;
    ui.sort = name;
    ui.sort_ascending = sort.ascending;
    ui.threaded = sort.threaded;
    return changed;
}

}  // namespace app
}  // namespace rv
