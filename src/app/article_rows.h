// The open group's articles as the article list shows them: one row per
// thread node in display order (each thread's articles under its root,
// collapsed threads showing their root alone), the keys that name thread
// nodes, and the search for the next unread article in that order.
//
// This is the least the application object needs to open groups and move
// between articles: threads in the order the core built them (newest thread
// last), no sort columns and no folding of multipart binaries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "core/messages.h"

namespace rv {

// For the Message-ID heading a multipart binary, the Message-IDs of all its parts.
using BinaryMap = std::unordered_map<std::string, std::vector<std::string>>;

// How the article list orders its rows, as the settings hold it.
struct SortSettings {
    std::string column = "date";
    bool ascending = false;
    bool threaded = true;

    static SortSettings from_config(const UiConfig& ui);
    bool operator==(const SortSettings&) const = default;
};

struct ListRow {
    std::optional<std::size_t> article;  // none for a missing article that replies hang under
    std::size_t depth = 0;
    std::size_t thread = 0;  // index of the thread's root in the view's roots
    std::string key;         // the node's key (threads::node_key)
    bool has_children = false;

    bool operator==(const ListRow&) const = default;
};

namespace threads {

// The key of a node: its article's Message-ID, or for a placeholder "~" and
// the key of its first child (the same across reloads of the group).
std::string node_key(const GroupView& view, const ThreadNode& node);

std::vector<ListRow> build_rows(const GroupView& view, const std::unordered_set<std::string>& collapsed,
                                const SortSettings& sort);

// Every article index in display order, collapsed threads counted as open.
std::vector<std::size_t> display_order(const GroupView& view);

// The keys of the nodes above the article, root first.
std::vector<std::string> ancestors_of(const GroupView& view, std::size_t article);

// The next unread article after `current` in display order, wrapping round
// the group; `current` itself is a candidate only when `count_current` is
// set. With no current article the search starts at the top.
std::optional<std::size_t> next_unread(const GroupView& view, std::optional<std::size_t> current,
                                       bool count_current);

// Drops the articles the filters hide and builds the threads of the rest anew.
void drop_hidden_articles(GroupView& view);

// The multipart binaries of the view; none are folded yet.
BinaryMap merge_new_headers(GroupView& view);

}  // namespace threads
}  // namespace rv
