/*
 * Turns article and application state into menu entries held as plain data, so labels, greying and
 * hover texts can be checked without drawing anything. For the shared article actions, facts_of or
 * selected_facts first copies what matters about one article into an ArticleFacts, and
 * article_entries then builds the list from that copy alone. The remaining entries are read
 * straight from the App each time they are asked for, so they hold no state between calls. Link
 * labels are shortened here too, counted in characters rather than bytes.
 */
#include "app/article_menus.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/article_list.h"
#include "app/article_pictures.h"
#include "app/shortcuts.h"
#include "app/small_dialogs.h"
#include "base/text.h"

namespace rv::article_menus {
namespace {

std::string who(const ArticleFacts& facts) { return facts.from_name.empty() ? facts.from_addr : facts.from_name; }

// A hover that isn't given stays unset, which is different from an empty text. Shortcut and
// separator keep their defaults, and callers set them afterwards. The texts are copied, so the
// entry doesn't depend on the views passed in.
Entry with_hovers(std::string label, bool enabled, std::optional<std::string_view> hover,
                  std::optional<std::string_view> disabled_hover) {
    Entry e;
    e.label = std::move(label);
    e.enabled = enabled;
    if (hover) e.hover = std::string(*hover);
    if (disabled_hover) e.disabled_hover = std::string(*disabled_hover);
    return e;
}

// The byte offset of the character number `n` (the end when shorter).
std::size_t offset_of_char(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    // Each step passes one whole character, so the offset can't land inside a multi-byte one: for
    // "éa" and n = 1 the result is 2.
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) text::next_scalar(text, pos);
    return pos;
}

}  // namespace

ArticleFacts facts_of(const GroupView& view, std::size_t index, const Filters& filters, std::span<const PostMark> marks,
                      bool can_post) {
    ArticleFacts f;
    // An index past the end gives default facts, with can_post false whatever the caller passed.
    if (index >= view.articles.size()) return f;
    const ArticleRef a = view.articles[index];
    f.read = a.read;
    f.flagged = a.flagged;
    f.from_name = std::string(a.from_name);
    f.from_addr = std::string(a.from_addr);
    const auto members = threads::thread_members(view, index);
    // The whole thread counts, not just the replies below this article: a read reply under an
    // unread root still gives true. Members outside the article list are skipped.
    f.thread_has_unread = std::any_of(members.begin(), members.end(), [&](std::size_t m) {
        return m < view.articles.size() && !view.articles[m].read;
    });
    f.is_bozo = filters.is_bozo(f.from_name, f.from_addr).has_value();
    f.is_notable = filters.is_notable(f.from_name, f.from_addr).has_value();
    f.is_own_post = index < marks.size() && marks[index] == PostMark::MyArticle;
    f.can_post = can_post;
    return f;
}

// The order of the pushes is the order in the menu. Entries that don't apply are greyed, not left
// out, so positions stay the same for every article.
std::vector<ActionEntry> article_entries(const ArticleFacts& facts) {
    const std::string name = who(facts);
    std::vector<ActionEntry> out;
    Entry reply = with_hovers("Reply", facts.can_post, std::nullopt, read_only_hover);
    reply.shortcut = app::shortcut_keys(app::Shortcut::Reply);
    out.push_back({reply, ArticleAction::Reply});

    Entry read = with_hovers(facts.read ? "Mark as unread" : "Mark as read", true, std::nullopt, std::nullopt);
    read.separator_before = true;
    out.push_back({read, ArticleAction::ToggleRead});
    out.push_back({with_hovers("Mark thread as read", facts.thread_has_unread, std::nullopt, std::nullopt),
                   ArticleAction::MarkThreadRead});
    Entry flag = with_hovers(facts.flagged ? "Clear interesting flag" : "Flag as interesting", true, std::nullopt,
                             std::nullopt);
    flag.shortcut = app::shortcut_keys(app::Shortcut::ToggleInteresting);
    out.push_back({flag, ArticleAction::ToggleInteresting});

    // Taking a poster off the list stays possible even for the user's own posts, while adding is
    // not. With is_own_post true, is_notable true gives an enabled "Take" entry and is_notable
    // false a greyed "Make" entry.
    Entry notable = with_hovers(facts.is_notable ? "Take " + name + " off the notable posters"
                                                 : "Make " + name + " a notable poster",
                                facts.is_notable || !facts.is_own_post,
                                "Notable posters: their posts get a colour boost (Tools > Notable posters)",
                                thats_you_hover);
    notable.separator_before = true;
    out.push_back({notable, ArticleAction::ToggleNotable});
    out.push_back({with_hovers(facts.is_bozo ? "Take " + name + " out of the bozo bin"
                                             : "Add " + name + " to the bozo bin",
                               facts.is_bozo || !facts.is_own_post,
                               "Bozo bin: their posts are marked read and shown in a faint colour (Tools > Bozo bin "
                               "to hide them instead)",
                               thats_you_hover),
                   ArticleAction::ToggleBozo});
    return out;
}

