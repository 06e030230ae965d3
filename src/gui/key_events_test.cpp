// Key events as the window host gives them to ImGui, in headless frames
// with three text boxes: what is typed right after Tab, in the same gap
// between two frames, must reach the box the Tab moved to.
#include "gui/key_events.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

KeyEvent press(int key) { return KeyEvent{key, 0, GLFW_PRESS, 0, 0}; }
KeyEvent release(int key) { return KeyEvent{key, 0, GLFW_RELEASE, 0, 0}; }
KeyEvent character(char32_t c) { return KeyEvent{0, 0, 0, 0, c}; }

// A key tapped as xdotool and a keyboard send it.
std::vector<KeyEvent> tap(int key) { return {press(key), release(key)}; }
std::vector<KeyEvent> letter(char c) {
    const int key = GLFW_KEY_A + (c | 0x20) - 'a';
    return {press(key), character(static_cast<char32_t>(c)), release(key)};
}
std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three text boxes in headless frames, the first one clicked into, fed
// through a queue as the window host feeds its windows.
class Boxes {
public:
    static constexpr int kCount = 3;

    Boxes() {
        frame();
        imgui_.click(rects_[0].GetCenter(), [&] { frame(); });
    }

    // The events as the window system sends them between two frames, then
    // frames (each followed by the host's turn) until nothing waits.
    void send(const std::vector<KeyEvent>& events) {
        for (const KeyEvent& e : events) queue_.push(e, give_);
        for (int i = 0; i < 3 || (queue_.waiting() && i < 10); ++i) {
            frame();
            queue_.frame_seen(give_);
        }
        frame();
    }

    // Only given to ImGui, as the host does between frames.
    void push(const std::vector<KeyEvent>& events) {
        for (const KeyEvent& e : events) queue_.push(e, give_);
    }
    bool waiting() const { return queue_.waiting(); }

    void frame() {
        active_ = -1;
        if (mouse_driven_) {
            // As the host does: a button that went down since the last frame counts as down.
            imgui_.io().MouseDown[0] = mouse_pressed_ || mouse_down_;
            imgui_.io().MousePos = mouse_at_;
            mouse_pressed_ = false;
        }
        imgui_.window_frame("boxes", [&] {
            for (int i = 0; i < kCount; ++i) {
                ImGui::InputText(("##box" + std::to_string(i)).c_str(), text_[i].data(), text_[i].size());
                rects_[i] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
                if (ImGui::IsItemActive()) active_ = i;
            }
        });
    }

    std::string text(int i) const { return text_[i].data(); }
    // A left click in the middle of box `i`.
    std::vector<KeyEvent> click(int i) const {
        KeyEvent down;
        down.button = GLFW_MOUSE_BUTTON_LEFT;
        down.action = GLFW_PRESS;
        down.x = rects_[i].GetCenter().x;
        down.y = rects_[i].GetCenter().y;
        KeyEvent up = down;
        up.action = GLFW_RELEASE;
        return {down, up};
    }
    // The box with the keyboard focus in the last frame, -1 for none.
    int active() const { return active_; }

private:
    guitest::HeadlessImGui imgui_{ImVec2(400, 300)};
    KeyEventQueue queue_;
    std::array<std::array<char, 64>, kCount> text_{};
    std::array<ImRect, kCount> rects_;
    int active_ = -1;
    bool mouse_driven_ = false, mouse_down_ = false, mouse_pressed_ = false;
    ImVec2 mouse_at_;
    // What the window host's callbacks do with an event, for the keys used
    // here (the headless context names keys by their ImGuiKey value).
    KeyEventQueue::Give give_ = [this](const KeyEvent& e) {
        ImGuiIO& io = imgui_.io();
        if (e.is_mouse()) {
            mouse_driven_ = true;
            mouse_down_ = e.action == GLFW_PRESS;
            mouse_pressed_ = mouse_pressed_ || mouse_down_;
            mouse_at_ = ImVec2(e.x, e.y);
            return;
        }
        if (e.character) {
            io.AddInputCharacter(static_cast<unsigned int>(e.character));
            return;
        }
        const bool down = e.action != GLFW_RELEASE;
        if (e.key == GLFW_KEY_TAB) imgui_.key(ImGuiKey_Tab, down);
        else if (e.key == GLFW_KEY_BACKSPACE) imgui_.key(ImGuiKey_Backspace, down);
        else if (e.key == GLFW_KEY_LEFT_SHIFT) io.KeyShift = down;
    };
};

