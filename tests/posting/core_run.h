// A running core for the job tests: a message base in a temporary folder,
// settings pointing at the private INN server (or at nothing), and the
// events the core sent, each also written as one line of text so a test
// can compare whole sequences.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/core.h"
#include "core/test_util.h"
#include "support/inn_harness.h"

namespace rv::testing {

using namespace std::chrono_literals;

using harness::inn;

// A server entry for the INN server on `port`; no compression, so the tests
// may log in at any time.
inline Server inn_entry(std::string name, std::uint16_t port, std::vector<std::string> subscribed = {}) {
    Server s;
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = port;
    s.compress = false;
    for (auto& g : subscribed) s.group[std::move(g)] = GroupConfig{};
    return s;
}

// A server entry nothing connects to.
inline Server offline_entry(std::string name) { return inn_entry(std::move(name), 9); }

inline std::string group_names(const std::vector<GroupSummary>& groups) {
    std::string out;
    for (const auto& g : groups) out += (out.empty() ? "" : ",") + g.name;
    return out;
}

// One line per event: enough to tell events apart in a sequence.
inline std::string describe(const CoreEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, CoreEvent::Status>) return fmt::format("Status {} [{}]", e.server, e.text);
            if constexpr (std::is_same_v<T, CoreEvent::Error>) return fmt::format("Error {}: {}", e.context, e.message);
            if constexpr (std::is_same_v<T, CoreEvent::Subscriptions>)
                return fmt::format("Subscriptions {} [{}]", e.server, group_names(e.groups));
            if constexpr (std::is_same_v<T, CoreEvent::GroupList>)
                return fmt::format("GroupList {} {}", e.server, e.groups.size());
            if constexpr (std::is_same_v<T, CoreEvent::HeadersFetched>)
                return fmt::format("HeadersFetched {} {} {}", e.server, e.group, e.new_articles);
            if constexpr (std::is_same_v<T, CoreEvent::GroupLoaded>) return "GroupLoaded";
            if constexpr (std::is_same_v<T, CoreEvent::Article>) return fmt::format("Article {}", e.message_id);
            if constexpr (std::is_same_v<T, CoreEvent::FiltersApplied>) return "FiltersApplied";
            if constexpr (std::is_same_v<T, CoreEvent::BatchDone>) return fmt::format("BatchDone {}", e.name);
            if constexpr (std::is_same_v<T, CoreEvent::PurgeDone>) return fmt::format("PurgeDone {}", e.removed);
            if constexpr (std::is_same_v<T, CoreEvent::SearchResults>)
                return fmt::format("SearchResults {}", e.hits.size());
            if constexpr (std::is_same_v<T, CoreEvent::Posted>) return fmt::format("Posted {} {}", e.server, e.message_id);
            if constexpr (std::is_same_v<T, CoreEvent::PostFailed>)
                return fmt::format("PostFailed {} {}: {}", e.server, e.message_id, e.error);
            return "?";
        },
        event.value);
}

class CoreRun {
public:
    TempDir dir;
    std::optional<Core> core;
    std::vector<CoreEvent> events;
    std::vector<std::string> lines;  // describe() of each event
    std::map<std::string, std::string> passwords;

    std::filesystem::path db_path() const { return dir.path() / "ravlo.db"; }

    void start(Config config) {
        CoreArgs args;
        args.config = std::move(config);
        args.db_path = db_path();
        args.password = [pw = passwords](std::string_view server) -> std::optional<std::string> {
            auto it = pw.find(std::string(server));
            if (it == pw.end()) return std::nullopt;
            return it->second;
        };
        auto started = Core::start(std::move(args));
        ASSERT_TRUE(started) << started.error().text();
        core.emplace(std::move(*started));
    }

    // Stops the core and waits for its thread; the message base is free then.
    void stop() { core.reset(); }

    void send(CoreCommand command) { core->send(std::move(command)); }

    void poll() {
        for (auto& e : core->poll_events()) {
            lines.push_back(describe(e));
            events.push_back(std::move(e));
        }
    }

    // The index of the first event from `from` on whose line `pred` accepts,
    // waiting up to `timeout` for it.
    std::optional<std::size_t> wait_for(const std::function<bool(const std::string&)>& pred, std::size_t from = 0,
                                        std::chrono::milliseconds timeout = 60s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            poll();
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (pred(lines[i])) return i;
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
    }
    std::optional<std::size_t> wait_for_line(const std::string& line, std::size_t from = 0,
                                             std::chrono::milliseconds timeout = 60s) {
        return wait_for([&](const std::string& l) { return l == line; }, from, timeout);
    }
    std::optional<std::size_t> wait_for_prefix(const std::string& prefix, std::size_t from = 0,
                                               std::chrono::milliseconds timeout = 60s) {
        return wait_for([&](const std::string& l) { return l.starts_with(prefix); }, from, timeout);
    }
    // Collects events for a while (to see that nothing more comes).
    void settle(std::chrono::milliseconds time = 300ms) {
        auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            poll();
            std::this_thread::sleep_for(2ms);
        }
    }

    // The lines from `from` on, for comparisons and failure messages.
    std::vector<std::string> since(std::size_t from) const {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }
    std::string dump() const {
        std::string out;
        for (const auto& l : lines) out += "  " + l + "\n";
        return out;
    }
};

// One integer from a query on a stored message base (-1 when no row).
inline std::int64_t query_int(Store& store, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(store.connection(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -2;
    std::int64_t value = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

}  // namespace rv::testing
