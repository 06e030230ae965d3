/*
 * Checks the import from ImportDialog::apply() up to the whole of run_import(), plus the small
 * functions that build filters, commands and preview lines. Tests of apply() use a temporary
 * folder and a credential store in memory; tests of run_import() and of the readings build an App
 * on a fake host, with its files in a temporary folder. Background readings are brought to an end
 * by reading_done(), which hands finished answers to the window on the test's own thread. Two
 * tests point WINEPREFIX at a temporary folder to decide what the registry reading finds.
 */
#include "app/import_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "app/secrets.h"
#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const fs::path fixture = fs::path(RV_SOURCE_DIR) / "src/import/testdata/xananews.reg";

// Uses EXPECT because ASSERT needs a void function; on failure the test goes on with empty
// settings and the checks that need content fail.
ImportedSettings read_fixture() {
    auto read = xananews::import_reg_file(fixture);
    EXPECT_TRUE(read) << read.error().text();
    return read ? std::move(*read) : ImportedSettings{};
}

bool has_line(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

Server server(std::string name, std::string host) {
    Server s;
    s.name = std::move(name);
    s.host = std::move(host);
    s.port = 9;  // nothing listens: fetches fail quietly in the background
    return s;
}

// Settings that already hold "Main News" (on another host) with a saved password.
struct Existing {
    TempDir dir{"rv-import"};
    MemoryCredentialStore credentials;
    Config config;

    Existing() {
        Identity me;
        me.name = "Me";
        me.from = "Me <me@example.com>";
        config.identity.push_back(me);
        config.server.push_back(server("Main News", "news.other.example"));
        // Stored through the same helper that store_passwords() asks, so the import finds it under
        // the server's name.
        EXPECT_TRUE(secrets::set_password(credentials, "Main News", "mine"));
    }
};

TEST(ImportApply, KeepsTheSavedPasswordOfAServerOfTheSameName) {
    Existing s;
    const ImportedSettings imported = read_fixture();
    // Without passwords in the fixture the loop below would check nothing.
    ASSERT_FALSE(imported.passwords.empty());
    // Only the copy is merged into; s.config stays as it was and serves for a second merge at the
    // end.
    Config copy = s.config;
    const auto lines = ImportDialog::apply(copy, s.dir.path(), imported, s.credentials);

    EXPECT_EQ(secrets::get_password(s.credentials, "Main News"), "mine");
    EXPECT_TRUE(has_line(lines, "Main News: kept your saved password")) << joined(lines);
    // Every password of a server this import added is stored.
    for (const auto& pw : imported.passwords) {
        if (pw.server == "Main News") continue;
        EXPECT_EQ(secrets::get_password(s.credentials, pw.server), pw.password);
        EXPECT_TRUE(has_line(lines, pw.server + ": password saved in the OS keyring")) << joined(lines);
    }
    // The merge comes first, the notes last.
    const auto merge = xananews::merge_into(s.config, imported);
    // The same merge on the untouched settings gives the lines apply() must start with. The size
    // is asserted first because the comparison and the index arithmetic below would otherwise
    // leave the vector.
    ASSERT_GE(lines.size(), merge.size() + imported.notes.size());
    EXPECT_TRUE(std::equal(merge.begin(), merge.end(), lines.begin()));
    for (std::size_t i = 0; i < imported.notes.size(); ++i)
        EXPECT_EQ(lines[lines.size() - imported.notes.size() + i], "Note: " + imported.notes[i]);
}

TEST(ImportApply, PasswordsGoOnlyToServersTheImportAdded) {
    TempDir dir;
    MemoryCredentialStore credentials;
    Config settings;
    settings.server.push_back(server("Old", "news.example"));  // matched by host below
    ImportedSettings imported;
    imported.servers = {server("By host", "NEWS.example"), server("New", "new.example")};
    // Walks through each reason for skipping: By host was merged into Old and has no entry under
    // its own name, Old was there before, and the second password for New is a duplicate.
    imported.passwords = {{"By host", "x"}, {"Old", "y"}, {"New", "first"}, {"New", "second"}};
    const auto lines = ImportDialog::apply(settings, dir.path(), imported, credentials);
    // Only New is stored: it stands at index 1, and one server was there before the merge.
    EXPECT_EQ(credentials.size(), 1u) << joined(lines);
    EXPECT_EQ(secrets::get_password(credentials, "New"), "first");
    EXPECT_FALSE(secrets::get_password(credentials, "Old"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("password") != std::string::npos; }), 1)
        << joined(lines);

    // A store that refuses gives its line and the next password is tried.
    Config again;
    credentials.set_unreachable(true);
    imported.passwords = {{"New", "p"}};
    // The settings are empty this time, so New counts as added again and the store is really asked
    // to save its password.
    const auto refused = ImportDialog::apply(again, dir.path(), imported, credentials);
    EXPECT_TRUE(has_line(refused, "New: could not save the password (the OS keyring is not available); set it from "
                                  "the Server menu"))
        << joined(refused);
}

