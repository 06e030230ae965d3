// The "Cancel your post" window: asks whether one of the user's own posts
// should be withdrawn, and on "Cancel the post" has the cancel sent.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/small_dialogs.h"

namespace rv {

namespace cancel_post_dialog {

// The question, the explanation and the answer row.
void show(std::string_view subject, std::span<const std::string> newsgroups, CancelAnswer& answer);
// "Cancel the post" and "Keep it".
void answer_row(CancelAnswer& answer);

}  // namespace cancel_post_dialog

namespace gui {

// Draws the window while its slot is filled and carries out the answer;
// Escape answers "Keep it".
void show_cancel_post_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