const std::vector<KeyEvent> shift_tab{press(GLFW_KEY_LEFT_SHIFT), press(GLFW_KEY_TAB), release(GLFW_KEY_TAB),
                                      release(GLFW_KEY_LEFT_SHIFT)};

TEST(KeyEvents, WhatIsTypedRightAfterTabReachesTheBoxTabMovedTo) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        std::array<const char*, Boxes::kCount> want;
        int active;
    };
    const std::vector<Case> cases{
        {"a letter after Tab", tap(GLFW_KEY_TAB) + letter('S'), {"", "S", ""}, 1},
        {"a letter typed while Tab is still down",
         {press(GLFW_KEY_TAB), press(GLFW_KEY_S), character('S'), release(GLFW_KEY_TAB), release(GLFW_KEY_S)},
         {"", "S", ""},
         1},
        {"two Tabs, then a letter", tap(GLFW_KEY_TAB) + tap(GLFW_KEY_TAB) + letter('x'), {"", "", "x"}, 2},
        {"letters on both sides of a Tab", letter('a') + tap(GLFW_KEY_TAB) + letter('b') + letter('c'),
         {"a", "bc", ""},
         1},
        {"Shift+Tab back, then a letter", tap(GLFW_KEY_TAB) + letter('b') + shift_tab + letter('a'), {"a", "b", ""}, 0},
        {"Backspace after Tab edits the new box",
         letter('p') + tap(GLFW_KEY_TAB) + letter('r') + tap(GLFW_KEY_TAB) + shift_tab + tap(GLFW_KEY_BACKSPACE) +
             letter('s'),
         {"p", "s", ""},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        ASSERT_EQ(boxes.active(), 0);
        boxes.send(c.events);
        for (int i = 0; i < Boxes::kCount; ++i) EXPECT_EQ(boxes.text(i), c.want[i]) << "box " << i;
        EXPECT_EQ(boxes.active(), c.active);
    }
}

TEST(KeyEvents, AClickTakesEffectBetweenWhatWasTypedBeforeAndAfterIt) {
    struct Case {
        const char* what;
        std::function<std::vector<KeyEvent>(const Boxes&)> events;
        std::array<const char*, Boxes::kCount> want;
        int active;
    };
    const std::vector<Case> cases{
        {"letters, a click, letters",
         [](const Boxes& b) { return letter('a') + letter('b') + b.click(2) + letter('c'); },
         {"ab", "", "c"},
         2},
        {"letters held after a Tab, then a click",
         [](const Boxes& b) { return tap(GLFW_KEY_TAB) + letter('x') + b.click(0) + letter('y'); },
         {"y", "x", ""},
         0},
        {"a click, then a Tab and a letter",
         [](const Boxes& b) { return b.click(1) + tap(GLFW_KEY_TAB) + letter('z'); },
         {"", "", "z"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        ASSERT_EQ(boxes.active(), 0);
        boxes.send(c.events(boxes));
        for (int i = 0; i < Boxes::kCount; ++i) EXPECT_EQ(boxes.text(i), c.want[i]) << "box " << i;
        EXPECT_EQ(boxes.active(), c.active);
    }
}

TEST(KeyEvents, OrdinaryTypingIsNotHeldBack) {
    Boxes boxes;
    // A key's character reaches the very next frame.
    boxes.push({press(GLFW_KEY_A), character('a')});
    EXPECT_FALSE(boxes.waiting());
    boxes.frame();
    EXPECT_EQ(boxes.text(0), "a");
    boxes.send({release(GLFW_KEY_A)});
    // So do characters with no key events, as an input method sends a word.
    boxes.push({character('b'), character('c'), character('d')});
    EXPECT_FALSE(boxes.waiting());
    boxes.frame();
    EXPECT_EQ(boxes.text(0), "abcd");
}

TEST(KeyEvents, AKeyReleasedAndPressedAgainBetweenFramesCountsTwice) {
    Boxes boxes;
    boxes.send(letter('a') + letter('b') + letter('c'));
    // Down, up and down again before a frame would read as one press.
    boxes.send(tap(GLFW_KEY_BACKSPACE) + tap(GLFW_KEY_BACKSPACE));
    EXPECT_EQ(boxes.text(0), "a");
}

}  // namespace
}  // namespace rv::gui
