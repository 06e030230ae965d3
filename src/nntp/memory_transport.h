// An in-memory Transport for tests, benchmarks and fuzz targets: reads are
// served from queued chunks (one chunk per read at most), writes are kept.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "nntp/transport.h"

namespace rv {

class MemoryTransport final : public Transport {
public:
    std::deque<std::string> chunks;  // what the next reads deliver, in order
    std::string written;             // everything written
    std::string flushed;             // `written` as of the last flush
    int flushes = 0;
    std::size_t write_limit = SIZE_MAX;  // at most this many bytes per write
    int reads = 0;

    asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) override {
        ++reads;
        if (buffer.empty() || chunks.empty()) co_return 0;
        auto& front = chunks.front();
        std::size_t n = std::min(buffer.size(), front.size());
        std::copy_n(front.data(), n, buffer.data());
        front.erase(0, n);
        if (front.empty()) chunks.pop_front();
        co_return n;
    }
    asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> data) override {
        std::size_t n = std::min(data.size(), write_limit);
        written.append(data.data(), n);
        co_return n;
    }
    asio::awaitable<IoResult<void>> flush() override {
        ++flushes;
        flushed = written;
        co_return IoResult<void>{};
    }
    asio::awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

// Runs one coroutine to its end on a private io_context (tests and tools).
template <typename T>
T run_blocking(asio::awaitable<T> task) {
    asio::io_context io;
    std::optional<T> result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); }, asio::detached);
    io.run();
    return std::move(*result);
}

}  // namespace rv
