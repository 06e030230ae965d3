/*
 * Binds every dialog to its window function and draws the open ones by walking a static table. For
 * each row show_dialogs asks whether the window is built and the dialog open, then calls the row's
 * show, which takes the dialog's state out of App, passes it to the window and hands any returned
 * result to app/dialog_host. The rows share App, so what one window changes is already in place
 * when the next row is tested. The input time is read once and passed to each row, and rows that
 * change filters also ask for a repaint when the save falls due.
 */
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

// The false turns key repeat off, so holding Escape counts once, in the frame the key goes down.
// Reading the key does not use it up: with both the cancel and the raw message windows open, one
// press closes both.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

// The set is made on the first call and kept until the program ends, so callers may hold the
// reference. Where a window's own signature differs from its entry, a lambda adapts it by
// reordering arguments or passing on less.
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
        // The batches window needs only the widget memory of the host, so it is given that and not
        // the host itself.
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

namespace {

// Whether a window of the set is built.
template <auto Window>
bool has(const DialogWindows& w) {
    // An empty std::function converts to false, so an entry never assigned or set to nullptr
    // counts as not built. Taking the member pointer as a template argument lets one function
    // serve entries of different signatures.
    return static_cast<bool>(w.*Window);
}
// Whether the application holds the dialog's state.
template <auto Slot>
bool holds(const App& app) {
    return (app.dialogs.*Slot).has_value();
}

// Wakes the program at the save deadline even if no input arrives. Call it after the window's
// result is carried out, because that step can set the deadline: a change at input time 20.0 sets
// 20.6, and the repaint is then asked for 0.6 seconds ahead.
void filters_due(App& app, UiHost& host) {
    if (app.filters_save_due) repaint_at(host, *app.filters_save_due);
}

// One row per dialog, in drawing order: whether the application holds it
// open, whether the set has its window, and one frame of it with what it
// reports carried out. A new dialog is one row here (and its state and its
// window).
struct DialogRow {
    // Plain function pointers, which templates and lambdas without captures convert to. A row
    // therefore keeps no state, and all it works on comes in through the arguments.
    bool (*open)(const App&);
    bool (*built)(const DialogWindows&);
    // Runs only after open and built both returned true, so a row may dereference its optional
    // slot and call its window without checking either again.
    void (*show)(App&, UiHost&, const DialogWindows&, double now);
};

const DialogRow dialog_rows[] = {
    {holds<&Dialogs::filters>, has<&DialogWindows::filters>,
     [](App& app, UiHost& host, const DialogWindows& w, double now) {
         // The window sees the names through a span, so they are kept in a local that outlives the
         // call.
         const auto servers = dialog_host::server_names(app.config);
         dialog_host::filters_result(app, w.filters(host, *app.dialogs.filters, app.filters, servers), now);
         filters_due(app, host);
     }},
    {holds<&Dialogs::bozo_bin>, has<&DialogWindows::bozo_bin>,
     [](App& app, UiHost& host, const DialogWindows& w, double now) {
         // Two clocks are in use here: the window gets Unix time, while the result is timed by the
         // frame's input time, from which the save deadline is counted. Swapping them would put
         // the deadline far off.
         dialog_host::bozo_bin_result(
             app, w.bozo_bin(host, *app.dialogs.bozo_bin, app.filters, dialog_host::unix_now()), now);
         filters_due(app, host);
     }},
    {[](const App& app) { return app.show_setup_guide; }, has<&DialogWindows::setup_guide>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.setup_guide(app, host); }},
    {[](const App& app) { return app.dialogs.batches.open; }, has<&DialogWindows::batches>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         dialog_host::batches_result(
             app, w.batches(host, app.dialogs.batches, app.batches, app.group_lists, app.running_batches));
     }},
    {holds<&Dialogs::search>, has<&DialogWindows::search>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         dialog_host::search_result(app, w.search(host, *app.dialogs.search, dialog_host::search_scope(app)));
     }},
    {holds<&Dialogs::notable_posters>, has<&DialogWindows::notable_posters>,
     [](App& app, UiHost& host, const DialogWindows& w, double now) {
         dialog_host::notable_posters_result(
             app, w.notable_posters(host, *app.dialogs.notable_posters, app.filters, dialog_host::unix_now()), now);
         filters_due(app, host);
     }},
    {[](const App& app) { return app.dialogs.dictionaries.is_open(); }, has<&DialogWindows::dictionaries>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.dictionaries(app, host); }},
    {holds<&Dialogs::cancel_post>, has<&DialogWindows::cancel_post>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         // The window may already have emptied the slot itself; resetting an empty optional does
         // nothing, so the Escape line below needs no check.
         w.cancel_post(app, host);
         // Escape answers "Keep it".
         if (escape_pressed()) app.dialogs.cancel_post.reset();
     }},
    {holds<&Dialogs::identities>, has<&DialogWindows::identities>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         const auto names = dialog_host::dictionary_names(app);
         const auto result = w.identities(host, *app.dialogs.identities, app.config, app.locations.config_dir, names);
         // The post that waited for a usable identity opens now.
         switch (dialog_host::identities_result(app, result)) {
         case WaitingPost::Reply: app::start_reply(app); break;
         case WaitingPost::NewPost: app::start_new_post(app); break;
         case WaitingPost::None: break;
         }
     }},
    {holds<&Dialogs::raw_message>, has<&DialogWindows::raw_message>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         w.raw_message(app, host);
         // Tested after drawing, so the window still appears in the frame of the key press and is
         // gone from the next one.
         if (escape_pressed()) app.dialogs.raw_message.reset();
     }},
    {holds<&Dialogs::colors>, has<&DialogWindows::colors>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         // The slot goes along with the result so that a closing window can be cleared. The window
         // call is an argument and has returned by then, so its reference to the state is no
         // longer in use.
         dialog_host::settings_window_result(app, w.colors(host, *app.dialogs.colors, app.config.colors),
                                             app.dialogs.colors);
     }},
    {holds<&Dialogs::fonts>, has<&DialogWindows::fonts>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.fonts(app, host); }},
    {holds<&Dialogs::go_to_article>, has<&DialogWindows::go_to_article>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.go_to_article(app, host); }},
    {holds<&Dialogs::subscribe>, has<&DialogWindows::subscribe>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.subscribe(app, host); }},
    {holds<&Dialogs::password>, has<&DialogWindows::password>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.password(app, host); }},
    {holds<&Dialogs::new_server>, has<&DialogWindows::new_server>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.new_server(app, host); }},
    {holds<&Dialogs::folder_move>, has<&DialogWindows::folder_move>,
     [](App& app, UiHost& host, const DialogWindows& w, double) {
         dialog_host::folder_move_result(app, w.folder_move(host, *app.dialogs.folder_move, app.locations));
     }},
    {holds<&Dialogs::import>, has<&DialogWindows::import>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.import(app, host); }},
    {[](const App& app) { return app.dialogs.about; }, has<&DialogWindows::about>,
     [](App& app, UiHost& host, const DialogWindows& w, double) { w.about(app, host); }},
};

}  // namespace

void show_dialogs(App& app, UiHost& host, const DialogWindows& w) {
    // One input time for the whole frame: every deadline set now is the same.
    const double now = host.input_time();
    // Each row is tested when the loop reaches it, not collected beforehand. If the filters window
    // sets the about flag, About, the last row, is drawn in this frame; if About then opens
    // filters, that row has passed and filters waits for the next frame.
    for (const DialogRow& row : dialog_rows)
        if (row.built(w) && row.open(app)) row.show(app, host, w, now);
}

}  // namespace rv::gui
