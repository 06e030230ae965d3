// The worker's shared services: store steps and their lock, the reporting
// helpers, and the pool map.
#include "core/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "core/test_util.h"

namespace rv {
namespace {

using testing::TempDir;
using testing::TestRuntime;

// A worker context over a store in a temporary directory, with the receiving end of its event
// channel kept by the test. The context is declared last, so it never outlives the runtime or the
// directory it works on.
struct Fixture {
    TempDir dir;
    TestRuntime rt;
    // Optional so that a test can drop the receiving end and see what sending does without it.
    std::optional<EventReceiver> events;
    // Counts the calls of the wake callback. Atomic because events may be sent from the runtime's
    // threads while the test reads it.
    std::atomic<int> wakes{0};
    std::shared_ptr<worker::WorkerContext> ctx;

    Fixture() {
        auto [tx, rx] = make_event_channel();
        events.emplace(std::move(rx));
        auto store = Store::open(dir.path() / "ravlo.db");
        EXPECT_TRUE(store);
        CoreArgs args;
        args.wake = [this] { ++wakes; };
        ctx = testing::make_context(std::move(tx), std::move(*store), rt, std::move(args));
    }
    ~Fixture() { ctx.reset(); }

    // Takes what is queued now and never waits, so the events a test looks for must have been sent
    // before the call.
    std::vector<CoreEvent> drain() {
        std::vector<CoreEvent> out;
        while (auto e = events->try_receive()) out.push_back(std::move(*e));
        return out;
    }
};

// 64 tasks run five store steps each; the steps must exclude one another, and a task must not keep
// the lock once its step is done.
TEST(StoreSteps, OneStepAtATimeAndNoLockHeldWhileWaiting) {
    Fixture f;
    std::atomic<int> inside{0}, most{0};
    std::atomic<bool> lock_was_free{false};
    constexpr int tasks = 64;
    std::latch done(tasks);
    for (int i = 0; i < tasks; ++i) {
        // The coroutine lambda captures nothing: the lambda object is gone before the task first
        // runs, while parameters live in the coroutine's frame. The references stay good because
        // the test waits on the latch before its locals end.
        worker::spawn_task(
            f.rt.io.get_executor(),
            [](Fixture& f, int i, std::atomic<int>& inside, std::atomic<int>& most,
               std::atomic<bool>& lock_was_free, std::latch& done) -> asio::awaitable<void> {
                for (int round = 0; round < 5; ++round) {
                    auto job = [&](Store& s) -> std::expected<std::int64_t, StoreError> {
                        int now = ++inside;
                        int seen = most.load();
                        // Raises the high-water mark without a lock. A failed exchange reloads
                        // seen, so the loop ends once this thread has stored its count or another
                        // has stored one at least as high.
                        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                        // The group name depends on the task, not the round, so 320 steps leave 64
                        // groups behind, the number checked at the end.
                        auto id = s.set_subscribed("news", "g." + std::to_string(i), true);
                        --inside;
                        return id;
                    };
                    auto id = co_await worker::db(*f.ctx, std::move(job));
                    EXPECT_TRUE(id);
                    // Back on a worker thread: this task holds no lock while
                    // it goes on (other steps may hold it meanwhile).
                    if (f.ctx->store->mutex.try_lock()) {
                        f.ctx->store->mutex.unlock();
                        lock_was_free = true;
                    }
                }
                done.count_down();
            }(f, i, inside, most, lock_was_free, done),
            "test task");
    }
    done.wait();
    // Two steps inside the job at once would have pushed the mark to 2 or more.
    EXPECT_EQ(most.load(), 1);
    EXPECT_TRUE(lock_was_free.load());
    auto groups = f.rt.run(worker::db_list_subscribed_groups(*f.ctx, "news"));
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), std::size_t(tasks));
}

TEST(StoreSteps, ASlowStepLeavesTheWorkersFree) {
    Fixture f;
    // One latch tells the test that the step is running, the other holds it there until the test
    // lets go.
    std::latch entered(1), gate(1);
    std::atomic<bool> finished{false};
    worker::spawn_task(
        f.rt.io.get_executor(),
        [](Fixture& f, std::latch& entered, std::latch& gate, std::atomic<bool>& finished) -> asio::awaitable<void> {
            auto job = [&](Store&) -> std::expected<int, StoreError> {
                entered.count_down();
                gate.wait();
                return 1;
            };
            auto r = co_await worker::db(*f.ctx, std::move(job));
            EXPECT_TRUE(r);
            finished = true;
        }(f, entered, gate, finished),
        "slow task");
    // Without this wait the slow step might not have started, and the checks below would prove
    // nothing.
    entered.wait();
    // The store is locked by the slow step, yet pure work and other tasks on
    // the workers go on.
    auto parsed = f.rt.run(worker::parse_bodies_step(*f.ctx, {{"<a@b>", "Subject: x\r\n\r\nhello\r\n"}}));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].first, "<a@b>");
    EXPECT_NE((*parsed)[0].second.find("hello"), std::string::npos);
    // Still false because the gate is shut, so the parsing above did finish while the step was
    // blocked.
    EXPECT_FALSE(finished.load());
    // Must come before the next store step, which needs the lock the slow step holds; the other
    // way round the test would hang.
    gate.count_down();
    auto groups = f.rt.run(worker::db_list_subscribed_groups(*f.ctx, "news"));
    EXPECT_TRUE(groups);
    // The slow task sets its flag only after it has resumed on a worker, which may be later than
    // the list's result. Hence up to 5000 short sleeps, at least five seconds, before giving up.
    for (int i = 0; i < 5000 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(finished.load());
}

