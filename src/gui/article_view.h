// The article view: the open article's headers, the attachments' place, the
// bar of a skipped quote and the message text in a scrolling area of its
// own per message; the message text box with its line colours and its
// menu; and the header rows of a grid.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "editor/layout.h"

namespace rv::gui {
class TextureCache;
}

namespace rv::colors {
// One row of a two-column table: the name in the colour of header names,
// the value in the colour of header values; ends the row.
void header_row(const Palette& palette, std::string_view name, std::string_view value);
}  // namespace rv::colors

namespace rv::app {

// Draws the view into the current area (its whole available size) and
// applies what was asked in it. `textures` may be null (no pictures).
void show_article_view(App& app, UiHost& host, gui::TextureCache* textures);

// The header grid (every header, or the four), `width` wide (0: all there is).
void show_header_grid(bool all, const Article& article, const Palette& palette, float width = 0);

// The colour sections of a message text: one per line (quote levels,
// signature), the markers of a quoted line kept on one row.
void layout_message_text(std::string_view text, editor::FontId font, const Palette& palette,
                         std::vector<editor::Section>& sections);
// The text box's layouter over layout_message_text.
editor::Layouter message_layouter(editor::FontId font, const Palette& palette);

struct ArticleTextInput {
    std::string message_id;
    std::string* body = nullptr;  // the text shown; never changed
    ImFont* font = nullptr;
    bool has_pictures = false;
    float view_height = 0;
    std::optional<std::size_t> skip_char;
    const std::optional<std::string>* reply_selection = nullptr;
    bool can_post = false;
    const Palette* palette = nullptr;
    std::uint64_t layout_key = 0;
    UrlOpener* links = nullptr;  // "Visit"; none leaves the entry out
};

struct ArticleTextOutput {
    // Set in the frames the text's menu is open: the selection, or none.
    std::optional<std::optional<std::string>> new_reply_selection;
    bool reply_quoting_clicked = false;
    std::optional<SkipTarget> skip_target;
    // The chosen menu entry's description ("menu: Reply quoting selection").
    std::optional<std::string> menu_result;
    // Why a chosen link was not opened, for a notice.
    std::optional<std::string> link_refused;
};

// The message text box of the view's scrolling area, with its menu.
ArticleTextOutput show_article_text(UiHost& host, const ArticleTextInput& input);

// Identities of the view's per-message memory.
WidgetId article_text_id(std::string_view message_id);

}  // namespace rv::app
