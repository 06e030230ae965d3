/*
 * Tests the folder choice from the inside out. take_answer is first driven through a channel whose
 * sending end the test holds, then start_folder_choice and folder_thread run with fake dialogs and
 * a host that counts wakes. apply_dicts_result needs a whole App, which is created over a
 * temporary folder so that saved settings can be read back. The last test leaves the dialog aside
 * and looks at what App::create reports about a bad personal word list.
 */
#include "app/dicts_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using Dirs = std::vector<fs::path>;

// Polls the host's wake counter every 5 ms and gives up after 20 seconds, so a job that never
// wakes fails the test instead of hanging it.
bool wait_for_wakes(const FakeUiHost& host, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.wake_count() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The window waiting on a channel whose sending end the test holds.
std::optional<Sender<PathResult>> wait_on_channel(DictsFolderChoice& choice) {
    auto [sender, receiver] = make_channel<PathResult>();
    choice.state = DictsFolderChoice::Waiting{std::move(receiver)};
    // The name is a structured binding, which a return statement does not move from by itself. The
    // optional around the sender lets a test end it early with reset().
    return std::move(sender);
}

// Each case prepares the channel, calls take_answer once and compares the state, the list and the
// outcome. The window stays open in all of them, whatever the answer was.
TEST(DictsTakeAnswer, EachKindOfAnswer) {
    struct Case {
        std::string name;
        std::optional<PathResult> answer;  // none: nothing sent
        // True destroys the sender before the answer is taken, as happens when the job has
        // finished.
        bool drop_sender;
        // Expected only where nothing was sent and the sender still lives, since that is the one
        // case where an answer can yet come.
        bool still_waiting;
        Dirs dirs_after;
        bool changed;
        std::optional<std::string> notice;
    };
    const Dirs before = {"/a", "/b"};
    // An answer sent before the sender went away still arrives, so /c is added in that case too.
    // Only an empty channel without a sender ends the waiting with nothing. "Cancelled" is a
    // successful result holding an empty optional, which is why it gives no notice.
    const std::vector<Case> cases = {
        {"nothing yet", std::nullopt, false, true, before, false, std::nullopt},
        {"cancelled", PathResult(std::optional<fs::path>{}), false, false, before, false, std::nullopt},
        {"a new folder", PathResult(std::optional<fs::path>("/c")), false, false, {"/a", "/b", "/c"}, true,
         std::nullopt},
        {"a folder listed already", PathResult(std::optional<fs::path>("/b")), false, false, before, false,
         std::nullopt},
        {"an answer after the thread ended", PathResult(std::optional<fs::path>("/c")), true, false,
         {"/a", "/b", "/c"}, true, std::nullopt},
        {"the thread ended without an answer", std::nullopt, true, false, before, false, std::nullopt},
        {"no dialog could be shown", PathResult(std::unexpected(DialogError{"neither zenity nor kdialog"})), false,
         false, before, false, "Couldn't open the folder dialog: neither zenity nor kdialog"},
    };
    for (const Case& c : cases) {
        DictsFolderChoice choice;
        auto sender = wait_on_channel(choice);
        if (c.answer) sender->send(*c.answer);
        if (c.drop_sender) sender.reset();
        // A fresh copy for each case, so a folder added by one does not show up in the next.
        Dirs dirs = before;
        auto outcome = dicts_dialog::take_answer(choice, dirs);
        EXPECT_EQ(choice.waiting(), c.still_waiting) << c.name;
        EXPECT_TRUE(choice.is_open()) << c.name;
        EXPECT_EQ(dirs, c.dirs_after) << c.name;
        EXPECT_EQ(outcome.changed, c.changed) << c.name;
        EXPECT_EQ(outcome.notice, c.notice) << c.name;
    }
}

// Covers both states without a channel. A new DictsFolderChoice starts as Closed, the first
// alternative of its variant, and taking an answer must not open it.
TEST(DictsTakeAnswer, DoesNothingUnlessWaiting) {
    Dirs dirs = {"/a"};
    for (bool open : {false, true}) {
        DictsFolderChoice choice;
        if (open) dicts_dialog::open(choice);
        auto outcome = dicts_dialog::take_answer(choice, dirs);
        EXPECT_FALSE(outcome.changed);
        EXPECT_EQ(choice.is_open(), open);
        EXPECT_EQ(dirs, Dirs{"/a"});
    }
}

TEST(DictsFolderChoice, TheDialogRunsOnItsOwnThreadAndItsAnswerArrives) {
    FakeUiHost host;
    auto dialogs = std::make_shared<FakeFileDialogs>();
    // The answer is set before the job starts, because the job may ask for it at once.
    dialogs->answer_path(std::optional<fs::path>("/dicts/de"));
    DictsFolderChoice choice;
    dicts_dialog::open(choice);
    // Declared after the host and so destroyed before it, as the job calls that host's waker.
    BackgroundWork work;
    ASSERT_EQ(dicts_dialog::start_folder_choice(choice, dialogs, host.waker(), wait_on(work)), std::nullopt);
    // Holds whether or not the job has run yet: the state is set by start_folder_choice itself,
    // and only take_answer ends the waiting.
    EXPECT_TRUE(choice.waiting());
    // The job sends first and wakes second, so after one counted wake a single take_answer has to
    // find the folder.
    ASSERT_TRUE(wait_for_wakes(host, 1));
    Dirs dirs;
    auto outcome = dicts_dialog::take_answer(choice, dirs);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(dirs, Dirs{"/dicts/de"});
    EXPECT_FALSE(choice.waiting());
    auto requests = dialogs->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = std::get<ChooseFolderRequest>(requests[0]);
    EXPECT_EQ(request.title, "Folder with spelling dictionaries");
    EXPECT_EQ(request.start_folder, std::nullopt);
}

// The starter throws the error that std::thread gives when the system has no thread to spare. The
// exception leaves before the state is set to Waiting, so the window remains merely open.
TEST(DictsFolderChoice, AThreadThatCannotStartGivesTheNoticeAndKeepsTheWindowOpen) {
    FakeUiHost host;
    DictsFolderChoice choice;
    dicts_dialog::open(choice);
    auto notice = dicts_dialog::start_folder_choice(choice, std::make_shared<FakeFileDialogs>(), host.waker(),
                                                    [](auto) {
                                                        throw std::system_error(std::make_error_code(
                                                            std::errc::resource_unavailable_try_again));
                                                    });
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("Couldn't open the folder dialog: ")) << *notice;
    EXPECT_TRUE(choice.is_open());
    EXPECT_FALSE(choice.waiting());
}

