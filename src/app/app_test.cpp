/*
 * Creates an App on a fake host and a temporary directory, then checks what start-up, frame
 * updates, saving, pasting and colour choice leave in its fields and on disk. Input files and
 * Config edits come before make(), because creation reads them. The core answers in the
 * background: a test that waits for it keeps calling update, which moves the core's events into
 * the App. Settings changed on a running App likewise show in the colours after the next update.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "message/thread.h"

namespace rv {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Tests declare the fixture before the App, so the App is destroyed first, while the host, the
// credential store and the directory still exist.
struct Fixture {
    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    Config config;

    // Both paths lie in the temporary directory, so filters.toml, batches.toml and data/ravlo.db
    // are read and written there and tests cannot see each other's files.
    Locations locations() const {
        return Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path());
    }
    std::unique_ptr<App> make() { return App::create(host, locations(), config, credentials); }
};

Server server_named(std::string name) {
    Server s;
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = 9;  // nothing listens: the header fetch fails quietly in the background
    return s;
}

TEST(AppNew, WithoutServersShowsTheSetupGuideAndStartsTheCore) {
    Fixture s;
    auto app = s.make();
    EXPECT_TRUE(app->show_setup_guide);
    EXPECT_TRUE(app->core.has_value());
    EXPECT_TRUE(app->notices.empty());
    EXPECT_TRUE(app->identity_check_pending);
    EXPECT_TRUE(app->article_end_visible);
    // The test never makes the data directory, so start-up has to create it along with the message
    // base, even when no server is configured.
    EXPECT_TRUE(std::filesystem::exists(s.dir.path() / "data" / "ravlo.db"));
}

TEST(AppNew, WithAServerSendsNoSetupGuide) {
    Fixture s;
    s.config.server.push_back(server_named("news"));
    auto app = s.make();
    EXPECT_FALSE(app->show_setup_guide);
    EXPECT_TRUE(app->core.has_value());
}

TEST(AppNew, UnreadableFilesBecomeNotices) {
    Fixture s;
    // Each file fails in its own way: this one has an unclosed table header, the batches file is
    // valid TOML with a number in place of tables, and the message base is plain text.
    write_file(s.dir.path() / "filters.toml", "[[filter\n");
    write_file(s.dir.path() / "batches.toml", "batch = 3\n");
    std::filesystem::create_directories(s.dir.path() / "data");
    write_file(s.dir.path() / "data" / "ravlo.db", "this is not a database, only text that is long enough");
    auto app = s.make();
    // The checks below index the notices, so a wrong count must end the test here. Their order is
    // fixed: batches, filters, message base.
    ASSERT_EQ(app->notices.size(), 3u);
    EXPECT_TRUE(app->notices[0].starts_with("Your batches could not be read (")) << app->notices[0];
    EXPECT_TRUE(app->notices[0].ends_with("); none are in use"));
    EXPECT_TRUE(app->notices[1].starts_with("filters.toml could not be read (")) << app->notices[1];
    EXPECT_TRUE(app->notices[1].ends_with("); no filters are in use"));
    EXPECT_TRUE(app->notices[2].starts_with("Could not open the message base: ")) << app->notices[2];
    EXPECT_FALSE(app->core.has_value());
    // Without a core, commands are dropped and nothing is reported.
    app::send_command(*app, CoreCommand::SetRead{"<a@b>", true});
    // A frame without a core has to run through quietly; the count stays at the three start-up
    // notices.
    app->update(s.host);
    EXPECT_EQ(app->notices.size(), 3u);
}

TEST(AppNew, MissingFiltersFileIsNoError) {
    Fixture s;
    auto app = s.make();
    EXPECT_TRUE(app->filters.filter.empty());
    EXPECT_TRUE(app->notices.empty());
}

TEST(AppNew, ExpiredBozosAreDroppedAndTheFileRewrittenOnlyThen) {
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    struct Case {
        std::uint32_t expire_days;
        std::int64_t added;
        std::size_t kept;
        bool rewritten;
    };
    // With a limit of 10 days, an entry 11 days old goes and one 9 days old stays; a limit of 0
    // keeps even one of 900 days. The full day on either side of the limit keeps the result
    // independent of the seconds the test takes.
    for (auto c : {Case{10, now - 11 * 86400, 0, true}, Case{10, now - 9 * 86400, 1, false},
                   Case{0, now - 900 * 86400, 1, false}}) {
        Fixture s;
        Filters f;
        f.bozo_expire_days = c.expire_days;
        f.bozo.push_back(Bozo{"", "troll@example.invalid", c.added});
        ASSERT_TRUE(f.save(s.dir.path() / "filters.toml"));
        // The extra comment line is not part of the filters' data, so a rewrite loses it.
        // Comparing the whole text therefore shows a rewrite even when the values would come out
        // the same.
        auto before = read_file(s.dir.path() / "filters.toml") + "# untouched\n";
        write_file(s.dir.path() / "filters.toml", before);
        auto app = s.make();
        EXPECT_EQ(app->filters.bozo.size(), c.kept);
        EXPECT_EQ(read_file(s.dir.path() / "filters.toml") != before, c.rewritten) << c.expire_days;
        EXPECT_TRUE(app->notices.empty());
    }
}

TEST(AppNew, UnsentDraftsReopenInOrderWithTheirSignature) {
    Fixture s;
    // The trailing blank line is there to be trimmed: the window's signature becomes the "-- "
    // separator line followed by "Ann" and a single newline.
    write_file(s.dir.path() / "sig.txt", "Ann\n\n");
    Identity me;
    me.name = "Ann";
    me.from = "ann@example.invalid";
    me.signature_file = "sig.txt";
    s.config.identity.push_back(me);
    auto drafts_dir = s.dir.path() / "data" / "drafts";
    // This draft carries 0, the index of the identity added above, and gets its signature. The
    // second carries no identity and ends up with an empty signature.
    Draft first{"news", 0, "misc.test", "", "First", {}, "one"};
    Draft second{"news", std::nullopt, "misc.test, alt.test", "", "Second", {}, "two"};
    // The result of write_draft is false in a condition when the write worked, the opposite of
    // Filters::save and Filters::load.
    ASSERT_FALSE(drafts::write_draft(drafts_dir / "1-0.txt", first));
    ASSERT_FALSE(drafts::write_draft(drafts_dir / "2-0.txt", second));
    // The capture has to exist before make(), since the recovery lines are logged during creation.
    testing::LogCapture log("ravlo::app");
    auto app = s.make();
    ASSERT_EQ(app->compose_windows.size(), 2u);
    EXPECT_EQ(app->compose_windows[0].to_draft(), first);
    EXPECT_EQ(app->compose_windows[0].signature, "-- \nAnn\n");
    EXPECT_EQ(app->compose_windows[0].draft_path, drafts_dir / "1-0.txt");
    EXPECT_EQ(app->compose_windows[0].saved_draft_text, drafts::format_draft(first));
    EXPECT_EQ(app->compose_windows[1].signature, "");
    // The list is split at the comma and the space after it is dropped.
    EXPECT_EQ(app->compose_windows[1].newsgroup_list(), (std::vector<std::string>{"misc.test", "alt.test"}));
    auto lines = log.text();
    EXPECT_NE(lines.find("recovered an unsent post from " + (drafts_dir / "1-0.txt").string()), std::string::npos);
    EXPECT_NE(lines.find("recovered an unsent post from " + (drafts_dir / "2-0.txt").string()), std::string::npos);
}

TEST(AppSave, StoresTheOpenGroupOrTheEmptyText) {
    Fixture s;
    auto app = s.make();
    UiStorage storage;
    app->save(storage);
    EXPECT_EQ(storage.get_string("ravlo_last_group"), "");
    app->current_group = {"news", "comp.lang.c"};
    app->save(storage);
    // Server and group are joined by a newline, and a second save to the same storage replaces the
    // empty text.
    EXPECT_EQ(storage.get_string("ravlo_last_group"), "news\ncomp.lang.c");
}

TEST(AppSave, WritesAPendingFiltersSave) {
    Fixture s;
    auto app = s.make();
    app->filters.bozo_expire_days = 7;
    // The due time is set far ahead and no update runs here, so save itself must write the file
    // without waiting and clear the due time.
    app->filters_save_due = 1e9;
    UiStorage storage;
    app->save(storage);
    EXPECT_FALSE(app->filters_save_due);
    auto loaded = Filters::load(s.dir.path() / "filters.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bozo_expire_days, 7u);
}

TEST(RawInputHook, QuotesOnlyThePasteTheFlagAskedFor) {
    Fixture s;
    auto app = s.make();
    std::string first = "a\r\nb";
    std::string second = "c\r\n";
    // The hook edits the text in place. The first paste uses up the flag: it is quoted and gains a
    // final newline. The second only has its CRLF turned into LF.
    text_menu::set_quote_next_paste(s.host.memory(), true);
    app->raw_input_hook(s.host, first);
    app->raw_input_hook(s.host, second);
    EXPECT_EQ(first, "> a\n> b\n");
    EXPECT_EQ(second, "c\n");
    // A paste always spends the flag, set or not.
    text_menu::set_quote_next_paste(s.host.memory(), false);
    std::string third = "x";
    app->raw_input_hook(s.host, third);
    // The check is for the key's presence, not its value: a flag stored as false must be removed
    // too.
    EXPECT_FALSE(s.host.memory().contains(WidgetId::named("ravlo_quote_next_paste")));
}

TEST(QuotePaste, Lines) {
    struct Case {
        std::string in, out;
    };
    // A blank line becomes ">" without a trailing space, and a line already quoted gets a bare
    // ">", so "> b" turns into ">> b". One final newline ends the last line and adds none: "x\n\n"
    // is "x" and one blank line. Empty input still gives one quoted line.
    for (const auto& c : std::vector<Case>{
             {"a\r\n\r\n> b\r\n", "> a\n>\n>> b\n"},
             {"\n", ">\n"},
             {"", ">\n"},
             {"one\n\ntwo", "> one\n>\n> two\n"},
             {"x\n\n", "> x\n>\n"},
         })
        EXPECT_EQ(app::quote_paste(c.in), c.out) << c.in;
}

TEST(AppUpdate, DrainsTheCoresEventsAndWakesTheHost) {
    Fixture s;
    auto app = s.make();
    // No server is configured, so the core can answer with an error without any network traffic.
    app::send_command(*app, CoreCommand::FetchHeaders{"nowhere", "a.b"});
    // Waits at most 1000 times 10 ms, about ten seconds, and stops at the first notice. If none
    // comes, the comparison below fails instead of the test hanging.
    for (int i = 0; i < 1000 && app->notices.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app->update(s.host);
    }
    EXPECT_EQ(app->notices, (std::vector<std::string>{"Error getting headers for a.b: unknown server 'nowhere'"}));
    EXPECT_GT(s.host.wake_count(), 0);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(AppColors, ThemeSettingPicksTheModeAndEditsReachThePalette) {
    Fixture s;
    s.config.ui.theme = Theme::Light;
    // Only the light palette is edited, through a base colour that the unread-article colour
    // follows.
    s.config.colors.light.base_edits = {{"strong", "#123456"}};
    auto app = s.make();
    EXPECT_FALSE(app->colors.dark_mode);
    EXPECT_EQ(colors::item_color(app->colors, ColorItem::UnreadArticle), Color32::rgb(0x12, 0x34, 0x56));

    app->config.ui.theme = Theme::Automatic;
    // The automatic theme takes its mode from this scheme. It is replaced after creation, so the
    // next update has to notice the change.
    app->color_scheme = std::make_unique<FakeColorScheme>(ColorScheme::Dark);
    auto before = app->colors.generation;
    app->update(s.host);
    EXPECT_TRUE(app->colors.dark_mode);
    EXPECT_EQ(app->colors.generation, before);  // same palettes: nothing rebuilt
    // The light edit must not leak into the dark palette, which still shows its own white.
    EXPECT_EQ(colors::item_color(app->colors, ColorItem::UnreadArticle), *colors::parse_color("#ffffff"));
}

TEST(AppColors, AnOpenColoursWindowsWorkingPalettesAreDrawnWith) {
    Fixture s;
    s.config.ui.theme = Theme::Dark;
    auto app = s.make();
    app->dialogs.colors.emplace(app->config.colors, true);
    // This changes the window's working copy alone; the config stays as it was.
    app->dialogs.colors->set_item(ColorItem::UnreadArticle, ItemColor{ItemColor::Exact{Color32::rgb(1, 2, 3)}});
    app->update(s.host);
    EXPECT_EQ(colors::item_color(app->colors, ColorItem::UnreadArticle), Color32::rgb(1, 2, 3));
    EXPECT_TRUE(app->config.colors.dark.override_edits.empty());  // the window writes them, not the frame
    app->dialogs.colors.reset();
    // Once the window is gone, the next frame returns to the config's palettes, and the colour
    // that was never written disappears.
    app->update(s.host);
    EXPECT_EQ(colors::item_color(app->colors, ColorItem::UnreadArticle), *colors::parse_color("#ffffff"));
}

}  // namespace
}  // namespace rv
