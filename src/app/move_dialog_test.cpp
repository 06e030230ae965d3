/*
 * Moves real files inside a temporary folder and checks both the disk and the running App
 * afterwards. Folders supplies the two sets of locations; fill() writes settings and an unsent
 * post into one of them, start() makes an App there, and the tests hand that App to run_move().
 * fill() has to come before start(), which expects a settings file that loads. The failure tests
 * check that the App still uses the old folders and that its core runs again.
 */
#include "app/move_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Installed folders below one test folder, and the portable folder beside them.
struct Folders {
    TempDir dir{"rv-move"};
    // The App is given this host and the credentials. Each test declares its Folders before the
    // App, so both outlive it.
    FakeUiHost host;
    MemoryCredentialStore credentials;

    // Settings and data lie in separate trees here, so a move to the portable folder has to gather
    // from two places.
    Locations installed() const {
        Locations l;
        l.mode = LocationMode::Platform;
        l.config_dir = dir.path() / "roaming/ravlo/config";
        l.config_file = l.config_dir / "ravlo.toml";
        l.data_dir = dir.path() / "local/ravlo/data";
        l.logs_dir = l.data_dir / "logs";
        return l;
    }
    Locations portable() const { return Locations::portable(dir.path() / "stick"); }

    // Settings, a personal word list, a signature, and an unsent post.
    void fill(const Locations& at) {
        Config config;
        Identity me;
        me.name = "Me";
        me.from = "Me <me@example.com>";
        me.signature_file = at.config_dir / "signatures/me.txt";  // written as a full path
        config.identity.push_back(me);
        // One folder that moves along and one outside that has to stay as written. The first is
        // only named and never created, so it doesn't appear in the plan.
        config.spell.dictionary_dirs = {at.config_dir / "dictionaries", "/usr/share/hunspell"};
        // A failed ASSERT leaves only fill(); the calling test would go on.
        ASSERT_TRUE(config.save(at.config_file));
        write_file(at.config_dir / "user.dic", "Ravlo\n");
        write_file(at.config_dir / "signatures/me.txt", "Me");
        Draft draft;
        draft.server = "news";
        draft.newsgroups = "alt.test";
        draft.subject = "Unsent";
        draft.body = "half written\n";
        // write_draft() gives back an error or nothing, so false is the success. start() later
        // brings this post back as a compose window.
        ASSERT_FALSE(drafts::write_draft(drafts::drafts_dir(at) / "1-0.txt", draft));
    }

    std::unique_ptr<App> start(const Locations& at) {
        auto loaded = Config::load(at.config_file);
        EXPECT_TRUE(loaded);
        // If the load fails, the test is marked as failed but goes on with default settings, so
        // the callers always get an App to work with.
        return App::create(host, at, loaded ? loaded->config : Config{}, credentials);
    }
};

TEST(MoveDialogNew, OnlyWhenTheOtherModeExists) {
    Folders f;
    const Locations command_line(LocationMode::CommandLine, f.dir.path() / "x.toml", f.dir.path());
    EXPECT_FALSE(MoveDialog::create(command_line));
    // A given target doesn't help: with --config no move is offered.
    EXPECT_FALSE(MoveDialog::create(command_line, f.portable()));
    EXPECT_FALSE(MoveDialog::create(f.installed(), std::nullopt));

    auto empty = MoveDialog::create(f.installed(), f.portable());
    ASSERT_TRUE(empty);
    // Nothing has been written yet, so there is nothing to move, but the window still opens. This
    // is the case nothing_saved_text() is for.
    EXPECT_TRUE(empty->plan.empty());
    EXPECT_TRUE(std::holds_alternative<MoveDialog::Confirm>(empty->state));
    EXPECT_EQ(move_dialog::title(*empty), "Make Ravlo portable");
    EXPECT_EQ(move_dialog::nothing_saved_text(*empty),
              "Nothing saved yet; Ravlo will use " + (f.dir.path() / "stick").string() + " from now on.");
    EXPECT_EQ(move_dialog::logs_text(f.installed(), *empty),
              "Old log files stay in " + f.installed().logs_dir.string() + ". From the next start, logs go to " +
                  (f.dir.path() / "stick/logs").string() + ".");

    f.fill(f.installed());
    auto full = MoveDialog::create(f.installed(), f.portable());
    ASSERT_TRUE(full);
    std::vector<std::string> labels;
    for (const auto& item : full->plan) labels.push_back(item.label);
    // The unsent post has no line of its own. No message base exists yet either, so the last label
    // stands for what lies in the data folder.
    EXPECT_EQ(labels, (std::vector<std::string>{"Configuration", "signatures", "user.dic", "Message database"}));
    EXPECT_EQ(move_dialog::item_text(full->plan[0]),
              f.installed().config_file.string() + "\nto " + f.portable().config_file.string());

    auto back = MoveDialog::create(f.portable(), f.installed());
    ASSERT_TRUE(back);
    EXPECT_EQ(move_dialog::title(*back), "Use the standard folders");
    EXPECT_TRUE(move_dialog::mode_text(*back).starts_with("Installed: "));
}