TEST(ImportApply, SignatureFilesAreCreatedNewAndNeverOverwritten) {
    TempDir dir;
    MemoryCredentialStore credentials;
    ImportedSettings imported;
    // Home.txt will exist from the first run, Work.txt is written by the test as the user's own,
    // and the third path climbs out of the folder.
    imported.signatures = {{"signatures/Home.txt", "Jo\nHome"},
                           {"signatures/Work.txt", "new text"},
                           {"../outside.txt", "no"}};
    Config settings;
    ImportedSettings first;
    first.signatures = {imported.signatures[0]};
    // First run: the folder is made.
    auto lines = ImportDialog::apply(settings, dir.path(), first, credentials);
    // The text comes without an LF at its end; write_new_file() adds it.
    EXPECT_EQ(read_file(dir.path() / "signatures/Home.txt"), "Jo\nHome\n");
    EXPECT_TRUE(has_line(lines, "Signature saved to " + (dir.path() / "signatures/Home.txt").string())) << joined(lines);

    write_file(dir.path() / "signatures/Work.txt", "mine");
    lines = ImportDialog::apply(settings, dir.path(), imported, credentials);
    EXPECT_EQ(read_file(dir.path() / "signatures/Home.txt"), "Jo\nHome\n");
    EXPECT_EQ(read_file(dir.path() / "signatures/Work.txt"), "mine");
    EXPECT_FALSE(fs::exists(dir.path() / "../outside.txt"));
    // The whole list can be compared because this import has no servers, passwords or notes, so
    // just the signatures add lines, in their own order.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         (dir.path() / "signatures/Home.txt").string() + ": already exists; kept yours",
                         (dir.path() / "signatures/Work.txt").string() + ": already exists; kept yours",
                         "Could not write " + (dir.path() / "../outside.txt").string() +
                             ": the path leaves the settings folder",
                     }));

    // A folder that can't be made gives its line; the others are still tried.
    TempDir blocked;
    // A plain file under the folder's name makes create_directories() fail.
    write_file(blocked.path() / "signatures", "a file where the folder should be");
    lines = ImportDialog::apply(settings, blocked.path(), first, credentials);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Could not write " + (blocked.path() / "signatures/Home.txt").string() + ": "))
        << lines[0];
}

