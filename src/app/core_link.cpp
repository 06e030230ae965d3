// The application's side of the core: starting it, sending commands and
// applying the events that come back.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/group_arrival.h"
#include "app/replies.h"
#include "app/search_dialog.h"
#include "app/secrets.h"
#include "base/log.h"
#include "base/overloaded.h"

namespace rv::app {
namespace {

auto logger() { return log::get("ravlo::app"); }

// The parts of a multipart binary headed by this Message-ID, when it has two or more.
const std::vector<std::string>* binary_parts(const App& app, const std::string& message_id) {
    // The returned pointer borrows the vector held in binary_map, so it is good only while that
    // entry stays unchanged. An entry with a single part counts as an ordinary article and gives
    // null.
    auto it = app.binary_map.find(message_id);
    return it != app.binary_map.end() && it->second.size() >= 2 ? &it->second : nullptr;
}

bool is_open_group(const App& app, const std::string& server, const std::string& group) {
    return app.current_group && app.current_group->first == server && app.current_group->second == group;
}

void reload_open_group(App& app) {
    // Loading is asynchronous: the command goes out here and the articles come back later as a
    // GroupLoaded event.
    if (app.current_group)
        send_command(app, CoreCommand::LoadGroup{app.current_group->first, app.current_group->second});
}

// Stores a server's new group list and, when it holds the group waiting to be reopened, opens that
// group. If the list belongs to another server or lacks the group, group_to_reopen stays set for a
// later event.
void on_subscriptions(App& app, CoreEvent::Subscriptions& e) {
    std::optional<std::pair<std::string, std::string>> reopen;
    if (app.group_to_reopen && app.group_to_reopen->first == e.server &&
        std::any_of(e.groups.begin(), e.groups.end(),
                    [&](const GroupSummary& g) { return g.name == app.group_to_reopen->second; })) {
        // Moving from an optional leaves it engaged with an emptied pair, so the reset is what
        // really ends the wait. The name comparison has to come before e.groups is moved into
        // group_lists.
        reopen = std::move(app.group_to_reopen);
        app.group_to_reopen.reset();
    }
    app.group_lists[e.server] = std::move(e.groups);
    // The group is opened only once its server's list is in place.
    if (reopen) open_group(app, reopen->first, reopen->second);
}

void on_article(App& app, CoreEvent::Article& e) {
    // The user may have moved on to another article since the request. A late arrival, or an event
    // without an article, changes nothing.
    if (app.awaited_article != e.message_id || !e.article) return;
    app.open_article = OpenArticle{e.message_id, std::move(*e.article)};
    app.quote_text.reset();
    app.article_end_visible = false;
    if (app.config.ui.skip_quotes) app.skip_quotes_article = e.message_id;
    else app.skip_quotes_article.reset();
    // This updates the loaded rows, while the SetRead command at the end tells the core. Neither
    // does the other's work, so both are needed.
    set_read_flag(app, e.message_id, true);
    // A reply asked for before the article had arrived starts now that open_article is set. The
    // pending mark is cleared first, so a repeated arrival doesn't start a second reply.
    if (app.pending_reply == e.message_id) {
        app.pending_reply.reset();
        start_reply(app);
    }
    send_command(app, CoreCommand::SetRead{e.message_id, true});
}

// A post or cancel that went out: the server's status says so, and so does a
// notice, since the check the core starts right after it replaces the status
// before the user could read it.
void confirm(App& app, const std::string& server, std::string text) {
    // The status takes a copy, because the notice below takes the string itself.
    app.status_texts[server] = text;
    add_notice(app, std::move(text));
}

// An error that ends the wait for the awaited article: the view says so
// instead of waiting on.
void note_article_failure(App& app, const CoreEvent::Error& e) {
    if (!app.awaited_article) return;
    const std::string& id = *app.awaited_article;
    const auto parts = app.binary_map.find(id);
    const bool binary = parts != app.binary_map.end() && parts->second.size() >= 2;
    // Errors are matched by their context text, so these strings must stay equal to the ones the
    // core reports. A multipart binary has a fixed text without an id; for a plain article with id
    // x the context must be exactly "fetching article x".
    if (binary ? e.context == "fetching the parts of a binary" : e.context == "fetching article " + id)
        app.failed_article = {id, e.message};
}

// The Message-ID decides what went out, tried in this order: a cancel, a post whose compose window
// is still open, a post whose window was closed while sending. An id found in none of them is
// ignored.
void on_posted(App& app, CoreEvent::Posted& e) {
    if (auto c = app.pending_cancels.find(e.message_id); c != app.pending_cancels.end()) {
        confirm(app, e.server, fmt::format("Cancelled your post \"{}\"", c->second));
        // The entry holds the subject text used in the confirmation, so it is erased only after
        // that has been built.
        app.pending_cancels.erase(c);
        return;
    }
    auto it = std::find_if(app.compose_windows.begin(), app.compose_windows.end(), [&](const ComposeWindow& w) {
        // as_sending gives null for a window that isn't sending, so drafts and failed posts are
        // passed over.
        auto* sending = w.send_state.as_sending();
        return sending && sending->message_id == e.message_id;
    });
    if (it == app.compose_windows.end()) {
        // Its window was closed while it was sent: only the draft is left.
        if (auto c = app.closed_sends.find(e.message_id); c != app.closed_sends.end()) {
            // Left empty because no window remains to supply a saved text; the draft is named by
            // its path alone.
            std::optional<std::string> text;
            drafts::delete_draft({c->second.draft_path, text});
            auto groups = compose::group_list(c->second.draft.newsgroups);
            logger()->info("posted {} to {}", e.message_id, fmt::join(groups, ","));
            confirm(app, e.server, fmt::format("Posted to {}", fmt::join(groups, ", ")));
            app.closed_sends.erase(c);
        }
        return;
    }
    // The draft's path, its saved text and the group list all live in the window, so they are used
    // before the window is erased at the end.
    drafts::delete_draft({it->draft_path, it->saved_draft_text});
    auto groups = it->newsgroup_list();
    logger()->info("posted {} to {}", e.message_id, fmt::join(groups, ","));
    confirm(app, e.server, fmt::format("Posted to {}", fmt::join(groups, ", ")));
    app.compose_windows.erase(it);
}

// Looks the id up in the same places as on_posted, but keeps the post: an open window turns to the
// failed state, and a closed one is rebuilt from its draft.
void on_post_failed(App& app, CoreEvent::PostFailed& e) {
    if (auto c = app.pending_cancels.find(e.message_id); c != app.pending_cancels.end()) {
        logger()->warn("cancel {} not accepted: {}", e.message_id, e.error);
        add_notice(app, fmt::format("Couldn't cancel your post \"{}\": {}", c->second, e.error));
        // A refused cancel is forgotten like an accepted one, so trying again needs a new entry in
        // pending_cancels.
        app.pending_cancels.erase(c);
        return;
    }
    logger()->warn("post {} not accepted: {}", e.message_id, e.error);
    for (auto& w : app.compose_windows) {
        auto* sending = w.send_state.as_sending();
        if (sending && sending->message_id == e.message_id) w.send_state = SendState{SendState::Failed{e.error}};
    }
    // A window closed while its post was sent comes back with its draft and
    // the reason, so nothing typed is lost.
    if (auto c = app.closed_sends.find(e.message_id); c != app.closed_sends.end()) {
        auto window = ComposeWindow::from_draft(c->second.draft, read_signature(app, c->second.draft.identity));
        window.notice.reset();
        window.draft_path = c->second.draft_path;
        // The path and the saved text belong together: on_posted hands both to delete_draft if a
        // later attempt succeeds. Without a draft file there is no saved text to set.
        if (window.draft_path) window.saved_draft_text = drafts::format_draft(c->second.draft);
        window.send_state = SendState{SendState::Failed{e.error}};
        app.compose_windows.push_back(std::move(window));
        app.closed_sends.erase(c);
    }
}

}  // namespace

// Handlers may move the payload out of the event, so the caller must treat it as spent afterwards.
void apply_event(App& app, CoreEvent& event) {
    // One handler per event: an event without one does not compile.
    std::visit(
        Overloaded{
            [&](CoreEvent::Status& e) { app.status_texts[e.server] = std::move(e.text); },
            [&](CoreEvent::Error& e) {
                // Comes in addition to the notice: an error that has nothing to do with the
                // awaited article is still shown to the user.
                note_article_failure(app, e);
                add_notice(app, fmt::format("Error {}: {}", e.context, e.message));
            },
            [&](CoreEvent::Subscriptions& e) { on_subscriptions(app, e); },
            [&](CoreEvent::GroupList& e) {
                // The dialog may have been closed, or reopened for another server, since the list
                // was requested; such a list is dropped.
                if (app.dialogs.subscribe && app.dialogs.subscribe->server == e.server)
                    app.dialogs.subscribe->groups = std::move(e.groups);
            },
            [&](CoreEvent::HeadersFetched& e) {
                // New headers for a group that isn't open need no reload here. For the open one
                // the rows are refreshed through LoadGroup and the GroupLoaded event that answers
                // it.
                if (is_open_group(app, e.server, e.group)) send_command(app, CoreCommand::LoadGroup{e.server, e.group});
            },
            [&](CoreEvent::GroupLoaded& e) {
                if (e.view) receive_group(app, std::move(*e.view));
            },
            [&](CoreEvent::Article& e) { on_article(app, e); },
            [&](CoreEvent::FiltersApplied&) { reload_open_group(app); },
            [&](CoreEvent::BatchDone& e) {
                app.running_batches.erase(e.name);
                auto text = e.new_articles == 1 ? fmt::format("Batch {}: 1 new article", e.name)
                                                : fmt::format("Batch {}: {} new articles", e.name, e.new_articles);
                // The download count is added only when there is one, as in "Batch night: 3 new
                // articles, 2 downloaded".
                if (e.downloaded > 0) text += fmt::format(", {} downloaded", e.downloaded);
                set_status(app, std::move(text));
            },
            [&](CoreEvent::PurgeDone& e) {
                set_status(app, e.removed == 0   ? std::string("No articles were old enough to remove")
                                : e.removed == 1 ? std::string("Removed 1 old article")
                                                 : fmt::format("Removed {} old articles", e.removed));
                reload_open_group(app);
            },
            [&](CoreEvent::SearchResults& e) {
                // Results can arrive after the dialog was closed. The query travels with the hits,
                // so accept_results can tell which search they answer.
                if (app.dialogs.search && e.query)
                    search_dialog::accept_results(*app.dialogs.search, *e.query, std::move(e.hits));
            },
            [&](CoreEvent::Posted& e) { on_posted(app, e); },
            [&](CoreEvent::PostFailed& e) { on_post_failed(app, e); },
        },
        event.value);
}

void start_core(App& app) {
    // The old core is destroyed before the new one starts, since both may use the same database
    // file. It also means that a failed start leaves no core at all, and send_command and
    // drain_core_events then do nothing.
    app.core.reset();
    // The old core's batches will never report back.
    app.running_batches.clear();
    // A first start has no data folder yet; a failure shows in the start's own error.
    std::error_code ignored;
    std::filesystem::create_directories(app.locations.data_dir, ignored);
    CoreArgs args;
    args.config = app.config;
    args.db_path = app.locations.data_dir / "ravlo.db";
    CredentialStore* store = app.credentials ? app.credentials : &credential_store::system();
    // The lambda holds a plain pointer to the store, which must therefore outlive the core. The
    // password is looked up when the core asks for it and isn't kept in the arguments.
    args.password = [store](std::string_view server) { return secrets::get_password(*store, server); };
    args.wake = app.wake;
    auto started = Core::start(std::move(args));
    if (!started) {
        add_notice(app, fmt::format("Could not open the message base: {}", started.error().text()));
        return;
    }
    // The filters go in before app.core is set, so they are ahead of every command sent through
    // send_command. The core gets its own copy, and later edits to app.filters don't reach it by
    // themselves.
    started->send(CoreCommand::SetFilters{std::make_unique<Filters>(app.filters)});
    app.core.emplace(std::move(*started));
}

// Widens read marks on a multipart binary to its parts before passing the command on; other
// commands go through unchanged. Without a running core the command is dropped, not queued.
void send_command(App& app, CoreCommand command) {
    if (!app.core) return;
    if (auto* set = command.get<CoreCommand::SetRead>()) {
        if (const auto* parts = binary_parts(app, set->message_id)) {
            if (set->read) {
                // Marking read fits in one command for all parts. MarkRead can't express unread,
                // so that direction sends one SetRead per part.
                app.core->send(CoreCommand::MarkRead{*parts});
            } else {
                for (const auto& part : *parts) app.core->send(CoreCommand::SetRead{part, false});
            }
            return;
        }
    } else if (auto* mark = command.get<CoreCommand::MarkRead>()) {
        std::vector<std::string> ids;
        // Each head is replaced by its parts and other ids are kept in order: with a heading a1
        // and a2, the list a, b becomes a1, a2, b.
        for (auto& id : mark->message_ids) {
            if (const auto* parts = binary_parts(app, id)) ids.insert(ids.end(), parts->begin(), parts->end());
            else ids.push_back(std::move(id));
        }
        mark->message_ids = std::move(ids);
    }
    app.core->send(std::move(command));
}

void drain_core_events(App& app) {
    if (!app.core) return;
    // Handlers may send new commands while this loop runs.
    for (auto& event : app.core->poll_events()) apply_event(app, event);
}

// Changes the flag only in the loaded view and its rows; telling the core is left to the caller.
// With no group loaded nothing is recorded.
void set_read_flag(App& app, std::string_view message_id, bool read) {
    if (!app.group_view) return;
    // The id itself stays in the list beside the parts. A duplicate does no harm, as the list is
    // only searched.
    std::vector<std::string> ids{std::string(message_id)};
    if (const auto* parts = binary_parts(app, ids.front())) ids.insert(ids.end(), parts->begin(), parts->end());
    note_change(app, read ? GroupArrival::Change::Kind::Read : GroupArrival::Change::Kind::Unread, message_id);
    auto& articles = app.group_view->articles;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < articles.size(); ++i)
        if (articles.read(i) != read && std::find(ids.begin(), ids.end(), articles.message_id(i)) != ids.end()) {
            articles.set_read(i, read);
            changed.push_back(i);
        }
    // Updating the affected rows is tried first; when update_read_rows reports false, all rows are
    // rebuilt.
    if (!threads::update_read_rows(*app.group_view, app.sort, app.rows_basis, app.rows, changed)) rebuild_rows(app);
}

std::optional<std::size_t> find_article_row(const App& app, std::string_view message_id) {
    if (!app.group_view) return std::nullopt;
    // The search uses the id that binary_head returns, not the one passed in, so a binary is
    // looked for under its head.
    return first_with_id(*app.group_view, binary_head(app.binary_map, message_id));
}

}  // namespace rv::app