TEST(StoreSteps, AStepThatThrowsIsReportedAndTheStoreStaysUsable) {
    Fixture f;
    // The exception leaves the job while the step has the store. It must come back as an error
    // value, and the next step must still get the lock.
    auto job = [](Store&) -> std::expected<int, StoreError> { throw std::runtime_error("boom"); };
    auto failed = f.rt.run(worker::db(*f.ctx, job));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "store task failed: boom");
    auto id = f.rt.run(worker::db_set_subscribed(*f.ctx, "news", "alt.test", true));
    EXPECT_TRUE(id);
}

TEST(StoreSteps, GroupStepsCreateOnlyWhatTheySay) {
    Fixture f;
    auto& ctx = *f.ctx;
    // Absent group: nothing, an empty list and no change; no row is created.
    auto articles = f.rt.run(worker::db_group_articles(ctx, "news", "alt.none"));
    ASSERT_TRUE(articles);
    // Two layers: the step succeeded, but the optional inside is empty because there is no such
    // group.
    EXPECT_FALSE(articles->has_value());
    auto missing = f.rt.run(worker::db_prefetch_list(ctx, "news", "alt.none"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_TRUE(f.rt.run(worker::db_mark_group_read(ctx, "news", "alt.none")));
    auto all = f.rt.run(worker::db_search_groups(ctx, "news", ""));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());

    // Ensuring makes it unsubscribed; configured subscriptions do not touch it then.
    auto ensured = f.rt.run(worker::db_ensure_group(ctx, "news", "alt.one"));
    ASSERT_TRUE(ensured && ensured->has_value());
    EXPECT_EQ((*ensured)->name, "alt.one");
    EXPECT_FALSE((*ensured)->subscribed);
    // alt.one already has a row, so the configured subscription leaves it alone; alt.two has none
    // and is created subscribed. That is why the list below holds one name.
    EXPECT_TRUE(f.rt.run(worker::db_subscribe_configured(ctx, "news", "alt.one")));
    EXPECT_TRUE(f.rt.run(worker::db_subscribe_configured(ctx, "news", "alt.two")));
    auto subscribed = f.rt.run(worker::db_list_subscribed_groups(ctx, "news"));
    ASSERT_TRUE(subscribed);
    ASSERT_EQ(subscribed->size(), 1u);
    EXPECT_EQ((*subscribed)[0].name, "alt.two");

    // Stored articles come back with their group, and thread.
    ArticleSummary a;
    a.message_id = "<1@x>";
    a.subject = "first";
    a.artnum = 1;
    a.date = 100;
    ArticleSummary b = a;
    b.message_id = "<2@x>";
    b.subject = "Re: first";
    // The reference to the first article's Message-ID is what makes this one its child in the
    // thread view.
    b.references = {"<1@x>"};
    b.artnum = 2;
    b.date = 200;
    // The last argument is the new fetch mark, read back below as fetched_high.
    auto added = f.rt.run(worker::db_insert_articles(ctx, (*ensured)->id, {a, b}, 2));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, 2);
    auto loaded = f.rt.run(worker::db_group_articles(ctx, "news", "alt.one"));
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ((*loaded)->first.fetched_high, 2);
    auto view = f.rt.run(worker::build_threads_step(ctx, std::move((*loaded)->second), "news", "alt.one", "<2@x>",
                                                   PostingStatus::Moderated));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->articles.size(), 2u);
    ASSERT_EQ(view->roots.size(), 1u);
    // Tree nodes hold indexes into view->articles: 0 is the first article, 1 the reply.
    EXPECT_EQ(view->roots[0].article, std::optional<std::size_t>(0));
    ASSERT_EQ(view->roots[0].children.size(), 1u);
    EXPECT_EQ(view->roots[0].children[0].article, std::optional<std::size_t>(1));
    EXPECT_EQ(view->last_viewed, "<2@x>");
    EXPECT_EQ(view->posting, PostingStatus::Moderated);
}

TEST(Reporting, ErrorEventAndWarningLine) {
    Fixture f;
    testing::LogCapture capture("rv_core::worker");
    worker::report_error(*f.ctx, "subscribing to alt.test", CoreError(CoreError::UnknownServer{"news"}));
    worker::emit_status(*f.ctx, "news", "");
    auto events = f.drain();
    ASSERT_EQ(events.size(), 2u);
    auto* error = events[0].get<CoreEvent::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->context, "subscribing to alt.test");
    EXPECT_EQ(error->message, "unknown server 'news'");
    auto* status = events[1].get<CoreEvent::Status>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->server, "news");
    EXPECT_EQ(status->text, "");
    // One wake for each event the channel accepted.
    EXPECT_EQ(f.wakes.load(), 2);
    EXPECT_EQ(capture.text(), "warning subscribing to alt.test: unknown server 'news'\n");

    // With the user interface's end gone, events are dropped and nobody is woken.
    f.events.reset();
    worker::emit(*f.ctx, CoreEvent::FiltersApplied{});
    EXPECT_EQ(f.wakes.load(), 2);
}

TEST(Pools, BuiltPerServerWithALaterDuplicateWinning) {
    Server a;
    a.name = "news";
    a.host = "first.example";
    a.connections = 0;
    Server b;
    b.name = "other";
    b.connections = 4;
    // Copies the name and the zero connections and changes only the host, so the permit check
    // below also covers the replacing entry.
    Server c = a;
    c.host = "second.example";
    PoolMap pools = worker::build_pools({a, b, c}, {});
    ASSERT_EQ(pools.size(), 2u);
    EXPECT_EQ(pools.at("news")->server().host, "second.example");
    EXPECT_EQ(pools.at("news")->permits(), 1u);  // 0 connections still get one permit
    EXPECT_EQ(pools.at("other")->permits(), 4u);
    EXPECT_EQ(pools.at("news")->idle_count(), 0u);
}

}  // namespace
}  // namespace rv