TEST(ImportFilters, AddsOnlyWhatTheDocumentLacks) {
    Filter existing;
    existing.name = "Spam";
    existing.server = "news";
    existing.groups = {"alt.*"};
    Filters document;
    document.filter = {existing};
    document.bozo = {Bozo{"Troll", "troll@example.com"}};
    document.notable = {Notable{"Star", "", 5}};
    document.bozo_expire_days = 7;

    // Same name, server and groups, so it counts as present although a condition differs.
    Filter other_conditions = existing;
    other_conditions.conditions[0].value = "different";
    // Other groups make it a different filter. It is in the import twice, and the second finds the
    // first already appended.
    Filter other_groups = existing;
    other_groups.groups = {"comp.*"};
    // Equal to Troll apart from letter case, so the entry is skipped whatever its other fields
    // hold.
    Bozo same_folded{"TROLL", "Troll@Example.com", 9};
    Bozo fresh{"Spammer", "", 12, BozoAction::Hide, true};

    Filters imported;
    imported.filter = {other_conditions, other_groups, other_groups};
    imported.bozo = {same_folded, fresh, fresh};
    EXPECT_EQ(import_dialog::add_imported_filters(document, imported),
              "1 filter(s) and 1 bozo bin entry added (Tools > Filters / Bozo bin)");
    ASSERT_EQ(document.filter.size(), 2u);
    EXPECT_EQ(document.filter[1], other_groups);
    ASSERT_EQ(document.bozo.size(), 2u);
    EXPECT_EQ(document.bozo[1], fresh);
    EXPECT_EQ(document.notable.size(), 1u);
    EXPECT_EQ(document.bozo_expire_days, 7u);

    // Nothing new: no line.
    EXPECT_EQ(import_dialog::add_imported_filters(document, imported), std::nullopt);

    Filter a, b;
    a.name = "A";
    a.enabled = false;
    b.name = "B";
    Filters two;
    two.filter = {a, b};
    // Zero takes the plural form; only exactly one gives "entry".
    EXPECT_EQ(import_dialog::add_imported_filters(document, two),
              "2 filter(s) and 0 bozo bin entries added (Tools > Filters / Bozo bin)");
    // Filters A and B follow the two already there, so A is at index 2, still disabled as it was
    // imported.
    EXPECT_FALSE(document.filter[2].enabled);
}

TEST(ImportFilters, FollowTheServerTheirAccountWasMergedInto) {
    Config settings;
    settings.server = {server("Existing", "news.example")};
    ImportedSettings imported;
    // Imported shares its host with Existing except for letter case; Elsewhere shares neither name
    // nor host with a settings server.
    imported.servers = {server("Imported", "NEWS.EXAMPLE"), server("Elsewhere", "other.example")};
    Filter f1, f2, f3;
    f1.server = "Imported";
    f2.server = "Elsewhere";  // not in the settings: stays
    f3.name = "everywhere";
    imported.filters.filter = {f1, f2, f3};
    const Filters out = import_dialog::filters_for(settings, imported);
    EXPECT_EQ(out.filter[0].server, "Existing");
    EXPECT_EQ(out.filter[1].server, "Elsewhere");
    EXPECT_EQ(out.filter[2].server, std::nullopt);
}

TEST(ImportCommands, MarkReadNamesTheMatchingServerThenFetches) {
    Config settings;
    settings.server = {server("Existing", "news.example"), server("b", "b.example")};
    ImportedSettings imported;
    Server merged = server("Imported", "news.example");
    // Inserted in reverse order: the expected list is sorted because the groups are iterated by
    // key.
    merged.group["comp.lang.c"];
    merged.group["alt.test"];
    // Unknown has no match in the settings and gets no command, which leaves one marking and one
    // fetch.
    imported.servers = {merged, server("Unknown", "nowhere.example")};

    auto commands = import_dialog::commands_after(settings, imported, true);
    ASSERT_EQ(commands.size(), 2u);
    const auto* mark = std::get_if<CoreCommand::MarkExistingRead>(&commands[0].value);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->server, "Existing");
    EXPECT_EQ(mark->groups, (std::vector<std::string>{"alt.test", "comp.lang.c"}));
    EXPECT_TRUE(commands[1].is<CoreCommand::FetchAllHeaders>());

    commands = import_dialog::commands_after(settings, imported, false);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].is<CoreCommand::FetchAllHeaders>());
}

// Keeps everything an App is made from. A test that needs settings fills config before calling
// make(), and declares the App after the fixture so that it is destroyed first.
struct AppFixture {
    TempDir dir{"rv-import-app"};
    FakeUiHost host;
    MemoryCredentialStore credentials;
    Config config;

    Locations locations() const { return Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()); }
    std::unique_ptr<App> make() { return App::create(host, locations(), config, credentials); }
};

