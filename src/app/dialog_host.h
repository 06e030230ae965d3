// The dialog host's headless half: which dialog slots are filled, and how
// the result a window reports for one frame is carried out on the
// application (saves, the delayed filters save, commands to the core, the
// folder move, closing the slot). The drawing half, which calls each open
// window in the fixed order and hands its result here, is gui/dialog_host.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/dialog_states.h"
#include "base/unix_time.h"

namespace rv::dialog_host {

// Input time from a filters change to its save.
inline constexpr double filters_save_delay = 0.6;

inline constexpr std::string_view hidden_by_filter_status =
    "That article is hidden by a filter (View > Show filtered articles)";

// Whole seconds since 1970 (base/unix_time.h), as the windows ask for it.
using rv::unix_now;

// The configured servers' names in the settings' order.
std::vector<std::string> server_names(const Config& config);

// The dictionaries' names for the identities window.
std::vector<std::string> dictionary_names(const App& app);

// The scope handed to the search window: the open group, if any.
std::optional<std::pair<std::string, std::string>> search_scope(const App& app);

// Writes the settings after validating them; a failure adds the notice
// "Could not save the configuration: {}". True when written.
bool save_settings(App& app);

// A change of a filters, bozo-bin or notable-posters window: the filters
// are saved `filters_save_delay` seconds of input time after `now`, and
// every further change moves the deadline. Gives the deadline.
double schedule_filters_save(App& app, double now);

// ---------------------------------------------------------------- results

void filters_result(App& app, WindowResult result, double now);
void bozo_bin_result(App& app, WindowResult result, double now);
void notable_posters_result(App& app, WindowResult result, double now);
void batches_result(App& app, const BatchesOutcome& outcome);
void search_result(App& app, SearchAction action);
// Carries out a closing or change of the identities window. Gives the post
// that waited for a usable identity and may start now (None otherwise);
// the record of the waiting post is cleared on every closing.
WaitingPost identities_result(App& app, WindowResult result);
// The colours window (and any window that edits the settings in place):
// a change saves the settings, a closing empties the slot.
template <class State>
void settings_window_result(App& app, WindowResult result, std::optional<State>& slot) {
    if (result.changed) save_settings(app);
    if (result.closed) slot.reset();
}
// The folder move; with Move the core is stopped, the files moved, the
// locations adopted on success and the core started again.
void folder_move_result(App& app, MoveAction action);

// Removes every identity whose name or From is blank after trimming, unsets
// every server's and group's reference to a removed name, and gives whether
// any was removed.
bool remove_blank_identities(Config& config);

// The move window's text for a failed move.
std::string move_error_text(const MoveError& error);

// Starts a batch by its position (nothing when out of range, running or
// without groups).
void run_batch(App& app, std::size_t index);

}  // namespace rv::dialog_host
