// What the article menus show and do, headless: the shared article actions
// (the Article menu and the article list's row menu), the rest of the
// Article menu, the Navigate menu, and the small menus of the article view
// (links, pictures, attachments). The drawing in gui/article_menus reads
// these entries and calls back here for the clicks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/article_actions.h"
#include "app/threads.h"

namespace rv::article_menus {

// What the shared article actions are drawn from.
struct ArticleFacts {
    bool read = false;
    bool flagged = false;
    std::string from_name;
    std::string from_addr;
    bool thread_has_unread = false;
    bool is_bozo = false;
    bool is_notable = false;
    bool is_own_post = false;
    bool can_post = false;

    bool operator==(const ArticleFacts&) const = default;
};

// One entry of a menu. A separator has no label and is drawn before the
// entry it belongs to.
struct Entry {
    std::string label;
    std::string shortcut;  // empty: none
    bool enabled = true;
    std::optional<std::string> hover;  // shown while enabled
    std::optional<std::string> disabled_hover;
    bool separator_before = false;

    bool operator==(const Entry&) const = default;
};

struct ActionEntry {
    Entry entry;
    ArticleAction action = ArticleAction::Reply;

    bool operator==(const ActionEntry&) const = default;
};

inline constexpr std::string_view read_only_hover = "This group is read-only: it doesn't take posts";
inline constexpr std::string_view thats_you_hover = "That's you (View > Colours > Your own posts to make them stand out)";
inline constexpr std::string_view no_article_text = "Select an article first";

// The facts of the article at `index` of `view`: its flags and author, its
// thread's read state, the filters' verdicts and its own-post mark (false
// when `marks` is shorter).
ArticleFacts facts_of(const GroupView& view, std::size_t index, const Filters& filters, std::span<const PostMark> marks,
                      bool can_post);
// The shared article actions, top to bottom.
std::vector<ActionEntry> article_entries(const ArticleFacts& facts);

// ---------------------------------------------------------------- Article

// "New post": a group is open and takes posts (one still loading counts).
Entry new_post_entry(const App& app);
// The facts of the selected article, when a group view is loaded and an
// article of it is selected.
std::optional<ArticleFacts> selected_facts(const App& app);
// "Cancel this post…" and "View raw message".
Entry cancel_entry(const App& app);
Entry raw_message_entry(const App& app);
// Opens the cancel window on the open article; nothing without an open
// article or group.
void cancel_post(App& app);

// ---------------------------------------------------------------- Navigate

Entry back_entry(const App& app);
Entry forward_entry(const App& app);
Entry next_unread_entry(const App& app);
// "Go to article #…": opens the window with an empty number text.
void open_go_to_article(App& app);

// ---------------------------------------------------------------- Article view

// At most this many links are listed under "Copy" and under "Visit".
inline constexpr std::size_t link_limit = 60;
// A URL for a one-line label: whole up to 50 characters, else its first 34
// characters, "…" and its last 15.
std::string shorten_url(std::string_view url);
// The notice for a link the opener refused: "Couldn't open {link}: {why}",
// the link as shown (invisible controls as "<U+202E>").
std::string link_refused_text(std::string_view shown_url, std::string_view why);
// The attachment menu offers "Copy picture" for these types only.
bool is_copyable_picture(std::string_view mime_type);

}  // namespace rv::article_menus

namespace rv::app {
using article_menus::shorten_url;
}  // namespace rv::app