TEST(ImportRun, AppliesSavesAndAddsFilters) {
    AppFixture s;
    // Lends only its settings; its credential store is separate, so the password is set again in
    // the store the application uses.
    Existing existing;
    s.config = existing.config;
    ASSERT_TRUE(secrets::set_password(s.credentials, "Main News", "mine"));
    auto app = s.make();
    ImportDialog dialog;
    dialog.read_result = read_fixture();
    // A copy, because run_import() moves the reading out of the dialog.
    const auto imported = *dialog.reading();
    import_dialog::run_import(*app, dialog);

    ASSERT_TRUE(dialog.report);
    const auto& lines = *dialog.report;
    EXPECT_TRUE(std::holds_alternative<ImportDialog::NotRead>(dialog.read_result));
    EXPECT_TRUE(has_line(lines, "Saved " + (s.dir.path() / "ravlo.toml").string())) << joined(lines);
    EXPECT_TRUE(has_line(lines, "Main News: kept your saved password")) << joined(lines);
    EXPECT_EQ(secrets::get_password(s.credentials, "Main News"), "mine");
    // Settings in use and on disk hold every imported server.
    for (const auto& srv : imported.servers) {
        EXPECT_NE(import_dialog::matching_server(app->config, srv), nullptr) << srv.name;
    }
    auto saved = Config::load(s.dir.path() / "ravlo.toml");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->config, app->config);
    EXPECT_EQ(app->config.identity[0].name, "Me");
    // The filters line comes after "Saved", and the file is written at once.
    ASSERT_FALSE(imported.filters.filter.empty());
    // run_import() adds the filters line after saving, and nothing adds a line after it.
    EXPECT_TRUE(lines.back().ends_with("added (Tools > Filters / Bozo bin)")) << joined(lines);
    EXPECT_TRUE(fs::exists(s.dir.path() / "filters.toml"));
    EXPECT_EQ(app->filters.filter.size(), imported.filters.filter.size());
    EXPECT_EQ(read_file(s.dir.path() / "signatures/Home.txt"), "Jo\nHome\n");
    EXPECT_TRUE(app->core.has_value());
}

TEST(ImportRun, AnInvalidResultChangesNothingButSaysWhy) {
    AppFixture s;
    s.config.server.push_back(server("Kept", "kept.example"));
    auto app = s.make();
    const Config before = app->config;
    ImportDialog dialog;
    ImportedSettings imported;
    Server bad = server("Bad", "bad.example");
    // Port 0 is what makes validate() refuse the merged settings.
    bad.port = 0;
    imported.servers = {bad};
    imported.notes = {"a note"};
    Filter f;
    f.name = "F";
    imported.filters.filter = {f};
    dialog.read_result = imported;
    import_dialog::run_import(*app, dialog);
    ASSERT_TRUE(dialog.report);
    // At least the merge line, the note and the refusal, which comes last.
    ASSERT_GE(dialog.report->size(), 3u);
    EXPECT_EQ((*dialog.report)[0], "Bad: added (bad.example, 0 groups)");
    EXPECT_EQ((*dialog.report)[1], "Note: a note");
    EXPECT_TRUE(dialog.report->back().starts_with("Not saved: the result isn't a valid configuration (")) << joined(*dialog.report);
    EXPECT_EQ(app->config, before);
    EXPECT_TRUE(app->filters.filter.empty());
    EXPECT_FALSE(fs::exists(s.dir.path() / "ravlo.toml"));
    EXPECT_FALSE(fs::exists(s.dir.path() / "filters.toml"));
}

TEST(ImportRun, WithoutAReadingNothingHappens) {
    AppFixture s;
    auto app = s.make();
    ImportDialog dialog;
    // Stands for a failed reading. run_import() takes it out before looking at its type, so the
    // dialog is left unread although nothing is imported.
    dialog.read_result = std::string("line 3: bad dword");
    import_dialog::run_import(*app, dialog);
    EXPECT_FALSE(dialog.report);
    EXPECT_TRUE(std::holds_alternative<ImportDialog::NotRead>(dialog.read_result));
    EXPECT_TRUE(app->config.server.empty());
}