Entry new_post_entry(const App& app) {
    // With no group open the entry is greyed too, but "read-only" would not
    // be why.
    Entry e = with_hovers("New post", app::reply_permission(app), std::nullopt,
                          app.current_group ? std::optional(read_only_hover) : std::nullopt);
    e.shortcut = app::shortcut_keys(app::Shortcut::NewPost);
    return e;
}

std::optional<ArticleFacts> selected_facts(const App& app) {
    // The selection can point past the end of the loaded list, so it is checked against the list's
    // size before use. The group view must be tested first because that size is read from it.
    if (!app.group_view || !app.selected || *app.selected >= app.group_view->articles.size()) return std::nullopt;
    // Anything other than No permits replying, so a moderated group does too.
    return facts_of(*app.group_view, *app.selected, app.filters, app.post_marks,
                    app.group_view->posting != PostingStatus::No);
}

Entry cancel_entry(const App& app) {
    return with_hovers("Cancel this post\u2026", app::current_article_is_mine(app),
                       "Ask the server to remove your post", "Only for your own posts (From is one of your identities)");
}

Entry raw_message_entry(const App& app) {
    Entry e = with_hovers("View raw message", app.open_article.has_value(),
                          "The whole article as received, all headers included", std::nullopt);
    e.shortcut = app::shortcut_keys(app::Shortcut::RawMessage);
    return e;
}

void cancel_post(App& app) { app::open_cancel_post(app); }

Entry back_entry(const App& app) {
    // With three entries, position 0 greys Back and position 2 enables it.
    Entry e = with_hovers("Back", !app.history.entries.empty() && app.history.position > 0, std::nullopt, std::nullopt);
    e.shortcut = app::shortcut_keys(app::Shortcut::Back);
    return e;
}

Entry forward_entry(const App& app) {
    // Adding 1 to the position, instead of taking 1 from the size, avoids unsigned wrap-around on
    // an empty history: 0 + 1 < 0 is false.
    Entry e = with_hovers("Forward", app.history.position + 1 < app.history.entries.size(), std::nullopt, std::nullopt);
    e.shortcut = app::shortcut_keys(app::Shortcut::Forward);
    return e;
}

Entry next_unread_entry(const App& app) {
    Entry e = with_hovers("Next unread", app::has_unread(app), std::nullopt, std::nullopt);
    e.shortcut = "N / Space";
    return e;
}

// Replaces any number text left from an earlier use.
void open_go_to_article(App& app) { app.dialogs.go_to_article = std::string(); }

std::string shorten_url(std::string_view url) {
    std::size_t length = 0;
    // Counts characters, since the size in bytes would cut URLs with non-ASCII characters too
    // early.
    for (std::size_t pos = 0; pos < url.size(); ++length) text::next_scalar(url, pos);
    if (length <= 50) return std::string(url);
    // 34 characters, the ellipsis and 15 more make exactly 50. A URL of 51 characters loses the
    // two at positions 34 and 35. The length is above 50 here, so subtracting 15 can't wrap.
    const std::size_t head = offset_of_char(url, 34);
    const std::size_t tail = offset_of_char(url, length - 15);
    return std::string(url.substr(0, head)) + "\u2026" + std::string(url.substr(tail));
}

std::string link_refused_text(std::string_view shown_url, std::string_view why) {
    return fmt::format("Couldn't open {}: {}", shown_url, why);
}

// The picture can be copied whenever the article view shows it as one.
bool is_copyable_picture(std::string_view mime_type) { return app::is_picture_type(mime_type); }

}  // namespace rv::article_menus
