// The core handle end to end: start-up, the main loop's start-up reports,
// commands and their events, stopping, and a core that has ended.
#include "core/core.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/test_util.h"
#include "store/test_util.h"

namespace rv {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

Server server(std::string name, std::map<std::string, GroupConfig> groups = {}) {
    Server s;
    s.name = std::move(name);
    s.host = "127.0.0.1";
    s.port = 9;  // nothing in these tests connects
    s.group = std::move(groups);
    return s;
}

GroupConfig subscribed(bool on) {
    GroupConfig g;
    g.subscribed = on;
    return g;
}

// Each test declares its harness before the core, so the core is destroyed and its thread joined
// while the folder still exists. The counter is atomic because the wake callback raises it on the
// core's threads while the test reads it, and the callback holds its own share of it.
struct Harness {
    TempDir dir;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    CoreArgs args(Config config) {
        CoreArgs a;
        a.config = std::move(config);
        a.db_path = dir.path() / "ravlo.db";
        a.password = [](std::string_view) { return std::optional<std::string>(); };
        a.wake = [wakes = wakes] { ++*wakes; };
        return a;
    }

    // A core over this folder's message base with the one server "news".
    std::expected<Core, CoreError> start_news() {
        Config config;
        config.server.push_back(server("news"));
        return Core::start(args(std::move(config)));
    }
};

// Polls until `count` events have arrived or five seconds have passed.
std::vector<CoreEvent> wait_for_events(Core& core, std::size_t count) {
    // One poll takes everything that is waiting, so the result can hold more than `count` events;
    // after the deadline it holds fewer. Callers therefore check the size before they index into
    // it.
    std::vector<CoreEvent> all;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto& e : core.poll_events()) all.push_back(std::move(e));
        if (all.size() < count) std::this_thread::sleep_for(1ms);
    }
    return all;
}

std::vector<std::string> names(const std::vector<GroupSummary>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.name);
    return out;
}

TEST(Core, NewerSchemaFileFailsToStartAndLeavesNoThread) {
    Harness h;
    {
        // Setting user_version is enough to make a database file that carries only a schema
        // number, here 99. The connection is closed before the core opens the same path.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((h.dir.path() / "ravlo.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto core = Core::start(h.args(Config{}));
    ASSERT_FALSE(core);
    EXPECT_TRUE(core.error().is<CoreError::Store>());
    EXPECT_EQ(core.error().text(), "database is from a newer Ravlo (schema 99, this build knows 6)");
    // The store is opened before the thread is created, so this failure returns with nothing to
    // join.
    EXPECT_EQ(testing::count_threads_left("rv-core"), 0);
    EXPECT_EQ(testing::count_threads_left("rv-core-worker"), 0);
}

TEST(Core, StartupSubscriptionsComeFirstPerServerThenCommandEventsInOrder) {
    Harness h;
    // The user unsubscribed alpha's b.kept earlier: the settings must not undo it.
    {
        // Leaves a stored row for b.kept that says unsubscribed, while the settings below say
        // subscribed. The inner scope drops this store before the core opens the file.
        auto store = Store::open(h.dir.path() / "ravlo.db");
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->set_subscribed("alpha", "b.kept", false));
    }
    Config config;
    config.server.push_back(server("beta", {{"a.one", subscribed(true)}, {"a.two", subscribed(false)}}));
    config.server.push_back(server("alpha", {{"b.kept", subscribed(true)}, {"b.new", subscribed(true)}}));

    auto core = Core::start(h.args(config));
    ASSERT_TRUE(core) << core.error().text();
    // Sent at once: it waits until the start-up reports are out, and reports
    // every server's subscriptions in name order.
    core->send(CoreCommand::SetRead{"<nothing@here>", true});

    // Two start-up reports and two more from SetRead, which sends the subscriptions of both
    // servers after the mark, even though no article has this id.
    auto events = wait_for_events(*core, 4);
    ASSERT_EQ(events.size(), 4u);
    // The first two follow the order of config.server, beta before alpha. The last two follow
    // server_names(), which walks a map sorted by name, so alpha comes before beta.
    const char* servers[] = {"beta", "alpha", "alpha", "beta"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto* subs = events[i].get<CoreEvent::Subscriptions>();
        ASSERT_NE(subs, nullptr) << i;
        EXPECT_EQ(subs->server, servers[i]) << i;
        // Of beta's groups a.two is configured as unsubscribed, and alpha's b.kept keeps its
        // stored state, so one group remains for each server.
        EXPECT_EQ(names(subs->groups), (subs->server == "beta" ? std::vector<std::string>{"a.one"}
                                                                : std::vector<std::string>{"b.new"}))
            << i;
    }
    EXPECT_EQ(*h.wakes, 4);
    EXPECT_EQ(testing::count_threads_named("rv-core"), 1);
    EXPECT_GE(testing::count_threads_named("rv-core-worker"), 3);
    EXPECT_TRUE(core->poll_events().empty());
}

