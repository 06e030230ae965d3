/*
 * Checks the logic behind the menus without a window: what entries and labels they offer, which
 * are greyed, and what choosing one changes. The pure functions are called with plain values. The
 * others get the app that TestApp::start() returns, and the tests read the effect back from its
 * dialogs, sort, notices or saved settings. Settings the app should start with go into t.config
 * before start().
 */
#include "app/menus.h"

#include <gtest/gtest.h>

#include "app/settings_changes.h"
#include "app/test_app.h"

namespace rv {
namespace {

using testing::TestApp;

// Only the name and the login kind matter to the callers; host and port are filler that no test
// here checks.
Server server(std::string name, Auth auth) {
    Server s;
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = 9;
    s.auth = auth;
    return s;
}

TEST(FileUrl, EncodesEveryByteButTheSafeOnes) {
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/usr/share/doc/ravlo/Ravlo-Manual.pdf", "file:///usr/share/doc/ravlo/Ravlo-Manual.pdf"},
        {"C:\\Program Files\\manual.pdf", "file:///C:/Program%20Files/manual.pdf"},
        {"/home/åsa/a b#c%d?.md", "file:///home/%C3%A5sa/a%20b%23c%25d%3F.md"},
        {"/x/~y_z-1.2", "file:///x/~y_z-1.2"},
    };
    // The path is added to the message because the loop goes on after a failure and the line
    // number alone wouldn't tell which case it was.
    for (const auto& c : cases) EXPECT_EQ(app::file_url(c.path), c.url) << c.path;
}

// The label names the mode the entry would switch to, not the present one. After --config there is
// nothing to switch to, so the entry is greyed and carries no folder text.
TEST(FileMenu, LocationEntryFollowsTheMode) {
    const Locations command_line(LocationMode::CommandLine, "/c/ravlo.toml", "/c");
    EXPECT_EQ(menus::location_entry(command_line),
              (menus::Entry{"Portable / installed (not with --config)", false, std::nullopt}));
    const Locations portable(LocationMode::Portable, "/p/ravlo.toml", "/p");
    EXPECT_EQ(menus::location_entry(portable),
              (menus::Entry{"Use the standard folders (not portable)\u2026", true, "Settings: /p"}));
    const Locations installed(LocationMode::Platform, "/i/ravlo.toml", "/i");
    EXPECT_EQ(menus::location_entry(installed), (menus::Entry{"Make portable\u2026", true, "Settings: /i"}));
}

TEST(FileMenu, ImportClosesTheAddServerForm) {
    TestApp t;
    auto& app = t.start();
    menus::open_add_server(app);
    // Without this check the EXPECT_FALSE below would also pass if the form had never opened.
    ASSERT_TRUE(app.dialogs.new_server);
    menus::open_import(app);
    EXPECT_FALSE(app.dialogs.new_server);
    EXPECT_TRUE(app.dialogs.import);
}

TEST(ServerMenu, BatchesRunningOrWithoutGroupsAreGreyed) {
    TestApp t;
    auto& app = t.start();
    // No batches means no entries at all, not a greyed filler line.
    EXPECT_TRUE(menus::batch_entries(app).empty());
    Batch ready{"Morning", {{"S", "alt.test"}}};
    Batch empty{"Empty", {}};
    Batch running{"Busy", {{"S", "alt.test"}}};
    app.batches.batch = {ready, empty, running};
    // Running batches are known by name, so this has to match the "Busy" above. That batch has a
    // group, which leaves the running state as the only reason for it to be grey.
    app.running_batches.insert("Busy");
    EXPECT_EQ(menus::batch_entries(app), (std::vector<menus::Entry>{{"Morning", true, std::nullopt},
                                                                     {"Empty", false, std::nullopt},
                                                                     {"Busy (running)", false, std::nullopt}}));
}

TEST(ServerMenu, PasswordEntryByLoginKind) {
    // A server without a login gets no entry at all rather than a greyed one.
    EXPECT_EQ(menus::password_entry(server("a", Auth::None)), std::nullopt);
    EXPECT_EQ(menus::password_entry(server("a", Auth::UserPass)), "Set password\u2026");
    EXPECT_EQ(menus::password_entry(server("a", Auth::Passphrase)), "Set passphrase\u2026");

    TestApp t;
    auto& app = t.start();
    // Each field differs from what is expected below, so anything left over from the old dialog
    // shows up as a failure.
    app.dialogs.password = PasswordDialog{"old", "typed", "an error", false};
    menus::open_password(app, server("News", Auth::Passphrase));
    ASSERT_TRUE(app.dialogs.password);
    EXPECT_EQ(app.dialogs.password->server, "News");
    EXPECT_EQ(app.dialogs.password->secret, "");
    EXPECT_EQ(app.dialogs.password->error, std::nullopt);
    EXPECT_TRUE(app.dialogs.password->passphrase);
}

TEST(ServerMenu, GetNewHeadersRestartsTheAutomaticCheck) {
    TestApp t;
    auto& app = t.start();
    // A time other than the start value, so the comparison can't hold unless get_new_headers()
    // stored the time it was given.
    const auto later = app.last_check + std::chrono::minutes(7);
    menus::get_new_headers(app, later);
    EXPECT_EQ(app.last_check, later);
}

// The old direction isn't carried over: from Date ascending, choosing Date gives descending, and
// choosing From after that gives ascending. Only set_sort_ascending() sets the direction by
// itself.
TEST(ViewMenu, SortByResetsTheDirectionByColumn) {
    TestApp t;
    auto& app = t.start();
    app.sort.column = SortColumn::Date;
    app.sort.ascending = true;
    menus::choose_sort_column(app, SortColumn::Date);
    EXPECT_EQ(app.sort.column, SortColumn::Date);
    EXPECT_FALSE(app.sort.ascending);
    menus::choose_sort_column(app, SortColumn::From);
    EXPECT_TRUE(app.sort.ascending);
    // A new order moves the rows, so the selected one has to be brought into view again.
    EXPECT_TRUE(app.scroll_to_selection);
    menus::set_sort_ascending(app, false);
    EXPECT_FALSE(app.sort.ascending);
}

TEST(ViewMenu, SwitchesAreSavedAndTheThemeIsNot) {
    TestApp t;
    // Set before the start and different from the Dark chosen later, so the last check can tell
    // the two apart.
    t.config.ui.theme = Theme::Light;
    auto& app = t.start();
    const auto file = t.dir.path() / "ravlo.toml";
    menus::set_show_filtered(app, true);
    menus::set_collapse_threads(app, true);
    // Nothing has called save_config() yet, so the switches are in the file only if their setters
    // saved them.
    auto saved = Config::load(file);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->config.ui.show_filtered);
    EXPECT_TRUE(saved->config.ui.collapse_threads);

