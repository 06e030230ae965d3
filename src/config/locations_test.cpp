/*
 * Checks how the settings, data and logs folders are chosen, how an old data folder is moved and
 * how the window-state file changes sides, using real files in temporary folders. The Resolve
 * tests hand in each input themselves, so they depend on neither the environment nor the running
 * program. The Detect tests first redirect the known folders through KnownFolders and then let the
 * code look for itself. The migration note belongs to the whole process, so a test either compares
 * it with its earlier value or asks only that it is set.
 */
#include "config/locations.h"

#include <gtest/gtest.h>

#include "config/paths.h"
#include "config/test_dirs.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Containment is asked in one direction, a within b. The row "a/bc" in "a/b" guards against a
// plain text prefix test, which would say yes although "bc" and "b" are different components.
TEST(Paths, SamePathAndWithin) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
        bool a_within_b;
    } cases[] = {
        {"a/b", "a\\b", true, true},
        {"a//b/", "a/b", true, true},
        {"/a/b", "\\a\\b\\", true, true},
        {"/a", "a", false, false},
        {"A/b", "a/b", false, false},
        {"a/b/c", "a/b", false, true},
        {"a/bc", "a/b", false, false},
        {"a/b", "a/b/c", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(paths::is_within(c.a, c.b), c.a_within_b) << c.a << " within " << c.b;
    }
}

// Points the known folders into a temporary folder.
struct KnownFolders {
    // Must stay ahead of roaming and local: members are initialised in the order they are
    // declared, and both are built from the path of tmp.
    TempDir tmp;
    Env env;
    fs::path roaming = tmp.path() / "roaming";
    fs::path local = tmp.path() / "local";
    KnownFolders() {
        // The config home plays the roaming folder and the data home the local one. Both have to
        // be set before detect or installed is called, as those read the known folders at the
        // call.
        env.set("XDG_CONFIG_HOME", roaming.string());
        env.set("XDG_DATA_HOME", local.string());
    }
};

// A settings file beside the program and standard folders are on offer too, so the CommandLine
// result shows that the given path is tried first.
TEST(Resolve, CommandLineWinsAndKeepsThePath) {
    TempDir exe;
    write_file(exe.path() / "ravlo.toml", "");
    StandardDirs standard{"/r/ravlo/config", "/l/ravlo/data", "/l/ravlo/data/logs"};

    auto bare = Locations::resolve(fs::path("ravlo.toml"), exe.path(), standard);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->mode, LocationMode::CommandLine);
    EXPECT_EQ(bare->config_file, fs::path("ravlo.toml"));
    // A bare file name has an empty folder part, which becomes ".". The data folder is therefore
    // "./data", which does not compare equal to "data".
    EXPECT_EQ(bare->config_dir, fs::path("."));
    EXPECT_EQ(bare->data_dir, fs::path("./data"));
    EXPECT_EQ(bare->logs_dir, fs::path("./logs"));

    // The given path is enough alone: without a program folder or standard folders, and with
    // nothing created on disk, there is still a result.
    auto nested = Locations::resolve(fs::path("some/where/my.toml"), std::nullopt, std::nullopt);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->config_file, fs::path("some/where/my.toml"));
    EXPECT_EQ(nested->config_dir, fs::path("some/where"));
    EXPECT_EQ(nested->data_dir, fs::path("some/where/data"));
}

TEST(Resolve, PortableNeedsASettingsFileBesideTheProgram) {
    TempDir exe;
    StandardDirs standard{"/r/ravlo/config", "/l/ravlo/data", "/l/ravlo/data/logs"};

    // A folder of that name does not count.
    fs::create_directories(exe.path() / "ravlo.toml");
    auto l = Locations::resolve(std::nullopt, exe.path(), standard);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->mode, LocationMode::Platform);
    EXPECT_EQ(l->config_file, fs::path("/r/ravlo/config/ravlo.toml"));
    EXPECT_EQ(l->config_dir, fs::path("/r/ravlo/config"));
    EXPECT_EQ(l->data_dir, fs::path("/l/ravlo/data"));
    EXPECT_EQ(l->logs_dir, fs::path("/l/ravlo/data/logs"));

    // fs::remove also deletes an empty folder, which frees the name for the real file written
    // next.
    fs::remove(exe.path() / "ravlo.toml");
    write_file(exe.path() / "ravlo.toml", "");
    l = Locations::resolve(std::nullopt, exe.path(), standard);
    ASSERT_TRUE(l.has_value());
    // Comparing with portable() ties the two functions together; the single fields below pin the
    // actual paths, which would go unnoticed if both functions changed in the same way.
    EXPECT_EQ(*l, Locations::portable(exe.path()));
    EXPECT_EQ(l->mode, LocationMode::Portable);
    EXPECT_EQ(l->config_file, exe.path() / "ravlo.toml");
    EXPECT_EQ(l->config_dir, exe.path());
    EXPECT_EQ(l->data_dir, exe.path() / "data");
    EXPECT_EQ(l->logs_dir, exe.path() / "logs");
}

