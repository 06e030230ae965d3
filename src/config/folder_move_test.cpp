/*
 * Moves real files between an installed and a portable copy inside a temporary folder and compares
 * both sides afterwards. Folders points the XDG variables there before it asks for the installed
 * locations; a test then fills one side, calls move_to and checks the report lines or the kind of
 * MoveError. Tests of refused and failed moves take a snapshot first and compare it at the end, so
 * a leftover probe file, folder or half-made copy shows up as a difference. The snapshot must
 * therefore be taken, and the test's own helper files removed, at the right moment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/locations.h"
#include "config/test_dirs.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::read_file;
using testing::snapshot;
using testing::TempDir;
using testing::write_file;

// An installed copy with its known folders in a temporary folder, and the
// folder of a portable copy beside it.
struct Folders {
    // Declared first, so the temporary folder is made before the other members and destroyed after
    // them.
    TempDir tmp;
    Env env;
    Locations installed;
    Locations portable;

    // The variables must be set before Locations::installed() looks up the known folders.
    // Installed settings then lie in roaming/ravlo/config, data in local/ravlo/data and logs
    // inside it in local/ravlo/data/logs; the portable copy has program/ravlo.toml, program/data
    // and program/logs, so its logs lie beside the data.
    Folders() {
        env.set("XDG_CONFIG_HOME", (tmp.path() / "roaming").string());
        env.set("XDG_DATA_HOME", (tmp.path() / "local").string());
        installed = *Locations::installed();
        portable = Locations::portable(tmp.path() / "program");
        fs::create_directories(portable.config_dir);
        // A target settings folder that isn't empty: the program itself lives there and must
        // survive moves in both directions.
        write_file(portable.config_dir / "ravlo", "the program");
    }

    // A full set of files in the installed folders.
    void fill_installed() {
        // Nine files that make seven items to move: the settings file, signatures, filters.toml,
        // batches.toml, dictionaries, user.dic and the data folder. The database and the draft
        // travel together in the data folder, and the log stays behind.
        write_file(installed.config_file, "[ui]\n");
        write_file(installed.config_dir / "signatures/home.txt", "-- \nme");
        write_file(installed.config_dir / "filters.toml", "filters");
        write_file(installed.config_dir / "batches.toml", "batches");
        write_file(installed.config_dir / "dictionaries/de.dic", "dic");
        write_file(installed.config_dir / "user.dic", "words");
        write_file(installed.data_dir / "ravlo.db", "db");
        write_file(installed.data_dir / "drafts/1-1.txt", "draft");
        write_file(installed.logs_dir / "ravlo.log.2026-12-17", "log");
    }
};

TEST(MovePlan, ListsExistingItemsInOrder) {
    Folders s;
    // Items that don't exist are left out, so a copy that has saved nothing has an empty plan.
    EXPECT_TRUE(s.installed.move_plan(s.portable).empty());
    s.fill_installed();
    // fill_installed() doesn't write this one, which is why this plan has eight items and the full
    // moves below report seven.
    write_file(s.installed.config_dir / "user-dictionary.txt", "x");
    auto plan = s.installed.move_plan(s.portable);
    std::vector<std::string> labels;
    for (const auto& item : plan) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Configuration", "signatures", "filters.toml", "batches.toml",
                                                "dictionaries", "user-dictionary.txt", "user.dic",
                                                "Message database"}));
    EXPECT_EQ(plan.front(), (MoveItem{"Configuration", s.installed.config_file, s.portable.config_file}));
    // The last item is the whole data folder, although its label speaks of the database.
    EXPECT_EQ(plan.back(), (MoveItem{"Message database", s.installed.data_dir, s.portable.data_dir}));
    EXPECT_EQ(Locations::describe_moves(std::vector<MoveItem>{plan.front()}).at(0),
              "Configuration: moved from " + s.installed.config_file.string() + " to " +
                  s.portable.config_file.string());
}

TEST(MoveTo, InstalledToPortableMovesEverythingButTheLogs) {
    Folders s;
    s.fill_installed();
    auto report = s.installed.move_to(s.portable);
    ASSERT_TRUE(report.has_value()) << report.error().text();
    // One line for each item moved, in plan order; nothing was in the way, so no "kept as" lines
    // follow.
    ASSERT_EQ(report->size(), 7u);
    EXPECT_EQ(report->back(), "Message database: moved from " + s.installed.data_dir.string() + " to " +
                                  s.portable.data_dir.string());

    EXPECT_EQ(read_file(s.portable.config_file), "[ui]\n");
    EXPECT_EQ(read_file(s.portable.config_dir / "signatures/home.txt"), "-- \nme");
    EXPECT_EQ(read_file(s.portable.config_dir / "user.dic"), "words");
    EXPECT_EQ(read_file(s.portable.config_dir / "dictionaries/de.dic"), "dic");
    EXPECT_EQ(read_file(s.portable.data_dir / "ravlo.db"), "db");
    EXPECT_EQ(read_file(s.portable.data_dir / "drafts/1-1.txt"), "draft");
    // The installed logs lie inside the data folder, so a plain copy of that folder would bring
    // them along as data/logs.
    EXPECT_FALSE(fs::exists(s.portable.data_dir / "logs"));
    // move_to tries out both target folders with a probe file of this name, which must not stay
    // behind.
    EXPECT_FALSE(fs::exists(s.portable.config_dir / ".ravlo-write-test"));
    EXPECT_FALSE(fs::exists(s.portable.data_dir / ".ravlo-write-test"));

    // The old copies are gone, the logs stay, the emptied settings folders go.
    EXPECT_FALSE(fs::exists(s.tmp.path() / "roaming/ravlo"));
    // The data folder itself has to remain here, because the logs are still in it.
    EXPECT_EQ(snapshot(s.tmp.path() / "local"),
              (std::map<std::string, std::string>{{"ravlo", "dir"},
                                                  {"ravlo/data", "dir"},
                                                  {"ravlo/data/logs", "dir"},
                                                  {"ravlo/data/logs/ravlo.log.2026-12-17", "file:log"}}));
}

TEST(MoveTo, PortableToInstalledMovesTheDataFolderWhole) {
    Folders s;
    write_file(s.portable.config_file, "[ui]\n");
    write_file(s.portable.data_dir / "ravlo.db", "db");
    write_file(s.portable.data_dir / "drafts/1-1.txt", "draft");
    // Portable logs are in program/logs, outside the data folder, so nothing has to be held back
    // when data is moved.
    write_file(s.portable.logs_dir / "ravlo.log.2026-12-17", "log");
    auto report = s.portable.move_to(s.installed);
    ASSERT_TRUE(report.has_value()) << report.error().text();
    EXPECT_EQ(*report, (std::vector<std::string>{
                           "Configuration: moved from " + s.portable.config_file.string() + " to " +
                               s.installed.config_file.string(),
                           "Message database: moved from " + s.portable.data_dir.string() + " to " +
                               s.installed.data_dir.string(),
                       }));
    EXPECT_EQ(read_file(s.installed.data_dir / "drafts/1-1.txt"), "draft");
    // The emptied data folder is gone, while the program and its logs are untouched.
    EXPECT_EQ(snapshot(s.portable.config_dir),
              (std::map<std::string, std::string>{{"ravlo", "file:the program"},
                                                  {"logs", "dir"},
                                                  {"logs/ravlo.log.2026-12-17", "file:log"}}));
}

TEST(MoveTo, NothingSavedStillTestsTheTargets) {
    Folders s;
    auto report = s.installed.move_to(s.portable);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->empty());
    // An empty plan is a success, and the folder made for the write test stays.
    EXPECT_TRUE(fs::is_directory(s.portable.data_dir));
    EXPECT_FALSE(fs::exists(s.portable.data_dir / ".ravlo-write-test"));
}

TEST(MoveTo, RefusedBeforeTouchingAnything) {
    Folders s;
    s.fill_installed();
    // These two trees are compared at the end, not the whole temporary folder, because the test
    // itself writes to the portable side in between.
    const auto before_source = snapshot(s.tmp.path() / "roaming");
    const auto before_local = snapshot(s.tmp.path() / "local");

    // The refusal holds in both directions, with the --config copy first as the source and then as
    // the target. Nothing under cl exists or needs to.
    Locations command_line(LocationMode::CommandLine, s.tmp.path() / "cl/ravlo.toml", s.tmp.path() / "cl");
    auto r = command_line.move_to(s.portable);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Ravlo was started with --config, so its files stay where that points");
    r = s.installed.move_to(command_line);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<MoveError::CommandLine>(r.error().kind));

    write_file(s.portable.config_file, "mine");
    r = s.installed.move_to(s.portable);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(),
              s.portable.config_dir.string() + " already has an Ravlo configuration; move or delete it first");
    // Removed again so that the cases below aren't refused for this file.
    fs::remove(s.portable.config_file);

    // A target inside the source (or the source inside the target, or the
    // same folder) would copy a folder into itself and then delete it.
    auto expect_overlap = [](const Locations& from, const Locations& to) {
        auto r = from.move_to(to);
        ASSERT_FALSE(r.has_value()) << to.config_dir;
        EXPECT_TRUE(std::holds_alternative<MoveError::Overlap>(r.error().kind)) << r.error().text();
        EXPECT_TRUE(r.error().text().ends_with(": one lies inside the other (nothing was changed)"));
    };
    // The target local/ravlo/data/program lies inside the data folder that is to be moved.
    expect_overlap(s.installed, Locations::portable(s.installed.data_dir / "program"));
    // Here the target's settings file would be the source's own ravlo.toml. With it in place the
    // target counts as already configured, which could be reported instead of the overlap; the
    // reverse case below needs it out of the way for the same reason.
    fs::rename(s.installed.config_file, s.tmp.path() / "aside.toml");
    expect_overlap(s.installed, Locations::portable(s.installed.config_dir));
    // The reverse case: the data to move is in local/ravlo/data/logs/program/data, inside the
    // target data folder local/ravlo/data. The database gives the plan something to move.
    Locations outer = Locations::portable(s.tmp.path() / "local/ravlo/data/logs/program");
    write_file(outer.data_dir / "ravlo.db", "portable db");
    expect_overlap(outer, s.installed);
    // Undoes the test's own changes, so that the snapshots compare what move_to did.
    fs::remove_all(outer.config_dir);
    fs::rename(s.tmp.path() / "aside.toml", s.installed.config_file);

    EXPECT_EQ(snapshot(s.tmp.path() / "roaming"), before_source);
    EXPECT_EQ(snapshot(s.tmp.path() / "local"), before_local);
    // The refusals come before the write test, which would have created this folder.
    EXPECT_FALSE(fs::exists(s.portable.data_dir));
}

TEST(MoveTo, UnwritableTargetIsReportedBeforeCopying) {
    Folders s;
    s.fill_installed();
    // Taken before "blocked" is written, so that file has to be removed again before the
    // comparison.
    const auto before = snapshot(s.tmp.path());
    // A file stands where the target's data folder should be created.
    write_file(s.tmp.path() / "blocked", "");
    Locations target = Locations::portable(s.tmp.path() / "target");
    // The settings folder stays at target, which can be created; the data folder can't, since its
    // parent is a plain file.
    target.data_dir = s.tmp.path() / "blocked/data";
    auto r = s.installed.move_to(target);
    ASSERT_FALSE(r.has_value());
    const auto* cant = std::get_if<MoveError::CantWrite>(&r.error().kind);
    ASSERT_NE(cant, nullptr);
    EXPECT_EQ(cant->folder, target.data_dir);
    // The system's wording is taken from the error itself, so the test doesn't depend on it.
    EXPECT_EQ(r.error().text(), "can't write to " + target.data_dir.string() + ": " + cant->error.message());
    // The settings folder made for the write test is taken back too.
    fs::remove(s.tmp.path() / "blocked");
    EXPECT_EQ(snapshot(s.tmp.path()), before);
}

// Copies that fail half-way are taken back: both sides end as they were,
// including what the target held before.
void expect_roll_back(Folders& s, const fs::path& failing) {
    // This file is in the way of an incoming one, so the roll-back must give it back its name and
    // content. The notes have no counterpart in the source and must simply stay.
    write_file(s.portable.config_dir / "filters.toml", "filters already in the target");
    write_file(s.portable.data_dir / "notes.txt", "notes already in the target");
    // Taken after the caller has set up its obstacle and the target files are written, so these
    // belong to the state that must come back.
    const auto before = snapshot(s.tmp.path());
    auto r = s.installed.move_to(s.portable);
    ASSERT_FALSE(r.has_value());
    const auto* failed = std::get_if<MoveError::CopyFailed>(&r.error().kind);
    ASSERT_NE(failed, nullptr) << r.error().text();
    // The error names the entry that failed, not the item it belongs to: the pipe, for example,
    // rather than the data folder.
    EXPECT_EQ(failed->from, failing);
    EXPECT_TRUE(r.error().text().starts_with("copying " + failing.string() + " failed: "));
    // The message claims that nothing was changed, and the snapshot holds it to that on both
    // sides.
    EXPECT_TRUE(r.error().text().ends_with(" (nothing was changed)"));
    EXPECT_EQ(snapshot(s.tmp.path()), before);
}

TEST(MoveTo, FailedCopyIsRolledBack) {
    Folders s;
    s.fill_installed();
    // A pipe among the data is nothing a copy can take: the copy fails
    // after the settings items were copied.
    const fs::path pipe = s.installed.data_dir / "zz-pipe";
    // A plain open of a pipe for reading waits for a writer, so a copy that tried to read it would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    expect_roll_back(s, pipe);
}

TEST(MoveTo, UnwritableTargetFolderMidwayIsRolledBack) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions don't stop root";
    Folders s;
    s.fill_installed();
    fs::create_directories(s.portable.data_dir / "drafts");
    // The folder can be listed and entered but takes no new files, so the draft can't be copied
    // into it. The failure is expected under the source folder drafts, not under the draft.
    fs::permissions(s.portable.data_dir / "drafts", fs::perms::owner_read | fs::perms::owner_exec);
    expect_roll_back(s, s.installed.data_dir / "drafts");
    // A failed assertion in expect_roll_back() returns from that function alone, so this still
    // runs and anything left in the folder can be deleted.
    fs::permissions(s.portable.data_dir / "drafts", fs::perms::owner_all);
}

TEST(MoveTo, FilesInTheTargetAreKeptAside) {
    Folders s;
    s.fill_installed();
    write_file(s.portable.config_dir / "filters.toml", "old filters");
    write_file(s.portable.data_dir / "ravlo.db", "old db");
    // The first name for a kept file is taken, so the old database must go to
    // ravlo.db.before-move-2 and this older one stays as it is.
    write_file(s.portable.data_dir / "ravlo.db.before-move", "older db");
    write_file(s.portable.data_dir / "mine.txt", "mine");
    auto report = s.installed.move_to(s.portable);
    ASSERT_TRUE(report.has_value()) << report.error().text();
    EXPECT_EQ(read_file(s.portable.config_dir / "filters.toml"), "filters");
    EXPECT_EQ(read_file(s.portable.config_dir / "filters.toml.before-move"), "old filters");
    EXPECT_EQ(read_file(s.portable.data_dir / "ravlo.db"), "db");
    EXPECT_EQ(read_file(s.portable.data_dir / "ravlo.db.before-move"), "older db");
    EXPECT_EQ(read_file(s.portable.data_dir / "ravlo.db.before-move-2"), "old db");
    // An existing data folder is merged into, not replaced.
    EXPECT_EQ(read_file(s.portable.data_dir / "mine.txt"), "mine");
    // Seven moves and two files kept aside; the lines for kept files come after the moves, at 7
    // and 8.
    ASSERT_EQ(report->size(), 9u);
    EXPECT_EQ((*report)[7], "filters.toml: " + (s.portable.config_dir / "filters.toml").string() +
                                " was already there and was kept as " +
                                (s.portable.config_dir / "filters.toml.before-move").string());
    // The label is that of the moved item, while the path names the single file inside it.
    EXPECT_EQ((*report)[8], "Message database: " + (s.portable.data_dir / "ravlo.db").string() +
                                " was already there and was kept as " +
                                (s.portable.data_dir / "ravlo.db.before-move-2").string());
}

TEST(MoveTo, SymbolicLinksMoveAsLinks) {
    Folders s;
    s.fill_installed();
    const fs::path outside = s.tmp.path() / "outside";
    write_file(outside / "shared.txt", "shared");
    // Three kinds of link: to a file, to a folder and to nothing. Each must arrive with the same
    // target text, the relative one included.
    fs::create_symlink(outside / "shared.txt", s.installed.config_dir / "signatures/shared.txt");
    fs::create_directory_symlink(outside, s.installed.data_dir / "linked-folder");
    fs::create_symlink("does-not-exist", s.installed.data_dir / "dangling");

    auto report = s.installed.move_to(s.portable);
    ASSERT_TRUE(report.has_value()) << report.error().text();
    EXPECT_EQ(fs::read_symlink(s.portable.config_dir / "signatures/shared.txt"), outside / "shared.txt");
    EXPECT_EQ(fs::read_symlink(s.portable.data_dir / "linked-folder"), outside);
    EXPECT_EQ(fs::read_symlink(s.portable.data_dir / "dangling"), fs::path("does-not-exist"));
    // What the links point to is neither copied nor deleted.
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"shared.txt", "file:shared"}}));
    // symlink_status looks at the link itself instead of following it to the outside folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.installed.data_dir / "linked-folder")));
}

TEST(CopyItem, CopiesTreesAndKeepsWhatWasThere) {
    TempDir tmp;
    write_file(tmp.path() / "from/a.txt", "a");
    write_file(tmp.path() / "from/sub/b.txt", "b");
    write_file(tmp.path() / "to/a.txt", "old a");
    // The target folder exists already: a.txt is in the way and gets kept aside, while sub is
    // created.
    ASSERT_TRUE(Locations::copy_item(tmp.path() / "from", tmp.path() / "to").has_value());
    EXPECT_EQ(snapshot(tmp.path() / "to"), (std::map<std::string, std::string>{{"a.txt", "file:a"},
                                                                               {"a.txt.before-move", "file:old a"},
                                                                               {"sub", "dir"},
                                                                               {"sub/b.txt", "file:b"}}));
    // A missing source is an error here, unlike in move_plan, which leaves such items out.
    auto missing = Locations::copy_item(tmp.path() / "nothing", tmp.path() / "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace rv
