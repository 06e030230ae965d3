/*
 * Runs the Dictionaries window in headless ImGui frames and feeds it folder answers through a
 * channel, with no real dialog. The first two tests call show through Fixture; the last one drives
 * show_dictionaries_window with a whole App and simulated mouse input, and reads the saved
 * configuration back.
 */
#include "gui/dicts_dialog.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "gui/headless_imgui.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using Dirs = std::vector<fs::path>;
using testing::TempDir;
using testing::write_file;

// Puts the choice straight into its waiting state and returns the sending end, so the test decides
// in which frame the answer arrives.
Sender<PathResult> wait_on_channel(DictsFolderChoice& choice) {
    auto [sender, receiver] = make_channel<PathResult>();
    choice.state = DictsFolderChoice::Waiting{std::move(receiver)};
    return std::move(sender);
}

// `ctx` refers to this object's `host` and `notices`, so a Fixture must stay where it was built.
// The context's start_thread is left at its default, as no test here clicks "Add folder".
struct Fixture {
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    std::vector<std::string> notices;
    dicts_dialog::Context ctx{host, ImVec4(1, 1, 1, 1), std::make_shared<FakeFileDialogs>(),
                              [this](std::string n) { notices.push_back(std::move(n)); }};
    DictsFolderChoice choice;
    Dirs dirs;
    std::vector<DictionaryInfo> dictionaries = spell::list_dictionaries({});

    DictsResult frame() {
        DictsResult result{};
        imgui.frame([&] { result = dicts_dialog::show(choice, ctx, dirs, dictionaries); });
        return result;
    }
};

TEST(DictsWindow, OpensAt560By420AndReportsAFolderArrivingWhileItWaits) {
    Fixture f;
    dicts_dialog::open(f.choice);
    EXPECT_EQ(f.frame(), DictsResult::Unchanged);
    const ImGuiWindow* window = ImGui::FindWindowByName("Dictionaries");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 560);
    EXPECT_EQ(window->Size.y, 420);
    auto sender = wait_on_channel(f.choice);
    // Nothing has been sent yet, so this frame must leave the choice waiting.
    EXPECT_EQ(f.frame(), DictsResult::Unchanged);
    EXPECT_TRUE(f.choice.waiting());
    sender.send(std::optional<fs::path>("/dicts/de"));
    EXPECT_EQ(f.frame(), DictsResult::Changed);
    EXPECT_EQ(f.dirs, Dirs{"/dicts/de"});
    EXPECT_FALSE(f.choice.waiting());
    // An answer counts once: the frame after it reports no change.
    EXPECT_EQ(f.frame(), DictsResult::Unchanged);
}

TEST(DictsWindow, AFailedDialogIsANotice) {
    Fixture f;
    auto sender = wait_on_channel(f.choice);
    sender.send(std::unexpected(DialogError{"no dialog program"}));
    // The failure adds no folder, so the result stays Unchanged and only the notice shows it.
    EXPECT_EQ(f.frame(), DictsResult::Unchanged);
    EXPECT_EQ(f.notices, std::vector<std::string>{"Couldn't open the folder dialog: no dialog program"});
}

// The title bar's close button, clicked over two frames (press, release).
TEST(DictsWindow, TheCloseButtonClosesAndAFolderArrivingThenIsStillSaved) {
    // Declared first, so it outlives the app, whose configuration file is inside it.
    TempDir dir;
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    auto app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()),
                           Config{}, credentials);
    // The .aff and .dic pair makes one dictionary, which is the one added to `before` at the end.
    write_file(dir.path() / "extra" / "fr_FR.aff", "SET UTF-8\n");
    write_file(dir.path() / "extra" / "fr_FR.dic", "1\nmot\n");
    const auto before = app->spell.dictionaries.size();

    // Closed: nothing is drawn.
    imgui.frame([&] { gui::show_dictionaries_window(*app, host); });
    EXPECT_EQ(ImGui::FindWindowByName("Dictionaries"), nullptr);

    dicts_dialog::open(app->dialogs.dictionaries);
    imgui.frame([&] { gui::show_dictionaries_window(*app, host); });
    const ImGuiWindow* window = ImGui::FindWindowByName("Dictionaries");
    ASSERT_NE(window, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    // The centre of the close button: with a padding of 4 and a font size of 13 it is 10.5 left of
    // the window's right edge and 10.5 below its top.
    const ImVec2 close(window->Pos.x + window->Size.x - style.FramePadding.x - size / 2,
                       window->Pos.y + style.FramePadding.y + size / 2);
    auto sender = wait_on_channel(app->dialogs.dictionaries);
    // The pointer first rests on the button unpressed, so that the press in the next frame starts
    // there.
    imgui.mouse(close, false);
    imgui.frame([&] { gui::show_dictionaries_window(*app, host); });
    imgui.mouse(close, true);
    imgui.frame([&] { gui::show_dictionaries_window(*app, host); });
    ASSERT_TRUE(app->dialogs.dictionaries.is_open());
    // Sent between press and release, so the folder and the close fall in the same frame, where
    // show returns only Closed.
    sender.send(std::optional<fs::path>(dir.path() / "extra"));
    imgui.mouse(close, false);
    imgui.frame([&] { gui::show_dictionaries_window(*app, host); });
    EXPECT_FALSE(app->dialogs.dictionaries.is_open());
    EXPECT_EQ(app->config.spell.dictionary_dirs, Dirs{dir.path() / "extra"});
    EXPECT_EQ(app->spell.dictionaries.size(), before + 1);
    // Loaded from disk, since the check on app->config covers only the copy in memory.
    auto saved = Config::load(dir.path() / "ravlo.toml");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->config.spell.dictionary_dirs, Dirs{dir.path() / "extra"});
}

}  // namespace
}  // namespace rv