// The program's name is passed in so the text can be compared exactly. The call without one
// depends on the test program being called rv_app_tests and fails if that is renamed.
TEST(MoveDialogText, OnlyAnUnwritableTargetGetsAdvice) {
    const MoveError cant{MoveError::CantWrite{"/opt/x", std::make_error_code(std::errc::permission_denied)}};
    EXPECT_EQ(move_dialog::error_text(cant, "ravlo-test"),
              cant.text() +
                  "\n\nRavlo can't write there (for example under Program Files). Copy ravlo-test to a folder you "
                  "own, such as Documents or a USB stick, and do this from that copy.");
    // Without a name given, the running program's own file is named.
    EXPECT_NE(move_dialog::error_text(cant).find("Copy rv_app_tests to a folder"), std::string::npos)
        << move_dialog::error_text(cant);
    // Full equality shows that no advice was added and that the name "p" isn't used.
    const MoveError taken{MoveError::AlreadyConfigured{"/x"}};
    EXPECT_EQ(move_dialog::error_text(taken, "p"), "/x already has an Ravlo configuration; move or delete it first");
}

TEST(MoveRun, ToPortableWithAnUnsentPostAndAPersonalWordList) {
    Folders f;
    const Locations from = f.installed(), to = f.portable();
    f.fill(from);
    auto app = f.start(from);
    // The unsent post from fill() is open again; its path is checked after the move.
    ASSERT_EQ(app->compose_windows.size(), 1u);
    ASSERT_TRUE(app->core);

    // The target is given by hand so that the move stays inside the test folder.
    auto dialog = MoveDialog::create(app->locations, to);
    ASSERT_TRUE(dialog);
    move_dialog::run_move(*app, *dialog);

    const auto* done = std::get_if<MoveDialog::Done>(&dialog->state);
    // The text is read only if the assertion fails; after a success std::get would throw, as the
    // state then holds Done.
    ASSERT_NE(done, nullptr) << std::get<MoveDialog::Failed>(dialog->state).text;
    // One line for each of the four planned items.
    EXPECT_EQ(done->lines.size(), 4u);
    EXPECT_EQ(done->lines[0], "Configuration: moved from " + from.config_file.string() + " to " + to.config_file.string());
    EXPECT_EQ(app->locations, to);
    EXPECT_TRUE(app->core);
    EXPECT_EQ(read_file(to.config_dir / "user.dic"), "Ravlo\n");
    EXPECT_TRUE(fs::exists(to.data_dir / "ravlo.db"));
    EXPECT_FALSE(fs::exists(from.config_file));
    // The old message base has to be gone: the new one alone would prove little, as the restarted
    // core could have made it.
    EXPECT_FALSE(fs::exists(from.data_dir / "ravlo.db"));

    // Every path kept inside the old folders now points into the new ones.
    EXPECT_EQ(app->compose_windows[0].draft_path, to.data_dir / "drafts/1-0.txt");
    EXPECT_EQ(app->config.identity[0].signature_file, to.config_dir / "signatures/me.txt");
    EXPECT_EQ(app->config.spell.dictionary_dirs,
              (std::vector<fs::path>{to.config_dir / "dictionaries", "/usr/share/hunspell"}));
    // The file holds just "Me"; the separator and the line end are added on reading. Getting the
    // name back shows that the new path leads to the file.
    EXPECT_EQ(app::read_signature(*app, 0), "-- \nMe\n");
    EXPECT_EQ(app->spell.personal.file, to.config_dir / "user.dic");
    EXPECT_TRUE(app->spell.personal.contains("Ravlo"));
    // Adding a word writes the list to disk, so this shows where later writes go: into the new
    // folder, without bringing the old file back.
    spell::add_to_dictionary(app->spell, "Usenet");
    EXPECT_EQ(read_file(to.config_dir / "user.dic"), "Ravlo\nUsenet\n");
    EXPECT_FALSE(fs::exists(from.config_dir / "user.dic"));
    auto saved = Config::load(to.config_file);
    ASSERT_TRUE(saved);
    // Comparing with the settings in memory shows that the changed paths were saved as well, not
    // just the old file moved.
    EXPECT_EQ(saved->config, app->config);

    // The next start from the new place finds everything.
    app.reset();
    // The first App was destroyed just before, so two never hold the same message base.
    auto again = f.start(to);
    ASSERT_EQ(again->compose_windows.size(), 1u);
    EXPECT_EQ(again->compose_windows[0].subject, "Unsent");
    EXPECT_EQ(again->config.identity[0].name, "Me");
    EXPECT_TRUE(again->notices.empty());
    // The emptied settings folder itself is removed too, and the new start doesn't make it again.
    EXPECT_FALSE(fs::exists(from.config_dir));
}

