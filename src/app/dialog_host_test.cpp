// How the dialog host carries out what a window reports: the delayed
// filters save, the batches file, search actions, the identities window's
// closing, settings windows and the folder move.
#include "app/dialog_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "message/thread.h"

namespace rv {
namespace {

using testing::read_file;
using testing::TempDir;

// Each test gets its own temporary folder and an App with one server. The app is declared last and
// so destroyed first, while the folder, the host and the credential store still exist.
class DialogHost : public ::testing::Test {
protected:
    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;

    // The configuration is handed over in memory and not written, so a settings file found later
    // proves that the code under test saved it. CommandLine mode also matters: it makes the folder
    // move refuse.
    void SetUp() override {
        Config config;
        Server news;
        news.name = "news";
        news.host = "127.0.0.1";
        news.port = 9;  // nothing listens
        config.server.push_back(news);
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), config,
                          credentials);
    }

    // The same path that SetUp gives to Locations, so this is where a save must land.
    std::filesystem::path settings_file() const { return dir.path() / "ravlo.toml"; }

    // Nothing is checked here, which lets tests build identities with blank or malformed fields.
    static Identity identity(std::string name, std::string from) {
        Identity id;
        id.name = std::move(name);
        id.from = std::move(from);
        return id;
    }

    // Brings a group on screen without a server: it opens the group, then applies the GroupLoaded
    // event that the core would otherwise send.
    void load_group(const std::string& group, const std::vector<std::string>& ids) {
        // The group is opened first, so that the view applied below belongs to the current group.
        app::open_group(*app, "news", group);
        auto view = std::make_unique<GroupView>();
        view->server = "news";
        view->group = group;
        std::vector<ArticleSummary> records;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ArticleSummary a;
            a.message_id = ids[i];
            a.subject = "s";
            // Dates rise by one second, 1000, 1001 and so on, so each article has a distinct date
            // in the order of `ids`.
            a.date = 1000 + static_cast<std::int64_t>(i);
            records.push_back(std::move(a));
        }
        view->articles = ArticleList::from_summaries(records);
        // The threads are built from the finished article list, so this has to follow the line
        // above.
        view->roots = thread_articles(view->articles);
        CoreEvent loaded = CoreEvent::GroupLoaded{std::move(view)};
        app::apply_event(*app, loaded);
    }
};

TEST_F(DialogHost, FilterWindowChangesAreSavedAMomentAfterTheLastOne) {
    app->dialogs.filters = FiltersDialog{};
    dialog_host::filters_result(*app, {.changed = true}, 10.0);
    // Asserted rather than expected, because the lines below dereference the deadline.
    ASSERT_TRUE(app->filters_save_due);
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 10.6);
    // A second edit 0.4 s later moves the deadline: one write, 0.6 s after it.
    dialog_host::filters_result(*app, {.changed = true}, 10.4);
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 11.0);
    // Closing empties the slot and keeps the pending save.
    dialog_host::filters_result(*app, {.closed = true}, 10.5);
    EXPECT_FALSE(app->dialogs.filters);
    // A closing that rescheduled would give 10.5 + 0.6 = 11.1, so 11.0 shows that it left the
    // deadline alone.
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 11.0);
    // Nothing reported, nothing changes.
    app->dialogs.filters = FiltersDialog{};
    dialog_host::filters_result(*app, {}, 12.0);
    EXPECT_TRUE(app->dialogs.filters);
    // At 12.0 the deadline has passed, yet an empty result neither saves nor clears it; handling a
    // due save is not this function's work.
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 11.0);
}

// Both windows go through the same helper with different slots, so the test checks the shared
// deadline and that each closing hits its own slot.
TEST_F(DialogHost, BozoBinAndNotablePostersWaitLikeTheFilters) {
    app->dialogs.bozo_bin = PeopleDialog{"x", "y"};
    app->dialogs.notable_posters = PeopleDialog{};
    dialog_host::bozo_bin_result(*app, {.changed = true}, 3.0);
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 3.6);
    // Both flags in one frame: the deadline becomes 4.0 + 0.6 = 4.6 and the slot is emptied as
    // well.
    dialog_host::notable_posters_result(*app, {.changed = true, .closed = true}, 4.0);
    EXPECT_DOUBLE_EQ(*app->filters_save_due, 4.6);
    // The other window stays open, so the closing did not reach the wrong slot.
    EXPECT_TRUE(app->dialogs.bozo_bin);
    EXPECT_FALSE(app->dialogs.notable_posters);
    dialog_host::bozo_bin_result(*app, {.closed = true}, 5.0);
    EXPECT_FALSE(app->dialogs.bozo_bin);
    // Three reports have come in and still no file exists, because only a deadline was set.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "filters.toml"));
}

