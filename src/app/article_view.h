// The article view's logic, headless: the rows of the header grid, the
// colour of each line of message text, the quoted-text skip, the scroll
// requests and the remembered scroll offset of every message, the caches
// of the sender picture and the pictures (keyed by Message-ID).
// src/gui/article_view.cpp draws from these.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/colors.h"
#include "app/ui_host.h"
#include "message/article.h"

namespace rv {

class App;

// A picture of the sender: PNG bytes and whether they came from an X-Face.
struct SenderPicture {
    std::shared_ptr<const std::string> png;
    bool from_xface = false;
};

// A picture attachment as the image cache gets it.
struct ArticlePicture {
    std::string source;  // the image cache's name for it
    std::shared_ptr<const std::string> bytes;
};

struct AttachmentAction {
    struct Save {
        std::size_t index = 0;
        bool operator==(const Save&) const = default;
    };
    struct SaveAll {
        bool operator==(const SaveAll&) const = default;
    };
    struct CopyPicture {
        std::size_t index = 0;
        bool operator==(const CopyPicture&) const = default;
    };
    std::variant<Save, SaveAll, CopyPicture> value;
    bool operator==(const AttachmentAction&) const = default;
};

// What costs time per message is built once and kept under its Message-ID.
struct FaceCache {
    std::string key;
    std::optional<SenderPicture> picture;
};
struct PictureCache {
    std::string key;
    std::vector<std::optional<ArticlePicture>> pictures;
};

// One coloured run of the message text. `no_break` marks a quoted line's
// leading run of markers and spaces, which wrapping never splits.
struct TextRun {
    std::size_t start = 0;  // bytes
    std::size_t end = 0;
    ColorItem color = ColorItem::MessageText;
    bool no_break = false;
    bool operator==(const TextRun&) const = default;
};

// Where the row of the skip character starts, and where every row starts,
// in points from the top of the scrolled content.
struct SkipTarget {
    float row_top = 0;
    std::vector<float> row_tops;
};

namespace app {

// Header rows: every header in order when `all`, else From, Subject, Date
// and Newsgroups.
std::vector<std::pair<std::string, std::string>> header_rows(bool all, const Article& article);
// The From row's value: the name alone without an address, the address
// alone when the name is the address, else "name <address>".
std::string from_text(const Article& article);

// The quote level of a line: the number of ">" and "|" in its leading run
// of spaces, ">" and "|".
std::size_t quote_level(std::string_view line);
// The colour runs of a message text, one or two per line (a quoted line's
// leading run is a run of its own); every line from "-- " on is signature.
std::vector<TextRun> message_text_runs(std::string_view text);

// The posting test: a group is open and it is not known to refuse posts.
bool can_post(const App& app);

// The reply selection taken from selected text: the text itself unless it
// is empty or only white space.
std::optional<std::string> reply_selection_from(std::string_view selected);

// The number of characters before the last line of the leading quote of the
// body, when the skip is due for the open message and there is such a quote.
std::optional<std::size_t> skip_char_index(const App& app, std::string_view body);
// Starting from `start`, the largest value not above `limit`.
float largest_up_to(std::span<const float> values, float start, float limit);
// After the text's scrolling area: ends the pending skip of the open message
// and, with a target beyond the top, asks for the scroll that shows it and
// shows the bar (the frame is then laid out again at once).
void finish_skip(App& app, UiHost& host, const std::optional<SkipTarget>& target, float max_scroll);
// "Show it": back to the top, and the bar goes.
void show_skipped_quote(App& app);

// The remembered scroll offset of a message, kept under ("msg_off", id).
std::optional<float> get_message_scroll(WidgetMemory& memory, std::string_view message_id);
void set_message_scroll(WidgetMemory& memory, std::string_view message_id, float offset);

// The scroll the text area is to take before it is shown this frame: a
// page request (taken) from the remembered offset, else an absolute one
// (taken), else none.
std::optional<float> take_scroll_request(App& app, WidgetMemory& memory, std::string_view message_id,
                                         float view_height);
// After the area: remembers its offset (clamped to the content) and sets
// whether the text is scrolled to its end.
void finish_scroll(App& app, WidgetMemory& memory, std::string_view message_id, float offset, float content_height,
                   float visible_height);

// Brings both picture caches to the open message: the sources of the
// previous one are handed to `forget` (the image cache drops them) and the
// caches are built anew.
void update_picture_caches(App& app, const std::function<void(const std::string&)>& forget);
// The image cache's name of a sender picture.
std::string face_source(std::string_view message_id);

}  // namespace app

namespace faces {
// The sender's picture from the raw article text, when it carries one.
std::optional<SenderPicture> sender_picture(std::string_view raw);
}  // namespace faces

namespace app {
// The picture slots of an article's attachments, one per attachment.
std::vector<std::optional<ArticlePicture>> article_pictures(std::string_view message_id,
                                                            const std::vector<Attachment>& attachments);
}  // namespace app

}  // namespace rv
