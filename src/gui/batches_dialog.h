// The "Batches" window: the batches on the left, the editor of the chosen
// batch on the right (name, action, schedule, and the groups picked from
// the subscribed ones), with "Run now" under it.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "app/batches_dialog.h"
#include "app/dialog_states.h"
#include "app/ui_host.h"
#include "config/batches.h"

namespace rv::batches_dialog {

// One frame of the window: the batches are edited in place.
BatchesOutcome show(BatchesDialog& state, WidgetMemory& memory, Batches& batches, const SubscribedGroups& subscribed,
                    const std::set<std::string>& running);

// The editor of one batch; gives whether it changed anything.
bool edit_batch(WidgetMemory& memory, Batch& batch, const SubscribedGroups& subscribed);
bool batch_grid(WidgetMemory& memory, Batch& batch);
bool action_choices(BatchAction& action);
bool run_options(WidgetMemory& memory, Batch& batch);
bool every_row(WidgetMemory& memory, Batch& batch);
bool minutes_field(WidgetMemory& memory, Batch& batch);
bool groups_row(Batch& batch, const SubscribedGroups& subscribed);
bool stale_group_row(Batch& batch, const GroupPair& pair);
// "Run now", and "Running…" while the batch runs. Gives true on a click.
bool run_row(const Batch& batch, const std::set<std::string>& running);

// "Close" and the note that changes are kept at once. True on "Close".
bool footer_kept();

}  // namespace rv::batches_dialog