// Index 0 is a batch with one group and index 1 has none, which gives one position that runs and
// one that does not.
TEST_F(DialogHost, BatchesAreSavedAtOnceRunAndClosed) {
    app->dialogs.batches = BatchesDialog{.open = true, .selected = 0};
    Batch b;
    b.name = "Morning";
    b.groups = {{"news", "a.b"}};
    app->batches.batch.push_back(b);
    Batch empty;
    empty.name = "Empty";
    app->batches.batch.push_back(empty);

    dialog_host::batches_result(*app, {.changed = true, .run = 0, .closed = false});
    // The file is there right after the call, unlike the filters, which wait for their deadline.
    EXPECT_NE(read_file(dir.path() / "batches.toml").find("Morning"), std::string::npos);
    // Running batches and last runs are both recorded under the batch's name.
    EXPECT_TRUE(app->running_batches.contains("Morning"));
    EXPECT_TRUE(app->batch_last_run.contains("Morning"));
    EXPECT_TRUE(app->dialogs.batches.open);

    // A batch without groups, or one out of range, is not run.
    dialog_host::batches_result(*app, {.changed = false, .run = 1, .closed = false});
    dialog_host::batches_result(*app, {.changed = false, .run = 7, .closed = false});
    // Still only "Morning": position 1 has no groups and position 7 lies beyond the two batches.
    EXPECT_EQ(app->running_batches.size(), 1u);

    dialog_host::batches_result(*app, {.changed = false, .run = std::nullopt, .closed = true});
    EXPECT_FALSE(app->dialogs.batches.open);
    // The skipped runs were silent, and the save did not fail.
    EXPECT_TRUE(app->notices.empty());
}

// A path below a regular file cannot be created as a folder, so the save fails without any need to
// change permissions.
TEST_F(DialogHost, BatchesThatCannotBeSavedGiveANotice) {
    testing::write_file(dir.path() / "blocker", "a file, not a folder");
    app->locations.config_dir = dir.path() / "blocker" / "inside";
    dialog_host::batches_result(*app, {.changed = true, .run = std::nullopt, .closed = false});
    ASSERT_EQ(app->notices.size(), 1u);
    // Only the fixed start is compared, since the rest is the error's own text.
    EXPECT_TRUE(app->notices[0].starts_with("Could not save your batches: ")) << app->notices[0];
}

// The query goes to the real core and the answer comes back as an event, so the test has to wait
// for it.
TEST_F(DialogHost, SearchRunsTheQueryInTheCore) {
    app->dialogs.search = SearchDialog{};
    SearchQuery query;
    query.text = "nothing stored";
    dialog_host::search_result(*app, {SearchAction::Run{query}});
    bool answered = false;
    // The steady clock keeps the ten second limit independent of changes to the system time. The
    // limit only matters on failure; an answer ends the loop early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        for (auto& event : app->core->poll_events())
            if (auto* r = std::get_if<CoreEvent::SearchResults>(&event.value)) {
                answered = true;
                // The query is held through a pointer, so it is checked before it is read.
                ASSERT_TRUE(r->query);
                EXPECT_EQ(r->query->text, "nothing stored");
            }
        // A short pause between polls keeps the loop from taking a whole processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(answered);
    // Running a search leaves the window open to show its hits.
    EXPECT_TRUE(app->dialogs.search);
}

TEST_F(DialogHost, OpeningAHitOfAnotherGroupOpensItAndSelectsTheArticleLater) {
    app->dialogs.search = SearchDialog{};
    // Group "one" is open and the hit lies in "two", so the branch for another group is taken.
    load_group("one", {"<a@x>"});
    dialog_host::search_result(*app, {SearchAction::Open{"news", "two", "<b@x>"}});
    ASSERT_TRUE(app->current_group);
    EXPECT_EQ(app->current_group->second, "two");
    // Nothing is loaded for "two" in this test, so the message id is still waiting to be matched
    // with a row.
    EXPECT_EQ(app->pending_selection, PendingSelection{PendingSelection::FromSearch{"<b@x>"}});
    EXPECT_TRUE(app->dialogs.search);
}

