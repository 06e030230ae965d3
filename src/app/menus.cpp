/*
 * Carries out menu choices on the shared App state and works out the labels that depend on it.
 * Many windows open by filling their slot in app.dialogs, while view settings change a field first
 * and only then refresh rows, threads, group or colours, so that the refresh sees the new value.
 * Work for the core goes out as a command. Opening the manual takes a path found beforehand, turns
 * it into a file URL and hands that to the opener; a missing manual or a failure ends as a notice.
 */
#include "app/menus.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/batch_runs.h"
#include "app/dicts_dialog.h"
#include "app/identities_dialog.h"
#include "app/manual.h"
#include "app/settings_changes.h"
#include "spell/language.h"

namespace rv {

namespace app {

std::string file_url(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string url = text.starts_with('/') ? "file://" : "file:///";
    for (const char c : text) {
        // Escaping goes byte by byte, not by character: "é" in UTF-8 becomes %C3%A9. Read as
        // unsigned, a byte above 127 stays positive and fits two hex digits.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           std::string_view("-./:_~").find(c) != std::string_view::npos;
        if (plain) url += c;
        else url += fmt::format("%{:02X}", b);
    }
    return url;
}

std::optional<std::filesystem::path> manual_path() { return find_manual(); }

}  // namespace app

namespace menus {

void open_import(App& app) {
    app.dialogs.new_server.reset();
    import_dialog::open(app);
}

Entry location_entry(const Locations& locations) {
    const auto settings = fmt::format("Settings: {}", locations.config_dir.string());
    switch (locations.mode) {
    case LocationMode::CommandLine: return {"Portable / installed (not with --config)", false, std::nullopt};
    case LocationMode::Portable: return {"Use the standard folders (not portable)\u2026", true, settings};
    case LocationMode::Platform: return {"Make portable\u2026", true, settings};
    }
    // Reached only when mode holds none of the listed values.
    return {};
}

void open_folder_move(App& app) { app.dialogs.folder_move = MoveDialog::create(app.locations); }

void get_new_headers(App& app, App::Clock::time_point now) {
    app.last_check = now;
    app::send_command(app, CoreCommand::FetchAllHeaders{});
}

std::vector<Entry> batch_entries(const App& app) {
    std::vector<Entry> entries;
    entries.reserve(app.batches.batch.size());
    for (const Batch& batch : app.batches.batch) {
        // A running batch stays in the list but cannot be chosen again; one that is not running
        // needs at least one group to be enabled.
        if (app.running_batches.contains(batch.name))
            entries.push_back({batch.name + " (running)", false, std::nullopt});
        else
            entries.push_back({batch.name, !batch.groups.empty(), std::nullopt});
    }
    return entries;
}

std::optional<std::string> password_entry(const Server& server) {
    switch (server.auth) {
    case Auth::None: return std::nullopt;
    case Auth::Passphrase: return "Set passphrase\u2026";
    case Auth::UserPass: return "Set password\u2026";
    }
    return std::nullopt;
}

void open_password(App& app, const Server& server) {
    app.dialogs.password = PasswordDialog{server.name, {}, std::nullopt, server.auth == Auth::Passphrase};
}

void open_add_server(App& app) { app.dialogs.new_server = app::new_server_form(app); }

void set_threaded(App& app, bool threaded) {
    app.sort.threaded = threaded;
    // The rows have to be rebuilt for the change to show, and as the selected row may then sit
    // elsewhere, a scroll to it is requested.
    app::rebuild_rows(app);
    app.scroll_to_selection = true;
}

void set_collapse_threads(App& app, bool collapse) {
    app.config.ui.collapse_threads = collapse;
    app::save_config(app);
    app::set_all_threads_collapsed(app, collapse);
}

void set_show_filtered(App& app, bool show) {
    app.config.ui.show_filtered = show;
    app::save_config(app);
    // With no group open there is nothing to load again, and saving the setting is enough.
    if (app.current_group)
        app::send_command(app, CoreCommand::LoadGroup{app.current_group->first, app.current_group->second});
}

void choose_sort_column(App& app, SortColumn column) {
    app.sort = app.sort.chosen(column);
    app::rebuild_rows(app);
    app.scroll_to_selection = true;
}

void set_sort_ascending(App& app, bool ascending) {
    app.sort.ascending = ascending;
    app::rebuild_rows(app);
    app.scroll_to_selection = true;
}

void choose_theme(App& app, Theme theme) {
    // The configuration stays as it is: this choice lies over the configured theme, and
    // current_theme reads it first.
    app.live_theme = theme;
    app::apply_colors(app);
}

Theme current_theme(const App& app) { return app.live_theme.value_or(app.config.ui.theme); }

void open_colors(App& app) { app.dialogs.colors.emplace(app.config.colors, app.colors.dark_mode); }

void open_fonts(App& app) { app.dialogs.fonts = FontsDialog::create(app.config.ui); }

void open_search(App& app) {
    // An open window is kept with what it holds; only a closed one is created anew.
    if (app.dialogs.search) app.dialogs.search->focus_words = true;
    else app.dialogs.search.emplace();
}

void open_identities(App& app) {
    app.dialogs.identities = identities_dialog::open(app.config.identity, app.locations.config_dir, std::nullopt);
}

void open_filters(App& app) { app.dialogs.filters = FiltersDialog{}; }
void open_bozo_bin(App& app) { app.dialogs.bozo_bin = PeopleDialog{}; }
void open_notable_posters(App& app) { app.dialogs.notable_posters = PeopleDialog{}; }

void open_batches(App& app) {
    app.dialogs.batches.open = true;
    // The batches window is not replaced by a fresh one here, so its selection has to be set back
    // explicitly.
    app.dialogs.batches.selected = 0;
}

void open_dictionaries(App& app) { dicts_dialog::open(app.dialogs.dictionaries); }

std::vector<DictionaryChoice> dictionary_choices(const App& app) {
    const auto& dictionaries = app.spell.dictionaries;
    const auto& languages = app.config.spell.languages;
    // An empty list and an empty first name both mean the system's language.
    const bool system = languages.empty() || languages.front().empty();
    std::vector<DictionaryChoice> choices;
    choices.reserve(dictionaries.size() + 1);
    choices.push_back({fmt::format("Same as the system ({})",
                                   spell::resolve_language(dictionaries, spell::default_language())),
                       std::nullopt, std::nullopt, system});
    // Only the first language marks a choice: with "de", "en" configured, "de" alone is selected.
    // If the first one is not among the dictionaries, no entry is.
    for (const DictionaryInfo& info : dictionaries)
        choices.push_back({info.name, info.name, info.label(), !languages.empty() && languages.front() == info.name});
    return choices;
}

void choose_dictionary(SpellConfig& spell, const std::optional<std::string>& name) {
    if (!name) {
        spell.languages.clear();
        return;
    }
    // Removing the name before inserting it keeps it single: choosing "fr" in de, en, fr gives fr,
    // de, en, with the others in their old order. Saving is left to the caller.
    std::erase(spell.languages, *name);
    spell.languages.insert(spell.languages.begin(), *name);
}

std::string personal_words_text(const App& app) {
    return fmt::format("{} word(s) in your dictionary (user.dic)", app.spell.personal.words.size());
}

void open_manual(App& app, UrlOpener& opener, const std::optional<std::filesystem::path>& manual) {
    // Without a path the opener is not called at all.
    if (!manual) {
        app::add_notice(app, std::string(no_manual_notice));
        return;
    }
    if (auto opened = opener.open_file_url(app::file_url(*manual)); !opened)
        app::add_notice(app, fmt::format("Could not open the manual: {}", opened.error().text()));
}

}  // namespace menus
}  // namespace rv
