// The cancel, raw-message, go-to-article and About windows in ImGui frames
// without a window, through the dialog host: typing and keys, Escape, the
// raw window's title and fixed id, and the About window's paths.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "app/small_dialogs.h"
#include "base/testing.h"
#include "gui/dialog_host.h"
#include "gui/headless_imgui.h"
#include "gui/raw_message_dialog.h"

namespace rv::gui {
namespace {

// Fixture that keeps the app's settings and data under a temporary directory and draws its dialogs
// in ImGui frames. Members are destroyed in reverse order, so the ImGui context goes first, then
// the app, and only then the host and the credential store it was created with.
class SmallDialogFrames : public ::testing::Test {
protected:
    void SetUp() override {
        app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                          credentials);
        // The setup guide is off and start-up notices are dropped, because the tests compare the
        // whole notices list.
        app->show_setup_guide = false;
        app->notices.clear();
    }

    void frame() {
        imgui.frame([&] { show_dialogs(*app, host); });
    }
    // The key is down for one frame and up for the next, so a press costs two frames and a later
    // press of the same key counts as new.
    void press(ImGuiKey key) {
        imgui.key(key, true);
        frame();
        imgui.key(key, false);
        frame();
    }
    // ImGui restarts its hash at "###", so the id alone finds the window whatever title stands
    // before it.
    ImGuiWindow* window(std::string_view id) {
        return ImGui::FindWindowByID(ImHashStr(std::string(id).c_str()));
    }

    testing::TempDir dir{"rv-small-dialogs"};
    FakeUiHost host;
    MemoryCredentialStore credentials;
    std::unique_ptr<App> app;
    guitest::HeadlessImGui imgui;
};

TEST_F(SmallDialogFrames, GoToKeepsTheFocusAndTypingGoesOnAfterTheFirstDigit) {
    // Opened by a digit typed in the main window: the next digits follow it.
    app->dialogs.go_to_article = "4";
    // Two frames pass before typing, so the window has already been drawn when the characters
    // arrive.
    frame();
    frame();
    imgui.type("2");
    frame();
    // The typed "2" is added after the "4" that opened the dialog. Were the opening digit selected
    // on focus, the result would be "2".
    EXPECT_EQ(app->dialogs.go_to_article, "42");
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app->dialogs.go_to_article);
    EXPECT_EQ(app->notices, (std::vector<std::string>{"Article 42 isn't in the headers Ravlo has for this group"}));

    // Not a number: the notice quotes the whole trimmed text.
    app->notices.clear();
    // The slot is an optional: an empty string means an open dialog with a blank field, and only
    // an empty optional means closed.
    app->dialogs.go_to_article = "";
    frame();
    frame();
    imgui.type(" g:4x2 ");
    frame();
    press(ImGuiKey_Enter);
    EXPECT_EQ(app->notices, (std::vector<std::string>{"\"g:4x2\" isn't an article number"}));
}

// "17" would be a valid number, yet Escape drops it without a lookup, so neither way of closing
// may leave a notice.
TEST_F(SmallDialogFrames, GoToClosesQuietlyOnEscapeAndOnEnterWhenEmpty) {
    app->dialogs.go_to_article = "17";
    frame();
    frame();
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app->dialogs.go_to_article);
    app->dialogs.go_to_article = "";
    frame();
    frame();
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app->dialogs.go_to_article);
    EXPECT_TRUE(app->notices.empty()) << ::testing::PrintToString(app->notices);
}

TEST_F(SmallDialogFrames, GoToSitsInTheMiddle) {
    app->dialogs.go_to_article = "1";
    frame();
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("Go to article #");
    ASSERT_TRUE(w);
    const ImVec2 centre(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
    // Windows sit on whole pixels, so the middle worked out from position and size can be off by a
    // fraction, which the tolerance of 1 allows.
    EXPECT_NEAR(centre.x, 640, 1);
    EXPECT_NEAR(centre.y, 410, 1);
}

TEST_F(SmallDialogFrames, EscapeKeepsThePostWithoutSendingAnything) {
    Article a;
    a.subject = "Mine";
    a.newsgroups = {"misc.test"};
    app->dialogs.cancel_post = CancelPostDialog{"news", a};
    frame();
    EXPECT_TRUE(app->dialogs.cancel_post);
    ASSERT_TRUE(ImGui::FindWindowByName("Cancel your post"));
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app->dialogs.cancel_post);
    EXPECT_TRUE(app->pending_cancels.empty());
}

TEST_F(SmallDialogFrames, RawMessageTitleDropsHashRunsAndKeepsItsPlace) {
    // The subject mixes what ImGui would interpret: "##" starts a hidden id part, and "%" matters
    // wherever text is used as a format. The lone "#" of "C#" has to survive while the run before
    // "fun" goes.
    app->dialogs.raw_message = RawMessageDialog{"100% C# ##fun %s", "Subject: x\n\nbody\n"};
    frame();
    ImGuiWindow* w = window("###ravlo_raw_message");
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->Name, "Raw message: 100% C# fun %s###ravlo_raw_message");
    EXPECT_EQ(w->Size.x, 720);
    EXPECT_EQ(w->Size.y, 520);
    // A place and size unlike the initial 720 by 520 show whether the next article reuses this
    // window or gets a fresh one.
    ImGui::SetWindowPos(w, ImVec2(33, 44));
    ImGui::SetWindowSize(w, ImVec2(600, 300));
    // Another article: the same window with the new subject.
    app->dialogs.raw_message = RawMessageDialog{"Second", "Subject: y\n\n"};
    frame();
    ImGuiWindow* again = window("###ravlo_raw_message");
    ASSERT_EQ(again, w);
    // Only the run of hashes is removed; the space before it stays, and the fixed id follows.
    EXPECT_EQ(raw_message_dialog::window_title("Second ####"), "Raw message: Second ###ravlo_raw_message");
    EXPECT_EQ(again->Pos.x, 33);
    EXPECT_EQ(again->Size.x, 600);
}

TEST_F(SmallDialogFrames, AboutShowsTheCurrentPathsAndStaysOnEscape) {
    app->dialogs.about = true;
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("About Ravlo");
    ASSERT_TRUE(w);
    const float first_width = w->Size.x;
    press(ImGuiKey_Escape);
    EXPECT_TRUE(app->dialogs.about);
    // New, longer locations show from the next frame on, and the window grows to them.
    app->locations = Locations(LocationMode::CommandLine, dir.path() / "a-much-longer-folder-name" / "ravlo.toml",
                               dir.path() / "a-much-longer-folder-name");
    // A window that fits its content is sized from what the previous frame measured, so the growth
    // needs a second frame to show.
    frame();
    frame();
    EXPECT_GT(w->Size.x, first_width);
}

}  // namespace
}  // namespace rv::gui
