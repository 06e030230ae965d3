/*
 * Runs jobs away from the owner's thread and brings their continuations back to it. submit queues
 * a job for a fixed set of threads, submit_waiting gives it a thread of its own, and both end in
 * finish, which stores the continuation and calls the waker; the owner then runs what is stored
 * with run_finished. mutex_ guards the state these threads share, and jobs, continuations and the
 * waker are called without holding it.
 */
#include "base/background.h"

#include <pthread.h>

#include <system_error>

namespace rv {

BackgroundWork::BackgroundWork(std::string name, std::size_t threads) : name_(std::move(name)) {
    // Linux allows 15 characters and a terminator; pthread_setname_np refuses longer names.
    if (name_.size() > 15) name_.resize(15);
    // Without a thread, queued jobs would never start.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
}

BackgroundWork::~BackgroundWork() {
    // All threads are told to stop before the first join, so they wind down together. A running
    // job is waited for, however long it takes to notice.
    for (auto& t : threads_) t.request_stop();
    for (auto& w : waiting_) w.thread.request_stop();
    wake_threads_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    for (auto& w : waiting_)
        if (w.thread.joinable()) w.thread.join();
    // Jobs never started and answers never taken are destroyed here, on the
    // thread that owns the object.
}

void BackgroundWork::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void BackgroundWork::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_threads_.notify_one();
}

void BackgroundWork::submit_waiting(Job job) {
    {
        std::lock_guard lock(mutex_);
        // Threads that ended are collected only here, at the next call, or by the destructor.
        std::erase_if(waiting_, [](Waiting& w) {
            if (!*w.ended) return false;
            w.thread.join();  // past its last step: returns at once
            return true;
        });
        // Counted before the thread exists, so pending() includes the job from the start.
        ++running_;
    }
    // A plain bool will do, as it is read and written under mutex_.
    auto ended = std::make_shared<bool>(false);
    // Held apart from the thread's function, so that a thread that cannot
    // start leaves the job to be queued.
    auto held = std::make_shared<Job>(std::move(job));
    try {
        std::jthread thread([this, ended, held](std::stop_token stop) {
            pthread_setname_np(pthread_self(), name_.c_str());
            finish(*held, stop);
            std::lock_guard lock(mutex_);
            *ended = true;
        });
        std::lock_guard lock(mutex_);
        waiting_.push_back(Waiting{std::move(thread), std::move(ended)});
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(mutex_);
            // Taken back because loop counts the job again when it picks it up.
            --running_;
        }
        submit(std::move(*held));
    }
}

std::size_t BackgroundWork::run_finished() {
    std::deque<Continuation> ready;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that continuations run unlocked and may submit new jobs. Those finishing
        // meanwhile wait for the next call.
        ready.swap(finished_);
    }
    std::size_t ran = 0;
    for (auto& c : ready) {
        if (c) c();
        ++ran;
    }
    return ran;
}

std::size_t BackgroundWork::pending() const {
    std::lock_guard lock(mutex_);
    // Continuations waiting for run_finished are not counted.
    return queue_.size() + running_;
}

void BackgroundWork::loop(std::stop_token stop) {
    pthread_setname_np(pthread_self(), name_.c_str());
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_threads_.wait(lock, stop, [this] { return !queue_.empty(); });
            // A stop drops what is still queued rather than running it.
            if (stop.stop_requested()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Under the same lock as the pop, so pending() never misses a job in between.
            ++running_;
        }
        finish(job, stop);
    }
}

void BackgroundWork::finish(Job& job, std::stop_token stop) {
    Continuation done = job(stop);
    job = nullptr;  // what the job captured is freed off the main thread
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        --running_;
        if (done && !stop.stop_requested()) finished_.push_back(std::move(done));
        // Copied under the lock and called after it, so the waker may call back into this object.
        waker = waker_;
    }
    if (waker) waker();
}

// The starter keeps a reference, so work must outlive it. The empty continuation leaves
// run_finished nothing to run.
JobStarter queue_on(BackgroundWork& work) {
    return [&work](std::function<void(std::stop_token)> body) {
        work.submit([body = std::move(body)](std::stop_token stop) -> BackgroundWork::Continuation {
            body(stop);
            return {};
        });
    };
}

// As queue_on, but a body that blocks for long does not hold up the queued jobs.
JobStarter wait_on(BackgroundWork& work) {
    return [&work](std::function<void(std::stop_token)> body) {
        work.submit_waiting([body = std::move(body)](std::stop_token stop) -> BackgroundWork::Continuation {
            body(stop);
            return {};
        });
    };
}

}  // namespace rv