// Walks through the branches for a hit in the open group: a row that is found, and one that is
// not. A name in other letter case then counts as another group.
TEST_F(DialogHost, OpeningAHitOfTheOpenGroupSelectsItOrSaysItIsHidden) {
    app->dialogs.search = SearchDialog{};
    load_group("one", {"<a@x>", "<b@x>"});
    // Cleared first, because loading the group may have set it; true afterwards can then only come
    // from the search action.
    app->scroll_to_selection = false;
    dialog_host::search_result(*app, {SearchAction::Open{"news", "one", "<b@x>"}});
    ASSERT_TRUE(app->selected);
    EXPECT_EQ(app->group_view->articles.message_id(*app->selected), "<b@x>");
    EXPECT_TRUE(app->scroll_to_selection);

    // Kept for comparison: a hit without a row must leave the selection on "<b@x>".
    const auto before = app->selected;
    // No loaded article has this id, which is all the code can see of an article hidden by a
    // filter.
    dialog_host::search_result(*app, {SearchAction::Open{"news", "one", "<hidden@x>"}});
    EXPECT_EQ(app->selected, before);
    // Status texts are kept by server name, and the message goes to the open group's server.
    EXPECT_EQ(app->status_texts["news"], dialog_host::hidden_by_filter_status);
    // Group names are compared byte for byte.
    dialog_host::search_result(*app, {SearchAction::Open{"news", "One", "<b@x>"}});
    // "One" differs from "one" in a single letter and was opened as a new group, although "<b@x>"
    // has a row in the old one.
    EXPECT_EQ(app->current_group->second, "One");

    // None keeps the window and Close empties its slot, so the order here matters.
    dialog_host::search_result(*app, {SearchAction::None{}});
    EXPECT_TRUE(app->dialogs.search);
    dialog_host::search_result(*app, {SearchAction::Close{}});
    EXPECT_FALSE(app->dialogs.search);
}

TEST_F(DialogHost, ClosingIdentitiesRemovesBlankOnesWithTheirReferencesAndSaves) {
    // One identity is complete, one has a blank From and one has a name of two spaces; only "Home"
    // can stay.
    app->config.identity = {identity("Home", "Me <me@example.org>"), identity("Work", ""),
                            identity("  ", "x@example.org")};
    // The removed name is referenced once by the server and once by a group, because the two are
    // cleared separately. The group "c.d" names a survivor as the counterpart.
    app->config.server[0].identity = "Work";
    app->config.server[0].group["a.b"].identity = "Work";
    app->config.server[0].group["c.d"].identity = "Home";
    app->dialogs.identities = IdentitiesDialog{};

    // No post was waiting, so the result is None although "Home" is usable.
    EXPECT_EQ(dialog_host::identities_result(*app, {.closed = true}), WaitingPost::None);
    EXPECT_FALSE(app->dialogs.identities);
    ASSERT_EQ(app->config.identity.size(), 1u);
    EXPECT_EQ(app->config.identity[0].name, "Home");
    EXPECT_FALSE(app->config.server[0].identity);
    EXPECT_FALSE(app->config.server[0].group["a.b"].identity);
    EXPECT_EQ(app->config.server[0].group["c.d"].identity, "Home");
    const std::string saved = read_file(settings_file());
    EXPECT_NE(saved.find("Home"), std::string::npos);
    // The name is absent from the whole file, so neither the identity nor a reference to it was
    // written.
    EXPECT_EQ(saved.find("Work"), std::string::npos);
    EXPECT_TRUE(app->notices.empty());
}

