// What the user does to one article of the list from the Article menu, the
// list's context menu or a shortcut; whether the open article is the
// user's own; and opening the raw-message viewer.
#pragma once

#include <cstddef>

#include "app/app.h"

namespace rv {

// The menus pass these codes; an unknown code counts as Reply.
enum class ArticleAction : int {
    Reply = 0,
    ToggleRead = 1,
    ToggleInteresting = 2,
    MarkThreadRead = 3,
    ToggleBozo = 4,
    ToggleNotable = 5,
};

namespace app {

// Acts on the article at `index` of the open group's list. Everything but
// Reply needs a loaded group.
void article_action(App& app, std::size_t index, ArticleAction action);
// True when the open article's From address is one of the identities'
// (ASCII letter case ignored).
bool current_article_is_mine(const App& app);
// Opens the raw-message viewer on the open article.
void show_raw_message(App& app);

}  // namespace app
}  // namespace rv
