/*
 * Turns what the small windows report into changes on App. Opening the cancel window fills the
 * `cancel_post` slot of `app.dialogs`, and its answer empties the slot and may lead to
 * `send_cancel`. That records the pending cancel and then queues the post. A go-to result is first
 * parsed into one of three requests, then ends in a selected article, another group being opened,
 * a notice, or nothing. Both result functions empty their slot before they act.
 */
#include "app/small_dialogs.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/dialog_host.h"
#include "app/startup.h"
#include "base/numbers.h"
#include "base/text.h"
#include "message/compose.h"

namespace rv {

namespace cancel_post_dialog {

std::string question(std::string_view subject, std::span<const std::string> newsgroups) {
    return fmt::format("Cancel \"{}\" in {}?", subject, fmt::join(newsgroups, ", "));
}

}  // namespace cancel_post_dialog

namespace raw_message_dialog {

std::string title(std::string_view subject) { return fmt::format("Raw message: {}", subject); }

}  // namespace raw_message_dialog

namespace go_to_article_dialog {

Request parse(std::string_view typed) {
    const std::string_view whole = text::trim(typed);
    if (whole.empty()) return Nothing{};
    std::optional<std::string> group;
    std::string_view number_text = whole;
    // The last colon splits, so "a:b:7" gives group "a:b" and number text "7".
    if (const auto colon = whole.rfind(':'); colon != std::string_view::npos) {
        // ":42" names no group: it is the open group's article 42.
        if (auto name = text::trim(whole.substr(0, colon)); !name.empty()) group = std::string(name);
        number_text = text::trim(whole.substr(colon + 1));
    }
    // "other.group:" leaves an empty number text here, which does not parse and so counts as not a
    // number.
    const auto number = text::parse_unsigned<std::uint64_t>(number_text);
    if (!number) return NotANumber{std::string(whole)};
    return Target{std::move(group), *number};
}

}  // namespace go_to_article_dialog

namespace about_dialog {

std::string heading() { return fmt::format("Ravlo {}", main::version); }

std::array<std::string_view, 5> taglines() {
    std::array<std::string_view, 5> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = main::tagline_at(i);
    return out;
}

}  // namespace about_dialog

namespace app {

bool open_cancel_post(App& app) {
    // The group is needed as well as the article, because the server name comes from the group's
    // pair.
    if (!app.open_article || !app.current_group) return false;
    app.dialogs.cancel_post = CancelPostDialog{app.current_group->first, app.open_article->article};
    return true;
}

std::string send_cancel(App& app, const std::string& server, const Article& article, std::int64_t now) {
    // A time before 1970 is clamped to 0; cast directly, -1 would become 18446744073709551615.
    const auto when = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    // The header's own letter case does not matter; without one, the sender parsed from the article.
    const std::string from = article.header("From").value_or(article.from_addr);
    std::string message_id = compose::make_message_id(from, when);
    std::string message = compose::build_cancel(article, message_id, when, compose::user_agent);
    // Recorded before the post is handed over, so the entry is already there when the answer to
    // this Message-ID arrives.
    app.pending_cancels[message_id] = article.subject;
    send_command(app, CoreCommand::Post{server, article.newsgroups, message_id, std::move(message)});
    return message_id;
}

}  // namespace app

namespace dialog_host {

void cancel_post_result(App& app, CancelAnswer answer) {
    if (answer == CancelAnswer::None || !app.dialogs.cancel_post) return;
    // The slot is emptied first; the article copy leaves with it.
    CancelPostDialog dialog = std::move(*app.dialogs.cancel_post);
    // Moving out of an optional leaves it engaged, so only this reset closes the window.
    app.dialogs.cancel_post.reset();
    if (answer == CancelAnswer::Cancel) app::send_cancel(app, dialog.server, dialog.article, unix_now());
}

void go_to_article_result(App& app, const std::optional<std::string>& result, bool closed) {
    if (!result) {
        if (closed) app.dialogs.go_to_article.reset();
        return;
    }
    // The window closes even when the text turns out to be unusable. `result` must not be the slot
    // itself, since it is read after this reset.
    app.dialogs.go_to_article.reset();
    const auto request = go_to_article_dialog::parse(*result);
    if (const auto* bad = std::get_if<go_to_article_dialog::NotANumber>(&request)) {
        app::add_notice(app, fmt::format("\"{}\" isn't an article number", bad->text));
        return;
    }
    const auto* target = std::get_if<go_to_article_dialog::Target>(&request);
    if (!target) return;
    // Naming the group that is already open skips this branch and searches its articles directly.
    // So does naming one while no group is open, as there is no server to open it on.
    if (target->group && app.current_group && *target->group != app.current_group->second) {
        app::open_group(app, app.current_group->first, *target->group);
        app::add_notice(app, fmt::format("Opened {}; press Ctrl+J again for article {} once it has loaded",
                                         *target->group, target->number));
        return;
    }
    if (app.current_group && app.group_view) {
        const auto& articles = app.group_view->articles;
        for (std::size_t i = 0; i < articles.size(); ++i) {
            const std::int64_t n = articles.artnum(i);
            // The sign is tested before the cast; otherwise an article number of -1 would match a
            // typed 18446744073709551615.
            if (n >= 0 && static_cast<std::uint64_t>(n) == target->number) {
                app::reveal_article(app, i);
                app.scroll_to_selection = true;
                return;
            }
        }
    }
    // Reached when no group is open, when its view is not there yet, and when the search found no
    // match.
    app::add_notice(app, fmt::format("Article {} isn't in the headers Ravlo has for this group", target->number));
}

}  // namespace dialog_host
}  // namespace rv
