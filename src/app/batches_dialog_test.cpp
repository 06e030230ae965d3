/*
 * Checks the batch editing logic on small hand-built batches and subscription maps, without a
 * window. The helpers build groups, batches and batch lists; the tests edit a Batch through the
 * functions and compare whole pair lists, so order and duplicates count as well as membership.
 */
#include "app/batches_dialog.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using namespace batches_dialog;
using Pairs = std::vector<GroupPair>;

// The functions under test read only the name from a summary.
GroupSummary group(const char* name) {
    GroupSummary g;
    g.name = name;
    g.subscribed = true;
    return g;
}

Batch batch(const char* name, Pairs groups = {}) {
    Batch b;
    b.name = name;
    b.groups = std::move(groups);
    return b;
}

Batches named(std::initializer_list<const char*> names) {
    Batches b;
    for (const char* n : names) b.batch.push_back(batch(n));
    return b;
}

TEST(BatchesDialogLogic, NewBatchTakesTheSmallestFreeNumber) {
    EXPECT_EQ(new_batch_name(named({})), "Batch 1");
    EXPECT_EQ(new_batch_name(named({"Batch 1", "Batch 3"})), "Batch 2");
    // The order in the list does not matter: 1 and 2 are both taken, so 3 is next.
    EXPECT_EQ(new_batch_name(named({"Batch 2", "Batch 1"})), "Batch 3");
    // Names compare exactly; the lower case b and the trailing space leave "Batch 1" free.
    EXPECT_EQ(new_batch_name(named({"batch 1", "Batch 1 ", "Morning"})), "Batch 1");
    const Batch b = new_batch(named({"Batch 1"}));
    // Comparing with a helper-built batch also proves that the new one has no groups.
    EXPECT_EQ(b, batch("Batch 2"));
    EXPECT_EQ(b.action, BatchAction::Headers);
    EXPECT_EQ(b.every_minutes, 0u);
    EXPECT_FALSE(b.at_startup);
    EXPECT_EQ(action_label(BatchAction::Headers), "Get new headers");
    EXPECT_EQ(action_label(BatchAction::HeadersAndText), "Get new headers and article text");
}

TEST(BatchesDialogLogic, GroupTicks) {
    const SubscribedGroups subscribed = {
        {"alpha", {group("misc.test"), group("alt.test")}},
        {"beta", {group("misc.test")}},
        {"gamma", {}},
    };
    Batch b;
    // The same group on two servers: each its own pair.
    set_ticked(b, "beta", "misc.test", true);
    EXPECT_TRUE(is_ticked(b, "beta", "misc.test"));
    EXPECT_FALSE(is_ticked(b, "alpha", "misc.test"));
    set_ticked(b, "alpha", "alt.test", true);
    // Ticks keep the order they were made in, so beta stands before alpha here.
    EXPECT_EQ(b.groups, (Pairs{{"beta", "misc.test"}, {"alpha", "alt.test"}}));

    // Unticking removes every copy, also duplicates read from the file.
    b.groups.push_back({"beta", "misc.test"});
    set_ticked(b, "beta", "misc.test", false);
    EXPECT_EQ(b.groups, (Pairs{{"alpha", "alt.test"}}));

    // "All" replaces with every subscribed pair in list order; stale ones go.
    b.groups.push_back({"old", "comp.gone"});
    tick_all(b, subscribed);
    // Servers come in map order, but misc.test stays before alt.test because each group list is
    // not sorted.
    EXPECT_EQ(b.groups, (Pairs{{"alpha", "misc.test"}, {"alpha", "alt.test"}, {"beta", "misc.test"}}));
    tick_none(b);
    EXPECT_TRUE(b.groups.empty());

    // Without any subscribed group "All" empties the list.
    b.groups = {{"old", "comp.gone"}};
    tick_all(b, {});
    EXPECT_TRUE(b.groups.empty());
    EXPECT_FALSE(any_subscribed({}));
    EXPECT_FALSE(any_subscribed({{"gamma", {}}}));
    EXPECT_TRUE(any_subscribed(subscribed));
}

TEST(BatchesDialogLogic, PairsNoLongerSubscribedAreStale) {
    const SubscribedGroups subscribed = {{"alpha", {group("misc.test")}}};
    Batch b;
    // An unsubscribed group on a known server, a subscribed pair, a group subscribed only on
    // another server, and a copy of the first.
    b.groups = {{"alpha", "comp.gone"}, {"alpha", "misc.test"}, {"beta", "misc.test"}, {"alpha", "comp.gone"}};
    const Pairs stale = stale_pairs(b, subscribed);
    EXPECT_EQ(stale, (Pairs{{"alpha", "comp.gone"}, {"beta", "misc.test"}, {"alpha", "comp.gone"}}));
    EXPECT_EQ(stale_text(stale[1]), "misc.test on beta (not subscribed)");
    // One removal takes both copies, so three stale entries need only two removals.
    remove_pair(b, stale[0]);
    EXPECT_EQ(b.groups, (Pairs{{"alpha", "misc.test"}, {"beta", "misc.test"}}));
}

TEST(BatchesDialogLogic, ScheduleBox) {
    Batch b;
    EXPECT_EQ(shown_minutes(b), 1u);
    set_every(b, true);
    EXPECT_EQ(b.every_minutes, 30u);
    EXPECT_EQ(shown_minutes(b), 30u);
    b.every_minutes = 90;
    EXPECT_EQ(shown_minutes(b), 90u);
    // Unticking discards the custom 90 as well as the default 30.
    set_every(b, false);
    EXPECT_EQ(b.every_minutes, 0u);
}

TEST(BatchesDialogLogic, RunningBelongsToTheName) {
    Batch a = batch("Night", {{"alpha", "misc.test"}});
    Batch twin = a;
    Batch empty = batch("Empty");
    const std::set<std::string> running = {"Night"};
    EXPECT_TRUE(is_running(a, running));
    // The twin counts as running although only the name "Night" is in the set.
    EXPECT_TRUE(is_running(twin, running));
    EXPECT_FALSE(can_run(a, running));
    EXPECT_FALSE(can_run(twin, running));
    EXPECT_TRUE(can_run(a, {}));
    // Having no groups is enough to refuse a run, even when nothing is running.
    EXPECT_FALSE(can_run(empty, {}));
    a.name = "Night 2";  // renamed while it runs: shown as not running
    EXPECT_TRUE(can_run(a, running));
}

}  // namespace
}  // namespace rv