TEST(Core, CommandAfterTheCoreEndedIsDroppedAndLogged) {
    Harness h;
    testing::LogCapture capture("rv_core");
    auto core = Core::start(h.args(Config{}));
    ASSERT_TRUE(core);
    core->send(CoreCommand::Shutdown{});
    // The main loop closes its channel when it ends; wait for that.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Shutdown is only queued, so commands sent before the channel closes are still accepted and
    // log nothing. Sending is repeated until the first refusal shows up in the log, which proves
    // that the channel is closed.
    while (capture.text().find("core is not running") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        core->send(CoreCommand::SetFlagged{"<x@y>", true});
        std::this_thread::sleep_for(1ms);
    }
    std::string before = capture.text();
    ASSERT_NE(before.find("error core is not running"), std::string::npos);
    core->send(CoreCommand::SetFlagged{"<x@y>", true});
    core->send(CoreCommand::ListGroups{"news", ""});
    // Both sends above are refused on this thread, so their lines are already captured. Each line
    // is 26 characters with its newline, and the text must have grown by exactly 52.
    std::string after = capture.text();
    // Once per command.
    EXPECT_EQ(after.size() - before.size(), std::string("error core is not running\n").size() * 2);
    // Without a configured server there are no start-up reports, and a flag command that succeeds
    // sends no event, so nothing may be waiting.
    EXPECT_TRUE(core->poll_events().empty());
    core = std::unexpected(CoreError(CoreError::Message{"dropped"}));  // joins the ended thread at once
    EXPECT_EQ(testing::count_threads_left("rv-core"), 0);
}

TEST(Core, ManyConcurrentCommandsAllComplete) {
    Harness h;
    {
        auto store = Store::open(h.dir.path() / "ravlo.db");
        ASSERT_TRUE(store);
        // Stores g.0 to g.19 and subscribes the even ones, which gives the 10 groups expected in
        // each Subscriptions event below.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(store->set_subscribed("news", "g." + std::to_string(i), i % 2 == 0));
    }
    auto core = h.start_news();
    ASSERT_TRUE(core);
    constexpr int rounds = 150;
    // Sends 600 commands without waiting, so their tasks can overlap. Only SetRead and ListGroups
    // answer with an event on success; the other two would show up only through an Error.
    for (int i = 0; i < rounds; ++i) {
        core->send(CoreCommand::SetRead{"<" + std::to_string(i) + "@x>", i % 2 == 0});
        core->send(CoreCommand::ListGroups{"news", "G.1"});
        core->send(CoreCommand::SetFlagged{"<" + std::to_string(i) + "@x>", true});
        core->send(CoreCommand::RememberArticle{"news", "g.2", "<" + std::to_string(i) + "@x>"});
    }
    // One start-up report, then per round one Subscriptions and one GroupList.
    auto events = wait_for_events(*core, 1 + 2 * rounds);
    // With 150 rounds this is 1 + 300 = 301 events. Their order is not checked, because each
    // command runs in its own task; the loop only counts them by kind.
    ASSERT_EQ(events.size(), 1u + 2 * rounds);
    int subscriptions = 0, lists = 0;
    for (const auto& e : events) {
        // The message is read only when the assertion fails, which is when the pointer is not
        // null.
        ASSERT_EQ(e.get<CoreEvent::Error>(), nullptr) << e.get<CoreEvent::Error>()->message;
        if (auto* s = e.get<CoreEvent::Subscriptions>()) {
            ++subscriptions;
            EXPECT_EQ(s->groups.size(), 10u);
        }
        if (auto* l = e.get<CoreEvent::GroupList>()) {
            ++lists;
            // The filter "G.1" matches without regard to case and anywhere the name continues
            // after it: g.1 and g.10 to g.19, 11 names. Unsubscribed groups such as g.11 are
            // listed as well.
            EXPECT_EQ(names(l->groups), (std::vector<std::string>{"g.1", "g.10", "g.11", "g.12", "g.13", "g.14",
                                                                   "g.15", "g.16", "g.17", "g.18", "g.19"}));
        }
    }
    EXPECT_EQ(subscriptions, 1 + rounds);
    EXPECT_EQ(lists, rounds);
    // Dropping the handle stops the core and leaves no thread behind.
    core = std::unexpected(CoreError(CoreError::Message{"dropped"}));
    EXPECT_EQ(testing::count_threads_left("rv-core"), 0);
    EXPECT_EQ(testing::count_threads_left("rv-core-worker"), 0);
}

