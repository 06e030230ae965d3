// Key and character events on their way from the window system to a
// window's ImGui context, each given in time for the frame it belongs to.
//
// This ImGui keeps only whether a key is down, so a press and a release
// between two frames would be lost, a release and a new press of the same
// key would read as no press at all, and a modifier released right after a
// key press would hide the combination. So once a key went down that no
// frame has seen, every later key release waits for the next frame; a press
// of a key released since the last frame waits too.
//
// Tab moves the keyboard focus to the next text box only in the frame after
// the one that saw it go down; until then the box that had the focus is
// still the active one and would take what is typed (or, drawn after it,
// the new box would never see it). So key presses and characters that come
// after a Tab press wait until a frame has moved the focus. Ordinary typing
// is never held back.
//
// Mouse buttons go through the same queue, so that input is applied in the
// order it happened: a click moves the keyboard focus in the frame that sees
// it, so it waits until a frame has seen the keys and characters before it,
// and what is typed after it waits until a frame has seen the click.
//
// Whatever has to wait holds back every event after it, so that they reach
// ImGui in the order they came.
#pragma once

#include <deque>
#include <functional>
#include <set>

namespace rv::gui {

struct KeyEvent {
    int key = 0, scancode = 0, action = 0, mods = 0;  // as GLFW gives them
    char32_t character = 0;                           // a character event when not 0
    // A mouse button event when not negative (GLFW's button number; action
    // and mods as GLFW gives them), with the pointer's place in the window.
    int button = -1;
    float x = 0, y = 0;

    bool is_mouse() const { return button >= 0; }
};

class KeyEventQueue {
public:
    using Give = std::function<void(const KeyEvent&)>;

    // An event from the window system: passed to `give` now, or kept until a
    // later frame may see it.
    void push(const KeyEvent& e, const Give& give);

    // Called once a frame has seen everything given so far: gives what may
    // go to the next frame. True when something was given or still waits,
    // that is when another frame is wanted.
    bool frame_seen(const Give& give);

    bool waiting() const { return !held_.empty(); }

private:
    bool may_give(const KeyEvent& e) const;
    void give_one(const KeyEvent& e, const Give& give);

    std::set<int> pressed_unseen_;
    std::set<int> released_unseen_;
    // A key press or character was given that no frame has seen yet.
    bool typed_unseen_ = false;
    // Frames still to end before the focus has moved after a Tab press.
    int focus_frames_ = 0;
    std::deque<KeyEvent> held_;
};

}  // namespace rv::gui
