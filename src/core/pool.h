// One connection pool per configured news server: at most max(1,
// `connections`) connections open at once, connections given back reused
// while they have been idle for less than 60 seconds, a new connection
// opened (and logged) when none can be reused.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>

#include "config/config.h"
#include "core/core.h"
#include "core/error.h"
#include "nntp/client.h"

namespace rv {

class Pool;
using PoolMap = std::map<std::string, std::shared_ptr<Pool>, std::less<>>;

// The connection settings for a server: host, port, TLS and compression
// copied, 60-second time-out, an early login when the server's login is
// "always", and the credentials from the password lookup (asked anew for
// every connection; no answer means no login).
ConnectOptions connect_options_from_server(const Server& server, const PasswordLookup& password);

// A connection on loan from a pool. Release it after an exchange that ended
// as expected; destroying it without release closes the connection.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Client client;

    // Ends the loan and puts the client on the pool's idle list.
    asio::awaitable<void> release();

private:
    friend class Pool;
    PooledConnection(Client c, std::shared_ptr<Pool> pool) : client(std::move(c)), pool_(std::move(pool)) {}
    void give_back_permit();

    std::shared_ptr<Pool> pool_;  // null once the loan has ended
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds max_idle{60};

    // A pool with max(1, connections) permits and an empty idle list.
    static std::shared_ptr<Pool> create(Server server, PasswordLookup password);

    // A connection to the named server: an idle one younger than 60 seconds,
    // else a new one. Waits while every permit is on loan (first come, first
    // served).
    static asio::awaitable<std::expected<PooledConnection, CoreError>> get(const PoolMap& pools,
                                                                          std::string_view server);

    // Wakes every waiting `get` with "connection pool closed" and refuses new
    // ones. Meant for the end of the pool's life (the core's teardown), when
    // no borrower starts at the same moment.
    void close();

    const Server& server() const { return server_; }
    std::size_t permits() const { return permits_; }
    std::size_t idle_count();
    // The monotonic clock the idle times are measured with (tests move it).
    void set_clock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    Pool(Server server, PasswordLookup password);

private:
    friend class PooledConnection;

    struct IdleEntry {
        Client client;
        Clock::time_point returned_at;
    };

    asio::awaitable<std::expected<PooledConnection, CoreError>> borrow();
    void return_permit();

    Server server_;
    PasswordLookup password_;
    std::size_t permits_;
    std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };

    // The permits: a channel that holds one value per connection on loan, so
    // a send waits while the channel is full. The io_context is never run; it
    // only hosts the channel.
    asio::io_context host_;
    asio::experimental::concurrent_channel<void(asio::error_code, int)> semaphore_;

    // Held only to take off or append one entry, never across a wait.
    std::mutex idle_mutex_;
    std::vector<IdleEntry> idle_;  // oldest first
};

}  // namespace rv
