// Starting background fetches from the user interface: one batch run, a
// check of every subscribed group, and the timers that start them by
// themselves (the automatic check, the start-up batches and the batches
// that repeat every so many minutes).
#pragma once

#include <cstddef>

#include "app/app.h"

namespace rv::app {

// Starts the batch at `index` unless it is running already or has no
// groups; `now` becomes its last run.
void run_batch(App& app, std::size_t index, App::Clock::time_point now);
void run_batch(App& app, std::size_t index);
// Checks every subscribed group for new headers; `now` becomes the last check.
void check_all_groups(App& app, App::Clock::time_point now);
void check_all_groups(App& app);
// The frame's timers at `now`: the automatic check, the start-up batches
// once the core has reported, and the batches due by their minutes. Asks
// the host to draw again when the next one falls due. Nothing runs without
// a core.
void run_timers(App& app, UiHost& host, App::Clock::time_point now);

}  // namespace rv::app