// Filter documents sent one after another: whatever order their tasks start
// in, the last one sent is the one in force and the one the articles show.
TEST(Core, TheLastFiltersSentAreTheOnesInForce) {
    Harness h;
    {
        // The article has to be in the message base before the core starts, since the test reads
        // the effect of the filters from its stored row.
        auto store = Store::open(h.dir.path() / "ravlo.db");
        ASSERT_TRUE(store);
        auto id = store->set_subscribed("news", "g.1", true);
        ASSERT_TRUE(id);
        const ArticleSummary a = testing::article_summary().artnum(1).message_id("<a@x>").from_addr("x@y.example");
        ASSERT_TRUE(store->insert_articles(*id, {a}, 1));
    }
    auto core = h.start_news();
    ASSERT_TRUE(core);
    constexpr int documents = 200;
    for (int i = 0; i < documents; ++i) {
        auto filters = std::make_unique<Filters>();
        // Only the last document makes the author notable.
        if (i == documents - 1) filters->notable.push_back(Notable{"", "x@y.example", 1});
        core->send(CoreCommand::SetFilters{std::move(filters)});
    }
    // Waits for one FiltersApplied per document, 200 in all, before looking at the result;
    // stopping earlier could read the row while a later task has yet to update it. Other events,
    // such as the start-up report, are taken and ignored.
    int applied = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (applied < documents && std::chrono::steady_clock::now() < deadline) {
        for (auto& e : core->poll_events()) applied += e.is<CoreEvent::FiltersApplied>() ? 1 : 0;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(applied, documents);
    auto store = Store::open(h.dir.path() / "ravlo.db");
    ASSERT_TRUE(store);
    auto group = store->get_group("news", "g.1");
    // The first test rules out a failed read, the second a group that was not found.
    ASSERT_TRUE(group && *group);
    auto articles = store->list_articles((*group)->id);
    ASSERT_TRUE(articles);
    ASSERT_EQ(articles->size(), 1u);
    // The 199 earlier documents name no notable author, so the flag would be false if one of them
    // had been applied last.
    EXPECT_TRUE(articles->front().notable);
}

TEST(Core, DroppingWhileCommandsAreQueuedStopsInOrder) {
    Harness h;
    Config config;
    config.server.push_back(server("news", {{"g.a", subscribed(true)}}));
    for (int round = 0; round < 5; ++round) {
        auto core = Core::start(h.args(config));
        ASSERT_TRUE(core);
        // The core goes out of scope right after these 50 sends, so its destructor queues Shutdown
        // behind whatever is still waiting and joins. The next round opens the same database
        // again. The events are never polled, so stopping must not depend on someone reading them.
        for (int i = 0; i < 50; ++i) core->send(CoreCommand::MarkRead{{"<a@b>", "<c@d>"}});
    }
    // Counted after the fifth handle is gone, so a thread left over from one of the rounds would
    // show here.
    EXPECT_EQ(testing::count_threads_left("rv-core"), 0);
    EXPECT_EQ(testing::count_threads_left("rv-core-worker"), 0);
}

}  // namespace
}  // namespace rv