// Takes the background's answers until the window's reading is done
// (bounded: false when it never is).
bool reading_done(App& app) {
    // Each turn sleeps for at least 1 ms, so this gives up after ten seconds at the earliest.
    // progress is the sign to watch: start_reading() sets it at once and only the answer of the
    // current reading clears it.
    for (int i = 0; i < 10000; ++i) {
        app.background.run_finished();
        if (!app.dialogs.import || !app.dialogs.import->progress) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ImportWindowState, ReadingTheExportFileOffTheMainThread) {
    AppFixture s;
    auto app = s.make();
    app->dialogs.import = ImportDialog{};
    // The reference stays good through the readings, which change the dialog in place; only
    // replacing or closing the window would end it.
    ImportDialog& dialog = *app->dialogs.import;
    EXPECT_FALSE(dialog.can_read_file());
    dialog.path = "   ";
    EXPECT_FALSE(dialog.can_read_file());
    // The path is blank after cleaning, so the call returns before a ticket or a progress text is
    // set.
    import_dialog::read_file(*app);  // nothing to read
    EXPECT_EQ(dialog.progress, std::nullopt);
    dialog.path = "  \"" + fixture.string() + "\"  ";
    EXPECT_TRUE(dialog.can_read_file());
    import_dialog::read_file(*app);
    // Until the answer is taken in a frame, the window says what it does.
    EXPECT_EQ(dialog.progress, "Reading " + fixture.string() + "\u2026");
    ASSERT_TRUE(reading_done(*app));
    ASSERT_NE(dialog.reading(), nullptr);
    // The same reading as on the spot.
    const ImportedSettings direct = read_fixture();
    EXPECT_EQ(dialog.reading()->servers, direct.servers);
    EXPECT_EQ(dialog.reading()->identities, direct.identities);
    EXPECT_EQ(dialog.reading()->notes, direct.notes);
    EXPECT_TRUE(dialog.can_import());
    EXPECT_EQ(dialog.path, "  \"" + fixture.string() + "\"  ");  // the box keeps what was typed

    // A failed read after a good one drops the preview.
    dialog.path = "/nonexistent/xananews.reg";
    // The answer replaces the whole variant, so the error text pushes out the earlier settings.
    import_dialog::read_file(*app);
    ASSERT_TRUE(reading_done(*app));
    EXPECT_EQ(dialog.reading(), nullptr);
    const auto* error = std::get_if<std::string>(&dialog.read_result);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->starts_with("could not read /nonexistent/xananews.reg: ")) << *error;
    EXPECT_FALSE(dialog.can_import());

    // A reading without servers can't be imported.
    dialog.read_result = ImportedSettings{};
    EXPECT_FALSE(dialog.can_import());
    EXPECT_EQ(import_dialog::clean_path(" \"\"a b\"\" "), "a b");
}

TEST(ImportWindowState, OnlyTheLastReadingCountsAndAClosedWindowTakesNone) {
    AppFixture s;
    auto app = s.make();
    app->dialogs.import = ImportDialog{};
    // A slow failing reading, then a good one: whichever ends first, the
    // window shows the good one.
    app->dialogs.import->path = "/nonexistent/first.reg";
    import_dialog::read_file(*app);
    app->dialogs.import->path = fixture.string();
    // Gives the dialog a new ticket, which cancels the first reading; its answer then changes
    // neither read_result nor progress.
    import_dialog::read_file(*app);
    ASSERT_TRUE(reading_done(*app));
    while (app->background.pending() > 0) app->background.run_finished();
    // Work can be finished while its answer still waits, so one more call takes what came in last.
    app->background.run_finished();
    EXPECT_NE(app->dialogs.import->reading(), nullptr);

    // Closed while reading: the answer is dropped, the window stays closed.
    import_dialog::read_file(*app);
    // Destroys the dialog together with the ticket, so the callback finds its weak pointer empty.
    app->dialogs.import.reset();
    while (app->background.pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->background.run_finished();
    EXPECT_FALSE(app->dialogs.import);
}

TEST(ImportWindowState, ANewWindowStartsUnreadAndMarksRead) {
    // No XanaNews key on this machine's registry.
    TempDir wine;
    ::setenv("WINEPREFIX", wine.path().c_str(), 1);
    AppFixture s;
    auto app = s.make();
    import_dialog::open(*app);
    ASSERT_TRUE(app->dialogs.import);
    // The empty prefix has no key, so the work returns nothing: progress ends and the window stays
    // unread, without an error.
    ASSERT_TRUE(reading_done(*app));
    ImportDialog& dialog = *app->dialogs.import;
    EXPECT_TRUE(std::holds_alternative<ImportDialog::NotRead>(dialog.read_result));
    EXPECT_TRUE(dialog.mark_read);
    EXPECT_FALSE(dialog.report);
    // Asking by hand skips the check for the key, so its absence becomes an error text.
    import_dialog::read_registry(*app);
    EXPECT_EQ(dialog.progress, import_dialog::reading_registry_text);
    // The variable is cleared only after this wait, because the reading runs on another thread and
    // may look it up at any time until then.
    ASSERT_TRUE(reading_done(*app));
    ::unsetenv("WINEPREFIX");
    const auto* error = std::get_if<std::string>(&dialog.read_result);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->find("HKEY_CURRENT_USER\\Software\\Woozle\\XanaNews"), std::string::npos) << *error;
}

