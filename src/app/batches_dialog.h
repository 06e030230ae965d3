// What the Batches window knows without drawing: the new batch's name,
// the action labels, the group ticks against the subscribed groups, the
// groups no longer subscribed, the schedule box and whether a batch can
// run now.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog_states.h"
#include "config/batches.h"
#include "store/store.h"

namespace rv::batches_dialog {

// Subscribed groups per server, servers in ascending order of name.
using SubscribedGroups = std::map<std::string, std::vector<GroupSummary>>;
using GroupPair = std::pair<std::string, std::string>;

inline constexpr std::array<BatchAction, 2> actions = {BatchAction::Headers, BatchAction::HeadersAndText};
std::string_view action_label(BatchAction action);

// "Batch " and the smallest n from 1 that no batch's name equals.
std::string new_batch_name(const Batches& batches);
// What "New batch" appends: that name, no groups, headers, no schedule.
Batch new_batch(const Batches& batches);

bool is_ticked(const Batch& batch, std::string_view server, std::string_view group);
// Ticking appends the pair; unticking removes every copy of it.
void set_ticked(Batch& batch, const std::string& server, const std::string& group, bool on);
void remove_pair(Batch& batch, const GroupPair& pair);

// "All": every subscribed pair, servers in order, each server's groups in
// the order of its list.
void tick_all(Batch& batch, const SubscribedGroups& subscribed);
void tick_none(Batch& batch);

bool any_subscribed(const SubscribedGroups& subscribed);

// The batch's pairs, in list order, that are not among the subscribed groups.
std::vector<GroupPair> stale_pairs(const Batch& batch, const SubscribedGroups& subscribed);
// " on " and " (not subscribed)" around the pair.
std::string stale_text(const GroupPair& pair);

// The "Every" box: ticked while there is a schedule; ticking gives 30
// minutes, unticking none.
inline constexpr std::uint32_t default_every_minutes = 30;
inline constexpr std::uint32_t min_every_minutes = 1;
inline constexpr std::uint32_t max_every_minutes = 1440;
void set_every(Batch& batch, bool on);
// What the minutes box shows: 1 while there is no schedule.
std::uint32_t shown_minutes(const Batch& batch);

bool is_running(const Batch& batch, const std::set<std::string>& running);
// "Run now" is offered while the batch is not running and has groups.
bool can_run(const Batch& batch, const std::set<std::string>& running);

}  // namespace rv::batches_dialog
