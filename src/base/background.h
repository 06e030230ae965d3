// Work that leaves the main thread: a few named threads taking jobs from one
// queue, and the answers handed back to the main thread.
//
// A job runs on a background thread and returns a continuation; the
// continuation runs on the main thread inside `run_finished()`, which the
// frame loop calls once per frame. The waker is called after each finished
// job so an idle window draws the frame that shows the answer. The main
// thread never waits for a job: `submit` only queues, `run_finished` only
// takes what is done.
//
// A job that spends its time waiting on something outside the program (a
// person at a file dialog, a helper program that lives as long as the
// browser it opened, the desktop's message bus) goes in with
// `submit_waiting`: it gets a thread of its own, so that it never holds up
// the queue, and it must end soon after its stop token is raised.
//
// Destroying the object stops taking jobs, asks the running ones to stop
// (their stop token), drops the queued ones and joins the threads; answers
// not yet taken are dropped with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace rv {

class BackgroundWork {
public:
    // What a job hands back: run on the main thread, or empty for nothing.
    using Continuation = std::move_only_function<void()>;
    using Job = std::move_only_function<Continuation(std::stop_token)>;

    // `name` names the threads (at most 15 bytes are kept by the system).
    explicit BackgroundWork(std::string name = "rv-background", std::size_t threads = 2);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Called (from a background thread) after each finished job; may be set
    // or replaced at any time, also before the window exists.
    void set_waker(std::function<void()> waker);

    // Queues `job`; it runs on one of the threads.
    void submit(Job job);
    // Runs `job` on a thread of its own (named like the others) at once;
    // when no thread can be started it is queued like any other. The job
    // must return soon after its stop token is raised: destruction joins it.
    void submit_waiting(Job job);

    // `work(stop_token)` on a background thread, then `done(result)` on the
    // main thread. `work` may also take no argument.
    template <class Work, class Done>
    void submit(Work work, Done done) {
        submit([work = std::move(work), done = std::move(done)](std::stop_token stop) mutable -> Continuation {
            if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
                using R = std::invoke_result_t<Work&, std::stop_token>;
                if constexpr (std::is_void_v<R>) {
                    work(stop);
                    return [done = std::move(done)]() mutable { done(); };
                } else {
                    return [r = work(stop), done = std::move(done)]() mutable { done(std::move(r)); };
                }
            } else {
                using R = std::invoke_result_t<Work&>;
                if constexpr (std::is_void_v<R>) {
                    work();
                    return [done = std::move(done)]() mutable { done(); };
                } else {
                    return [r = work(), done = std::move(done)]() mutable { done(std::move(r)); };
                }
            }
        });
    }

    // Main thread: runs the continuations of the jobs finished so far, in the
    // order they finished. Returns how many ran.
    std::size_t run_finished();

    // Jobs queued or running (for tests and the status of a shutdown).
    std::size_t pending() const;

private:
    void loop(std::stop_token stop);
    // Runs one job and hands its answer on; called on a background thread.
    void finish(Job& job, std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_threads_;
    std::deque<Job> queue_;
    std::deque<Continuation> finished_;
    std::function<void()> waker_;
    std::size_t running_ = 0;
    std::string name_;
    std::vector<std::jthread> threads_;
    // The threads of waiting jobs and whether each has ended; ended ones are
    // joined when the next waiting job comes.
    struct Waiting {
        std::jthread thread;
        std::shared_ptr<bool> ended;
    };
    std::vector<Waiting> waiting_;
};

// How a piece of work leaves the main thread, where the code that starts it
// should not know the application: the application hands it to its
// BackgroundWork (`queue_on`, `wait_on`); tests count the starts, or refuse
// them by throwing std::system_error as a system without threads to spare
// would.
// The body gets the job's stop token, raised when the work stops.
using JobStarter = std::function<void(std::function<void(std::stop_token)> body)>;

// Starts bodies as queued jobs of `work`, which must outlive the starter.
JobStarter queue_on(BackgroundWork& work);
// Starts bodies as waiting jobs of `work` (`submit_waiting`), for work that
// waits on a person or another program.
JobStarter wait_on(BackgroundWork& work);

}  // namespace rv
