/*
 * Carries out one action on one article of the open group's list. Read and interesting marks
 * change the list in memory first, then go to the core as a command that names articles by message
 * id, so the message base follows. The bozo and notable actions edit the filters instead and have
 * them saved at once. A reply starts immediately if the article is open; otherwise its id is left
 * in pending_reply and the article is selected, so the compose window comes in a later frame.
 */
#include "app/article_actions.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/identities_dialog.h"
#include "app/replies.h"
#include "app/settings_changes.h"
#include "app/threads.h"
#include "base/text.h"
#include "base/unix_time.h"

namespace rv::app {
namespace {

// The filters file is written and the core re-filters in this very frame.
void save_filters_now(App& app) {
    // The same value serves as due time and as current time, so the save is due without reading a
    // clock. A save already pending for later is replaced by this one.
    constexpr double at_once = -std::numeric_limits<double>::infinity();
    app.filters_save_due = at_once;
    save_filters_if_due(app, at_once);
}

struct Author {
    std::string name;
    std::string address;
    std::string shown;  // the name, or the address when the name is empty
};

Author author_of(const GroupView& view, std::size_t index) {
    Author a{std::string(view.articles.from_name(index)), std::string(view.articles.from_addr(index)), {}};
    a.shown = a.name.empty() ? a.address : a.name;
    return a;
}

void toggle_bozo(App& app, const Author& author) {
    // The result is the position of the matching entry, which may be a pattern such as
    // *@example.invalid and not the author's own. Just that one entry is erased.
    if (auto found = app.filters.is_bozo(author.name, author.address)) {
        app.filters.bozo.erase(app.filters.bozo.begin() + static_cast<std::ptrdiff_t>(*found));
        set_status(app, fmt::format("{} is out of the bozo bin", author.shown));
    } else {
        Bozo entry;
        // The address identifies the author whenever there is one, and the name is then left
        // empty. The name is stored only for an author with no address.
        entry.name = author.address.empty() ? author.name : std::string();
        entry.address = author.address;
        // Expiry at start-up is reckoned from this time.
        entry.added = unix_now();
        entry.action = BozoAction::MarkRead;
        entry.whole_thread = false;
        app.filters.bozo.push_back(std::move(entry));
        set_status(app,
                   fmt::format("{} is in the bozo bin: their posts are marked read and shown faintly", author.shown));
    }
    save_filters_now(app);
}

void toggle_notable(App& app, const Author& author) {
    if (auto found = app.filters.is_notable(author.name, author.address)) {
        app.filters.notable.erase(app.filters.notable.begin() + static_cast<std::ptrdiff_t>(*found));
        set_status(app, fmt::format("{} is no longer a notable poster", author.shown));
    } else {
        Notable entry;
        // Same choice as for the bozo bin: the address if present, otherwise the name.
        entry.name = author.address.empty() ? author.name : std::string();
        entry.address = author.address;
        entry.added = unix_now();
        app.filters.notable.push_back(std::move(entry));
        set_status(app, fmt::format("{} is a notable poster: their posts stand out", author.shown));
    }
    save_filters_now(app);
}

// Works from any article of the thread, not just its root. The caller has checked that a group is
// loaded and that the index is in range.
void mark_thread_read(App& app, std::size_t index) {
    auto& articles = app.group_view->articles;
    std::vector<std::string> marked;
    std::vector<std::size_t> changed;
    for (std::size_t member :
         threads::thread_members(*app.group_view, app.sort, index, app.rows, app.rows_basis)) {
        // Articles already read are passed over, so they produce neither a change note nor an id
        // in the command.
        if (articles.read(member)) continue;
        articles.set_read(member, true);
        marked.emplace_back(articles.message_id(member));
        note_change(app, GroupArrival::Change::Kind::Read, marked.back());
        changed.push_back(member);
    }
    // Runs after all marks are set, because the rows are brought up to date from them. When the
    // rows cannot be updated in place, they are rebuilt in full.
    if (!threads::update_read_rows(*app.group_view, app.sort, app.rows_basis, app.rows, changed)) rebuild_rows(app);
    // One command carries the whole thread. The ids are moved out here, after their last use, and
    // a thread with nothing unread sends no command.
    if (!marked.empty()) send_command(app, CoreCommand::MarkRead{std::move(marked)});
}

void reply(App& app, std::size_t index) {
    // Without a loaded group the index means nothing, so the reply goes by the open article alone.
    if (!app.group_view) {
        start_reply(app);
        return;
    }
    if (index >= app.group_view->articles.size()) return;
    std::string message_id(app.group_view->articles.message_id(index));
    if (app.open_article && app.open_article->message_id == message_id) {
        start_reply(app);
        return;
    }
    // The article is not the open one, so its id is remembered and selecting it brings in the text
    // the reply needs.
    app.pending_reply = std::move(message_id);
    select_article(app, index);
}

}  // namespace

void article_action(App& app, std::size_t index, ArticleAction action) {
    // Sorts the codes first: the five named here need a loaded group and a valid index, while
    // Reply and any unknown code leave before that check.
    switch (action) {
    case ArticleAction::ToggleRead:
    case ArticleAction::ToggleInteresting:
    case ArticleAction::MarkThreadRead:
    case ArticleAction::ToggleBozo:
    case ArticleAction::ToggleNotable: break;
    default: reply(app, index); return;
    }
    if (!app.group_view || index >= app.group_view->articles.size()) return;
    auto& articles = app.group_view->articles;
    std::string message_id(articles.message_id(index));
    switch (action) {
    case ArticleAction::ToggleRead: {
        bool read = !articles.read(index);
        set_read_flag(app, message_id, read);
        // The command carries the new value, not a request to toggle, so the core need not know
        // what the list showed. The id is moved here because this is its last use.
        send_command(app, CoreCommand::SetRead{std::move(message_id), read});
        break;
    }
    case ArticleAction::ToggleInteresting: {
        bool flagged = !articles.flagged(index);
        articles.set_flagged(index, flagged);
        note_change(app, flagged ? GroupArrival::Change::Kind::Flagged : GroupArrival::Change::Kind::Unflagged,
                    message_id);
        send_command(app, CoreCommand::SetFlagged{std::move(message_id), flagged});
        break;
    }
    case ArticleAction::MarkThreadRead: mark_thread_read(app, index); break;
    case ArticleAction::ToggleBozo: toggle_bozo(app, author_of(*app.group_view, index)); break;
    case ArticleAction::ToggleNotable: toggle_notable(app, author_of(*app.group_view, index)); break;
    default: break;
    }
}

bool current_article_is_mine(const App& app) {
    if (!app.open_article) return false;
    std::string_view address = text::trim(app.open_article->article.from_addr);
    // An empty address would equal that of an identity whose From is empty, so it is ruled out
    // before the comparison.
    if (address.empty()) return false;
    for (const auto& identity : app.config.identity)
        if (text::iequals_ascii(identities_dialog::split_from(identity.from).second, address)) return true;
    return false;
}

void show_raw_message(App& app) {
    if (!app.open_article) return;
    // A viewer that is already open is replaced by the new one.
    app.dialogs.raw_message = RawMessageDialog{app.open_article->article.subject, app.open_article->article.raw};
}

}  // namespace rv::app
