// The application object: everything the user interface knows (settings,
// folders, filters, batches, the core handle, the open group and its
// articles, compose windows, notices, dialog states) and the operations the
// windows call on it. Headless: the window package draws from this state
// and turns clicks into calls on it. Only the main thread touches an App;
// the core reaches it through its event queue and the wake-up callback.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/article_view.h"
#include "app/colors.h"
#include "app/colors_dialog.h"
#include "app/compose_window.h"
#include "app/dialog_states.h"
#include "app/dicts_dialog.h"
#include "app/drafts.h"
#include "app/font_loader.h"
#include "app/fonts_dialog.h"
#include "app/import_dialog.h"
#include "app/move_dialog.h"
#include "app/picture_decode.h"
#include "app/spell_state.h"
#include "app/threads.h"
#include "app/ui_host.h"
#include "app/group_arrival.h"
#include "base/background.h"
#include "config/batches.h"
#include "config/config.h"
#include "config/locations.h"
#include "core/core.h"
#include "filters/filters.h"
#include "message/article.h"
#include "platform/color_scheme.h"
#include "platform/credential_store.h"
#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "platform/url_opener.h"

namespace rv {

struct HistoryEntry {
    std::string server;
    std::string group;
    std::string message_id;

    bool operator==(const HistoryEntry&) const = default;
};

// What the next loaded group selects.
struct PendingSelection {
    struct Keep {
        bool operator==(const Keep&) const = default;
    };
    struct LastViewed {
        bool operator==(const LastViewed&) const = default;
    };
    struct FirstUnread {
        bool operator==(const FirstUnread&) const = default;
    };
    struct HistoryArticle {
        std::string message_id;
        bool operator==(const HistoryArticle&) const = default;
    };
    struct FromSearch {
        std::string message_id;
        bool operator==(const FromSearch&) const = default;
    };
    std::variant<Keep, LastViewed, FirstUnread, HistoryArticle, FromSearch> value;

    bool operator==(const PendingSelection&) const = default;
};

struct OpenArticle {
    std::string message_id;
    Article article;
};

struct SubscribeDialog {
    std::string server;
    std::string filter;
    std::vector<GroupSummary> groups;
    bool refreshed = false;
};

struct SearchDialog {
    std::string words;
    // The query last handed on for searching, which the status line describes.
    std::optional<SearchQuery> last_query;
    // The hits of `last_query`; absent while its answer is awaited.
    std::optional<std::vector<SearchHit>> results;
    bool skip_subject = false;
    bool skip_author = false;
    bool skip_body = false;
    // The words field takes the keyboard focus in the next frame.
    bool focus_words = true;
    // 0 all groups, 1 the open group's server, 2 the open group.
    std::uint8_t scope = 0;
};

// The "Add a news server" form.
struct NewServerDialog {
    Server server;
    std::string secret;
    std::optional<std::string> error;
};
// The window that sets a server's password or passphrase.
struct PasswordDialog {
    std::string server;
    std::string secret;
    std::optional<std::string> error;
    bool passphrase = false;
};
// The raw-message window: the subject for its title and the whole raw article.
struct RawMessageDialog {
    std::string subject;
    std::string raw;
};
// The "Cancel your post" window: the server in use when it opened and a
// copy of the article it would cancel.
struct CancelPostDialog {
    std::string server;
    Article article;
};

struct Dialogs {
    std::optional<NewServerDialog> new_server;
    std::optional<ImportDialog> import;
    std::optional<SubscribeDialog> subscribe;
    std::optional<PasswordDialog> password;
    std::optional<ColorsDialog> colors;
    std::optional<SearchDialog> search;
    std::optional<RawMessageDialog> raw_message;
    std::optional<std::string> go_to_article;
    std::optional<CancelPostDialog> cancel_post;
    std::optional<FiltersDialog> filters;
    std::optional<PeopleDialog> bozo_bin;
    std::optional<PeopleDialog> notable_posters;
    BatchesDialog batches;
    std::optional<IdentitiesDialog> identities;
    std::optional<MoveDialog> folder_move;
    bool about = false;
    DictsFolderChoice dictionaries;
    std::optional<FontsDialog> fonts;
};

struct History {
    std::vector<HistoryEntry> entries;
    std::size_t position = 0;
    bool moving = false;
};

// The most places the history keeps.
inline constexpr std::size_t history_limit = 500;
// The most notices listed.
inline constexpr std::size_t notice_limit = 5;

inline constexpr std::string_view last_group_key = "ravlo_last_group";
// Shown once per run when no identity can post.
inline constexpr std::string_view identity_prompt_text = "You need an identity to be able to post.";

class App {
public:
    using Clock = std::chrono::steady_clock;

