/*
 * Applies edits to a Batch's name, groups and schedule, and answers what an editor for it shows.
 * The functions keep no state: the caller passes the batch list, the map of subscribed groups and
 * the set of running names, and the setters write into the Batch they are given. Groups are
 * compared as exact server and name pairs, so a pair that is no longer subscribed stays until it
 * is removed or tick_all or tick_none clears the list.
 */
#include "app/batches_dialog.h"

#include <algorithm>

namespace rv::batches_dialog {

std::string_view action_label(BatchAction action) {
    switch (action) {
    case BatchAction::Headers: return "Get new headers";
    case BatchAction::HeadersAndText: return "Get new headers and article text";
    }
    // Reached only when action holds neither of the two enumerators.
    return "";
}

std::string new_batch_name(const Batches& batches) {
    // Among n + 1 candidates one is always free.
    for (std::size_t n = 1;; ++n) {
        std::string name = "Batch " + std::to_string(n);
        if (std::none_of(batches.batch.begin(), batches.batch.end(),
                         [&](const Batch& b) { return b.name == name; }))
            return name;
    }
}

Batch new_batch(const Batches& batches) {
    Batch batch;
    batch.name = new_batch_name(batches);
    return batch;
}

bool is_ticked(const Batch& batch, std::string_view server, std::string_view group) {
    return std::any_of(batch.groups.begin(), batch.groups.end(),
                       [&](const GroupPair& p) { return p.first == server && p.second == group; });
}

void remove_pair(Batch& batch, const GroupPair& pair) { std::erase(batch.groups, pair); }

void set_ticked(Batch& batch, const std::string& server, const std::string& group, bool on) {
    if (on) batch.groups.emplace_back(server, group);
    else remove_pair(batch, GroupPair(server, group));
}

void tick_all(Batch& batch, const SubscribedGroups& subscribed) {
    // Clearing first drops stale pairs and duplicates, which would otherwise survive beside the
    // new ones.
    batch.groups.clear();
    for (const auto& [server, groups] : subscribed)
        for (const GroupSummary& g : groups) batch.groups.emplace_back(server, g.name);
}

void tick_none(Batch& batch) { batch.groups.clear(); }

bool any_subscribed(const SubscribedGroups& subscribed) {
    return std::any_of(subscribed.begin(), subscribed.end(), [](const auto& s) { return !s.second.empty(); });
}

std::vector<GroupPair> stale_pairs(const Batch& batch, const SubscribedGroups& subscribed) {
    std::vector<GroupPair> out;
    for (const GroupPair& pair : batch.groups) {
        const auto server = subscribed.find(pair.first);
        // The server must be found before its list is read, since server may be the end iterator.
        const bool known = server != subscribed.end() &&
                           std::any_of(server->second.begin(), server->second.end(),
                                       [&](const GroupSummary& g) { return g.name == pair.second; });
        if (!known) out.push_back(pair);
    }
    return out;
}

std::string stale_text(const GroupPair& pair) { return pair.second + " on " + pair.first + " (not subscribed)"; }

// Ticking does not restore an earlier interval: 90 minutes, unticked and ticked again, becomes 30.
void set_every(Batch& batch, bool on) { batch.every_minutes = on ? default_every_minutes : 0; }

std::uint32_t shown_minutes(const Batch& batch) {
    // Only the display changes; every_minutes stays 0, so showing 1 starts no schedule.
    return batch.every_minutes == 0 ? min_every_minutes : batch.every_minutes;
}

bool is_running(const Batch& batch, const std::set<std::string>& running) { return running.contains(batch.name); }

bool can_run(const Batch& batch, const std::set<std::string>& running) {
    return !is_running(batch, running) && !batch.groups.empty();
}

}  // namespace rv::batches_dialog