TEST(Resolve, NothingKnownIsAnError) {
    auto l = Locations::resolve(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(l.has_value());
    EXPECT_TRUE(std::holds_alternative<ConfigError::NoConfigDir>(l.error().kind));
    EXPECT_EQ(l.error().text(), "could not determine a configuration directory for this platform");
}

TEST(Detect, InstalledModeFromTheKnownFolders) {
    KnownFolders k;
    auto l = Locations::detect(std::nullopt);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->mode, LocationMode::Platform);
    // Settings come from the roaming folder, data and logs from the local one. The two differ
    // here, so a mix-up would show.
    EXPECT_EQ(l->config_file, k.roaming / "ravlo/config/ravlo.toml");
    EXPECT_EQ(l->data_dir, k.local / "ravlo/data");
    EXPECT_EQ(l->logs_dir, k.local / "ravlo/data/logs");

    auto cl = Locations::detect(fs::path("x/ravlo.toml"));
    ASSERT_TRUE(cl.has_value());
    EXPECT_EQ(cl->mode, LocationMode::CommandLine);
    EXPECT_FALSE(cl->other_mode().has_value());
}

TEST(Detect, ProgramFolderAndOtherModes) {
    KnownFolders k;
    auto exe = Locations::exe_dir();
    ASSERT_TRUE(exe.has_value());
    // The running program is this test program, so its folder must hold a file of that name.
    // Renaming the test target means changing the name here.
    EXPECT_TRUE(fs::exists(*exe / "rv_config_tests"));

    auto installed = Locations::installed();
    ASSERT_TRUE(installed.has_value());
    // The round trip works because each side is worked out afresh from the program folder and the
    // known folders, not remembered from the other.
    EXPECT_EQ(installed->other_mode(), Locations::portable(*exe));
    EXPECT_EQ(Locations::portable(*exe).other_mode(), installed);
}

TEST(Detect, OldDataFolderMovesOnce) {
    KnownFolders k;
    const fs::path old_data = k.roaming / "ravlo/data";
    const fs::path new_data = k.local / "ravlo/data";
    // The message base is what sets off the move. The other two entries, one of them inside a
    // subfolder, show that the rest of the folder comes along.
    write_file(old_data / "ravlo.db", "db");
    write_file(old_data / "ui-state.ron", "ui");
    write_file(old_data / "drafts/1-1.txt", "draft");
    const auto before = StandardDirs::migration_note();

    auto dirs = StandardDirs::detect();
    ASSERT_TRUE(dirs.has_value());
    EXPECT_EQ(dirs->data_dir, new_data);
    EXPECT_EQ(read_file(new_data / "ravlo.db"), "db");
    EXPECT_EQ(read_file(new_data / "drafts/1-1.txt"), "draft");
    EXPECT_FALSE(fs::exists(old_data));
    // The note is set once per process: an earlier move in this process
    // (another test run in the same program) keeps its note.
    auto note = StandardDirs::migration_note();
    ASSERT_TRUE(note.has_value());
    if (before) {
        EXPECT_EQ(note, before);
    } else {
        EXPECT_EQ(note->first, old_data);
        EXPECT_EQ(note->second, new_data);
    }
}

// Both folders have a "drafts" entry. It is left whole on the old side, not merged file by file,
// while the message base still moves. The old folder stays because it isn't empty.
TEST(Detect, OldDataFolderLeavesWhatTheNewOneHas) {
    KnownFolders k;
    const fs::path old_data = k.roaming / "ravlo/data";
    const fs::path new_data = k.local / "ravlo/data";
    write_file(old_data / "ravlo.db", "db");
    write_file(old_data / "drafts/old.txt", "old");
    write_file(new_data / "drafts/new.txt", "new");

    auto dirs = StandardDirs::detect();
    ASSERT_TRUE(dirs.has_value());
    EXPECT_EQ(dirs->data_dir, new_data);
    EXPECT_EQ(read_file(new_data / "ravlo.db"), "db");
    EXPECT_TRUE(fs::exists(old_data / "drafts/old.txt"));
    EXPECT_FALSE(fs::exists(new_data / "drafts/old.txt"));
    EXPECT_TRUE(fs::exists(old_data));
    EXPECT_TRUE(StandardDirs::migration_note().has_value());
}

