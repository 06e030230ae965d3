/*
 * Sends fetch commands to the core and decides on each timer pass which of them are due. Manual,
 * start-up and timed runs all go through run_batch, so they share batch_last_run, and a manual run
 * also postpones the next timed one. A batch named in running_batches is not started again until
 * that name is removed.
 */
#include "app/batch_runs.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace rv::app {
namespace {

using Duration = App::Clock::duration;

void keep_shortest(std::optional<Duration>& shortest, Duration left) {
    if (!shortest || left < *shortest) shortest = left;
}

}  // namespace

void run_batch(App& app, std::size_t index, App::Clock::time_point now) {
    if (index >= app.batches.batch.size()) return;
    const Batch& batch = app.batches.batch[index];
    // A refused run leaves batch_last_run alone, so a batch that is due stays due and is tried
    // again on the next pass.
    if (app.running_batches.contains(batch.name) || batch.groups.empty()) return;
    app.batch_last_run[batch.name] = now;
    app.running_batches.insert(batch.name);
    send_command(app, CoreCommand::RunBatch{batch.name, batch.groups, batch.action == BatchAction::HeadersAndText});
}

void run_batch(App& app, std::size_t index) { run_batch(app, index, App::Clock::now()); }

void check_all_groups(App& app, App::Clock::time_point now) {
    app.last_check = now;
    send_command(app, CoreCommand::FetchAllHeaders{});
}

void check_all_groups(App& app) { check_all_groups(app, App::Clock::now()); }

void run_timers(App& app, UiHost& host, App::Clock::time_point now) {
    if (!app.core) return;
    std::optional<Duration> shortest;

    if (app.config.sync.auto_check) {
        // Zero minutes would make the check due on every pass, so one minute is the least.
        Duration interval = std::chrono::minutes(std::max<std::uint32_t>(app.config.sync.check_every_minutes, 1));
        if (now >= app.last_check + interval) {
            check_all_groups(app, now);
            keep_shortest(shortest, interval);
        } else {
            keep_shortest(shortest, app.last_check + interval - now);
        }
    }

    if (!app.startup_batches_done && !app.group_lists.empty()) {
        // The flag is set even if no batch starts here, so batches added later do not run as
        // start-up batches.
        app.startup_batches_done = true;
        for (std::size_t i = 0; i < app.batches.batch.size(); ++i)
            if (app.batches.batch[i].at_startup) run_batch(app, i, now);
    }

    for (std::size_t i = 0; i < app.batches.batch.size(); ++i) {
        const Batch& batch = app.batches.batch[i];
        if (batch.every_minutes == 0) continue;
        Duration interval = std::chrono::minutes(batch.every_minutes);
        // A batch's first timed run comes one interval after it is first seen.
        auto last = app.batch_last_run.try_emplace(batch.name, now).first->second;
        if (now >= last + interval) {
            run_batch(app, i, now);
            keep_shortest(shortest, interval);
        } else {
            keep_shortest(shortest, last + interval - now);
        }
    }

    if (shortest) host.request_repaint_after(std::chrono::duration<double>(*shortest).count());
}

}  // namespace rv::app
