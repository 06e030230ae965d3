// The program installed under a prefix the way desktop programs are: its
// files land where the desktop and the program look for them, the desktop
// entry is valid, and the installed program's Help > User manual hands the
// installed manual to the desktop's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "platform/test_support.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;

const fs::path source_manual = fs::path(RV_SOURCE_DIR) / "Ravlo-Manual.md";
// The manual Help > User manual prefers: the PDF when the build makes one.
constexpr const char* preferred_manual = RV_MANUAL_PDF ? "Ravlo-Manual.pdf" : "Ravlo-Manual.md";

bool is_pdf(const fs::path& file) { return testing::read_file(file).starts_with("%PDF-"); }

// Runs a command line to its end with its output in `log`; its exit code.
int run(const std::vector<std::string>& argv, const fs::path& log) {
    std::string cmd;
    for (const auto& a : argv) cmd += fmt::format("'{}' ", a);
    cmd += fmt::format(">'{}' 2>&1", log.string());
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The width and height a PNG file's header gives.
std::pair<int, int> png_size(const fs::path& png) {
    const std::string bytes = testing::read_file(png);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
    auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v * 256 + static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

class Installed : public DemoWindowTest {
protected:
    void SetUp() override {
        const fs::path log = scratch.path() / "install.log";
        ASSERT_EQ(run({RV_CMAKE, "--install", RV_BUILD_DIR, "--prefix", prefix.path().string()}, log), 0)
            << testing::read_file(log);
    }

    // The x ranges of the words of the main window's menu bar, left to right.
    std::vector<std::pair<int, int>> menu_words(const Image& image) const {
        const Rgb background = image.at(geometry.x + geometry.width - 20, geometry.y + 12);
        std::vector<std::pair<int, int>> words;
        int gap = 1000;
        for (int x = geometry.x; x < geometry.x + geometry.width / 2; ++x) {
            const bool ink = image.fraction_near({x, geometry.y + 4, 1, 16}, background, 40) < 1.0;
            if (ink && gap >= 6) words.push_back({x, x});
            if (ink) words.back().second = x;
            gap = ink ? 0 : gap + 1;
        }
        return words;
    }

    testing::TempDir prefix{"rv-prefix"};
    testing::TempDir scratch{"rv-install"};
};

TEST_F(Installed, FilesLandWhereTheDesktopAndTheProgramLookForThem) {
    const fs::path bin = prefix.path() / "bin" / "ravlo";
    struct stat st {};
    ASSERT_EQ(::stat(bin.c_str(), &st), 0) << bin;
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(testing::read_file(prefix.path() / "share/doc/ravlo/Ravlo-Manual.md"), testing::read_file(source_manual));
    EXPECT_EQ(is_pdf(prefix.path() / "share/doc/ravlo/Ravlo-Manual.pdf"), RV_MANUAL_PDF);
    EXPECT_EQ(png_size(prefix.path() / "share/icons/hicolor/256x256/apps/ravlo.png"), std::make_pair(256, 256));

    // The entry starts the installed program by its path and names the icon.
    const fs::path entry = prefix.path() / "share/applications/ravlo.desktop";
    const std::string text = testing::read_file(entry);
    EXPECT_NE(text.find("\nExec=" + bin.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=ravlo\n"), std::string::npos) << text;
    const fs::path log = scratch.path() / "validate.log";
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}, log), 0) << testing::read_file(log);
    EXPECT_EQ(testing::read_file(log), "");

    // The build puts the manual beside the program it builds too, where a
    // program run from the build folder looks first.
    EXPECT_EQ(testing::read_file(fs::path(RV_RAVLO).parent_path() / "Ravlo-Manual.md"),
              testing::read_file(source_manual));
    EXPECT_EQ(is_pdf(fs::path(RV_RAVLO).parent_path() / "Ravlo-Manual.pdf"), RV_MANUAL_PDF);
}

TEST_F(Installed, AnEntryUnderAPrefixWithBlanksQuotesTheProgramsPath) {
    const fs::path odd = scratch.path() / "my apps $HOME";
    const fs::path log = scratch.path() / "odd.log";
    ASSERT_EQ(run({RV_CMAKE, "--install", RV_BUILD_DIR, "--prefix", odd.string()}, log), 0) << testing::read_file(log);
    const fs::path entry = odd / "share/applications/ravlo.desktop";
    const std::string text = testing::read_file(entry);
    // Quoted for the blank, the dollar escaped inside the quotes, and that
    // backslash doubled by the file's own escaping.
    const std::string folder = scratch.path().string();
    EXPECT_NE(text.find("\nExec=\"" + folder + "/my apps \\\\$HOME/bin/ravlo\"\n"), std::string::npos) << text;
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}, log), 0) << testing::read_file(log);
}

TEST_F(Installed, TheInstalledProgramOpensTheInstalledManual) {
    // The desktop's opener is a recorder first on PATH.
    const fs::path opener_dir = scratch.path() / "opener";
    fs::create_directories(opener_dir);
    testing::write_script(opener_dir / "xdg-open", testing::recording_script);
    const fs::path record = scratch.path() / "record";
    testing::Env env;
    env.set("PATH", opener_dir.string() + ":/usr/bin:/bin");
    env.set("RV_RECORD", record.string());

    // A server is set up, so the setup guide stays closed; nothing answers on port 9.
    const fs::path settings = scratch.path() / "ravlo.toml";
    testing::write_file(settings,
                        "[ui]\ntheme = \"light\"\n\n[[server]]\nname = \"news\"\nhost = \"127.0.0.1\"\nport = 9\n");

    auto d = Display::start();
    ASSERT_TRUE(d) << d.error();
    display = std::move(*d);
    demo = std::make_unique<Program>(
        *display, std::vector<std::string>{(prefix.path() / "bin" / "ravlo").string(), "--config", settings.string()});
    window = main_window(*display);
    ASSERT_FALSE(window.empty()) << demo->output();
    auto g = display->geometry(window);
    ASSERT_TRUE(g);
    geometry = *g;

    // The menu bar: File, Server, View, Article, Navigate, Tools, Help.
    std::vector<std::pair<int, int>> words;
    auto painted = shot_when("install_main", [&](const Image& image) {
        words = menu_words(image);
        return words.size() == 7;
    });
    ASSERT_TRUE(painted) << painted.error();
    ASSERT_EQ(words.size(), 7u) << demo->output();
    const int help_x = (words[6].first + words[6].second) / 2;
    const Rect under_help{words[6].first, geometry.y + 30, 120, 40};

    // Help, then its first entry, "User manual"; a press that came before
    // the frame saw the pointer is tried again.
    const bool opened = wait_until(
        [&] {
            if (!display->press(help_x, geometry.y + 12)) return false;
            auto menu = shot_when("install_help_menu", [&](const Image& image) {
                return image.count_different(under_help, *painted, under_help) > 200;
            });
            if (!menu || menu->count_different(under_help, *painted, under_help) <= 200) return false;
            if (!display->press(words[6].first + 30, geometry.y + 42)) return false;
            return wait_until([&] { return fs::exists(record); }, 5);
        },
        40, 0.2);
    ASSERT_TRUE(opened) << demo->output();
    EXPECT_EQ(testing::recorded_args(record),
              std::vector<std::string>{"file://" +
                                       (fs::canonical(prefix.path()) / "share/doc/ravlo" / preferred_manual).string()});
}

}  // namespace
}  // namespace rv::guitest