    // Never fails: every problem becomes a notice. The waker of the host is
    // the core's wake-up callback; the store answers the core's password
    // lookups.
    static std::unique_ptr<App> create(UiHost& host, Locations locations, Config config,
                                       CredentialStore& credentials = credential_store::system());

    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // The application's share of a frame: begin_frame then end_frame.
    void update(UiHost& host);
    // The frame's steps before the keys and the windows: the filters' due
    // save, the once-per-run identity prompt, the colours, the core's events.
    void begin_frame(UiHost& host);
    // The frame's steps after the windows: the timers and the sort order.
    void end_frame(UiHost& host);
    // Keeps the open group for the next run, and writes pending filters.
    void save(UiStorage& storage);
    // The raw-input hook for one pasted text, before the text box gets it.
    void raw_input_hook(UiHost& host, std::string& pasted);

    Config config;
    Locations locations;
    Filters filters;
    std::optional<double> filters_save_due;
    Batches batches;
    SpellState spell;
    // The installed fonts, scanned off the main thread at start-up.
    fonts::FontLibrary font_library;

    std::optional<Core> core;
    Waker wake;
    CredentialStore* credentials = nullptr;
    // The desktop's file and folder dialogs (tests put a fake here).
    std::shared_ptr<FileDialogs> file_dialogs = std::make_shared<DesktopFileDialogs>();
    // Where "Copy picture" puts a picture; none: the desktop's clipboard
    // (tests put a fake here).
    std::shared_ptr<Clipboard> clipboard;

    std::optional<std::pair<std::string, std::string>> current_group;
    std::optional<GroupView> group_view;
    std::vector<ListRow> rows;
    // What the last build of `rows` kept, so that a collapse or expand changes only its thread's rows.
    threads::RowsBasis rows_basis;
    std::optional<std::size_t> selected;
    bool scroll_to_selection = false;
    std::unordered_set<std::string> collapsed;
    PendingSelection pending_selection;
    BinaryMap binary_map;
    History history;
    std::optional<OpenArticle> open_article;
    std::optional<std::string> awaited_article;
    // The awaited article the core could not give, and why; selecting it
    // again asks once more.
    std::optional<std::pair<std::string, std::string>> failed_article;
    std::optional<std::string> quote_text;
    std::optional<std::string> pending_reply;
    std::optional<std::string> skip_quotes_article;
    std::optional<float> article_scroll_request;
    bool article_end_visible = true;
    // The article view: the bar of the skipped quote, an absolute scroll
    // request, and what is built once per message (its sender picture and
    // pictures).
    std::optional<std::string> skip_shown;
    std::optional<float> scroll_to_offset;
    FaceCache face_cache;
    PictureCache picture_cache;
    // The open article's pictures, decoded on `background`.
    app::PictureJobs picture_jobs;
    SortSettings sort;
    // One mark per article of `group_view`, emptied whenever the group's
    // articles are replaced (the list recomputes them), and the addresses
    // they were made from.
    std::vector<PostMark> post_marks;
    std::vector<std::string> mark_addresses;

    std::map<std::string, std::vector<GroupSummary>> group_lists;
    std::map<std::string, std::string> status_texts;
    std::optional<std::pair<std::string, std::string>> group_to_reopen;

