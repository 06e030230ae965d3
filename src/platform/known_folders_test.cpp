/*
 * Checks the folder rules by setting the environment for each test and comparing the paths that
 * come back. The parser for user-dirs.dirs is tested on text alone, then once more through the
 * Downloads folder with a real file in a temporary configuration folder.
 */
#include "platform/known_folders.h"
#include "base/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace rv {
namespace {

using testing::Env;

// HOME is set as well, so a default would be available and the variables have to win over it.
TEST(KnownFolders, VariablesWinOverDefaults) {
    Env env;
    env.set("HOME", "/home/someone");
    env.set("XDG_CONFIG_HOME", "/x/config");
    env.set("XDG_DATA_HOME", "/x/data");
    env.set("XDG_STATE_HOME", "/x/state");
    EXPECT_EQ(known_folders::roaming_app_data(), std::filesystem::path("/x/config"));
    EXPECT_EQ(known_folders::local_app_data(), std::filesystem::path("/x/data"));
    EXPECT_EQ(known_folders::local_state(), std::filesystem::path("/x/state"));
}

// Each variable is unusable in its own way: one is unset, one empty and one relative.
TEST(KnownFolders, UnsetEmptyOrRelativeVariablesGiveTheHomeDefaults) {
    Env env;
    env.set("HOME", "/home/someone");
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_DATA_HOME", "");
    env.set("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(known_folders::roaming_app_data(), std::filesystem::path("/home/someone/.config"));
    EXPECT_EQ(known_folders::local_app_data(), std::filesystem::path("/home/someone/.local/share"));
    EXPECT_EQ(known_folders::local_state(), std::filesystem::path("/home/someone/.local/state"));
}

TEST(KnownFolders, UserDirsFileNamesTheDownloadsFolder) {
    const std::filesystem::path home = "/home/someone";
    struct Case {
        const char* text;
        std::optional<std::filesystem::path> expected;
    };
    // The cases cover blanks around the key and the equals sign, escapes, the last valid line
    // winning, and lines to be skipped. With "$HOME/a" followed by "relative/b" the second line is
    // skipped, so the answer stays a under home.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/someone/Downloads"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         "/home/someone/Heruntergeladen"},
        {"  XDG_DOWNLOAD_DIR = \"/data/dl\"", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"files\\\" \\$x\"\n", "/home/someone/My \"files\" $x"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/someone"},
        {"XDG_DOWNLOAD_DIR=\"$HOME//etc\"\n", "/home/someone/etc"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/someone/b"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"relative/b\"\n", "/home/someone/a"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
        {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/other\"\n", std::nullopt},
        {"", std::nullopt},
    };
    // The text is printed with a failure, since the cases have no names.
    for (const auto& c : cases) {
        EXPECT_EQ(known_folders::parse_user_dirs(c.text, "XDG_DOWNLOAD_DIR", home), c.expected) << c.text;
    }
}

TEST(KnownFolders, DownloadsFromTheUserDirsFileElseUnderHome) {
    testing::TempDir dir;
    Env env;
    env.set("HOME", (dir.path() / "home").string());
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    // No user-dirs.dirs has been written yet, so this is the default.
    EXPECT_EQ(known_folders::downloads(), dir.path() / "home" / "Downloads");
    testing::write_file(dir.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    // The accented name must come through byte for byte.
    EXPECT_EQ(known_folders::downloads(), dir.path() / "home" / "Téléchargements");
    // The file is there but does not name the folder, which must give the default again and not an
    // error.
    testing::write_file(dir.path() / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(known_folders::downloads(), dir.path() / "home" / "Downloads");
}

TEST(KnownFolders, ExecutableIsThisTestProgram) {
    auto exe = known_folders::executable_file();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(exe->is_absolute());
    // This is the file name of the test program, so renaming that program means changing it here.
    EXPECT_EQ(exe->filename(), "rv_platform_tests");
}

}  // namespace
}  // namespace rv
