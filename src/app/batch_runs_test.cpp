// Batch runs and header checks, by hand and by the frame's timers, with the
// timers driven by a clock the test sets.
#include "app/batch_runs.h"

#include <gtest/gtest.h>

#include "app/test_app.h"

namespace rv {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

Batch batch(std::string name, std::uint32_t every_minutes = 0, bool at_startup = false,
            std::vector<std::pair<std::string, std::string>> groups = {{"news", "misc.test"}}) {
    Batch b;
    b.name = std::move(name);
    b.groups = std::move(groups);
    b.every_minutes = every_minutes;
    b.at_startup = at_startup;
    return b;
}

class Batches : public ::testing::Test {
protected:
    TestApp t;
    App* app = nullptr;
    App::Clock::time_point t0;

    void SetUp() override {
        t.add_unreachable_server();
        app = &t.start();
        t0 = app->last_check;
    }

    // One frame's timers at t0 + `at`; the delay of the redraw they asked for.
    std::optional<double> timers(App::Clock::duration at) {
        t.host.next_frame(0);
        app::run_timers(*app, t.host, t0 + at);
        return t.host.repaint_after;
    }

    void batch_done(std::string name) {
        CoreEvent e{CoreEvent::BatchDone{std::move(name), 0, 0}};
        app::apply_event(*app, e);
    }
};

TEST_F(Batches, RunNowStartsABatchOnceUntilItIsDone) {
    app->batches.batch = {batch("Daily"), batch("Empty", 0, false, {})};
    app::run_batch(*app, 0, t0 + 1s);
    app::run_batch(*app, 0, t0 + 2s);  // still running: not sent again
    EXPECT_EQ(app->running_batches, (std::set<std::string>{"Daily"}));
    EXPECT_EQ(app->batch_last_run.at("Daily"), t0 + 1s);

    // Without groups, or outside the list: nothing at all.
    app::run_batch(*app, 1, t0 + 3s);
    app::run_batch(*app, 2, t0 + 3s);
    EXPECT_EQ(app->running_batches.size(), 1u);
    EXPECT_FALSE(app->batch_last_run.contains("Empty"));

    // The core runs it and reports back.
    ASSERT_TRUE(t.frames_until([&] { return app->running_batches.empty(); }));
    // The core's own status for the unreachable server may follow the
    // batch's report in the same frame and replace it.
    const std::string& status = app->status_texts["news"];
    EXPECT_TRUE(status == "Batch Daily: 0 new articles" || !status.starts_with("Batch")) << status;
    auto before = App::Clock::now();
    app::run_batch(*app, 0);
    EXPECT_TRUE(app->running_batches.contains("Daily"));
    EXPECT_GE(app->batch_last_run.at("Daily"), before);
}

TEST(CheckAllGroups, RecordsTheCheckAndTheCoreChecksEveryGroup) {
    TestApp t;
    t.add_unreachable_server();
    t.fill_store([](Store& store) { ASSERT_TRUE(store.set_subscribed("news", "misc.test", true)); });
    auto& app = t.start();
    // The start's own check fails first.
    ASSERT_TRUE(t.frames_until([&] { return !app.notices.empty(); }));
    t.settle(100ms);
    app.notices.clear();
    auto now = App::Clock::now();
    app::check_all_groups(app, now);
    EXPECT_EQ(app.last_check, now);
    ASSERT_TRUE(t.frames_until([&] { return !app.notices.empty(); }));
    EXPECT_TRUE(app.notices[0].starts_with("Error getting headers for misc.test: ")) << app.notices[0];
}

TEST_F(Batches, TheAutomaticCheckRunsEveryIntervalAfterTheStart) {
    EXPECT_FALSE(timers(10min));  // off by default
    EXPECT_EQ(app->last_check, t0);

    app->config.sync.auto_check = true;
    app->config.sync.check_every_minutes = 0;  // counts as one minute
    EXPECT_NEAR(*timers(59s), 1.0, 1e-6);
    EXPECT_EQ(app->last_check, t0);
    EXPECT_NEAR(*timers(60s), 60.0, 1e-6);
    EXPECT_EQ(app->last_check, t0 + 60s);
    EXPECT_NEAR(*timers(90s), 30.0, 1e-6);
    EXPECT_EQ(app->last_check, t0 + 60s);

    app->config.sync.check_every_minutes = 15;
    EXPECT_NEAR(*timers(60s + 14min), 60.0, 1e-6);
    EXPECT_NEAR(*timers(60s + 15min), 900.0, 1e-6);
    EXPECT_EQ(app->last_check, t0 + 60s + 15min);
}

TEST_F(Batches, StartupBatchesRunOnceWhenTheFirstSubscriptionsArrive) {
    app->batches.batch = {batch("Boot", 0, true), batch("Later"), batch("Also", 0, true)};
    timers(1s);
    EXPECT_TRUE(app->running_batches.empty());
    EXPECT_FALSE(app->startup_batches_done);

    app->group_lists["news"] = {};
    timers(2s);
    EXPECT_TRUE(app->startup_batches_done);
    EXPECT_EQ(app->running_batches, (std::set<std::string>{"Also", "Boot"}));
    EXPECT_EQ(app->batch_last_run.at("Boot"), t0 + 2s);

    batch_done("Boot");
    batch_done("Also");
    timers(3s);
    EXPECT_TRUE(app->running_batches.empty());
}

TEST_F(Batches, BatchesRunOnTheirMinutes) {
    app->batches.batch = {batch("Five", 5), batch("Never", 0), batch("Nothing", 1, false, {})};
    // First seen: its first timed run comes one interval later.
    EXPECT_NEAR(*timers(10s), 60.0, 1e-6);
    EXPECT_EQ(app->batch_last_run.at("Five"), t0 + 10s);
    EXPECT_FALSE(app->batch_last_run.contains("Never"));
    EXPECT_TRUE(app->running_batches.empty());

    EXPECT_NEAR(*timers(10s + 4min + 59s), 1.0, 1e-6);  // "Nothing" is due every frame but never sent
    EXPECT_TRUE(app->running_batches.empty());
    EXPECT_EQ(app->batch_last_run.at("Nothing"), t0 + 10s);

    app->batches.batch.pop_back();
    EXPECT_NEAR(*timers(10s + 5min), 300.0, 1e-6);
    EXPECT_EQ(app->running_batches, (std::set<std::string>{"Five"}));
    EXPECT_EQ(app->batch_last_run.at("Five"), t0 + 10s + 5min);

    // Due again while its run goes on: it waits for the run to end...
    EXPECT_NEAR(*timers(10s + 10min), 300.0, 1e-6);
    EXPECT_EQ(app->batch_last_run.at("Five"), t0 + 10s + 5min);
    // ...and starts in the frame that takes its BatchDone.
    batch_done("Five");
    timers(10s + 10min + 1s);
    EXPECT_TRUE(app->running_batches.contains("Five"));
    EXPECT_EQ(app->batch_last_run.at("Five"), t0 + 10s + 10min + 1s);
}

TEST_F(Batches, NothingRunsWithoutACore) {
    app->config.sync.auto_check = true;
    app->batches.batch = {batch("Boot", 1, true)};
    app->group_lists["news"] = {};
    app->core.reset();
    EXPECT_FALSE(timers(1h));
    EXPECT_EQ(app->last_check, t0);
    EXPECT_FALSE(app->startup_batches_done);
    EXPECT_TRUE(app->batch_last_run.empty());
}

TEST_F(Batches, TheFrameRunsTheTimers) {
    app->config.sync.auto_check = true;
    app->config.sync.check_every_minutes = 1;
    app->last_check = App::Clock::now() - 2min;
    auto before = App::Clock::now();
    app->update(t.host);
    EXPECT_GE(app->last_check, before);
    ASSERT_TRUE(t.host.repaint_after);
    EXPECT_NEAR(*t.host.repaint_after, 60.0, 1e-6);
}

}  // namespace
}  // namespace rv
