/*
 * Builds compose windows for replies and new posts out of the state held in App. Both entry points
 * take the same path: check that the open group takes posts, stop at the identities window if no
 * identity can post, gather the signature and the target groups, then append the finished window
 * to app.compose_windows with its spelling dictionary. A post that has to wait leaves only its
 * kind in app.waiting_post, so it is prepared from the start again once an identity exists.
 */
#include "app/replies.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/datefmt.h"
#include "app/identities_dialog.h"
#include "base/text.h"
#include "message/compose.h"
#include "spell/language.h"

namespace rv {

namespace app {
namespace {

// The quotation is wrapped at the configured column, but never narrower.
constexpr std::size_t min_quote_width = 30;

// The order of the configured identities decides. The result is an index into config.identity and
// holds only while that list is unchanged.
std::optional<std::size_t> first_usable_identity(const App& app) {
    const auto& ids = app.config.identity;
    auto it = std::find_if(ids.begin(), ids.end(), [](const Identity& i) { return i.is_usable(); });
    if (it == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
}

// Only a known No refuses. While group_view is empty the answer is yes, so a post can start before
// the group's details are there.
bool open_group_takes_posts(const App& app) {
    return app.current_group && !(app.group_view && app.group_view->posting == PostingStatus::No);
}

// Without a usable identity the identities window asks for one first; the
// post opens when it closes. True when the post has to wait.
bool wait_for_identity(App& app, WaitingPost kind) {
    if (first_usable_identity(app)) return false;
    open_identity_prompt(app, std::string(post_identity_prompt));
    // Set after the prompt has opened, because opening puts a new dialog in place and would lose a
    // flag set earlier.
    if (app.dialogs.identities) {
        app.dialogs.identities->post_waiting = true;
        app.waiting_post = kind;
    }
    return true;
}

// The address stands in for a missing name, and the date is left out when absent or when it
// formats to nothing: "Ann wrote:".
std::string attribution(const Article& article) {
    const std::string& author = article.from_name.empty() ? article.from_addr : article.from_name;
    std::string when = article.date ? datefmt::format_local_time(*article.date) : std::string();
    if (when.empty()) return fmt::format("{} wrote:", author);
    return fmt::format("On {}, {} wrote:", when, author);
}

void open_compose_window(App& app, ComposeWindow window, std::string_view server, std::string_view group) {
    window.dictionary = spell::language_for_post(app.spell.dictionaries, app.config, server, group);
    app.compose_windows.push_back(std::move(window));
}

}  // namespace

void start_reply(App& app) {
    if (!open_group_takes_posts(app) || !app.open_article) return;
    if (wait_for_identity(app, WaitingPost::Reply)) return;
    const Article& article = app.open_article->article;
    const std::string& server = app.current_group->first;
    auto identity = first_usable_identity(app);
    auto signature = read_signature(app, identity);
    auto groups = compose::reply_groups(article);
    // An article without a Message-ID header is referred to by the id it was opened under.
    const std::string& message_id = article.message_id.empty() ? app.open_article->message_id : article.message_id;
    auto width = std::max<std::size_t>(app.config.ui.quote_wrap_column, min_quote_width);
    std::optional<std::string_view> selection;
    // An empty selection counts as none, so the whole article is quoted.
    if (app.quote_text && !app.quote_text->empty()) selection = *app.quote_text;
    auto quote = compose::quote_reply(article, selection, attribution(article), width);
    auto window = ComposeWindow::create(server, identity, groups, compose::reply_subject(article.subject),
                                        compose::reply_references(article.references, message_id), quote,
                                        std::move(signature));
    // front() on an empty list is undefined, hence the check.
    std::string first_group = groups.empty() ? std::string() : groups.front();
    open_compose_window(app, std::move(window), server, first_group);
}

void start_new_post(App& app) {
    if (!open_group_takes_posts(app)) return;
    if (wait_for_identity(app, WaitingPost::NewPost)) return;
    const auto& [server, group] = *app.current_group;
    auto identity = first_usable_identity(app);
    auto window = ComposeWindow::create(server, identity, {group}, "", {}, "", read_signature(app, identity));
    open_compose_window(app, std::move(window), server, group);
}

void open_identity_prompt(App& app, std::string message) {
    if (app.config.identity.empty()) {
        Identity me;
        me.name = "Me";
        app.config.identity.push_back(std::move(me));
    }
    app.dialogs.identities = identities_dialog::open(app.config.identity, app.locations.config_dir, std::move(message));
}

std::string read_signature(const App& app, std::optional<std::size_t> identity) {
    if (!identity || *identity >= app.config.identity.size()) return {};
    const auto& file = app.config.identity[*identity].signature_file;
    if (!file) return {};
    auto folder = app.locations.config_file.parent_path();
    // A relative path is taken from the folder of the configuration file, not from the working
    // directory.
    auto path = file->is_absolute() || folder.empty() ? *file : folder / *file;
    auto text = identities_dialog::read_signature_file(path);
    if (!text) return {};
    // Trailing blank space goes, so a file of blank lines gives no signature rather than a lone
    // separator.
    std::string_view kept = text::trim_end(*text);
    if (kept.empty()) return {};
    return fmt::format("-- \n{}\n", kept);
}

}  // namespace app
}  // namespace rv
