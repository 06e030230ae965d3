/*
 * Draws the main window's menus and acts on clicks while drawing them. show_menu_bar opens the
 * top-level menus and calls the function for a menu's content just while that menu is open. Some
 * rows edit App::config in place, gather a `changed` flag and save once after the last row that
 * can set it; others work on a local copy and hand the new value to a menus:: function. Buttons
 * that open a window or start a purge also close the menu they sit in.
 */
#include "gui/menu_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/batch_runs.h"
#include "app/group_pane.h"
#include "app/menus.h"
#include "app/server_dialogs.h"
#include "app/settings_changes.h"
#include "app/shortcuts.h"
#include "gui/article_menus.h"
#include "gui/widgets.h"

namespace rv::gui {
namespace {

// A label for outside text (server, batch and dictionary names): shown
// without runs of "#", which ImGui would read as the start of an id, and
// told apart by its own id.
std::string outside_label(std::string_view text, std::string_view scope, std::size_t index) {
    // ImGui takes the id from "###" onwards, so it depends on the position and not on the name:
    // scope "server" with index 2 ends in "###server2", and two servers of the same name still get
    // separate menus.
    return safe_title(text) + "###" + std::string(scope) + std::to_string(index);
}

// A menu entry with a hover text shown only while it is enabled.
bool menu_entry(const menus::Entry& entry) {
    const bool clicked = ImGui::MenuItem(entry.label.c_str(), nullptr, false, entry.enabled);
    // IsItemHovered speaks of the last item drawn, so this has to follow MenuItem directly. The
    // text goes through "%s" so that a percent sign in it isn't read as a format.
    if (entry.enabled && entry.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", entry.hover->c_str());
    return clicked;
}

// A shortcut's keys as the shortcut table names them, for a menu entry.
const char* key_label(app::Shortcut shortcut) { return app::shortcut_keys(shortcut).data(); }

// Gives the item drawn just before the call a tooltip. Inside BeginDisabled(true) ImGui reports no
// hover, so greyed rows show none.
void hover(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The checkbox writes to the config directly, while the number goes through a clamped copy and is
// stored when the field changes. A stored 0 is therefore shown as 1 but stays 0 until the user
// edits it.
void show_auto_check_row(App& app) {
    SyncConfig& sync = app.config.sync;
    bool changed = ImGui::Checkbox("Check every", &sync.auto_check);
    ImGui::SameLine();
    int minutes = static_cast<int>(std::clamp<std::uint32_t>(sync.check_every_minutes, 1, 1440));
    // The condition is the argument instead of an if around the call, so that the pair with
    // EndDisabled stays balanced even in the frame in which the checkbox flips.
    ImGui::BeginDisabled(!sync.auto_check);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 4);
    // The limits repeat those of the clamp above. AlwaysClamp applies them to typed numbers too,
    // so the cast to unsigned below can't meet a negative value.
    if (ImGui::DragInt("##check_minutes", &minutes, 0.2f, 1, 1440, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        sync.check_every_minutes = static_cast<std::uint32_t>(minutes);
        changed = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted("minutes");
    // During a drag this runs in each frame in which the number moves, not just when the mouse is
    // released.
    if (changed) app::save_config(app);
}

void show_run_batch_menu(App& app) {
    // Without batches the submenu is left out altogether instead of opening empty.
    if (app.batches.batch.empty()) return;
    if (!ImGui::BeginMenu("Run batch")) return;
    // The position in `entries` is passed to run_batch as the batch's index, so batch_entries has
    // to keep the order of the batch list and may not leave any out.
    const auto entries = menus::batch_entries(app);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (ImGui::MenuItem(outside_label(entries[i].label, "batch", i).c_str(), nullptr, false, entries[i].enabled))
            app::run_batch(app, i);
    ImGui::EndMenu();
}

// `server` is an element of the copy that show_server_menu makes for one frame, so nothing may
// hold on to the reference afterwards. The password row appears only when password_entry gives a
// label.
void show_server_submenu(App& app, const Server& server) {
    if (ImGui::MenuItem("Subscribe to groups\u2026")) app::open_subscribe_list(app, server.name);
    if (const auto label = menus::password_entry(server))
        if (ImGui::MenuItem(label->c_str())) menus::open_password(app, server);
}

void show_quote_width_row(App& app) {
    // The group turns the label and the field into one item, so the tooltip after EndGroup shows
    // over either of them.
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Wrap quoted text at");
    ImGui::SameLine();
    // A stored width outside 40 to 200 is shown at the nearer limit but isn't rewritten by
    // drawing: 250 appears as 200 and stays 250 in the config until the field changes.
    int width = std::clamp<int>(app.config.ui.quote_wrap_column, 40, 200);
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 8);
    const bool changed =
        ImGui::DragInt("##quote_width", &width, 0.2f, 40, 200, "%d characters", ImGuiSliderFlags_AlwaysClamp);
    ImGui::EndGroup();
    hover("When you reply, the quoted message is word-wrapped to this width");
    if (changed) {
        app.config.ui.quote_wrap_column = static_cast<std::uint16_t>(width);
        app::save_config(app);
    }
}

// Sets `changed` but doesn't clear it, so the caller can bring in the result of its own checkbox.
// While spelling is off the options are greyed out and keep their values.
void show_spelling_options(App& app, bool& changed) {
    SpellConfig& spell = app.config.spell;
    ImGui::BeginDisabled(!spell.enabled);
    // `|=` evaluates its right side whatever `changed` holds. With a short-circuiting `||` the
    // rows after a change would go undrawn for a frame.
    changed |= ImGui::Checkbox("Mark mistakes as you type", &spell.as_you_type);
    hover("Off: only when you press F7");
    changed |= ImGui::Checkbox("Check the subject", &spell.check_subject);
    changed |= ImGui::Checkbox("Ignore words in CAPITALS", &spell.skip_all_caps);
    changed |= ImGui::Checkbox("Check before sending", &spell.check_before_send);
    ImGui::Separator();
    ImGui::TextUnformatted("Default dictionary");
    // Built before this frame's click is handled, so the mark moves to a newly picked dictionary
    // in the next frame.
    const auto choices = menus::dictionary_choices(app);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& choice = choices[i];
        // Inside a popup a Selectable closes it on a click; the flag keeps the menu open so that
        // the user can see the choice and go on.
        if (ImGui::Selectable(outside_label(choice.label, "dict", i).c_str(), choice.selected,
                              ImGuiSelectableFlags_DontClosePopups)) {
            menus::choose_dictionary(spell, choice.name);
            changed = true;
        }
        if (choice.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", choice.hover->c_str());
    }
    ImGui::EndDisabled();
}

void show_spelling_menu(App& app) {
    if (!ImGui::BeginMenu("Spelling")) return;
    // Drawn before the options, so they are greyed or freed by the new value within the same
    // frame.
    bool changed = ImGui::Checkbox("Check spelling in new posts", &app.config.spell.enabled);
    show_spelling_options(app, changed);
    if (ImGui::Button("Dictionaries\u2026")) {
        menus::open_dictionaries(app);
        // A Button leaves the menu open, unlike a MenuItem. Called from a submenu, this closes the
        // menus it hangs from as well.
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    weak_text(menus::personal_words_text(app));
    weak_text("In a post: F7 goes to the next mistake.");
    if (changed) app::save_config(app);
    ImGui::EndMenu();
}

// How the retention field shows and reads its value.
NumberFormat retention_formatter() {
    // The first function turns the number into the field's text, the second turns typed text back
    // and gives nullopt for what parse_retention_days rejects.
    return NumberFormat{
        [](double v) {
            // Clamped while still a 64-bit number: in the cast to 32 bits -1 would otherwise wrap
            // round to 4294967295.
            return app::retention_label(static_cast<std::uint32_t>(std::clamp(std::llround(v), 0LL, 4294967295LL)));
        },
        [](std::string_view text) -> std::optional<double> {
            auto parsed = app::parse_retention_days(text);
            if (!parsed) return std::nullopt;
            // A fraction that gets through the parser is cut off, not rounded: 30.9 gives 30,
            // whereas the display function above would show 31 for it.
            return std::floor(*parsed);
        }};
}

// The field edits a local double, and `days` is written back, rounded to a whole number, only when
// number_field reports a change. `changed` is set but not cleared, as the caller shares it with
// the row below.
void keep_articles_row(WidgetMemory& memory, bool& changed, std::uint32_t& days) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Keep articles for");
    ImGui::SameLine();
    double value = days;
    NumberFieldOptions options;
    options.min = 0;
    options.max = 3650;
    options.width = ImGui::GetFontSize() * 7;
    options.format = retention_formatter();
    if (number_field(memory, "purge_after_days", value, options)) {
        days = static_cast<std::uint32_t>(std::llround(value));
        changed = true;
    }
    hover_text(
        "Older articles are removed from this computer when their group is checked (0: keep them forever). "
        "A group can have its own setting: right-click it.");
}

void show_message_base_menu(App& app, UiHost& host) {
    bool changed = false;
    keep_articles_row(host.memory(), changed, app.config.storage.purge_after_days);
    changed |= ImGui::Checkbox("Never remove flagged articles", &app.config.storage.keep_flagged);
    // Comes ahead of the buttons, so that a purge clicked in the same frame starts after the new
    // settings were reported. This menu goes through message_base_changed where the others call
    // save_config.
    if (changed) app::message_base_changed(app);
    ImGui::Separator();
    if (ImGui::Button("Remove old articles now")) {
        // The flag is what separates the two buttons: false removes, true removes and compacts.
        app::purge_old_articles(app, false);
        ImGui::CloseCurrentPopup();
    }
    hover_text("From every subscribed group, by the settings above");
    if (ImGui::Button("Remove old articles and compact")) {
        app::purge_old_articles(app, true);
        ImGui::CloseCurrentPopup();
    }
    hover_text("Also shrinks the message base file; can take a while");
}

}  // namespace

// EndMenu may follow only a BeginMenu that gave true, so each one sits inside its if; moving it
// out would upset ImGui's window stack whenever the menu is closed.
void show_menu_bar(App& app, UiHost& host) {
    if (ImGui::BeginMenu("File")) {
        show_file_menu(app, host);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Server")) {
        show_server_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        show_view_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Article")) {
        app::show_article_bar_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Navigate")) {
        app::show_navigate_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Tools")) {
        show_tools_menu(app, host);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        show_help_menu(app);
        ImGui::EndMenu();
    }
}

void show_file_menu(App& app, UiHost& host) {
    if (ImGui::MenuItem("Import from XanaNews\u2026")) menus::open_import(app);
    // location_entry decides both the wording and whether the entry is enabled. A disabled
    // MenuItem gives no click, so the folder move can't be opened then.
    if (menu_entry(menus::location_entry(app.locations))) menus::open_folder_move(app);
    ImGui::Separator();
    if (ImGui::MenuItem("Quit")) host.request_close();
}

void show_server_menu(App& app) {
    if (ImGui::MenuItem("Get new headers", key_label(app::Shortcut::CheckAll))) menus::get_new_headers(app, App::Clock::now());
    show_run_batch_menu(app);
    show_auto_check_row(app);
    ImGui::Separator();
    // A copy: a click inside may change the list, which shows from the next frame.
    const std::vector<Server> servers = app.config.server;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (!ImGui::BeginMenu(outside_label(servers[i].name, "server", i).c_str())) continue;
        show_server_submenu(app, servers[i]);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Add server\u2026")) menus::open_add_server(app);
}

// Rows with a local copy pass the new value to a menus:: setter, which is called while App still
// holds the old one. Rows ticked straight into `ui` need save_config after them, or the change
// would last only as long as the program runs.
void show_view_menu(App& app) {
    UiConfig& ui = app.config.ui;
    bool threaded = app.sort.threaded;
    if (ImGui::Checkbox("Threaded", &threaded)) menus::set_threaded(app, threaded);
    bool collapse = ui.collapse_threads;
    if (ImGui::Checkbox("Collapse threads", &collapse)) menus::set_collapse_threads(app, collapse);
    hover("Show each thread as its first article; expand to see replies");
    bool filtered = ui.show_filtered;
    if (ImGui::Checkbox("Show filtered articles", &filtered)) menus::set_show_filtered(app, filtered);
    hover("Show articles your filters and the bozo bin hide, dimmed");
    if (ImGui::Checkbox("Show pictures", &ui.show_images)) app::save_config(app);
    hover("Show pictures attached to an article under its text, and the sender's picture (Face / X-Face) beside the "
          "headers");
    if (ImGui::Checkbox("Skip quoted text", &ui.skip_quotes)) app::save_config(app);
    hover("Open a reply scrolled past the quoted text at its top, to where the poster's own words start (scroll up to "
          "see the quote)");
    if (ImGui::BeginMenu("Sort by")) {
        show_sort_menu(app);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // Kept in App and not in the config, hence no save after it.
    ImGui::Checkbox("All headers", &app.show_all_headers);
    if (ImGui::Checkbox("Reopen last group on start", &ui.reopen_last_group)) app::save_config(app);
    ImGui::Separator();
    ImGui::TextUnformatted("Theme");
    // Read once before the buttons, so that all three compare against the same theme even if one
    // of them changes it.
    const Theme theme = menus::current_theme(app);
    if (ImGui::RadioButton("Automatic", theme == Theme::Automatic)) menus::choose_theme(app, Theme::Automatic);
    if (ImGui::RadioButton("Light", theme == Theme::Light)) menus::choose_theme(app, Theme::Light);
    if (ImGui::RadioButton("Dark", theme == Theme::Dark)) menus::choose_theme(app, Theme::Dark);
    if (ImGui::Button("Colours\u2026")) {
        menus::open_colors(app);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button("Fonts\u2026")) {
        menus::open_fonts(app);
        ImGui::CloseCurrentPopup();
    }
}

void show_sort_menu(App& app) {
    // A pick closes the menu, as a Selectable does inside a popup by default, while the Ascending
    // checkbox leaves it open.
    for (const SortColumn column : all_sort_columns)
        if (ImGui::Selectable(std::string(sort_column_label(column)).c_str(), app.sort.column == column))
            menus::choose_sort_column(app, column);
    ImGui::Separator();
    bool ascending = app.sort.ascending;
    if (ImGui::Checkbox("Ascending", &ascending)) menus::set_sort_ascending(app, ascending);
    weak_text("Or click a column header (again to reverse).");
    weak_text("Ctrl+click Date: by when the thread started.");
}

void show_tools_menu(App& app, UiHost& host) {
    // ImGui just displays the shortcut text next to the entry; it doesn't react to the keys
    // itself.
    if (ImGui::MenuItem("Search\u2026", key_label(app::Shortcut::Search))) menus::open_search(app);
    ImGui::Separator();
    if (ImGui::MenuItem("Identities\u2026")) menus::open_identities(app);
    if (ImGui::MenuItem("Filters\u2026")) menus::open_filters(app);
    if (ImGui::MenuItem("Bozo bin\u2026")) menus::open_bozo_bin(app);
    if (ImGui::MenuItem("Notable posters\u2026")) menus::open_notable_posters(app);
    if (ImGui::MenuItem("Batches\u2026")) menus::open_batches(app);
    ImGui::Separator();
    show_quote_width_row(app);
    ImGui::Separator();
    if (ImGui::BeginMenu("Message base")) {
        show_message_base_menu(app, host);
        ImGui::EndMenu();
    }
    show_spelling_menu(app);
}

void show_help_menu(App& app) {
    if (ImGui::MenuItem("User manual")) menus::open_manual(app, *app.url_opener, app::manual_path());
    // A click does no more than set the flag; the guide isn't drawn from inside the menu.
    if (ImGui::MenuItem("Setup guide\u2026")) app.show_setup_guide = true;
    if (ImGui::MenuItem("About Ravlo")) app.dialogs.about = true;
}

}  // namespace rv::gui
