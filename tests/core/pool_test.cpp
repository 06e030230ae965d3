// The connection pool against the private INN server: the limit under many
// borrowers, reuse of idle connections and their expiry, connections that
// failed never lent again, and unknown servers.
#include "core/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <asio/steady_timer.hpp>

#include "core/test_util.h"
#include "support/inn_harness.h"

namespace rv {
namespace {

using namespace std::chrono_literals;

using harness::inn;

// A port of 0 stands for the harness server's plain port; any other value is used as given. The
// connections value is the pool's limit, which the tests below set between 1 and 3.
Server news_server(std::uint8_t connections, std::uint16_t port = 0) {
    Server s;
    s.name = "news";
    s.host = inn().host;
    s.port = port ? port : inn().plain_port;
    s.connections = connections;
    s.compress = false;
    return s;
}

// Counts by searching again one character past the start of each match, so overlapping matches
// count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Borrows, checks the connection works, keeps it a little and gives it back.
asio::awaitable<int> borrower(const PoolMap& pools, std::atomic<int>& on_loan, std::atomic<int>& most) {
    auto c = co_await Pool::get(pools, "news");
    // The result tells the caller which step failed: 1 for no connection, 2 for a DATE command
    // that failed or was not answered with 111, 0 for success.
    if (!c) co_return 1;
    int now = ++on_loan;
    int seen = most.load();
    // Raises the shared maximum without a lock. A failed exchange reloads seen, so the loop ends
    // once this value is stored or another borrower has recorded one at least as high: with now 2
    // and seen 1, if another stores 3 first, seen becomes 3 and the 3 stays.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {}
    auto date = co_await c->client.command("DATE");
    // Holding the connection for 20 ms makes the loans overlap; without it the borrowers could
    // take turns and the maximum might stay below the limit.
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    co_await timer.async_wait(asio::use_awaitable);
    // Must come before the release: once the connection is back, the next borrower could add
    // itself while this one was still counted, and the maximum would read 4 with a limit of 3.
    --on_loan;
    co_await c->release();
    co_return date && date->code == 111 ? 0 : 2;
}

TEST(Pool, LimitHoldsUnderManyBorrowersAndConnectionsAreReused) {
    testing::TestRuntime rt;
    testing::LogCapture log("rv_core::pool");
    PoolMap pools{{"news", Pool::create(news_server(3), {})}};
    std::atomic<int> on_loan{0}, most{0};
    std::vector<std::future<std::optional<int>>> results;
    for (int i = 0; i < 12; ++i) {
        results.push_back(rt.spawn(borrower(pools, on_loan, most)));
    }
    // Waiting for every result also keeps the pools and both counters alive for as long as the
    // coroutines hold references to them.
    for (auto& r : results) EXPECT_EQ(r.get(), 0);
    // Exactly 3 checks both sides: more would break the limit, fewer would mean the pool never
    // lent all it may.
    EXPECT_EQ(most.load(), 3);
    std::string text = log.text();
    EXPECT_EQ(count(text, "new connection"), 3u) << text;
    EXPECT_NE(text.find("info new connection server=news greeting=\"") , std::string::npos) << text;
    EXPECT_NE(text.find("compressed=false"), std::string::npos) << text;
    EXPECT_EQ(pools.at("news")->idle_count(), 3u);
}

TEST(Pool, IdleConnectionsYoungerThanAMinuteAreReusedOlderOnesReplaced) {
    testing::TestRuntime rt;
    testing::LogCapture log("rv_core::pool");
    auto pool = Pool::create(news_server(2), {});
    // The time point is shared between the pool's clock function and the coroutine, so assigning
    // to it moves the pool's time without any real waiting.
    auto now = std::make_shared<Pool::Clock::time_point>(Pool::Clock::now());
    pool->set_clock([now] { return *now; });
    PoolMap pools{{"news", pool}};
    auto t0 = *now;

    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine's frame while captures stay in the lambda object.
    int result = rt.run([](PoolMap& pools, std::shared_ptr<Pool::Clock::time_point> now,
                           Pool::Clock::time_point t0) -> asio::awaitable<int> {
        auto first = co_await Pool::get(pools, "news");
        auto second = co_await Pool::get(pools, "news");
        if (!first || !second) co_return 1;
        co_await first->release();  // at T
        *now = t0 + 10s;
        co_await second->release();  // at T+10
        *now = t0 + 65s;
        // The newest (idle 55 s) is lent again, without a new connection.
        auto again = co_await Pool::get(pools, "news");
        if (!again) co_return 2;
        auto date = co_await again->client.command("DATE");
        if (!date || date->code != 111) co_return 3;
        co_await again->release();  // at T+65
        *now = t0 + 75s;
        auto newest = co_await Pool::get(pools, "news");  // idle 10 s
        if (!newest) co_return 4;
        // Only the first is left (idle 75 s): it is dropped and replaced.
        auto fresh = co_await Pool::get(pools, "news");
        if (!fresh) co_return 5;
        auto date2 = co_await fresh->client.command("DATE");
        if (!date2 || date2->code != 111) co_return 6;
        co_return 0;
    }(pools, now, t0));
    EXPECT_EQ(result, 0);
    // The three are first, second and fresh; again and newest were both lent from the idle ones.
    EXPECT_EQ(count(log.text(), "new connection"), 3u);
    // The coroutine ended without releasing newest or fresh, so neither went back to the idle
    // list.
    EXPECT_EQ(pool->idle_count(), 0u);
}

TEST(Pool, DroppedAndFailedConnectionsAreNeverLentAgain) {
    testing::TestRuntime rt;
    testing::LogCapture log("rv_core::pool");
    PoolMap pools{{"news", Pool::create(news_server(1), {})}};
    int result = rt.run([](PoolMap& pools) -> asio::awaitable<int> {
        {
            auto c = co_await Pool::get(pools, "news");
            if (!c) co_return 1;
            // Dropped without release, as after a time-out: closed, not kept.
        }
        if (pools.at("news")->idle_count() != 0) co_return 2;
        auto c = co_await Pool::get(pools, "news");  // the permit came back; a new connection
        if (!c) co_return 3;
        co_await c->release();
        co_return 0;
    }(pools));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count(log.text(), "new connection"), 2u);

