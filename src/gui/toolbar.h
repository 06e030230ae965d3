// The toolbar under the menu bar and the status area at the bottom of the
// main window: the status line and the notice rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "app/toolbar.h"

namespace rv::app {

void show_toolbar_panel(App& app);
void show_toolbar(App& app);
void show_status_panel(App& app);
void show_status_line(const App& app);
// One notice row; a click on its "x" records `index` in `dismiss`.
void show_notice(std::optional<std::size_t>& dismiss, std::size_t index, std::string_view text);

}  // namespace rv::app
