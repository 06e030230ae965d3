// What the menu bar's entries do, headless: the drawing in gui/menu_bar
// calls these for every click or changed switch, so that each effect is
// tested without a window. Entries take effect in the frame they are used.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/threads.h"
#include "config/config.h"
#include "config/locations.h"
#include "platform/url_opener.h"

namespace rv {

namespace app {

// "file://" for a path starting with "/", else "file:///", then the path
// ("\" read as "/") with every byte other than ASCII letters, digits and
// "-./:_~" written as "%XX".
std::string file_url(const std::filesystem::path& path);

// The user manual beside the program, or in "../share/doc/ravlo" from there.
std::optional<std::filesystem::path> manual_path();

}  // namespace app

namespace menus {

// An entry whose label, enabling and hover text depend on the state.
struct Entry {
    std::string label;
    bool enabled = true;
    std::optional<std::string> hover;

    bool operator==(const Entry&) const = default;
};

// ---------------------------------------------------------------- File

// "Import from XanaNews…": the "Add a news server" form closes and the
// import window opens afresh.
void open_import(App& app);
// The portable/installed entry for the current folders.
Entry location_entry(const Locations& locations);
// Opens the folder move window afresh (nothing when the other mode's
// folders cannot be had).
void open_folder_move(App& app);

// ---------------------------------------------------------------- Server

// "Get new headers" (F5): the automatic check counts again from now.
void get_new_headers(App& app, App::Clock::time_point now);
// One entry per batch in file order; none when there is no batch.
std::vector<Entry> batch_entries(const App& app);
// "Set password…" / "Set passphrase…", or none for a server without login.
std::optional<std::string> password_entry(const Server& server);
// Opens the password window afresh for the server.
void open_password(App& app, const Server& server);
// "Add server…".
void open_add_server(App& app);

// ---------------------------------------------------------------- View

void set_threaded(App& app, bool threaded);
void set_collapse_threads(App& app, bool collapse);
void set_show_filtered(App& app, bool show);
// A "Sort by" entry: the column with its starting direction.
void choose_sort_column(App& app, SortColumn column);
void set_sort_ascending(App& app, bool ascending);
// The theme radio buttons: the live choice, never saved.
void choose_theme(App& app, Theme theme);
Theme current_theme(const App& app);
void open_colors(App& app);
void open_fonts(App& app);

// ---------------------------------------------------------------- Tools

// "Search…": opens an empty search window, or asks an open one for the focus.
void open_search(App& app);
void open_identities(App& app);
void open_filters(App& app);
void open_bozo_bin(App& app);
void open_notable_posters(App& app);
void open_batches(App& app);
void open_dictionaries(App& app);

// The dictionary choices of the Spelling submenu: first "Same as the
// system (…)", then one per listed dictionary with its label as hover text.
struct DictionaryChoice {
    std::string label;
    std::optional<std::string> name;  // none for the system's language
    std::optional<std::string> hover;
    bool selected = false;

    bool operator==(const DictionaryChoice&) const = default;
};
std::vector<DictionaryChoice> dictionary_choices(const App& app);
// Puts the dictionary first in the languages list (without duplicates);
// none empties the list.
void choose_dictionary(SpellConfig& spell, const std::optional<std::string>& name);
// "N word(s) in your dictionary (user.dic)".
std::string personal_words_text(const App& app);

// ---------------------------------------------------------------- Help

inline constexpr std::string_view no_manual_notice =
    "The manual isn't installed next to Ravlo: it's Ravlo-Manual.pdf in the download (zip or installer).";
// "User manual": the manual opened by the desktop as a file address (links
// of the article text never may be file addresses), or the notice.
void open_manual(App& app, UrlOpener& opener, const std::optional<std::filesystem::path>& manual);

}  // namespace menus
}  // namespace rv