    // A refused connection gives the NNTP error and frees its permit at once.
    Server closed = news_server(1);
    closed.port = 1;
    PoolMap refused{{"news", Pool::create(closed, {})}};
    for (int i = 0; i < 2; ++i) {
        // With a limit of 1, the second round can fail like the first only if the first gave its
        // permit back; otherwise it would wait.
        auto failed = rt.run(Pool::get(refused, "news"));
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<CoreError::Nntp>()) << failed.error().text();
    }
}

TEST(Pool, AWaitingBorrowerGetsTheConnectionGivenBack) {
    testing::TestRuntime rt;
    testing::LogCapture log("rv_core::pool");
    PoolMap pools{{"news", Pool::create(news_server(1), {})}};
    auto held = rt.run(Pool::get(pools, "news"));
    ASSERT_TRUE(held);
    // Spawned rather than run, since the only permit is on loan and this thread must go on to
    // release it.
    auto waiting = rt.spawn(Pool::get(pools, "news"));
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    int released = rt.run([](PooledConnection& c) -> asio::awaitable<int> {
        co_await c.release();
        co_return 0;
    }(*held));
    EXPECT_EQ(released, 0);
    auto got = waiting.get();
    // Two layers are checked: that the task delivered a result, and that the result holds a
    // connection.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(count(log.text(), "new connection"), 1u);
    // Closing the pool wakes waiters with its own message.
    auto blocked = rt.spawn(Pool::get(pools, "news"));
    // The connection in got is still on loan, so this borrower has to wait until the pool is
    // closed.
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    pools.at("news")->close();
    auto closed = blocked.get();
    ASSERT_TRUE(closed);
    ASSERT_FALSE(*closed);
    EXPECT_EQ(closed->error().text(), "connection pool closed");
}

TEST(Pool, UnknownServerOpensNothing) {
    testing::TestRuntime rt;
    PoolMap pools{{"news", Pool::create(news_server(1), {})}};
    // Differs from the configured name only in its capital letter, so this also checks that names
    // are matched by exact case.
    auto missing = rt.run(Pool::get(pools, "News"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<CoreError::UnknownServer>());
    EXPECT_EQ(missing.error().text(), "unknown server 'News'");
    EXPECT_EQ(pools.at("news")->idle_count(), 0u);
}

TEST(Pool, ConnectOptionsFromServerSettings) {
    Server s;
    s.name = "news";
    s.host = "news.example";
    s.port = 563;
    s.tls = Tls::Implicit;
    s.auth = Auth::UserPass;
    s.auth_when = AuthWhen::Always;
    s.username = "me";
    s.compress = false;
    // Counts the password lookups, which shows when the conversion asks for one at all.
    int asked = 0;
    PasswordLookup lookup = [&](std::string_view server) -> std::optional<std::string> {
        ++asked;
        if (server == "news") return "secret";
        return std::nullopt;
    };
    ConnectOptions o = connect_options_from_server(s, lookup);
    EXPECT_EQ(o.host, "news.example");
    EXPECT_EQ(o.port, 563);
    EXPECT_EQ(o.tls, TlsMode::Implicit);
    EXPECT_FALSE(o.compress);
    EXPECT_TRUE(o.login_early);
    EXPECT_EQ(o.timeout, std::chrono::seconds(60));
    auto* up = std::get_if<Credentials::UserPass>(&o.credentials.value);
    // get_if gives null when the variant holds another kind of credentials, so the test has to
    // stop here before reading the fields.
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->user, "me");
    EXPECT_EQ(up->password, "secret");

    s.auth = Auth::Passphrase;
    s.tls = Tls::Starttls;
    o = connect_options_from_server(s, lookup);
    EXPECT_EQ(o.tls, TlsMode::StartTls);
    EXPECT_TRUE(std::holds_alternative<Credentials::Passphrase>(o.credentials.value));
    s.name = "other";  // no password stored: no login
    o = connect_options_from_server(s, lookup);
    EXPECT_TRUE(o.credentials.is_none());
    s.auth = Auth::None;
    o = connect_options_from_server(s, lookup);
    EXPECT_TRUE(o.credentials.is_none());
    // One lookup each for the user and password login, the passphrase login and the server without
    // a password. Having no login must add none, which only this count can show, as the
    // credentials are empty either way for "other".
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace rv
