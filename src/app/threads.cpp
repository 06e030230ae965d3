#include "app/threads.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <ostream>
#include <tuple>

#include <fmt/format.h>

#include "base/parallel.h"
#include "base/text.h"
#include "message/header.h"

namespace rv {

RowKey RowKey::owning(std::string text) {
    RowKey k;
    if (text.empty()) return k;
    k.owned_ = std::make_shared<const std::string>(std::move(text));
    k.text_ = *k.owned_;
    return k;
}

std::ostream& operator<<(std::ostream& out, const RowKey& key) { return out << key.text_; }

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

// What one sorted item is compared by: `present` (an item without an
// article sorts first) and `key`, the column's value as an unsigned number
// (for texts the rank of the lower-cased text); `pos` is the item's place
// before sorting.
struct Item {
    std::uint64_t key = 0;
    std::int64_t date = 0;
    std::uint32_t pos = 0;
    bool present = false;
};

std::uint64_t order_bits(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

std::uint64_t prefix_of(std::string_view s) {
    if constexpr (std::endian::native == std::endian::little) {
        if (s.size() >= 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, s.data(), 8);
            return std::byteswap(v);
        }
    }
    unsigned char bytes[8] = {};
    // An empty view may hold no pointer at all, which memcpy must not see.
    if (!s.empty()) std::memcpy(bytes, s.data(), std::min<std::size_t>(8, s.size()));
    std::uint64_t v = 0;
    for (unsigned char b : bytes) v = v << 8 | b;
    return v;
}

std::string_view text_of(const ArticleList& articles, SortColumn column, std::size_t i) {
    return column == SortColumn::Subject ? header::base_subject(articles.subject(i)) : articles.from_name(i);
}

void lower_into(std::string_view text, std::string& out) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += text::to_lower(text);
            return;
        }
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* to = out.data() + start;
    for (char c : text) *to++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The numbers 0 to count-1 ordered by their texts as byte strings. Many
// subjects share long beginnings, so rather than comparing whole texts the
// sort goes eight bytes at a time: by the bytes at one offset (as a number,
// with how many of them there are), then each run that agrees there and goes
// on is sorted by the next eight.
std::vector<std::uint32_t> sorted_texts(std::string_view all,
                                        std::span<const std::pair<std::uint32_t, std::uint32_t>> spans) {
    // Each entry carries where its text lies, so that a pass reads the text
    // and nothing else.
    struct Entry {
        std::uint64_t chunk = 0;
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint32_t text = 0;
        std::uint32_t rest = 0;  // bytes at the offset, 9 for more than eight
    };
    const std::size_t count = spans.size();
    std::vector<Entry> entries(count);
    for (std::uint32_t t = 0; t < count; ++t) entries[t] = {0, spans[t].first, spans[t].second, t, 0};
    auto text_of = [&](const Entry& e) { return all.substr(e.start, e.size); };
    struct Range {
        std::size_t begin, end, offset;
    };
    std::vector<Range> work{{0, count, 0}};
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        for (std::size_t e = range.begin; e < range.end; ++e) {
            const std::string_view t = text_of(entries[e]);
            const std::string_view rest = range.offset < t.size() ? t.substr(range.offset) : std::string_view();
            entries[e].chunk = prefix_of(rest);
            entries[e].rest = static_cast<std::uint32_t>(std::min<std::size_t>(rest.size(), 9));
        }
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(range.begin);
        const auto last = entries.begin() + static_cast<std::ptrdiff_t>(range.end);
        // Texts that agree here all along (a long shared beginning) need no sorting at this offset.
        const bool same = std::all_of(first, last, [&](const Entry& e) {
            return e.chunk == first->chunk && e.rest == first->rest;
        });
        if (same) {
            if (first->rest != 9 || range.end - range.begin < 2) continue;
            // Skip the whole shared beginning at once: every text agrees with
            // the first up to `common` bytes, at least eight past the offset.
            const std::string_view head = text_of(*first);
            std::size_t common = head.size();
            for (auto e = first + 1; e != last && common > range.offset + 8; ++e) {
                const std::string_view t = text_of(*e);
                const std::size_t n = std::min(common, t.size());
                std::size_t k = range.offset + 8;
                while (k + 8 <= n && std::memcmp(head.data() + k, t.data() + k, 8) == 0) k += 8;
                while (k < n && head[k] == t[k]) ++k;
                common = k;
            }
            work.push_back({range.begin, range.end, range.offset + (common - range.offset) / 8 * 8});
            continue;
        }
        std::sort(first, last, [](const Entry& a, const Entry& b) {
            return a.chunk != b.chunk ? a.chunk < b.chunk : a.rest < b.rest;
        });
        for (std::size_t run = range.begin; run < range.end;) {
            std::size_t end = run + 1;
            while (end < range.end && entries[end].chunk == entries[run].chunk && entries[end].rest == entries[run].rest)
                ++end;
            if (end - run > 1 && entries[run].rest == 9) work.push_back({run, end, range.offset + 8});
            run = end;
        }
    }
    std::vector<std::uint32_t> order(count);
    for (std::size_t e = 0; e < count; ++e) order[e] = entries[e].text;
    return order;
}