TEST(DictsFolderChoice, OpeningAgainDropsTheWaitingAndALateAnswerIsLost) {
    DictsFolderChoice choice;
    auto sender = wait_on_channel(choice);
    dicts_dialog::open(choice);
    EXPECT_FALSE(choice.waiting());
    // Opening again destroyed the receiver, and a send into such a channel reports false.
    EXPECT_FALSE(sender->send(std::optional<fs::path>("/late")));
    // The folder thread itself sends into the dropped channel without trouble.
    FakeUiHost host;
    auto dialogs = std::make_shared<FakeFileDialogs>();
    dialogs->answer_path(std::optional<fs::path>("/late"));
    dicts_dialog::folder_thread(*sender, dialogs, host.waker());
    // folder_thread does not look at the result of its send, so the wake comes even though the
    // answer was dropped.
    EXPECT_EQ(host.wake_count(), 1);
}

// An App with its settings file in a temporary folder. `app` is declared last and so destroyed
// first, before the host, the credentials and the folder it was created with.
struct AppFixture {
    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;

    AppFixture() {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
    }
};

TEST(ApplyDictsResult, ChangedListsAgainAndSavesTheSettings) {
    AppFixture f;
    // Counted rather than fixed, because a default App already lists some dictionaries.
    const auto before = f.app->spell.dictionaries.size();
    write_file(f.dir.path() / "extra" / "de_DE_frami.aff", "SET UTF-8\n");
    write_file(f.dir.path() / "extra" / "de_DE_frami.dic", "1\nWort\n");
    // A dictionary asked for earlier keeps its state.
    spell::start_checker(f.app->spell, "xx_LATER", f.host.waker());
    // apply_dicts_result does not edit the folder list. The test adds the folder itself, as
    // take_answer would have done, and then reports the change.
    f.app->config.spell.dictionary_dirs.push_back(f.dir.path() / "extra");
    app::apply_dicts_result(*f.app, DictsResult::Changed);
    ASSERT_EQ(f.app->spell.dictionaries.size(), before + 1);
    // The .aff and .dic files of one name make a single entry, and it comes after those listed
    // before.
    EXPECT_EQ(f.app->spell.dictionaries.back().name, "de_DE_frami");
    EXPECT_EQ(f.app->spell.dictionary_state("xx_LATER")->failed()->error, "not installed");
    // Loaded from disk again, so the check sees what was saved and not the configuration in
    // memory.
    auto saved = Config::load(f.dir.path() / "ravlo.toml");
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->config.spell.dictionary_dirs, Dirs{f.dir.path() / "extra"});
    EXPECT_TRUE(f.app->notices.empty());
}

