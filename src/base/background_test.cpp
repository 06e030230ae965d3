/*
 * Tests for BackgroundWork: real jobs run on its threads, while the test thread plays the main
 * thread that calls run_finished. Tests that need answers count waker calls in a WakeCounter and
 * read results only after the expected number. Values written by jobs are either atomic or read
 * after a wake or a join has ordered them. Blocks around the object make its destructor run before
 * the last checks.
 */
#include "base/background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace rv {
namespace {

// Waits on the waker rather than on a clock; bounded so a lost answer fails.
struct WakeCounter {
    std::mutex mutex;
    std::condition_variable cv;
    int wakes = 0;
    // The returned function holds a pointer to this counter, so the counter must outlive the
    // BackgroundWork it is given to; the tests declare it first for that reason.
    std::function<void()> waker() {
        return [this] {
            std::lock_guard lock(mutex);
            ++wakes;
            cv.notify_all();
        };
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex);
        // Wakes are counted from the start and not reset, so one that came before this call still
        // satisfies the predicate.
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return wakes >= n; });
    }
};

TEST(BackgroundWork, AnswersRunOnTheCallingThreadInsideRunFinished) {
    WakeCounter wake;
    BackgroundWork work("rv-test", 2);
    work.set_waker(wake.waker());
    const auto main_id = std::this_thread::get_id();
    std::vector<int> results;
    std::string worker_name;
    for (int i = 0; i < 10; ++i) {
        work.submit(
            [i, &worker_name] {
                // Linux thread names take 15 bytes and a terminating zero, which makes 16.
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                // Only job 0 writes the string, so the two threads do not race on it; the main
                // thread reads it after ten wakes.
                if (i == 0) worker_name = name;
                return i * i;
            },
            [&results, main_id](int r) {
                EXPECT_EQ(std::this_thread::get_id(), main_id);
                results.push_back(r);
            });
    }
    ASSERT_TRUE(wake.wait_for(10));
    // Nothing reaches the main thread's side until it asks.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(work.run_finished(), 10u);
    // With two threads the jobs may finish in any order, so the squares are sorted before
    // comparing.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81}));
    EXPECT_EQ(worker_name, "rv-test");
    EXPECT_EQ(work.run_finished(), 0u);
    EXPECT_EQ(work.pending(), 0u);
}

TEST(BackgroundWork, DestroyingItStopsARunningJobDropsQueuedOnesAndJoins) {
    std::atomic<bool> started{false};
    std::atomic<bool> saw_stop{false};
    std::atomic<int> later_ran{0};
    {
        // With a single thread, the first job keeps the five later ones in the queue until
        // destruction begins. The wait for `started` matters: a job still queued at destruction
        // would be dropped and never see its stop token.
        BackgroundWork work("rv-test", 1);
        work.submit([&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested()) std::this_thread::yield();
            saw_stop = true;
        }, [] {});
        for (int i = 0; i < 5; ++i) work.submit([&] { ++later_ran; }, [] {});
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(later_ran, 0);
}

TEST(BackgroundWork, AnEmptyContinuationStillWakesAndCountsAsTaken) {
    WakeCounter wake;
    BackgroundWork work;
    work.set_waker(wake.waker());
    std::atomic<bool> ran{false};
    work.submit([&](std::stop_token) -> BackgroundWork::Continuation {
        ran = true;
        return {};
    });
    ASSERT_TRUE(wake.wait_for(1));
    EXPECT_TRUE(ran);
    // The wake came, but an empty continuation is not counted among those that ran.
    EXPECT_EQ(work.run_finished(), 0u);
}

TEST(BackgroundWork, AWaitingJobHoldsUpNoQueuedJobAndEndsWithItsStopToken) {
    WakeCounter wake;
    std::atomic<bool> saw_stop{false};
    std::string waiting_name;
    {
        BackgroundWork work("rv-test", 1);
        work.set_waker(wake.waker());
        // Two jobs that wait longer than the test: with one pool thread, a
        // queued job would never run behind them.
        for (int i = 0; i < 2; ++i)
            work.submit_waiting([&, i](std::stop_token stop) -> BackgroundWork::Continuation {
                // One of the two jobs records the name, since both writing the string would be a
                // race. It is read after the block, when the destructor has joined the thread.
                if (i == 0) {
                    char name[16] = {};
                    pthread_getname_np(pthread_self(), name, sizeof name);
                    waiting_name = name;
                }
                while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                saw_stop = true;
                return {};
            });
        int answer = 0;
        work.submit([] { return 42; }, [&](int r) { answer = r; });
        // The waiting jobs loop until they are stopped, so this one wake can only come from the
        // queued job.
        ASSERT_TRUE(wake.wait_for(1));
        EXPECT_EQ(work.run_finished(), 1u);
        EXPECT_EQ(answer, 42);
        // Both waiting jobs are still running, and they count as pending.
        EXPECT_EQ(work.pending(), 2u);
    }
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(waiting_name, "rv-test");
}

TEST(BackgroundWork, AWaitingJobsAnswerRunsInRunFinished) {
    WakeCounter wake;
    BackgroundWork work("rv-test", 1);
    work.set_waker(wake.waker());
    std::vector<int> answers;
    // Each one after the last has ended: the ended threads are joined on the way.
    for (int i = 0; i < 3; ++i) {
        work.submit_waiting([&answers, i](std::stop_token) -> BackgroundWork::Continuation {
            return [&answers, i] { answers.push_back(i); };
        });
        // The count is cumulative, so round i waits for i + 1 wakes.
        ASSERT_TRUE(wake.wait_for(i + 1));
        EXPECT_EQ(work.run_finished(), 1u);
    }
    EXPECT_EQ(answers, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(work.pending(), 0u);
}

}  // namespace
}  // namespace rv
