#include "gui/key_events.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace rv::gui {

namespace {

// The frame that sees Tab go down asks for the focus to move, the next one
// moves it: what follows the Tab belongs to the frame after that.
constexpr int kFramesToMoveFocus = 2;

// A click moves the focus in the frame that sees it: what is typed after it
// belongs to the frame after that.
constexpr int kFramesToClick = 1;

}  // namespace

bool KeyEventQueue::may_give(const KeyEvent& e) const {
    const bool press_like = e.character != 0 || e.action != GLFW_RELEASE;
    if (press_like && focus_frames_ > 0) return false;
    if (e.is_mouse()) return e.action == GLFW_RELEASE || !typed_unseen_;
    if (e.character != 0) return true;
    if (e.action == GLFW_RELEASE) return pressed_unseen_.empty();
    if (e.action == GLFW_PRESS) return !released_unseen_.contains(e.key);
    return true;
}

void KeyEventQueue::give_one(const KeyEvent& e, const Give& give) {
    if (e.is_mouse()) {
        if (e.action == GLFW_PRESS) focus_frames_ = std::max(focus_frames_, kFramesToClick);
        give(e);
        return;
    }
    if (e.character != 0 || e.action != GLFW_RELEASE) typed_unseen_ = true;
    if (e.character == 0 && e.action == GLFW_PRESS) {
        pressed_unseen_.insert(e.key);
        if (e.key == GLFW_KEY_TAB) focus_frames_ = kFramesToMoveFocus;
    }
    if (e.character == 0 && e.action == GLFW_RELEASE) released_unseen_.insert(e.key);
    give(e);
}

void KeyEventQueue::push(const KeyEvent& e, const Give& give) {
    if (!held_.empty() || !may_give(e)) held_.push_back(e);
    else give_one(e, give);
}

bool KeyEventQueue::frame_seen(const Give& give) {
    pressed_unseen_.clear();
    released_unseen_.clear();
    typed_unseen_ = false;
    if (focus_frames_ > 0) --focus_frames_;
    if (held_.empty()) return false;
    while (!held_.empty() && may_give(held_.front())) {
        give_one(held_.front(), give);
        held_.pop_front();
    }
    return true;
}

}  // namespace rv::gui