TEST(ApplyDictsResult, ClosedEndsTheWaitingAndUnchangedDoesNothing) {
    AppFixture f;
    auto sender = wait_on_channel(f.app->dialogs.dictionaries);
    app::apply_dicts_result(*f.app, DictsResult::Unchanged);
    EXPECT_TRUE(f.app->dialogs.dictionaries.waiting());
    // No settings file exists yet, which shows that neither creating the App nor Unchanged saved
    // anything.
    EXPECT_FALSE(fs::exists(f.dir.path() / "ravlo.toml"));
    app::apply_dicts_result(*f.app, DictsResult::Closed);
    EXPECT_FALSE(f.app->dialogs.dictionaries.is_open());
    // Closing replaced the Waiting state and its receiver, so an answer that comes now has nowhere
    // to go.
    EXPECT_FALSE(sender->send(std::optional<fs::path>("/late")));
}

TEST(ApplyDictsResult, AFailedSaveIsANoticeAndTheListStaysChanged) {
    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    // A plain file stands where the settings path needs a folder, so the save cannot succeed.
    write_file(dir.path() / "blocker", "a file where the settings folder should be");
    auto app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "blocker" / "ravlo.toml", dir.path()),
                           Config{}, credentials);
    // Start-up may leave notices of its own. Clearing them makes the count of one below belong to
    // the save.
    app->notices.clear();
    write_file(dir.path() / "extra" / "fr_FR.aff", "SET UTF-8\n");
    write_file(dir.path() / "extra" / "fr_FR.dic", "1\nmot\n");
    app->config.spell.dictionary_dirs = {dir.path() / "extra"};
    app::apply_dicts_result(*app, DictsResult::Changed);
    ASSERT_EQ(app->notices.size(), 1u);
    EXPECT_TRUE(app->notices[0].starts_with("Could not save the configuration: ")) << app->notices[0];
    // The dictionaries are listed again before the save is tried, so its failure does not undo the
    // new list.
    EXPECT_EQ(app->spell.dictionaries.back().name, "fr_FR");
}

TEST(AppSpelling, AnUnreadablePersonalListIsANoticeAtStartUp) {
    TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    // The file exists, but the bytes ff fe are not valid UTF-8.
    write_file(dir.path() / "user.dic", "\xff\xfe");
    auto app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()),
                           Config{}, credentials);
    ASSERT_FALSE(app->notices.empty());
    EXPECT_TRUE(app->notices[0].starts_with("Your spelling dictionary: could not read ")) << app->notices[0];
    // The bad list does not keep the dictionaries from being listed. The bound is a minimum, so
    // more entries do no harm.
    EXPECT_GE(app->spell.dictionaries.size(), 4u);
}

}  // namespace
}  // namespace rv