TEST(ImportWindowState, ANewWindowReadsThisComputersKeyOffTheMainThread) {
    TempDir wine;
    // A minimal user registry in Wine's text format, with a single account whose one value is the
    // server name.
    write_file(wine.path() / "user.reg",
               "WINE REGISTRY Version 2\n\n[Software\\\\Woozle\\\\XanaNews\\\\Accounts\\\\News] 1\n"
               "\"Server Name\"=\"news.example\"\n");
    ::setenv("WINEPREFIX", wine.path().c_str(), 1);
    AppFixture s;
    auto app = s.make();
    import_dialog::open(*app);
    EXPECT_EQ(app->dialogs.import->progress, import_dialog::reading_registry_text);
    ASSERT_TRUE(reading_done(*app));
    ::unsetenv("WINEPREFIX");
    const ImportDialog& dialog = *app->dialogs.import;
    ASSERT_NE(dialog.reading(), nullptr);
    ASSERT_EQ(dialog.reading()->servers.size(), 1u);
    EXPECT_EQ(dialog.reading()->servers[0].host, "news.example");
}

TEST(ImportPreview, Lines) {
    ImportedSettings imported;
    Server plain = server("Plain", "news.example");
    plain.port = 119;
    Server tls = server("Secure", "tls.example");
    tls.port = 563;
    tls.tls = Tls::Implicit;
    tls.auth = Auth::UserPass;
    tls.group["alt.test"];
    Server start = server("Start", "st.example");
    start.port = 119;
    start.tls = Tls::Starttls;
    start.auth = Auth::Passphrase;
    start.group["b"];
    // Inserted after b, yet listed first, since the groups come in key order.
    start.group["a"];
    // The second entry differs from the server's name only in case and must not count; Secure
    // shows "(saved)" because of the first.
    imported.passwords = {{"Secure", "pw"}, {"secure", "not this one"}};
    // Each case gives a server, its preview line and its list of groups; together they cover the
    // three TLS forms, the three logins and the counts 0, 1 and 2.
    struct Case {
        const Server* server;
        std::string line;
        std::string groups;
    } cases[] = {
        {&plain, "Plain: news.example:119, no login, 0 groups", ""},
        {&tls, "Secure: tls.example:563, TLS, username + password (saved), 1 group", "alt.test"},
        {&start, "Start: st.example:119, STARTTLS, passphrase, 2 groups", "a, b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(import_dialog::server_line(*c.server, imported), c.line);
        EXPECT_EQ(import_dialog::group_names(*c.server), c.groups);
    }
    Identity id;
    id.name = "Home";
    id.from = "Jo <jo@home.example>";
    EXPECT_EQ(import_dialog::identity_line(id, true), "Home: Jo <jo@home.example> (default)");
    id.signature_file = "signatures/Home.txt";
    EXPECT_EQ(import_dialog::identity_line(id, false), "Home: Jo <jo@home.example>, with signature");

    Filters f;
    EXPECT_EQ(import_dialog::filters_line(f), "0 filter(s): ");
    Filter a, b;
    a.name = "No spam";
    b.name = "Long lines";
    f.filter = {a, b};
    f.bozo = {Bozo{"x", ""}};
    EXPECT_EQ(import_dialog::filters_line(f), "2 filter(s): No spam, Long lines");
    EXPECT_EQ(import_dialog::bozo_line(f), "1 author(s) in the bozo bin");
}

}  // namespace
}  // namespace rv
