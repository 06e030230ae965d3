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

TEST(KnownFolders, ExecutableIsThisTestProgram) {
    auto exe = known_folders::executable_file();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "rv_platform_tests");
}

}  // namespace
}  // namespace rv
