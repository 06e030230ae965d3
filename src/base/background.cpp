#include "base/background.h"

#include <pthread.h>

namespace rv {

BackgroundWork::BackgroundWork(std::string name, std::size_t threads) : name_(std::move(name)) {
    if (name_.size() > 15) name_.resize(15);
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
}

BackgroundWork::~BackgroundWork() {
    for (auto& t : threads_) t.request_stop();
    wake_threads_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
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

std::size_t BackgroundWork::run_finished() {
    std::deque<Continuation> ready;
    {
        std::lock_guard lock(mutex_);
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
            ++running_;
        }
        Continuation done = job(stop);
        job = nullptr;  // what the job captured is freed off the main thread
        std::function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (done && !stop.stop_requested()) finished_.push_back(std::move(done));
            waker = waker_;
        }
        if (waker) waker();
    }
}

}  // namespace rv
