// Making a change of the settings, the filters or the retention take
// effect: saving the settings file (and restarting the core when servers
// changed), the debounced filters save, retention changes, and the starting
// states of the "Add a news server" form and the subscribe window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace rv::app {

// Validates and saves the settings, then restarts the core with them. The
// error's text when the settings are invalid or cannot be saved; the
// running core and the file are then left as they were.
std::optional<std::string> apply_config(App& app);
// Saves the settings. Settings that would not load again are not written;
// that, like a failed write, becomes the notice
// "Could not save the configuration: {}". True when written.
bool save_config(App& app);
// Writes "filters.toml" and hands the filters to the core when a save is
// pending and due at `now` (seconds of the input clock).
void save_filters_if_due(App& app, double now);
// Writes the filters file at once (a pending delayed save included) and
// hands the filters to the core, also after a failed write.
void save_filters_now(App& app);
// Hands the configured retention to the core.
void send_retention(App& app);
// One group's own retention (none: the server-wide default), saved and sent.
void set_group_retention(App& app, std::string_view server, std::string_view group,
                         std::optional<std::uint32_t> days);
// A "Keep articles" field: "forever" is 0, else the number its first word
// gives (fractions and exponents allowed), or none.
std::optional<double> parse_retention_days(std::string_view text);
// The form "Add a news server" starts with.
NewServerDialog new_server_form(const App& app);
// Opens the subscribe window on a server and asks for its stored group list.
void open_subscribe_list(App& app, std::string server);

}  // namespace rv::app