// Gives each item the rank of its lower-cased text among all the items'
// texts (equal texts, equal ranks). Each distinct text is lower-cased and
// sorted once, rather than once per article or per comparison: a thread's
// replies share their subject, a poster's articles their name.
// Returns how many ranks there are.
template <typename ArticleOf>
std::uint32_t set_text_ranks(std::vector<Item>& items, const ArticleList& articles, SortColumn column,
                             ArticleOf article_of) {
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    const bool by_subject = column == SortColumn::Subject;
    // One text per number of the list's own; equal texts stored apart get
    // equal ranks below all the same.
    std::vector<std::uint32_t> text_of_number(by_subject ? articles.subject_count() : articles.author_count(), none);
    std::vector<std::string_view> texts;
    // A thread's first replies each store their own "Re: " subject, which
    // is the root's once the prefix is gone: equal texts are lowered and
    // sorted once, found in an open-addressed table of text numbers.
    std::size_t slots = 16;
    while (slots < 2 * std::min(text_of_number.size(), items.size())) slots *= 2;
    std::vector<std::uint32_t> table(slots, none);
    const std::hash<std::string_view> hash;
    std::vector<std::uint32_t> text_of_item(items.size(), 0);
    for (std::size_t k = 0; k < items.size(); ++k) {
        const auto a = article_of(k);
        items[k].present = a.has_value();
        if (!a) continue;
        const std::uint32_t number = by_subject ? articles.subject_number(*a) : articles.author_number(*a);
        std::uint32_t& text = text_of_number[number];
        if (text == none) {
            const std::string_view t = text_of(articles, column, *a);
            std::size_t slot = hash(t) & (slots - 1);
            while (table[slot] != none && texts[table[slot]] != t) slot = (slot + 1) & (slots - 1);
            if (table[slot] == none) {
                table[slot] = static_cast<std::uint32_t>(texts.size());
                texts.push_back(t);
            }
            text = table[slot];
        }
        text_of_item[k] = text;
    }
    // The lower-cased texts side by side.
    std::string lowered;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans(texts.size());
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto start = static_cast<std::uint32_t>(lowered.size());
        lower_into(texts[t], lowered);
        spans[t] = {start, static_cast<std::uint32_t>(lowered.size() - start)};
    }
    const std::string_view all(lowered);
    auto lower = [&](std::uint32_t t) { return all.substr(spans[t].first, spans[t].second); };
    const auto order = sorted_texts(all, spans);
    std::vector<std::uint32_t> rank(texts.size());
    std::uint32_t r = 0;
    for (std::size_t e = 0; e < order.size(); ++e) {
        if (e > 0 && lower(order[e]) != lower(order[e - 1])) ++r;
        rank[order[e]] = r;
    }
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k].present) items[k].key = rank[text_of_item[k]];
    return order.empty() ? 0 : r + 1;
}

