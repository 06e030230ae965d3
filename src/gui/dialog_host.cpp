#include "gui/dialog_host.h"

#include <imgui.h>

#include "app/dialog_host.h"
#include "app/replies.h"
#include "gui/about_dialog.h"
#include "gui/batches_dialog.h"
#include "gui/cancel_post_dialog.h"
#include "gui/colors_dialog.h"
#include "gui/dicts_dialog.h"
#include "gui/filters_dialog.h"
#include "gui/fonts_dialog.h"
#include "gui/go_to_article_dialog.h"
#include "gui/identities_dialog.h"
#include "gui/import_dialog.h"
#include "gui/move_dialog.h"
#include "gui/new_server_dialog.h"
#include "gui/password_dialog.h"
#include "gui/people_tables.h"
#include "gui/raw_message_dialog.h"
#include "gui/search_dialog.h"
#include "gui/setup_guide.h"
#include "gui/subscribe_dialog.h"
#include "gui/widgets.h"

namespace rv::gui {
namespace {

bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

bool DialogWindows::built(DialogSlot slot) const {
    switch (slot) {
    case DialogSlot::Filters: return static_cast<bool>(filters);
    case DialogSlot::BozoBin: return static_cast<bool>(bozo_bin);
    case DialogSlot::SetupGuide: return static_cast<bool>(setup_guide);
    case DialogSlot::Batches: return static_cast<bool>(batches);
    case DialogSlot::Search: return static_cast<bool>(search);
    case DialogSlot::NotablePosters: return static_cast<bool>(notable_posters);
    case DialogSlot::Dictionaries: return static_cast<bool>(dictionaries);
    case DialogSlot::CancelPost: return static_cast<bool>(cancel_post);
    case DialogSlot::Identities: return static_cast<bool>(identities);
    case DialogSlot::RawMessage: return static_cast<bool>(raw_message);
    case DialogSlot::Colors: return static_cast<bool>(colors);
    case DialogSlot::Fonts: return static_cast<bool>(fonts);
    case DialogSlot::GoToArticle: return static_cast<bool>(go_to_article);
    case DialogSlot::Subscribe: return static_cast<bool>(subscribe);
    case DialogSlot::Password: return static_cast<bool>(password);
    case DialogSlot::NewServer: return static_cast<bool>(new_server);
    case DialogSlot::FolderMove: return static_cast<bool>(folder_move);
    case DialogSlot::Import: return static_cast<bool>(import);
    case DialogSlot::About: return static_cast<bool>(about);
    }
    return false;
}

const DialogWindows& built_dialog_windows() {
    static const DialogWindows windows = [] {
        DialogWindows w;
        w.dictionaries = show_dictionaries_window;
        w.colors = colors_dialog::show;
        w.fonts = fonts_dialog::show;
        w.folder_move = [](UiHost& host, MoveDialog& dialog, const Locations& current) {
            return move_dialog::show(dialog, host, current);
        };
        w.import = import_dialog::show_window;
        w.identities = identities_dialog::show;
        w.cancel_post = show_cancel_post_window;
        w.raw_message = show_raw_message_window;
        w.go_to_article = show_go_to_article_window;
        w.about = show_about_window;
        w.filters = [](UiHost&, FiltersDialog& state, Filters& filters, std::span<const std::string> servers) {
            return filters_dialog::show(state, filters, servers);
        };
        w.batches = [](UiHost& host, BatchesDialog& state, Batches& batches, const SubscribedGroups& subscribed,
                       const std::set<std::string>& running) {
            return batches_dialog::show(state, host.memory(), batches, subscribed, running);
        };
        w.bozo_bin = filters_dialog::show_bozo_bin;
        w.notable_posters = filters_dialog::show_notable;
        w.new_server = show_new_server_window;
        w.password = show_password_window;
        w.subscribe = show_subscribe_window;
        w.setup_guide = show_setup_guide_window;
        w.search = search_dialog::show;
        return w;
    }();
    return windows;
}

void show_dialogs(App& app, UiHost& host, const DialogWindows& w) {
    // One input time for the whole frame: every deadline set now is the same.
    const double now = host.input_time();
    auto filters_due = [&] {
        if (app.filters_save_due) repaint_at(host, *app.filters_save_due);
    };

    for (DialogSlot slot : dialog_host::slot_order) {
        if (!w.built(slot) || !dialog_host::slot_open(app, slot)) continue;
        Dialogs& d = app.dialogs;
        switch (slot) {
        case DialogSlot::Filters: {
            const auto servers = dialog_host::server_names(app.config);
            dialog_host::filters_result(app, w.filters(host, *d.filters, app.filters, servers), now);
            filters_due();
            break;
        }
        case DialogSlot::BozoBin:
            dialog_host::bozo_bin_result(app, w.bozo_bin(host, *d.bozo_bin, app.filters, dialog_host::unix_now()), now);
            filters_due();
            break;
        case DialogSlot::SetupGuide: w.setup_guide(app, host); break;
        case DialogSlot::Batches:
            dialog_host::batches_result(app, w.batches(host, d.batches, app.batches, app.group_lists,
                                                       app.running_batches));
            break;
        case DialogSlot::Search:
            dialog_host::search_result(app, w.search(host, *d.search, dialog_host::search_scope(app)));
            break;
        case DialogSlot::NotablePosters:
            dialog_host::notable_posters_result(
                app, w.notable_posters(host, *d.notable_posters, app.filters, dialog_host::unix_now()), now);
            filters_due();
            break;
        case DialogSlot::Dictionaries: w.dictionaries(app, host); break;
        case DialogSlot::CancelPost:
            w.cancel_post(app, host);
            // Escape answers "Keep it".
            if (escape_pressed()) d.cancel_post.reset();
            break;
        case DialogSlot::Identities: {
            const auto names = dialog_host::dictionary_names(app);
            const auto result = w.identities(host, *d.identities, app.config, app.locations.config_dir, names);
            // The post that waited for a usable identity opens now.
            switch (dialog_host::identities_result(app, result)) {
            case WaitingPost::Reply: app::start_reply(app); break;
            case WaitingPost::NewPost: app::start_new_post(app); break;
            case WaitingPost::None: break;
            }
            break;
        }
        case DialogSlot::RawMessage:
            w.raw_message(app, host);
            if (escape_pressed()) d.raw_message.reset();
            break;
        case DialogSlot::Colors:
            dialog_host::settings_window_result(app, w.colors(host, *d.colors, app.config.colors), d.colors);
            break;
        case DialogSlot::Fonts: w.fonts(app, host); break;
        case DialogSlot::GoToArticle: w.go_to_article(app, host); break;
        case DialogSlot::Subscribe: w.subscribe(app, host); break;
        case DialogSlot::Password: w.password(app, host); break;
        case DialogSlot::NewServer: w.new_server(app, host); break;
        case DialogSlot::FolderMove:
            dialog_host::folder_move_result(app, w.folder_move(host, *d.folder_move, app.locations));
            break;
        case DialogSlot::Import: w.import(app, host); break;
        case DialogSlot::About: w.about(app, host); break;
        }
    }
}

}  // namespace rv::gui
