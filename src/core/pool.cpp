/*
 * Lends out server connections under a fixed number of permits. A borrower first sends a value
 * into the channel, waiting while it is full, then takes the most recently returned idle client or
 * connects anew. The permit travels with the PooledConnection and goes back once, through release,
 * the destructor or an assignment over it. The idle list is shared between borrowers and guarded
 * by its mutex.
 */
#include "core/pool.h"

#include <algorithm>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.h"

namespace rv {

ConnectOptions connect_options_from_server(const Server& server, const PasswordLookup& password) {
    ConnectOptions options;
    options.host = server.host;
    options.port = server.port;
    switch (server.tls) {
        case Tls::None: options.tls = TlsMode::None; break;
        case Tls::Implicit: options.tls = TlsMode::Implicit; break;
        case Tls::Starttls: options.tls = TlsMode::StartTls; break;
    }
    options.compress = server.compress;
    options.timeout = std::chrono::seconds(60);
    options.login_early = server.auth_when == AuthWhen::Always;
    if (server.auth != Auth::None) {
        // An empty lookup function counts as no answer, so the credentials stay unset.
        std::optional<std::string> secret = password ? password(server.name) : std::nullopt;
        if (secret) {
            if (server.auth == Auth::UserPass) {
                options.credentials.value = Credentials::UserPass{server.username.value_or(""), std::move(*secret)};
            } else {
                options.credentials.value = Credentials::Passphrase{std::move(*secret)};
            }
        }
    }
    return options;
}

// ---------------------------------------------------------------- PooledConnection

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        // The loan being overwritten must return its permit before pool_ is replaced, or its
        // channel slot would stay taken. The self-assignment check keeps a live loan from giving
        // up its own permit here.
        give_back_permit();
        client = std::move(other.client);
        pool_ = std::move(other.pool_);
    }
    return *this;
}

PooledConnection::~PooledConnection() { give_back_permit(); }

void PooledConnection::give_back_permit() {
    // pool_ is non-null only while the loan holds a permit. Moving from a connection or releasing
    // it leaves null, so a later destructor returns nothing a second time.
    if (pool_) {
        pool_->return_permit();
        pool_.reset();
    }
}

asio::awaitable<void> PooledConnection::release() {
    if (!pool_) co_return;
    std::shared_ptr<Pool> pool = std::move(pool_);
    {
        // The client is listed before the permit is freed, so a borrower woken by that permit can
        // find it instead of opening another connection.
        std::lock_guard lock(pool->idle_mutex_);
        pool->idle_.push_back(Pool::IdleEntry{std::move(client), pool->clock_()});
    }
    pool->return_permit();
}

// ---------------------------------------------------------------- Pool

Pool::Pool(Server server, PasswordLookup password)
    : server_(std::move(server)),
      password_(std::move(password)),
      permits_(std::max<std::size_t>(1, server_.connections)),
      semaphore_(host_, permits_) {}

// The pool must be owned by a shared_ptr, because borrow calls shared_from_this.
std::shared_ptr<Pool> Pool::create(Server server, PasswordLookup password) {
    return std::make_shared<Pool>(std::move(server), std::move(password));
}

void Pool::close() {
    // Asio's close() completes only waiting receivers; the waiting senders
    // (borrowers) are woken by cancel(), which must come first because it
    // tells senders from receivers by the channel's send state.
    semaphore_.cancel();
    semaphore_.close();
}

std::size_t Pool::idle_count() {
    std::lock_guard lock(idle_mutex_);
    return idle_.size();
}

// Takes one value out of the channel, which lets one waiting send complete. It doesn't wait, so
// destructors can call it.
void Pool::return_permit() { semaphore_.try_receive([](asio::error_code, int) {}); }

asio::awaitable<std::expected<PooledConnection, CoreError>> Pool::get(const PoolMap& pools, std::string_view server) {
    auto it = pools.find(server);
    if (it == pools.end()) co_return std::unexpected(CoreError(CoreError::UnknownServer{std::string(server)}));
    // This copy keeps the pool alive while borrow is suspended.
    std::shared_ptr<Pool> pool = it->second;
    co_return co_await pool->borrow();
}

asio::awaitable<std::expected<PooledConnection, CoreError>> Pool::borrow() {
    // With 2 permits, two loans fill the channel and a third send waits until a value is taken
    // out. as_tuple delivers a cancelled or closed channel as ec rather than as an exception.
    auto [ec] = co_await semaphore_.async_send(asio::error_code{}, 0, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(CoreError(CoreError::Message{"connection pool closed"}));
    // From here the permit is ours until a PooledConnection takes it over; the
    // guard gives it back on a failure or when this task is destroyed while it
    // connects.
    struct PermitGuard {
        Pool* pool;
        ~PermitGuard() {
            if (pool) pool->return_permit();
        }
    } guard{this};
    std::optional<IdleEntry> entry;
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            // The back is the latest return. If even that one is too old, the entries before it
            // are no younger.
            entry.emplace(std::move(idle_.back()));
            idle_.pop_back();
        }
    }
    if (entry) {
        auto now = clock_();
        // A clock reading before the return counts as no time at all.
        auto idle_for = now > entry->returned_at ? now - entry->returned_at : Clock::duration::zero();
        // The limit is strict: a client idle for 59 seconds is reused, one idle for exactly 60 is
        // not.
        if (idle_for < max_idle) {
            // Disarmed because the PooledConnection now owns the permit; otherwise it would be
            // returned twice.
            guard.pool = nullptr;
            co_return PooledConnection(std::move(entry->client), shared_from_this());
        }
        entry.reset();  // too old: its socket closes here
    }
    NntpResult<Client> connected = co_await Client::connect(connect_options_from_server(server_, password_));
    if (!connected) co_return std::unexpected(CoreError(std::move(connected.error())));
    if (auto logger = log::get("rv_core::pool"); logger->should_log(log::Level::info)) {
        logger->info("new connection server={} greeting=\"{}\" compressed={}", log::escape_for_log(server_.name),
                     log::escape_for_log(connected->greeting().text), connected->compression_stats().has_value());
    }
    guard.pool = nullptr;
    co_return PooledConnection(std::move(*connected), shared_from_this());
}

}  // namespace rv