TEST_F(DialogHost, ClosingIdentitiesWithInvalidSettingsSavesNothingAndSaysNothing) {
    // Two identities of one name stay invalid after the blank one goes.
    app->config.identity = {identity("Home", "a@x"), identity("Home", "b@x"), identity("Blank", " ")};
    app->dialogs.identities = IdentitiesDialog{};
    dialog_host::identities_result(*app, {.closed = true});
    // The blank entry is gone from memory even though the result could not be saved: three
    // identities became two.
    EXPECT_EQ(app->config.identity.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    // This silence belongs to the closing alone; a reported change with the same duplicate names
    // does add a notice.
    EXPECT_TRUE(app->notices.empty());
}

// With nothing removed there is nothing new to write, and no change was reported, so neither of
// the two saves happens.
TEST_F(DialogHost, ClosingIdentitiesWithNothingBlankSavesNothing) {
    app->config.identity = {identity("Home", "a@x")};
    app->dialogs.identities = IdentitiesDialog{};
    dialog_host::identities_result(*app, {.closed = true});
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(DialogHost, IdentityChangesAreSavedOnlyWhenValid) {
    app->config.identity = {identity("Home", "a@x")};
    app->dialogs.identities = IdentitiesDialog{};
    // Only a change is reported, so the call saves and returns before any blank identity is
    // removed.
    dialog_host::identities_result(*app, {.changed = true});
    EXPECT_TRUE(app->dialogs.identities);
    EXPECT_NE(read_file(settings_file()).find("Home"), std::string::npos);

    // Settings the window keeps unfinished are never written.
    app->config.identity.push_back(identity("Home", "b@x"));
    dialog_host::identities_result(*app, {.changed = true});
    // The earlier file is still in place with its old content; the rejected settings did not
    // overwrite it.
    EXPECT_EQ(read_file(settings_file()).find("b@x"), std::string::npos);
    ASSERT_EQ(app->notices.size(), 1u);
    // The text after the fixed start shows that validation refused the save, not the disk.
    EXPECT_TRUE(app->notices[0].starts_with("Could not save the configuration: invalid configuration: "))
        << app->notices[0];
}

// Each case sets what waits and which identities exist, and names the post that may start.
TEST_F(DialogHost, AWaitingPostOpensOnlyWithAUsableIdentity) {
    struct Case {
        std::vector<Identity> identities;
        WaitingPost waiting;
        WaitingPost starts;
    };
    // The third From is not blank, so it survives the removal but is not usable. The fourth is
    // blank and removed, which leaves no identity at all. The last has a usable identity but
    // nothing waiting.
    const Case cases[] = {
        {{identity("Home", "Me <me@example.org>")}, WaitingPost::Reply, WaitingPost::Reply},
        {{identity("Home", "me@example.org")}, WaitingPost::NewPost, WaitingPost::NewPost},
        {{identity("Home", "Me <no address>")}, WaitingPost::Reply, WaitingPost::None},
        {{identity("Me", "")}, WaitingPost::NewPost, WaitingPost::None},
        {{identity("Home", "Me <me@example.org>")}, WaitingPost::None, WaitingPost::None},
    };
    for (const auto& c : cases) {
        // Identities, waiting post and slot are all set again for every case, because a closing
        // clears the last two and may remove identities.
        app->config.identity = c.identities;
        app->waiting_post = c.waiting;
        app->dialogs.identities = IdentitiesDialog{};
        EXPECT_EQ(dialog_host::identities_result(*app, {.closed = true}), c.starts);
        // The record is cleared in every case, also where the post was refused.
        EXPECT_EQ(app->waiting_post, WaitingPost::None);
    }
    // Not closed: the post keeps waiting.
    app->waiting_post = WaitingPost::Reply;
    app->dialogs.identities = IdentitiesDialog{};
    // The usable identity of the last case is still configured, so only the missing closing keeps
    // the reply from starting.
    EXPECT_EQ(dialog_host::identities_result(*app, {}), WaitingPost::None);
    EXPECT_EQ(app->waiting_post, WaitingPost::Reply);
}

TEST_F(DialogHost, SettingsWindowsSaveOnChangeAndCloseTheirSlot) {
    app->dialogs.colors = ColorsDialog(ColorsConfig{}, true);
    // The setting is edited in place, as a window would do it; the result only says that something
    // changed.
    app->config.colors.dark.base = "Night";
    dialog_host::settings_window_result(*app, {.changed = true}, app->dialogs.colors);
    EXPECT_NE(read_file(settings_file()).find("Night"), std::string::npos);
    EXPECT_TRUE(app->dialogs.colors);
    // The slot is passed by reference, so the same template can empty any settings window's slot.
    dialog_host::settings_window_result(*app, {.closed = true}, app->dialogs.colors);
    EXPECT_FALSE(app->dialogs.colors);
}

TEST_F(DialogHost, AFailedFolderMoveKeepsTheFoldersAndRestartsTheCore) {
    // A copy, so that the comparison below would notice a partly adopted move.
    const Locations before = app->locations;
    app->dialogs.folder_move = MoveDialog{};
    app->dialogs.folder_move->target = Locations::portable(dir.path() / "elsewhere");
    dialog_host::folder_move_result(*app, MoveAction::Move);
    // Failure does not close the window: its state now holds the text to show.
    ASSERT_TRUE(app->dialogs.folder_move);
    const auto* failed = std::get_if<MoveDialog::Failed>(&app->dialogs.folder_move->state);
    ASSERT_TRUE(failed);
    // Started with --config: the files stay where that points.
    EXPECT_EQ(failed->text, "Ravlo was started with --config, so its files stay where that points");
    EXPECT_EQ(app->locations, before);
    // The core is running again, so a failed move does not leave the application without one.
    EXPECT_TRUE(app->core);
    // None returns before the move is tried, and the window stays.
    dialog_host::folder_move_result(*app, MoveAction::None);
    EXPECT_TRUE(app->dialogs.folder_move);
    dialog_host::folder_move_result(*app, MoveAction::Close);
    EXPECT_FALSE(app->dialogs.folder_move);
}

TEST_F(DialogHost, AFolderMoveAdoptsTheNewFoldersAndRestartsTheCoreThere) {
    const auto from = dir.path() / "from";
    const auto to = dir.path() / "to";
    // The core is stopped before the locations change and started after them, so that its database
    // is created under "from".
    app->core.reset();
    app->locations = Locations::portable(from);
    // Writes a settings file into the old folder, which gives the move something to carry over.
    ASSERT_TRUE(dialog_host::save_settings(*app));
    app::start_core(*app);
    // Checks the starting point; without a database there, finding one under "to" would prove
    // less.
    ASSERT_TRUE(std::filesystem::exists(from / "data" / "ravlo.db"));

    app->dialogs.folder_move = MoveDialog{};
    app->dialogs.folder_move->target = Locations::portable(to);
    dialog_host::folder_move_result(*app, MoveAction::Move);
    const auto* done = std::get_if<MoveDialog::Done>(&app->dialogs.folder_move->state);
    // The failure text is read only when the assertion fails, so std::get does not throw on
    // success.
    ASSERT_TRUE(done) << std::get<MoveDialog::Failed>(app->dialogs.folder_move->state).text;
    EXPECT_FALSE(done->lines.empty());
    // Success is seen in the adopted locations as well as on disk, and the core runs again.
    EXPECT_EQ(app->locations, Locations::portable(to));
    EXPECT_TRUE(app->core);
    EXPECT_TRUE(std::filesystem::exists(to / "ravlo.toml"));
    EXPECT_TRUE(std::filesystem::exists(to / "data" / "ravlo.db"));
    // The settings file was moved, not just copied.
    EXPECT_FALSE(std::filesystem::exists(from / "ravlo.toml"));
}

// A folder that cannot be written gets an explanation after a blank line; another kind of error
// keeps its plain text.
TEST(DialogHostHelpers, MoveErrorTextExplainsOnlyAFolderThatCantBeWritten) {
    const MoveError cant = MoveError::CantWrite{"/x", std::make_error_code(std::errc::permission_denied)};
    EXPECT_TRUE(dialog_host::move_error_text(cant).starts_with(cant.text() + "\n\nRavlo can't write there"));
    const MoveError configured = MoveError::AlreadyConfigured{"/y"};
    EXPECT_EQ(dialog_host::move_error_text(configured), configured.text());
}

// 1,600,000,000 seconds falls in September 2020, so a clock that counts from system start would
// fail here.
TEST(DialogHostHelpers, TheClockIsNeverBefore1970) { EXPECT_GT(dialog_host::unix_now(), 1'600'000'000); }

TEST(DialogHostHelpers, ServerNamesKeepTheSettingsOrder) {
    Config config;
    // This order is neither sorted nor reversed, so a result in any other order would show.
    for (const char* name : {"zeta", "alpha", "mid"}) {
        Server s;
        s.name = name;
        config.server.push_back(s);
    }
    EXPECT_EQ(dialog_host::server_names(config), (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(DialogHostHelpers, RemovingBlankIdentitiesKeepsReferencesOfASurvivingNamesake) {
    Config config;
    // The second identity keeps its empty From, so it is removed while the first one of the same
    // name stays.
    config.identity.resize(2);
    config.identity[0].name = config.identity[1].name = "Home";
    config.identity[0].from = "a@x";
    Server s;
    s.identity = "Home";
    config.server.push_back(s);
    EXPECT_TRUE(dialog_host::remove_blank_identities(config));
    EXPECT_EQ(config.identity.size(), 1u);
    // "Home" is now both a removed and a surviving name, and the survivor wins.
    EXPECT_EQ(config.server[0].identity, "Home");
    // A second pass finds nothing blank and reports false, which is what spares the caller a
    // needless save.
    EXPECT_FALSE(dialog_host::remove_blank_identities(config));
}

}  // namespace
}  // namespace rv
