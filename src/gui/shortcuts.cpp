#include "gui/shortcuts.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/text.h"

namespace rv::gui {
namespace {

// The window host feeds the toolkit the GLFW key codes.
struct KeyCode {
    int code;
    ShortcutKey key;
};
constexpr KeyCode key_codes[] = {
    {GLFW_KEY_DOWN, ShortcutKey::Down}, {GLFW_KEY_UP, ShortcutKey::Up},       {GLFW_KEY_LEFT, ShortcutKey::Left},
    {GLFW_KEY_RIGHT, ShortcutKey::Right}, {GLFW_KEY_SPACE, ShortcutKey::Space}, {GLFW_KEY_N, ShortcutKey::N},
    {GLFW_KEY_I, ShortcutKey::I},         {GLFW_KEY_J, ShortcutKey::J},         {GLFW_KEY_R, ShortcutKey::R},
    {GLFW_KEY_U, ShortcutKey::U},         {GLFW_KEY_F, ShortcutKey::F},         {GLFW_KEY_F5, ShortcutKey::F5},
};

}  // namespace

FrameKeys read_frame_keys() {
    const ImGuiIO& io = ImGui::GetIO();
    FrameKeys keys;
    for (const KeyCode& k : key_codes)
        // Held keys repeat at the toolkit's rate: each repeat is a press.
        if (ImGui::IsKeyPressed(k.code, true))
            keys.presses.push_back({k.key, io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper});
    for (ImWchar c : io.InputQueueCharacters) text::append_utf8(keys.typed, static_cast<char32_t>(c));
    return keys;
}

bool has_keyboard_focus() { return ImGui::GetIO().WantTextInput || GImGui->ActiveId != 0; }

bool take_text_menu_key() {
    ImGuiIO& io = ImGui::GetIO();
    bool pressed = false;
    for (int code : {GLFW_KEY_F10, GLFW_KEY_MENU}) {
        if (!ImGui::IsKeyPressed(code, false) || (code == GLFW_KEY_F10 && !io.KeyShift)) continue;
        // A press that has been down for a moment no longer counts as new.
        io.KeysDownDuration[code] = io.DeltaTime;
        pressed = true;
    }
    return pressed;
}

}  // namespace rv::gui
