// Shared fixtures of the core tests: a private runtime to run store steps on
// and a look at the process's threads (temporary folders and log capture come
// from base/testing.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "base/testing.h"
#include "core/worker.h"

namespace rv::testing {

// The names of the process's threads.
inline std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

inline int count_threads_named(const std::string& name) {
    int n = 0;
    for (const auto& t : thread_names()) n += t == name;
    return n;
}

// The threads of that name still there after they were joined. A joined
// thread can stay listed for a moment while the kernel finishes its exit, so
// this waits up to two seconds for the count to reach zero.
inline int count_threads_left(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = count_threads_named(name);
    while (n != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = count_threads_named(name);
    }
    return n;
}

// An io_context with two threads and a blocking pool of two, for running
// store steps and pool borrowers outside a core.
class TestRuntime {
public:
    asio::io_context io{2};
    asio::thread_pool blocking{2};

    TestRuntime() : work_(io.get_executor()) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io.run(); });
    }
    ~TestRuntime() {
        work_.reset();
        io.stop();
        for (auto& t : threads_) t.join();
        blocking.stop();
        blocking.join();
    }

    worker::Runtime runtime() { return worker::Runtime{io.get_executor(), blocking.get_executor()}; }

    // Runs a coroutine on the io_context and waits for its result.
    template <typename T>
    T run(asio::awaitable<T> task) {
        return *spawn(std::move(task)).get();
    }

    // Starts a coroutine on the io_context; the future holds its result.
    template <typename T>
    std::future<std::optional<T>> spawn(asio::awaitable<T> task) {
        auto promise = std::make_shared<std::promise<std::optional<T>>>();
        auto future = promise->get_future();
        asio::co_spawn(io, wrap(std::move(task)), [promise](std::exception_ptr error, std::optional<T> value) {
            if (error) {
                promise->set_exception(error);
            } else {
                promise->set_value(std::move(value));
            }
        });
        return future;
    }

private:
    // co_spawn needs a default-constructible result.
    template <typename T>
    static asio::awaitable<std::optional<T>> wrap(asio::awaitable<T> task) {
        co_return std::optional<T>(co_await std::move(task));
    }

    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
};

// A worker context over `store` on the runtime's executors, sending its
// events into `events`; no servers unless `pools` names some.
inline std::shared_ptr<worker::WorkerContext> make_context(EventSender events, Store store, TestRuntime& rt,
                                                           CoreArgs args = {}, PoolMap pools = {}) {
    return std::make_shared<worker::WorkerContext>(std::move(events), std::move(args),
                                                   std::make_shared<StoreHandle>(std::move(store)), std::move(pools),
                                                   rt.runtime(), RetentionSettings{});
}

}  // namespace rv::testing