    Clock::time_point last_check;
    std::set<std::string> running_batches;
    std::unordered_map<std::string, Clock::time_point> batch_last_run;
    bool startup_batches_done = false;

    // The palettes and looks in use; `color_scheme` answers the desktop's
    // light or dark preference while the theme is "automatic".
    ColorContext colors;
    std::unique_ptr<ColorSchemeSource> color_scheme;
    // The theme chosen from the View menu for this run (never saved); the
    // settings' theme while none is chosen.
    std::optional<Theme> live_theme;
    // Every header instead of the header grid, until the program ends.
    bool show_all_headers = false;
    // The desktop's link opener (tests put a fake here).
    std::shared_ptr<UrlOpener> url_opener;

    std::vector<std::string> notices;
    std::vector<ComposeWindow> compose_windows;
    // By Message-ID: posts whose window was closed while they were sent.
    std::map<std::string, ClosedSend> closed_sends;
    std::map<std::string, std::string> pending_cancels;
    Dialogs dialogs;
    bool show_setup_guide = false;
    bool identity_check_pending = true;
    WaitingPost waiting_post = WaitingPost::None;

    // Work that leaves the main thread (decoding pictures, reading files);
    // answers are taken once per frame before anything is drawn. Declared
    // last so that its threads are joined before anything they may use goes.
    BackgroundWork background{"rv-background"};
    // A loaded group being made ready off the main thread, and what changes meanwhile.
    GroupArrival arrival;

private:
    App() = default;
};

namespace app {

// The files of the settings folder the application reads.
inline constexpr std::string_view filters_file = "filters.toml";
inline constexpr std::string_view batches_file = "batches.toml";

// Stops a running core, then starts one with the settings, the message base
// "ravlo.db" in the data folder, the password lookup and the wake-up call,
// and hands it the filters. A failure becomes the notice "Could not open
// the message base: {}".
void start_core(App& app);
// Hands a command to the core (dropped without one); read marks of multipart
// binaries are widened to all their parts.
void send_command(App& app, CoreCommand command);
// Applies every event the core has sent since the last frame, in order.
void drain_core_events(App& app);
// Applies one event.
void apply_event(App& app, CoreEvent& event);

void open_group(App& app, const std::string& server, const std::string& group);
void select_article(App& app, std::size_t index);
void reveal_article(App& app, std::size_t index);
void next_unread(App& app);
bool has_unread(const App& app);
void move_in_history(App& app, int step);
void rebuild_rows(App& app);
// What happens to a thread's node.
enum class CollapseChange { Expand = 0, Collapse = 1, Toggle = 2 };
void set_thread_collapsed(App& app, std::string_view key, CollapseChange change);
void set_all_threads_collapsed(App& app, bool collapse);
void restore_last_group(App& app, std::optional<std::pair<std::string, std::string>> last);
std::optional<std::size_t> find_article_row(const App& app, std::string_view message_id);
void set_status(App& app, std::string text);
// Marks the open group's copy of the article (and its binary's parts) read
// or unread, so the list shows it at once.
void set_read_flag(App& app, std::string_view message_id, bool read);

// Picks the mode from the theme setting (the desktop's preference for
// "automatic") and applies the palettes of both modes: the Colours window's
// working palettes while it is open, so its changes show everywhere at once.
void apply_colors(App& app);

// Appends a notice; the oldest go so that the newest five stay. A text
// already listed is not added again: it moves to the newest place.
void add_notice(App& app, std::string text);
// The pasted text as quoted lines.
std::string quote_paste(std::string_view text);
// The signature of an identity ("-- \n", the file's text, "\n"), or empty.
// A relative file is found in the settings file's folder.
std::string read_signature(const App& app, std::optional<std::size_t> identity);

}  // namespace app

namespace text_menu {
void set_quote_next_paste(WidgetMemory& memory, bool quote);
bool take_quote_next_paste(WidgetMemory& memory);
}  // namespace text_menu

}  // namespace rv