// Fills every item's column key; `article_of(k)` gives item k's article
// (none when it has no article). Item dates are set already. Gives the
// number of key values when the keys are the numbers from 0 up to it.
template <typename ArticleOf>
std::optional<std::uint32_t> set_keys(std::vector<Item>& items, const ArticleList& articles, SortColumn column,
                                      ArticleOf article_of) {
    if (column == SortColumn::Subject || column == SortColumn::From)
        return set_text_ranks(items, articles, column, article_of);
    for (std::size_t k = 0; k < items.size(); ++k) {
        Item& item = items[k];
        if (column == SortColumn::Date) {
            // Only the dates given count, also for a tree without articles.
            item.present = true;
            item.key = order_bits(item.date);
            continue;
        }
        const auto a = article_of(k);
        item.present = a.has_value();
        if (!a) continue;
        const std::size_t i = *a;
        switch (column) {
        case SortColumn::Flags: item.key = articles.flagged(i) ? 1 : 0; break;
        case SortColumn::Started: item.key = order_bits(articles.date(i)); break;
        case SortColumn::Lines: item.key = static_cast<std::uint64_t>(articles.lines(i)); break;
        case SortColumn::Number: item.key = static_cast<std::uint64_t>(articles.artnum(i)); break;
        default: break;
        }
    }
    if (column == SortColumn::Flags) return 2;
    return std::nullopt;
}

// Sorts the items by the ordering rule: the column in the direction asked,
// then the later date first, then the earlier place. With the place as the
// last key the order is the one a stable sort gives. Keys that are the
// numbers below `dense` (text ranks, flags) are sorted by date first and
// then distributed by key, which keeps the date order within a key.
void sort_items(std::vector<Item>& items, bool ascending, std::optional<std::uint32_t> dense) {
    if (dense) {
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.date != b.date ? a.date > b.date : a.pos < b.pos;
        });
        // Bucket 0 holds the items without an article, which sort first in
        // ascending terms.
        const std::size_t buckets = std::size_t{*dense} + 1;
        auto bucket = [&](const Item& item) {
            const std::size_t b = item.present ? static_cast<std::size_t>(item.key) + 1 : 0;
            return ascending ? b : buckets - 1 - b;
        };
        std::vector<std::size_t> start(buckets + 1, 0);
        for (const Item& item : items) ++start[bucket(item) + 1];
        for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
        std::vector<Item> out(items.size());
        for (const Item& item : items) out[start[bucket(item)]++] = item;
        items.swap(out);
        return;
    }
    std::sort(items.begin(), items.end(), [ascending](const Item& a, const Item& b) {
        if (a.present != b.present) return ascending ? !a.present : a.present;
        if (a.key != b.key) return ascending ? a.key < b.key : a.key > b.key;
        if (a.date != b.date) return a.date > b.date;
        return a.pos < b.pos;
    });
}

// ---------------------------------------------------------------- tree walks

// How many parts a walk over `roots` thread trees is split into: the
// threads it takes pay off only for large groups.
std::size_t parts_for(std::size_t roots) { return roots >= 20'000 ? 4 : 1; }

struct WalkItem {
    const ThreadNode* node;
    std::uint32_t depth;
};

// Visits the subtree in pre-order without recursion (threads can be
// thousands of replies deep), on the caller's stack so that walks of many
// trees allocate once. `visit(node, depth)` returns whether to go below the
// node.
template <typename Visit>
void walk(const ThreadNode& top, std::vector<WalkItem>& stack, Visit&& visit) {
    stack.clear();
    stack.push_back({&top, 0});
    while (!stack.empty()) {
        const WalkItem item = stack.back();
        stack.pop_back();
        if (!visit(*item.node, item.depth)) continue;
        const auto& children = item.node->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, item.depth + 1});
    }
}

template <typename Visit>
void walk(const ThreadNode& top, Visit&& visit) {
    std::vector<WalkItem> stack;
    walk(top, stack, std::forward<Visit>(visit));
}

// A thread root in display order with what one walk of its tree gives.
struct SortedRoot {
    const ThreadNode* node = nullptr;
    std::uint32_t unread = 0;  // in the whole tree, the root's own article included
    std::uint32_t nodes = 0;   // in the whole tree
};

// With `tree_of`, also each article's tree (its root's index in view.roots).
std::vector<SortedRoot> root_order(const GroupView& view, SortSettings sort,
                                   std::vector<std::uint32_t>* tree_of = nullptr);