    menus::choose_theme(app, Theme::Dark);
    EXPECT_EQ(menus::current_theme(app), Theme::Dark);
    EXPECT_TRUE(app.colors.dark_mode);
    // Saves the whole configuration on purpose: had choose_theme() written into config.ui.theme,
    // Dark would now reach the file.
    app::save_config(app);
    saved = Config::load(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->config.ui.theme, Theme::Light);
}

TEST(ViewMenu, ColoursAndFontsStartAfresh) {
    TestApp t;
    auto& app = t.start();
    menus::open_fonts(app);
    ASSERT_TRUE(app.dialogs.fonts);
    // Stands for text typed by the user, which the second open_fonts() has to drop.
    app.dialogs.fonts->query = "mono";
    menus::open_fonts(app);
    EXPECT_EQ(app.dialogs.fonts->query, "");
    menus::open_colors(app);
    EXPECT_TRUE(app.dialogs.colors);
}

TEST(ToolsMenu, SearchKeepsAnOpenWindowAndAsksForTheFocus) {
    TestApp t;
    auto& app = t.start();
    menus::open_search(app);
    ASSERT_TRUE(app.dialogs.search);
    EXPECT_TRUE(app.dialogs.search->focus_words);
    app.dialogs.search->focus_words = false;
    // One empty hit marks this window; a newly made one wouldn't hold it. Search differs here from
    // the tool windows below, which lose their contents when opened again.
    app.dialogs.search->results = std::vector<SearchHit>(1);
    menus::open_search(app);
    EXPECT_TRUE(app.dialogs.search->focus_words);
    EXPECT_EQ(app.dialogs.search->results->size(), 1u);
}