TEST(Detect, NothingMovesWhenBothHaveADatabaseOrTheFoldersAreOne) {
    const auto before = StandardDirs::migration_note();
    {
        KnownFolders k;
        write_file(k.roaming / "ravlo/data/ravlo.db", "old");
        write_file(k.local / "ravlo/data/ravlo.db", "new");
        auto dirs = StandardDirs::detect();
        ASSERT_TRUE(dirs.has_value());
        EXPECT_EQ(dirs->data_dir, k.local / "ravlo/data");
        EXPECT_EQ(read_file(k.roaming / "ravlo/data/ravlo.db"), "old");
    }
    {
        KnownFolders k;
        // The trailing separator spells the roaming folder in another way, so comparing the texts
        // would take one folder for two. The expectation below uses same_path for the same reason.
        k.env.set("XDG_DATA_HOME", (k.roaming.string() + "/"));
        write_file(k.roaming / "ravlo/data/ravlo.db", "db");
        auto dirs = StandardDirs::detect();
        ASSERT_TRUE(dirs.has_value());
        EXPECT_TRUE(paths::same_path(dirs->data_dir, k.roaming / "ravlo/data"));
        EXPECT_EQ(read_file(k.roaming / "ravlo/data/ravlo.db"), "db");
    }
    EXPECT_EQ(StandardDirs::migration_note(), before);
}

TEST(Detect, FailedMoveKeepsTheOldDataFolderButLogsStayLocal) {
    KnownFolders k;
    write_file(k.roaming / "ravlo/data/ravlo.db", "db");
    // A plain file on the path of the new data folder keeps that folder from being created, which
    // makes the move fail.
    write_file(k.local / "ravlo/data", "a file where the folder should be");
    const auto before = StandardDirs::migration_note();
    auto dirs = StandardDirs::detect();
    ASSERT_TRUE(dirs.has_value());
    // The data folder falls back to the old place so that the message base is still found. The
    // logs folder is not derived from it and stays under the local folder.
    EXPECT_EQ(dirs->data_dir, k.roaming / "ravlo/data");
    EXPECT_EQ(dirs->logs_dir, k.local / "ravlo/data/logs");
    EXPECT_EQ(dirs->config_dir, k.roaming / "ravlo/config");
    EXPECT_EQ(read_file(k.roaming / "ravlo/data/ravlo.db"), "db");
    EXPECT_EQ(StandardDirs::migration_note(), before);
}

TEST(AdoptUiState, BringsTheFileOverOnlyWhenTheOtherModeIsUnused) {
    KnownFolders k;
    auto installed = Locations::installed();
    ASSERT_TRUE(installed.has_value());
    Locations portable = Locations::portable(k.tmp.path() / "program");

    // The other mode still has its settings file: nothing happens.
    write_file(installed->config_file, "");
    write_file(installed->data_dir / "ui-state.ron", "state");
    portable.adopt_ui_state(*installed);
    EXPECT_FALSE(fs::exists(portable.data_dir / "ui-state.ron"));

    // Same data folder: nothing happens.
    fs::remove(installed->config_file);
    // The settings file was removed above, so it is the shared data folder, not a mode still in
    // use, that stops the adoption here.
    Locations same = portable;
    same.data_dir = installed->data_dir;
    same.adopt_ui_state(*installed);
    EXPECT_TRUE(fs::exists(installed->data_dir / "ui-state.ron"));

    portable.adopt_ui_state(*installed);
    // Nothing has created the portable data folder up to now, so the adoption has to make it.
    EXPECT_EQ(read_file(portable.data_dir / "ui-state.ron"), "state");
    // The window-state file was the folder's last entry, so the emptied folder is removed with it.
    EXPECT_FALSE(fs::exists(installed->data_dir));
    EXPECT_FALSE(fs::exists(k.local / "ravlo"));  // the emptied "ravlo" folder goes too
}

// Neither side has a settings file, so the adoption goes ahead, and the file brought over wins
// against the one already in place. The entry "other" keeps the portable data folder from being
// removed.
TEST(AdoptUiState, FromPortableReplacesTheOlderFile) {
    KnownFolders k;
    auto installed = Locations::installed();
    ASSERT_TRUE(installed.has_value());
    Locations portable = Locations::portable(k.tmp.path() / "program");
    write_file(portable.data_dir / "ui-state.ron", "newer");
    write_file(portable.data_dir / "other", "keep");
    write_file(installed->data_dir / "ui-state.ron", "older");
    installed->adopt_ui_state(portable);
    EXPECT_EQ(read_file(installed->data_dir / "ui-state.ron"), "newer");
    EXPECT_TRUE(fs::exists(portable.data_dir / "other"));
}

}  // namespace
}  // namespace rv
