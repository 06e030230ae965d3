/*
 * Draws the bodies of the article, link, picture and attachment menus; the caller has already
 * opened the menu or popup around them. Labels, shortcuts, enabled states and hover texts are
 * asked for again in each frame from article_menus, so an entry follows the App's current state.
 * The menu bar's two menus act on the App at once, while the others report a click through a
 * return value or an out-parameter. An out-parameter is written only on a click and is otherwise
 * left as it was, so the caller has to clear it.
 */
#include "gui/article_menus.h"

#include <algorithm>

#include <imgui.h>

#include "app/replies.h"
#include "app/shortcuts.h"
#include "base/text.h"
#include "gui/widgets.h"

namespace rv::app {
namespace {

// An entry whose label may hold outside text (an author's name): shown
// without runs of "#" and told apart by its own id.
bool menu_entry(const article_menus::Entry& entry, std::string_view id) {
    if (entry.separator_before) ImGui::Separator();
    // ImGui hashes only the part from "###" on, so the entry keeps its id when its label changes
    // between frames. The label is cleaned first because a "##" inside a name would cut the shown
    // text short: "Ann ## #1" comes out as "Ann #1".
    const std::string label = gui::safe_title(entry.label) + "###" + std::string(id);
    const bool clicked = ImGui::MenuItem(label.c_str(), entry.shortcut.empty() ? nullptr : entry.shortcut.c_str(),
                                         false, entry.enabled);
    // A greyed entry has its own hover text, which can say why it is greyed. The text belongs to
    // the item just drawn, so this has to follow MenuItem directly.
    const auto& hover = entry.enabled ? entry.hover : entry.disabled_hover;
    if (hover) gui::hover_text(*hover);
    return clicked;
}

// With 61 links this gives 60, with 5 it gives 5; both link lists loop up to it.
std::size_t listed(std::span<const Link> links) { return std::min(links.size(), article_menus::link_limit); }

// One link's entry: its shortened URL on one line, as wide as that text so
// the menu fits it.
bool link_entry(const char* id, const Link& link) {
    // Controls are spelled out before shortening, so the limit applies to the text really shown
    // and a spelled-out control counts at its full length.
    const std::string label = article_menus::shorten_url(text::show_invisible(link.url));
    const float width = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
    return gui::selectable_text(id, label, false, width);
}

}  // namespace

// The loop goes on after a click, so the remaining entries are still drawn in that frame. The
// action's number makes the id, which keeps entries apart whatever their labels say.
std::optional<ArticleAction> show_article_menu(const article_menus::ArticleFacts& facts) {
    std::optional<ArticleAction> chosen;
    for (const auto& [entry, action] : article_menus::article_entries(facts))
        if (menu_entry(entry, "action" + std::to_string(static_cast<int>(action)))) chosen = action;
    return chosen;
}

void show_article_bar_menu(App& app) {
    if (menu_entry(article_menus::new_post_entry(app), "new_post")) start_new_post(app);
    ImGui::Separator();
    if (const auto facts = article_menus::selected_facts(app)) {
        // Relies on selected_facts giving facts only while an article is selected. The index is
        // copied before the action, which gets the whole App and may change the selection.
        const std::size_t index = *app.selected;
        if (const auto action = show_article_menu(*facts)) article_action(app, index, *action);
    } else {
        gui::weak_text(article_menus::no_article_text);
    }
    ImGui::Separator();
    if (menu_entry(article_menus::cancel_entry(app), "cancel")) article_menus::cancel_post(app);
    if (menu_entry(article_menus::raw_message_entry(app), "raw")) show_raw_message(app);
}

void show_navigate_menu(App& app) {
    if (menu_entry(article_menus::back_entry(app), "back")) move_in_history(app, -1);
    if (menu_entry(article_menus::forward_entry(app), "forward")) move_in_history(app, +1);
    if (menu_entry(article_menus::next_unread_entry(app), "next_unread")) next_unread(app);
    if (ImGui::MenuItem("Go to article #\u2026", app::shortcut_keys(app::Shortcut::GoTo).data())) article_menus::open_go_to_article(app);
}

void show_article_row_menu(const GroupView& view, std::size_t index, const Filters& filters,
                           std::span<const PostMark> marks, bool can_post,
                           std::optional<std::pair<std::size_t, int>>& result) {
    // An index past the end draws no entries and leaves the result alone.
    if (index >= view.articles.size()) return;
    if (const auto action = show_article_menu(article_menus::facts_of(view, index, filters, marks, can_post)))
        result = std::pair{index, static_cast<int>(*action)};
}

void show_link_copy_list(std::span<const Link> links, std::optional<std::string>& result) {
    for (std::size_t i = 0; i < listed(links); ++i) {
        // Each entry has the same "##copy" id, so the position tells them apart, even when two
        // links have the same URL.
        ImGui::PushID(static_cast<int>(i));
        if (link_entry("##copy", links[i])) {
            // The clipboard gets the link as it was written, not the shortened or spelled-out
            // label.
            ImGui::SetClipboardText(links[i].url.c_str());
            result = "menu: Copy link " + links[i].url;
        }
        gui::hover_text(text::show_invisible(links[i].url));
        ImGui::PopID();
    }
}

void show_link_visit_list(std::span<const Link> links, std::optional<std::string>& result, UrlOpener& opener,
                          std::optional<std::string>& refused) {
    for (std::size_t i = 0; i < listed(links); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string shown = text::show_invisible(links[i].url);
        if (link_entry("##visit", links[i])) {
            // The opener takes only the links it allows; a refused one is
            // not opened, and the user is told why.
            if (auto opened = opener.open_link(links[i].url); !opened)
                refused = article_menus::link_refused_text(shown, opened.error().text());
            // Set for a refused link too: it records the click, not that something was opened.
            result = "menu: Visit " + links[i].url;
        }
        // The same check runs while the menu is merely shown, so the user can read the reason
        // before clicking.
        if (auto ok = url_opener::check_link(links[i].url); !ok)
            gui::hover_text("Won't be opened: " + ok.error().text());
        else
            gui::hover_text("Open " + shown + " in your web browser");
        ImGui::PopID();
    }
}

void show_link_menu(std::span<const Link> links, std::optional<std::string>& result, UrlOpener* opener,
                    std::optional<std::string>& refused) {
    if (ImGui::BeginMenu("Copy")) {
        show_link_copy_list(links, result);
        ImGui::EndMenu();
    }
    // The null test comes first: without an opener no submenu is drawn and the pointer is not
    // dereferenced.
    if (opener && ImGui::BeginMenu("Visit")) {
        show_link_visit_list(links, result, *opener, refused);
        ImGui::EndMenu();
    }
}

void show_picture_menu(std::optional<AttachmentAction>& action, std::size_t index) {
    if (ImGui::MenuItem("Save picture as\u2026")) action = AttachmentAction{AttachmentAction::Save{index}};
    if (ImGui::MenuItem("Copy picture")) action = AttachmentAction{AttachmentAction::CopyPicture{index}};
}

void show_attachment_menu(std::optional<AttachmentAction>& action, std::size_t index, const Attachment& attachment) {
    if (ImGui::MenuItem("Save as\u2026")) action = AttachmentAction{AttachmentAction::Save{index}};
    // The type is tested before MenuItem is called, because that call is what draws the entry.
    if (article_menus::is_copyable_picture(attachment.mime_type) && ImGui::MenuItem("Copy picture"))
        action = AttachmentAction{AttachmentAction::CopyPicture{index}};
}

}  // namespace rv::app