TEST(ToolsMenu, ToolWindowsOpenAfresh) {
    TestApp t;
    auto& app = t.start();
    app.dialogs.bozo_bin = PeopleDialog{"typed", "x@y"};
    menus::open_bozo_bin(app);
    EXPECT_EQ(app.dialogs.bozo_bin->name, "");
    // This window's state is a plain member with an open flag, so an old selection would stay
    // unless open_batches() resets it.
    app.dialogs.batches.selected = 3;
    menus::open_batches(app);
    EXPECT_TRUE(app.dialogs.batches.open);
    EXPECT_EQ(app.dialogs.batches.selected, 0u);
    menus::open_filters(app);
    EXPECT_EQ(app.dialogs.filters->selected, 0u);
    menus::open_notable_posters(app);
    EXPECT_TRUE(app.dialogs.notable_posters);
    menus::open_identities(app);
    EXPECT_TRUE(app.dialogs.identities);
    menus::open_dictionaries(app);
    EXPECT_TRUE(app.dialogs.dictionaries.is_open());
}

TEST(SpellingMenu, ChoosingADictionaryPutsItFirstOnce) {
    SpellConfig spell;
    spell.languages = {"en_GB", "de_DE", "fr_FR"};
    // The chosen name moves to the front and the rest keep their order: en_GB, de_DE, fr_FR
    // becomes de_DE, en_GB, fr_FR. A name not yet in the list is added in front, and no choice
    // empties the list.
    menus::choose_dictionary(spell, "de_DE");
    EXPECT_EQ(spell.languages, (std::vector<std::string>{"de_DE", "en_GB", "fr_FR"}));
    menus::choose_dictionary(spell, "nl_NL");
    EXPECT_EQ(spell.languages, (std::vector<std::string>{"nl_NL", "de_DE", "en_GB", "fr_FR"}));
    menus::choose_dictionary(spell, std::nullopt);
    EXPECT_TRUE(spell.languages.empty());
}

TEST(SpellingMenu, ChoicesShowTheSystemFirstAndTheSelectedOne) {
    TestApp t;
    auto& app = t.start();
    auto choices = menus::dictionary_choices(app);
    // One entry more than there are dictionaries, for the system's own language at the front.
    ASSERT_EQ(choices.size(), app.spell.dictionaries.size() + 1);
    EXPECT_TRUE(choices[0].label.starts_with("Same as the system ("));
    EXPECT_TRUE(choices[0].selected);
    // The next lines read choices[1], so at least one dictionary has to be listed.
    ASSERT_GE(choices.size(), 2u);
    app.config.spell.languages = {*choices[1].name};
    // The choices are a snapshot of the settings, so they have to be asked for again after the
    // change.
    choices = menus::dictionary_choices(app);
    EXPECT_FALSE(choices[0].selected);
    EXPECT_TRUE(choices[1].selected);
    EXPECT_EQ(menus::personal_words_text(app), "0 word(s) in your dictionary (user.dic)");
}

TEST(HelpMenu, ManualOpensAsAFileLinkOrGivesTheNotice) {
    TestApp t;
    auto& app = t.start();
    FakeUrlOpener opener;
    // No path stands for a manual that wasn't found: the user gets a notice and the opener isn't
    // called.
    menus::open_manual(app, opener, std::nullopt);
    ASSERT_FALSE(app.notices.empty());
    EXPECT_EQ(app.notices.back(), menus::no_manual_notice);
    EXPECT_TRUE(opener.opened().empty());
    menus::open_manual(app, opener, std::filesystem::path("/opt/ravlo/Ravlo-Manual.pdf"));
    // The opener keeps what it was given, so a single link also shows that the first call added
    // none.
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{"file:///opt/ravlo/Ravlo-Manual.pdf"}));
}

}  // namespace
}  // namespace rv
