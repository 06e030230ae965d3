// Shared pieces of the reading tests: a core against the private INN server,
// its events collected while waiting, articles posted to INN, and a message
// base filled before the core starts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/core.h"
#include "core/test_util.h"
#include "support/inn_harness.h"

namespace rv::reading_test {

using namespace std::chrono_literals;

using harness::inn;

// A name no earlier run of the tests used (the server keeps its articles).
inline std::string unique(std::string_view stem) {
    static int counter = 0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("{}{}x{}x{}", stem, ::getpid(),
                       std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 100000000, counter++);
}

inline int run_script(const std::string& args) {
    std::string cmd = fmt::format("'{}' {} >/dev/null", RV_INN_SCRIPT, args);
    return std::system(cmd.c_str());
}

// Creates a group on the test server.
inline void new_group(const std::string& name) {
    ASSERT_EQ(run_script(fmt::format("newgroup '{}' '{}' y", inn().dir, name)), 0) << name;
}

// Posts articles (whole texts, LF or CR LF line ends) to the test server.
inline void post(const testing::TempDir& dir, const std::vector<std::string>& articles) {
    static int batch = 0;
    auto folder = dir.path() / fmt::format("post{}", batch++);
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < articles.size(); ++i) {
        std::ofstream out(folder / fmt::format("{:04}", i), std::ios::binary);
        out << articles[i];
    }
    ASSERT_EQ(run_script(fmt::format("post '{}' '{}'", inn().dir, folder.string())), 0);
}

inline std::string article_text(const std::string& group, const std::string& message_id, const std::string& subject,
                                const std::string& body, const std::string& references = "") {
    std::string refs = references.empty() ? "" : fmt::format("References: {}\r\n", references);
    return fmt::format("From: Tester <tester@example.invalid>\r\nNewsgroups: {}\r\nSubject: {}\r\nMessage-ID: {}\r\n"
                       "{}\r\n{}",
                       group, subject, message_id, refs, body);
}

inline Server inn_server_config(std::string name, std::map<std::string, GroupConfig> groups = {}) {
    Server s;
    s.name = std::move(name);
    s.host = inn().host;
    s.port = inn().plain_port;
    s.compress = false;
    s.group = std::move(groups);
    return s;
}

inline GroupConfig subscribed_group() {
    GroupConfig g;
    g.subscribed = true;
    return g;
}

// A core over a message base in a temporary folder, with every event it
// sent kept in order.
class CoreUnderTest {
public:
    testing::TempDir dir;
    std::vector<CoreEvent> events;

    std::filesystem::path db_path() const { return dir.path() / "ravlo.db"; }

    // Fills the message base before the core opens it.
    void with_store(const std::function<void(Store&)>& fill) {
        auto store = Store::open(db_path());
        ASSERT_TRUE(store) << store.error().text();
        fill(*store);
    }

    void start(std::vector<Server> servers) {
        CoreArgs a;
        a.config.server = std::move(servers);
        a.db_path = db_path();
        a.password = [](std::string_view) { return std::optional<std::string>(); };
        auto started = Core::start(std::move(a));
        ASSERT_TRUE(started) << started.error().text();
        core_.emplace(std::move(*started));
    }

    void send(CoreCommand command) { core_->send(std::move(command)); }

    // Collects events until `done` holds for one of them (its index is
    // returned) or 60 seconds have passed (-1).
    std::ptrdiff_t wait_for(const std::function<bool(const CoreEvent&)>& done) {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        std::size_t checked = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& e : core_->poll_events()) events.push_back(std::move(e));
            for (; checked < events.size(); ++checked) {
                if (done(events[checked])) return static_cast<std::ptrdiff_t>(checked);
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "the awaited event did not come";
        return -1;
    }

    template <typename T>
    T* wait_for_kind() {
        auto i = wait_for([](const CoreEvent& e) { return e.is<T>(); });
        return i < 0 ? nullptr : events[static_cast<std::size_t>(i)].get<T>();
    }

    // Sends a command and waits for an event of kind T; the events before
    // are dropped first, so the check sees only what the command caused.
    template <typename T>
    T* send_and_wait(CoreCommand command) {
        drain();
        send(std::move(command));
        return wait_for_kind<T>();
    }

    // Waits a little for stray events, then forgets every event.
    void drain(std::chrono::milliseconds settle = 50ms) {
        std::this_thread::sleep_for(settle);
        for (auto& e : core_->poll_events()) events.push_back(std::move(e));
        events.clear();
    }

    // Collects what arrives within `time`.
    void settle(std::chrono::milliseconds time = 200ms) {
        std::this_thread::sleep_for(time);
        for (auto& e : core_->poll_events()) events.push_back(std::move(e));
    }

    template <typename T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const auto& e : events) {
            if (const T* t = e.get<T>()) out.push_back(t);
        }
        return out;
    }

    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto* s : all<CoreEvent::Status>()) out.push_back(s->text);
        return out;
    }

    void stop() { core_.reset(); }

private:
    std::optional<Core> core_;
};

}  // namespace rv::reading_test
