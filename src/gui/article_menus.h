// The article menus' drawing: the shared article actions, the Article and
// Navigate menus of the menu bar, the article list's row menu, and the
// link, picture and attachment menus the article view shows on a right
// click. What they show and do is in app/article_menus.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/article_menus.h"
#include "app/article_view.h"
#include "message/links.h"

namespace rv::app {

// The shared article actions inside an open menu; the action clicked, if any.
std::optional<ArticleAction> show_article_menu(const article_menus::ArticleFacts& facts);
// The Article and Navigate menus' bodies (between BeginMenu and EndMenu).
void show_article_bar_menu(App& app);
void show_navigate_menu(App& app);
// The row menu's body for the article at `index`; a click sets `result` to
// (index, action number), which the article list carries out after drawing.
void show_article_row_menu(const GroupView& view, std::size_t index, const Filters& filters,
                           std::span<const PostMark> marks, bool can_post,
                           std::optional<std::pair<std::size_t, int>>& result);

// The "Copy" and "Visit" submenus of the article text's menu, each listing
// at most the first 60 links. A click sets `result` to the entry's
// description ("menu: Copy link …" / "menu: Visit …"). Without an opener
// there is no "Visit". Labels and hover texts show invisible controls as
// "<U+202E>"; a link the opener refuses sets `refused` to the notice that
// says why.
void show_link_menu(std::span<const Link> links, std::optional<std::string>& result, UrlOpener* opener,
                    std::optional<std::string>& refused);
void show_link_copy_list(std::span<const Link> links, std::optional<std::string>& result);
void show_link_visit_list(std::span<const Link> links, std::optional<std::string>& result, UrlOpener& opener,
                          std::optional<std::string>& refused);

// The menus of a picture below the message text and of an attachment
// button: a click sets `action` (Save or CopyPicture of `index`), which the
// article view carries out after drawing.
// "Save picture as…" and "Copy picture".
void show_picture_menu(std::optional<AttachmentAction>& action, std::size_t index);
// "Save as…", and "Copy picture" for the picture types the clipboard takes.
void show_attachment_menu(std::optional<AttachmentAction>& action, std::size_t index, const Attachment& attachment);

}  // namespace rv::app
