// The subscribe window: a server's group list with a filter and a tick box
// per group; only the rows in view are drawn.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/server_dialogs.h"

namespace rv {

namespace subscribe_dialog {

// The body; the commands to send are collected in `commands`.
void show(SubscribeDialog& dialog, std::vector<CoreCommand>& commands);
void filter_row(SubscribeDialog& dialog, std::vector<CoreCommand>& commands);
void group_rows(int first, int last, SubscribeDialog& dialog, const std::vector<std::size_t>& visible,
                std::vector<CoreCommand>& commands);

}  // namespace subscribe_dialog

namespace gui {

void show_subscribe_window(App& app, UiHost& host);

}  // namespace gui
}  // namespace rv
