// What the toolbar and the status area show and do, without drawing: which
// buttons are enabled and what their hovers say, "Mark group read", the
// status line's texts and dismissing a notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace rv::app {

// One toolbar button as it shows this frame. `hover` is the tooltip of the
// enabled button, `disabled_hover` that of the greyed one; empty: none.
struct ToolbarButton {
    bool enabled = false;
    std::string hover;
    std::string disabled_hover;

    bool operator==(const ToolbarButton&) const = default;
};

struct Toolbar {
    ToolbarButton back, forward, next_unread, new_post, reply, get_new_headers, mark_group_read;
};

Toolbar toolbar_state(const App& app);

// Whether the open group has loaded and takes no posts.
bool read_only_group(const App& app);

// "Get new headers": the check of all groups starts now.
void get_new_headers(App& app);
// "Mark group read": the open group's articles show read at once and the
// core marks them in the message base. Nothing without an open group.
void mark_group_read(App& app);

// The status line's pieces, left to right.
struct StatusLine {
    std::vector<std::string> servers;   // "{server}: {text}", or the text alone for ""
    std::optional<std::string> counts;  // "250 articles, 12 unread", when a group is loaded
    bool read_only = false;             // "read-only group"
};
StatusLine status_line(const App& app);
// "1 article" or "{n} articles", then ", {unread} unread".
std::string article_counts(std::size_t articles, std::size_t unread);

// Removes the notice at `index` (nothing when there is none).
void dismiss_notice(App& app, std::size_t index);

}  // namespace rv::app