// The pipe lies in the data folder, which exists because fill() wrote the draft there; mkfifo()
// wouldn't create it.
TEST(MoveRun, AFailureHalfWayTakesEverythingBack) {
    Folders f;
    const Locations from = f.installed(), to = f.portable();
    f.fill(from);
    // Something in the data folder that can't be copied: the copy fails
    // after the settings and the word list were already copied.
    ASSERT_EQ(::mkfifo((from.data_dir / "pipe").c_str(), 0600), 0);
    auto app = f.start(from);
    auto dialog = MoveDialog::create(app->locations, to);
    ASSERT_TRUE(dialog);
    move_dialog::run_move(*app, *dialog);

    const auto* failed = std::get_if<MoveDialog::Failed>(&dialog->state);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text.starts_with("copying " + (from.data_dir / "pipe").string() + " failed: ")) << failed->text;
    EXPECT_TRUE(failed->text.ends_with(" (nothing was changed)")) << failed->text;
    EXPECT_EQ(app->locations, from);
    EXPECT_TRUE(app->core);
    // The settings and the word list had already reached the target, so these checks prove that
    // the copies were taken away again.
    EXPECT_FALSE(fs::exists(to.config_file));
    EXPECT_FALSE(fs::exists(to.config_dir / "user.dic"));
    EXPECT_FALSE(fs::exists(to.data_dir));
    EXPECT_TRUE(fs::exists(from.config_file));
    EXPECT_EQ(read_file(from.config_dir / "user.dic"), "Ravlo\n");
    // adopt_locations() runs only after a success, so the draft still has its old path.
    EXPECT_EQ(app->compose_windows[0].draft_path, from.data_dir / "drafts/1-0.txt");
}

TEST(MoveRun, RefusedMovesLeaveTheProgramWhereItWas) {
    Folders f;
    const Locations from = f.installed();
    f.fill(from);
    auto app = f.start(from);

    // A target below a file can't be made: the advice follows the error.
    const Locations blocked = Locations::portable(f.dir.path() / "file/stick");
    write_file(f.dir.path() / "file", "x");
    // Opening the window succeeds even for this target; the trouble shows only when the move is
    // tried.
    auto dialog = MoveDialog::create(app->locations, blocked);
    move_dialog::run_move(*app, *dialog);
    const auto* failed = std::get_if<MoveDialog::Failed>(&dialog->state);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text.starts_with("can't write to ")) << failed->text;
    EXPECT_NE(failed->text.find("\n\nRavlo can't write there"), std::string::npos);

    // A target that already has settings.
    write_file(f.portable().config_file, "");
    // The same App is used for a second try, which also shows that a refused move leaves it
    // working. The empty settings file just written is enough to refuse this one.
    dialog = MoveDialog::create(app->locations, f.portable());
    move_dialog::run_move(*app, *dialog);
    failed = std::get_if<MoveDialog::Failed>(&dialog->state);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, f.portable().config_dir.string() +
                                 " already has an Ravlo configuration; move or delete it first");
    EXPECT_EQ(app->locations, from);
    EXPECT_TRUE(app->core);
    EXPECT_TRUE(fs::exists(from.config_file));
}

TEST(MoveRebase, OnlyPathsInsideTheOldFolder) {
    EXPECT_EQ(move_dialog::rebase("/a/b/c.txt", "/a", "/x/y"), fs::path("/x/y/b/c.txt"));
    // The old folder itself becomes the new one, with nothing added.
    EXPECT_EQ(move_dialog::rebase("/a", "/a", "/x"), fs::path("/x"));
    // /ab only starts with the same letters as /a; comparing plain text would wrongly match it.
    EXPECT_EQ(move_dialog::rebase("/ab/c", "/a", "/x"), std::nullopt);
    EXPECT_EQ(move_dialog::rebase("b/c", "/a", "/x"), std::nullopt);
}

}  // namespace
}  // namespace rv
