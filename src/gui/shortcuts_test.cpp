// Reading the frame's keys from the toolkit: presses with their modifiers,
// held keys repeating, typed text, and the text menu's key taken away.
#include "gui/shortcuts.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

using guitest::HeadlessImGui;

void set(HeadlessImGui& imgui, int code, bool down) { imgui.io().KeysDown[code] = down; }

TEST(ReadFrameKeys, PressesRepeatsModifiersAndTypedText) {
    HeadlessImGui imgui;
    FrameKeys keys;
    set(imgui, GLFW_KEY_J, true);
    imgui.io().KeyCtrl = true;
    imgui.frame([&] { keys = read_frame_keys(); });
    ASSERT_EQ(keys.presses.size(), 1u);
    EXPECT_EQ(keys.presses[0].key, ShortcutKey::J);
    EXPECT_TRUE(keys.presses[0].ctrl);
    EXPECT_FALSE(keys.presses[0].shift);

    // Held, the key gives no new press until the toolkit's repeat delay has passed.
    imgui.frame([&] { keys = read_frame_keys(); }, 0.05f);
    EXPECT_TRUE(keys.presses.empty());
    imgui.frame([&] { keys = read_frame_keys(); }, 1.0f);
    EXPECT_EQ(keys.presses.size(), 1u);
    set(imgui, GLFW_KEY_J, false);
    imgui.io().KeyCtrl = false;

    imgui.type("7");
    imgui.frame([&] { keys = read_frame_keys(); });
    EXPECT_TRUE(keys.presses.empty());
    EXPECT_EQ(keys.typed, "7");
    EXPECT_EQ(app::main_keys(keys).digit, '7');
}

TEST(TextMenuKey, ShiftF10OrMenuIsTakenOnce) {
    HeadlessImGui imgui;
    bool taken = false, again = true;
    set(imgui, GLFW_KEY_F10, true);
    imgui.frame([&] { taken = take_text_menu_key(); });
    EXPECT_FALSE(taken);  // F10 alone
    set(imgui, GLFW_KEY_F10, false);
    imgui.frame([] {});

    set(imgui, GLFW_KEY_MENU, true);
    imgui.frame([&] {
        taken = take_text_menu_key();
        again = ImGui::IsKeyPressed(GLFW_KEY_MENU, true);
    });
    EXPECT_TRUE(taken);
    EXPECT_FALSE(again);
    set(imgui, GLFW_KEY_MENU, false);
    imgui.frame([] {});

    imgui.io().KeyShift = true;
    set(imgui, GLFW_KEY_F10, true);
    imgui.frame([&] { taken = take_text_menu_key(); });
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace rv::gui