// The article indices of the list in display order, collapsed threads open.
std::vector<std::size_t> article_order(const GroupView& view, SortSettings sort) {
    if (!sort.threaded) return sort_flat(view, sort);
    std::vector<std::size_t> order;
    order.reserve(view.articles.size());
    std::vector<WalkItem> stack;
    for (const SortedRoot& root : root_order(view, sort))
        walk(*root.node, stack, [&](const ThreadNode& node, std::uint32_t) {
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
    for (std::size_t i = 0; i < n; ++i) {
        items[i].date = articles.date(i);
        items[i].pos = static_cast<std::uint32_t>(i);
    }
    const auto dense =
        set_keys(items, articles, sort.column, [](std::size_t i) { return std::optional<std::size_t>(i); });
    sort_items(items, sort.ascending, dense);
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

namespace {

std::vector<SortedRoot> root_order(const GroupView& view, SortSettings sort, std::vector<std::uint32_t>* tree_of) {
    const ArticleList& articles = view.articles;
    const std::size_t n = view.roots.size();
    if (tree_of) tree_of->assign(articles.size(), 0);
    std::vector<Item> items(n);
    std::vector<std::uint32_t> unread(n), nodes(n);
    std::vector<std::optional<std::size_t>> representative(n);
    // Each tree is walked on its own, so a large group's trees are walked in
    // parts at the same time, each part writing only its own roots' entries.
    const std::size_t parts = parts_for(n);
    parallel::run_parts(parts, [&](std::size_t part) {
        std::vector<WalkItem> stack;
        for (std::size_t r = n * part / parts, end = n * (part + 1) / parts; r < end; ++r) {
            const ThreadNode& root = view.roots[r];
            // One walk gives the newest date, the first article below a
            // placeholder root and the unread count.
            std::int64_t newest = std::numeric_limits<std::int64_t>::min();
            std::optional<std::size_t> first = root.article;
            std::uint32_t count = 0, seen = 0;
            walk(root, stack, [&](const ThreadNode& node, std::uint32_t) {
                ++seen;
                if (node.article) {
                    const std::size_t i = *node.article;
                    newest = std::max(newest, articles.date(i));
                    if (!first) first = i;
                    if (!articles.read(i)) ++count;
                    if (tree_of) (*tree_of)[i] = static_cast<std::uint32_t>(r);
                }
                return true;
            });
            items[r].pos = static_cast<std::uint32_t>(r);
            items[r].date = newest;
            unread[r] = count;
            nodes[r] = seen;
            representative[r] = first;
        }
    });
    const auto dense = set_keys(items, articles, sort.column, [&](std::size_t r) { return representative[r]; });
    sort_items(items, sort.ascending, dense);
    std::vector<SortedRoot> roots(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t r = items[k].pos;
        roots[k] = {&view.roots[r], unread[r], nodes[r]};
    }
    return roots;
}

}  // namespace

std::vector<const ThreadNode*> sorted_roots(const GroupView& view, SortSettings sort) {
    const auto order = root_order(view, sort);
    std::vector<const ThreadNode*> roots(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) roots[k] = order[k].node;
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

namespace {

// A node's key as a row holds it: an article's Message-ID viewed in the list.
RowKey row_key(const GroupView& view, const ThreadNode& node) {
    if (node.article) return RowKey::viewing(view.articles.message_id(*node.article));
    if (node.children.empty()) return {};
    return RowKey::owning(node_key(view, node));
}

// Whether the key is in the collapsed set, without a heap text per lookup.
class CollapsedSet {
public:
    explicit CollapsedSet(const std::unordered_set<std::string>& keys) : keys_(keys) {}
    bool contains(std::string_view key) {
        if (keys_.empty()) return false;
        buffer_.assign(key);
        return keys_.contains(buffer_);
    }

private:
    const std::unordered_set<std::string>& keys_;
    std::string buffer_;
};

std::uint32_t unread_below(const GroupView& view, const ThreadNode& node, std::vector<WalkItem>& stack) {
    std::uint32_t unread = 0;
    for (const auto& child : node.children)
        walk(child, stack, [&](const ThreadNode& n, std::uint32_t) {
            if (n.article && !view.articles.read(*n.article)) ++unread;
            return true;
        });
    return unread;
}

// Walks the tree of the thread whose rows are rows[first, end) beside those
// rows, as build_rows made them: node and row one for one, below a row only
// where it is not collapsed; `visit(node, row)` sees each pair. False when
// the rows do not follow the tree.
template <typename Row, typename Visit>
bool walk_beside_rows(const ThreadNode& root, std::span<Row> rows, std::size_t first, std::size_t end,
                      std::vector<WalkItem>& stack, Visit&& visit) {
    std::size_t k = first;
    bool follows = true;
    walk(root, stack, [&](const ThreadNode& node, std::uint32_t) {
        if (!follows) return false;
        if (k >= end || rows[k].article != node.article) {
            follows = false;
            return false;
        }
        Row& row = rows[k++];
        visit(node, row);
        return !row.collapsed;
    });
    return follows && k == end;
}

// Appends the rows of the subtree below `top` (or of `top` and its subtree
// with `with_top`), the top at depth `depth`. `tree_unread` is the unread
// count of the whole tree when `top` is a thread root, which spares a walk
// when that root is collapsed.
void append_rows(const GroupView& view, CollapsedSet& collapsed, const ThreadNode& top, bool with_top,
                 std::uint32_t depth, std::uint32_t thread, std::optional<std::uint32_t> tree_unread,
                 std::vector<WalkItem>& stack, std::vector<WalkItem>& inner, std::vector<ListRow>& rows) {
    auto visit = [&](const ThreadNode& node, std::uint32_t below) {
        ListRow& row = rows.emplace_back();
        row.article = node.article;
        row.key = row_key(view, node);
        row.depth = depth + below;
        row.thread = thread;
        row.has_children = !node.children.empty();
        if (row.has_children && collapsed.contains(row.key)) {
            row.collapsed = true;
            if (row.depth == 0 && tree_unread) {
                const bool own = node.article && !view.articles.read(*node.article);
                row.hidden_unread = *tree_unread - (own ? 1 : 0);
            } else {
                row.hidden_unread = unread_below(view, node, inner);
            }
        }
        return !row.collapsed;
    };
    if (with_top) {
        walk(top, stack, visit);
        return;
    }
    for (const auto& child : top.children)
        walk(child, stack, [&](const ThreadNode& node, std::uint32_t below) { return visit(node, below + 1); });
}

// Rows of trees with collapsed nodes, whose row counts are known only
// once walked: each tree's rows are made in the stored order of the trees,
// then moved into display order a tree at a time.
void append_stored_order(const GroupView& view, CollapsedSet& lookup, const std::vector<SortedRoot>& roots,
                         std::span<const std::uint32_t> position, std::size_t most, std::vector<ListRow>& rows) {
    const std::size_t n = roots.size();
    std::vector<WalkItem> stack, inner;
    std::vector<ListRow> stored;
    stored.reserve(most);
    std::vector<std::size_t> begin(n + 1);
    for (std::size_t r = 0; r < n; ++r) {
        begin[r] = stored.size();
        const std::uint32_t t = position[r];
        append_rows(view, lookup, view.roots[r], true, 0, t, roots[t].unread, stack, inner, stored);
    }
    begin[n] = stored.size();
    rows.reserve(stored.size());
    for (std::size_t t = 0; t < n; ++t) {
        const auto r = static_cast<std::size_t>(roots[t].node - view.roots.data());
        rows.insert(rows.end(), std::make_move_iterator(stored.begin() + static_cast<std::ptrdiff_t>(begin[r])),
                    std::make_move_iterator(stored.begin() + static_cast<std::ptrdiff_t>(begin[r + 1])));
    }
}

}  // namespace

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                SortSettings sort) {
    RowsBasis basis;
    return build_rows(view, collapsed, sort, basis);
}

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                SortSettings sort, RowsBasis& basis) {
    basis = RowsBasis{};
    std::vector<ListRow> rows;
    if (!sort.threaded) {
        const auto order = sort_flat(view, sort);
        rows = rows_from_indices(view, order);
    } else {
        const auto roots = root_order(view, sort, &basis.thread_of);
        const std::size_t n = roots.size();
        std::size_t most = 0;
        for (const auto& root : roots) most += root.nodes;
        // The trees are walked in their stored order, where their nodes and
        // articles lie near each other in memory (in an order by author or
        // subject, one tree after another would be a cache miss per node).
        basis.order.resize(n);
        std::vector<std::uint32_t> position(n);
        for (std::size_t t = 0; t < n; ++t) {
            basis.order[t] = roots[t].node;
            position[static_cast<std::size_t>(roots[t].node - view.roots.data())] = static_cast<std::uint32_t>(t);
        }
        for (std::uint32_t& t : basis.thread_of) t = position[t];
        if (collapsed.empty()) {
            // Every tree shows all its nodes: each one's rows go straight
            // to their place.
            rows.resize(most);
            std::vector<std::size_t> at(n);
            for (std::size_t t = 0, next = 0; t < n; next += roots[t].nodes, ++t)
                at[static_cast<std::size_t>(roots[t].node - view.roots.data())] = next;
            // Trees in parts at the same time, as their rows' places are known.
            const std::size_t parts = parts_for(n);
            parallel::run_parts(parts, [&](std::size_t part) {
                std::vector<WalkItem> stack;
                for (std::size_t r = n * part / parts, end = n * (part + 1) / parts; r < end; ++r) {
                    std::size_t k = at[r];
                    const std::uint32_t t = position[r];
                    walk(view.roots[r], stack, [&](const ThreadNode& node, std::uint32_t depth) {
                        ListRow& row = rows[k++];
                        row.article = node.article;
                        row.key = row_key(view, node);
                        row.depth = depth;
                        row.thread = t;
                        row.has_children = !node.children.empty();
                        return true;
                    });
                }
            });
        } else {
            CollapsedSet lookup(collapsed);
            append_stored_order(view, lookup, roots, position, most, rows);
        }
    }
    basis.roots = view.roots.data();
    basis.root_count = view.roots.size();
    basis.article_count = view.articles.size();
    basis.row_count = rows.size();
    basis.sort_word = sort.word();
    basis.valid = true;
    return rows;
}

bool update_collapsed_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                           SortSettings sort, RowsBasis& basis, std::vector<ListRow>& rows, std::string_view key) {
    if (!basis.fits(view, sort, rows.size())) return false;
    // The flat list does not show collapsed threads.
    if (!sort.threaded) return true;
    // The one row the change shows in. A key no row with replies holds
    // changes nothing visible: a node inside a collapsed one shows nowhere.
    std::optional<std::size_t> at;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ListRow& row = rows[k];
        if (row.key.size() != key.size() || !row.has_children || row.key.view() != key) continue;
        if (at) return false;  // a Message-ID twice in the list: built anew
        at = k;
    }
    if (!at) return true;
    const std::size_t p = *at;
    const bool want = collapsed.contains(std::string(key));
    if (rows[p].collapsed == want) return true;
    const std::uint32_t t = rows[p].thread;
    if (t >= basis.order.size()) return false;
    // The node of row p: the thread's rows from its root follow the walk of
    // its tree that stops below every collapsed row.
    std::size_t first = p;
    while (first > 0 && !(rows[first].depth == 0 && rows[first].thread == t)) --first;
    const ThreadNode* node = nullptr;
    std::size_t k = first;
    std::vector<WalkItem> stack, inner;
    walk(*basis.order[t], stack, [&](const ThreadNode& n, std::uint32_t) {
        if (node || k >= rows.size()) return false;
        if (k == p) {
            node = &n;
            return false;
        }
        return !rows[k++].collapsed;
    });
    if (!node || rows[p].article != node->article) return false;
    ListRow& row = rows[p];
    const auto from = rows.begin() + static_cast<std::ptrdiff_t>(p + 1);
    if (want) {
        auto to = from;
        while (to != rows.end() && to->depth > row.depth) ++to;
        row.collapsed = true;
        row.hidden_unread = unread_below(view, *node, inner);
        rows.erase(from, to);
    } else {
        std::vector<ListRow> added;
        CollapsedSet lookup(collapsed);
        append_rows(view, lookup, *node, false, row.depth, t, std::nullopt, stack, inner, added);
        row.collapsed = false;
        row.hidden_unread = 0;
        rows.insert(from, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    }
    basis.row_count = rows.size();
    return true;
}

bool update_read_rows(const GroupView& view, SortSettings sort, const RowsBasis& basis, std::vector<ListRow>& rows,
                      std::span<const std::size_t> changed) {
    if (!basis.fits(view, sort, rows.size())) return false;
    // The flat list has no collapsed rows.
    if (!sort.threaded) return true;
    std::vector<std::uint32_t> threads;
    for (std::size_t a : changed) {
        if (a >= basis.thread_of.size()) return false;
        threads.push_back(basis.thread_of[a]);
    }
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    std::vector<WalkItem> stack, inner;
    for (std::uint32_t t : threads) {
        // A thread's rows lie together, in the order of the threads.
        auto by_thread = [](const ListRow& row, std::uint32_t thread) { return row.thread < thread; };
        const auto first = static_cast<std::size_t>(
            std::lower_bound(rows.begin(), rows.end(), t, by_thread) - rows.begin());
        std::size_t end = first;
        bool any_collapsed = false;
        for (; end < rows.size() && rows[end].thread == t; ++end) any_collapsed = any_collapsed || rows[end].collapsed;
        if (!any_collapsed) continue;
        if (t >= basis.order.size()) return false;
        const bool follows = walk_beside_rows(*basis.order[t], std::span<ListRow>(rows), first, end, stack,
                                              [&](const ThreadNode& node, ListRow& row) {
                                                  if (row.collapsed) row.hidden_unread = unread_below(view, node, inner);
                                              });
        if (!follows) return false;
    }
    return true;
}

std::vector<ListRow> rows_from_indices(const GroupView& view, std::span<const std::size_t> indices) {
    std::vector<ListRow> rows(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        ListRow& row = rows[k];
        const std::size_t i = indices[k];
        row.article = i;
        row.key = RowKey::viewing(view.articles.message_id(i));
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

namespace {

// The keys of the nodes above the article in one tree, outermost first;
// false when the tree does not hold it.
bool path_in_tree(const GroupView& view, const ThreadNode& root, std::size_t article, std::vector<WalkItem>& stack,
                  std::vector<std::string>& found) {
    std::vector<const ThreadNode*> path;
    bool done = false;
    walk(root, stack, [&](const ThreadNode& node, std::uint32_t depth) {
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
    return done;
}

}  // namespace

std::vector<std::string> ancestors_of(const GroupView& view, SortSettings sort, std::size_t article) {
    // The nodes above an article do not depend on the order of the roots,
    // so the path is looked for in the trees as they are.
    if (!sort.threaded) return {};
    std::vector<WalkItem> stack;
    std::vector<std::string> found;
    for (const auto& root : view.roots)
        if (path_in_tree(view, root, article, stack, found)) break;
    return found;
}

std::vector<std::string> ancestors_of(const GroupView& view, SortSettings sort, std::size_t article,
                                      std::span<const ListRow> rows, const RowsBasis& basis) {
    if (!sort.threaded) return {};
    if (!basis.fits(view, sort, rows.size()) || article >= basis.thread_of.size())
        return ancestors_of(view, sort, article);
    std::vector<WalkItem> stack;
    std::vector<std::string> found;
    path_in_tree(view, *basis.order[basis.thread_of[article]], article, stack, found);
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

std::vector<std::size_t> thread_members(const GroupView& view, SortSettings sort, std::size_t article,
                                        std::span<const ListRow> rows, const RowsBasis& basis) {
    if (!sort.threaded || !basis.fits(view, sort, rows.size()) || article >= basis.thread_of.size())
        return thread_members(view, article);
    return subtree_articles(*basis.order[basis.thread_of[article]]);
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

namespace {

// The articles of the thread whose rows are rows[first, end) in display
// order, also those below its collapsed rows: the thread's tree walked beside
// its rows. False when the rows do not follow the tree.
bool thread_in_display_order(std::span<const ListRow> rows, std::size_t first, std::size_t end,
                             const RowsBasis& basis, std::vector<WalkItem>& stack, std::vector<WalkItem>& inner,
                             std::vector<std::size_t>& out) {
    out.clear();
    const auto thread_rows = rows.subspan(first, end - first);
    if (std::none_of(thread_rows.begin(), thread_rows.end(), [](const ListRow& r) { return r.collapsed; })) {
        for (const ListRow& row : thread_rows)
            if (row.article) out.push_back(*row.article);
        return true;
    }
    const std::uint32_t t = rows[first].thread;
    if (t >= basis.order.size()) return false;
    return walk_beside_rows(*basis.order[t], rows, first, end, stack, [&](const ThreadNode& node, const ListRow& row) {
        if (node.article) out.push_back(*node.article);
        if (!row.collapsed) return;
        for (const auto& child : node.children)
            walk(child, inner, [&](const ThreadNode& n, std::uint32_t) {
                if (n.article) out.push_back(*n.article);
                return true;
            });
    });
}

}  // namespace

std::optional<std::size_t> next_unread(const GroupView& view, SortSettings sort, std::optional<std::size_t> current,
                                       bool wrap, std::span<const ListRow> rows, const RowsBasis& basis) {
    if (!basis.fits(view, sort, rows.size())) return next_unread(view, sort, current, wrap);
    const ArticleList& articles = view.articles;
    auto wanted = [&](std::size_t a) { return !articles.read(a) && a != current; };
    std::optional<std::size_t> at;
    if (current)
        if (auto found = row_of_article(rows, *current)) at = found;
    // An article of the list on no row lies below a collapsed one.
    if (current && !at && *current < articles.size()) return next_unread(view, sort, current, wrap);
    const std::size_t n = rows.size();
    if (n == 0) return std::nullopt;
    if (!sort.threaded) {
        // One row per article, in display order.
        const std::size_t start = at ? *at + 1 : 0;
        const std::size_t count = wrap ? n : n - std::min(start, n);
        for (std::size_t k = 0; k < count; ++k)
            if (const auto& a = rows[(start + k) % n].article; a && wanted(*a)) return a;
        return std::nullopt;
    }
    // Thread by thread: a thread's rows run from its root's row (depth 0) to
    // the next root's.
    auto thread_end = [&](std::size_t first) {
        std::size_t end = first + 1;
        while (end < n && rows[end].depth != 0) ++end;
        return end;
    };
    std::vector<WalkItem> stack, inner;
    std::vector<std::size_t> shown;
    bool follows = true;
    // The first wanted article of the threads whose rows start in [from, to).
    auto search = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
        for (std::size_t first = from, end; first < to; first = end) {
            end = thread_end(first);
            follows = thread_in_display_order(rows, first, end, basis, stack, inner, shown);
            if (!follows) break;
            for (std::size_t a : shown)
                if (wanted(a)) return a;
        }
        return std::nullopt;
    };
    std::size_t current_first = at ? *at : 0;
    while (current_first > 0 && rows[current_first].depth != 0) --current_first;
    // The current article's thread from the article on, then the threads
    // below, then (wrapping) those above and the thread's articles before it.
    std::vector<std::size_t> current_thread;
    follows = thread_in_display_order(rows, current_first, thread_end(current_first), basis, stack, inner,
                                      current_thread);
    std::size_t from = 0;
    if (at) from = static_cast<std::size_t>(std::find(current_thread.begin(), current_thread.end(), *current) -
                                            current_thread.begin()) + 1;
    std::optional<std::size_t> found;
    for (std::size_t k = from; follows && k < current_thread.size() && !found; ++k)
        if (wanted(current_thread[k])) found = current_thread[k];
    if (!found && follows) found = search(thread_end(current_first), n);
    if (!found && follows && wrap && at) {
        found = search(0, current_first);
        for (std::size_t k = 0; follows && !found && k + 1 < from; ++k)
            if (wanted(current_thread[k])) found = current_thread[k];
    }
    // Rows that do not follow the trees: the plain search.
    if (!follows) return next_unread(view, sort, current, wrap);
    return found;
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
    // Articles sharing a stored subject share its answer: a subject without
    // a counter is looked at once.
    std::vector<bool> without_counter(articles.subject_count());
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const std::uint32_t number = articles.subject_number(i);
        if (without_counter[number]) continue;
        const std::string_view subject = articles.subject(i);
        const auto counter = header::find_part_counter(subject);
        if (!counter) {
            without_counter[number] = true;
            continue;
        }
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
