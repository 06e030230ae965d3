/*
 * Turns a group's thread trees into the flat sequences the article list works with. One
 * depth-first walk lies beneath the rows, the display order and the ancestor search, so all three
 * agree on the order, and its callback decides whether a node's children are visited. Rows and
 * ancestors are named by node keys, which is how the collapsed set is matched. The nodes refer to
 * articles by index, so the threads must be rebuilt whenever articles are removed.
 */
#include "app/article_rows.h"

#include <algorithm>

#include "message/thread.h"

namespace rv {

SortSettings SortSettings::from_config(const UiConfig& ui) {
    return SortSettings{ui.sort, ui.sort_ascending, ui.threaded};
}

namespace threads {
namespace {

// Visits every node depth first in display order without recursion (threads
// can be thousands of replies deep). `visit` returns whether to descend.
template <typename Visit>
void walk_nodes(const GroupView& view, Visit&& visit) {
    struct Item {
        const ThreadNode* node;
        std::size_t depth;
        std::size_t thread;
    };
    // Holds nodes still to be visited, with the next one on top. It is empty again before each new
    // root, so threads never mix.
    std::vector<Item> stack;
    for (std::size_t t = 0; t < view.roots.size(); ++t) {
        stack.push_back({&view.roots[t], 0, t});
        while (!stack.empty()) {
            Item item = stack.back();
            stack.pop_back();
            // A refusal skips only the nodes below this one; siblings already on the stack are
            // still visited.
            if (!visit(*item.node, item.depth, item.thread)) continue;
            const auto& children = item.node->children;
            // Pushed last to first, because the stack gives back the newest item first. For
            // children B and C, C goes in before B, so B and everything under it come out before
            // C.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({&*it, item.depth + 1, item.thread});
        }
    }
}

}  // namespace

std::string node_key(const GroupView& view, const ThreadNode& node) {
    std::string prefix;
    const ThreadNode* n = &node;
    // Goes down through first children until one has an article, adding a "~" per step: a
    // placeholder above another placeholder above <x> gets "~~<x>". A placeholder without children
    // yields the tildes alone.
    while (!n->article) {
        prefix += '~';
        if (n->children.empty()) return prefix;
        n = &n->children.front();
    }
    return prefix + std::string(view.articles.message_id(*n->article));
}

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                const SortSettings&) {
    std::vector<ListRow> rows;
    rows.reserve(view.articles.size());
    walk_nodes(view, [&](const ThreadNode& node, std::size_t depth, std::size_t thread) {
        auto key = node_key(view, node);
        // Looked up before the key is moved into the row. A collapsed node still gets its row;
        // only what hangs under it is left out.
        bool open = !collapsed.contains(key);
        rows.push_back(ListRow{node.article, depth, thread, std::move(key), !node.children.empty()});
        return open;
    });
    return rows;
}

std::vector<std::size_t> display_order(const GroupView& view) {
    std::vector<std::size_t> order;
    order.reserve(view.articles.size());
    walk_nodes(view, [&](const ThreadNode& node, std::size_t, std::size_t) {
        if (node.article) order.push_back(*node.article);
        return true;
    });
    return order;
}

std::vector<std::string> ancestors_of(const GroupView& view, std::size_t article) {
    // The path from the root to each node, kept while walking depth first.
    std::vector<const ThreadNode*> path;
    std::vector<std::string> found;
    bool done = false;
    walk_nodes(view, [&](const ThreadNode& node, std::size_t depth, std::size_t) {
        // The walk cannot be ended early, so once the article is found the remaining nodes are
        // turned away at once.
        if (done) return false;
        // Cuts off the branch just left, so the path holds exactly the nodes above this one. After
        // A, B and C at depths 0, 1 and 2, a node at depth 1 leaves only A.
        path.resize(depth);
        if (node.article == article) {
            for (const auto* above : path) found.push_back(node_key(view, *above));
            done = true;
            return false;
        }
        path.push_back(&node);
        return true;
    });
    return found;
}

std::optional<std::size_t> next_unread(const GroupView& view, std::optional<std::size_t> current,
                                       bool count_current) {
    auto order = display_order(view);
    if (order.empty()) return std::nullopt;
    std::size_t start = 0;
    if (current) {
        auto at = std::find(order.begin(), order.end(), *current);
        // A current article that is not in the order leaves the start at the top.
        if (at != order.end()) start = static_cast<std::size_t>(at - order.begin()) + (count_current ? 0 : 1);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Wraps round the end: with three articles and the last one current, the start is 3 and
        // the positions tried are 0, 1 and 2, where 2 is then skipped as the current one.
        std::size_t pos = (start + i) % order.size();
        if (!count_current && current && order[pos] == *current) continue;
        if (!view.articles[order[pos]].read) return order[pos];
    }
    return std::nullopt;
}

void drop_hidden_articles(GroupView& view) {
    std::vector<bool> keep(view.articles.size());
    // All flags are read before anything is removed, since removal shifts the indexes. The old
    // roots still hold the old indexes, so they are replaced straight after.
    for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = !view.articles.hidden(i);
    view.articles.retain(keep);
    view.roots = thread_articles(view.articles);
}

BinaryMap merge_new_headers(GroupView&) { return {}; }

}  // namespace threads
}  // namespace rv
