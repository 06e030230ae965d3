// The header fetch, filtering and purging of a group against the private INN
// server, and against a scripted server that drops the connection mid-fetch.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include "core/test_util.h"
#include "core/worker.h"
#include "support/fault_server.h"
#include "support/inn_harness.h"

using namespace rv;
using rv::harness::FaultConnection;
using rv::harness::FaultServer;
using rv::testing::TempDir;
using rv::testing::TestRuntime;

namespace {

constexpr std::int64_t day = 86'400;

using harness::inn;

std::string rfc_date(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buf;
}

// A fresh group on the INN server, named uniquely for this run.
std::string new_group(const std::string& what) {
    static int n = 0;
    std::string name = fmt::format("ravlo.fetch.{}.{}.{}.{}", what, ::getpid(), std::time(nullptr), n++);
    std::string cmd = fmt::format("{} newgroup {} {} y >/dev/null", RV_INN_SCRIPT, inn().dir, name);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return name;
}

struct Item {
    std::int64_t date;
    std::string subject;
};

// Posts the articles in order through the server's feed, so they get
// consecutive numbers.
void post(const std::string& group, const std::vector<Item>& articles) {
    TempDir dir;
    static int batch = 0;
    ++batch;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        std::ofstream f(dir.path() / fmt::format("{:06}", i));
        f << "From: =?UTF-8?Q?J=C3=BCrgen_" << i % 7 << "?= <poster" << i % 7 << "@example.invalid>\n"
          << "Newsgroups: " << group << "\n"
          << "Subject: " << articles[i].subject << "\n"
          << "Message-ID: <f" << i << "." << batch << "." << ::getpid() << "." << group << "@test.invalid>\n"
          << "Date: " << rfc_date(articles[i].date) << "\n\n"
          << "Body of article " << i << ".\n";
    }
    std::string cmd = fmt::format("{} post {} {} >/dev/null", RV_INN_SCRIPT, inn().dir, dir.path().string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The tag that the test filters react to, by position.
std::string tag(std::size_t i) {
    switch (i % 50) {
        case 1: return " hideme";
        case 2: return " shine";
        case 3: return " flagme";
        case 4: return " readme";
        default: return "";
    }
}

Filters test_filters(bool read_everything = false) {
    auto filter = [](std::string name, std::string value, Action action) {
        Filter f;
        f.name = std::move(name);
        f.conditions = {Condition{Field::Subject, Op::Contains, std::move(value), false}};
        f.action = action;
        return f;
    };
    Filters filters;
    filters.filter = {filter("hide", "hideme", Action::Hide), filter("shine", "shine", Action::Highlight),
                      filter("flag", "flagme", Action::Interesting), filter("read", "readme", Action::MarkRead)};
    if (read_everything) filters.filter.push_back(filter("all", "Topic", Action::MarkRead));
    return filters;
}

struct Fixture {
    TempDir dir;
    TestRuntime rt;
    std::optional<EventReceiver> events;
    std::shared_ptr<worker::WorkerContext> ctx;

    explicit Fixture(std::uint16_t port, bool compress = false) {
        auto [tx, rx] = make_event_channel();
        events.emplace(std::move(rx));
        auto store = Store::open(dir.path() / "ravlo.db");
        EXPECT_TRUE(store);
        Server server;
        server.name = "inn";
        server.host = "127.0.0.1";
        server.port = port;
        server.compress = compress;
        server.connections = 2;
        CoreArgs args;
        args.config.storage.initial_fetch_days = 14;
        PasswordLookup password = [](std::string_view) { return std::optional<std::string>(); };
        PoolMap pools{{"inn", Pool::create(server, password)}};
        ctx = rv::testing::make_context(std::move(tx), std::move(*store), rt, std::move(args), std::move(pools));
    }
    ~Fixture() {
        for (auto& [name, pool] : ctx->pools) pool->close();
        ctx.reset();
    }

    std::uint64_t fetch(const std::string& group) { return rt.run(worker::fetch_headers(*ctx, "inn", group)); }

    // The search index holds exactly one row per stored article, with its
    // subject and author, and FTS5 finds its own structure sound.
    void expect_index_consistent() {
        std::lock_guard lock(ctx->store->mutex);
        sqlite3* db = ctx->store->store.connection();
        auto count = [db](const char* sql) {
            sqlite3_stmt* stmt = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            std::int64_t v = -1;
            if (stmt && sqlite3_step(stmt) == SQLITE_ROW) v = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            return v;
        };
        EXPECT_EQ(count("SELECT count(*) FROM search"), count("SELECT count(*) FROM articles"));
        EXPECT_EQ(count("SELECT count(*) FROM articles a LEFT JOIN search s ON s.rowid = a.id "
                        "WHERE s.rowid IS NULL OR s.subject <> a.subject"),
                  0);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO search(search) VALUES ('integrity-check')", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
    }

    std::vector<SearchHit> search(const std::string& text) {
        SearchQuery q;
        q.text = text;
        q.limit = 100'000;
        std::lock_guard lock(ctx->store->mutex);
        auto hits = ctx->store->store.search(q);
        EXPECT_TRUE(hits);
        return hits ? *hits : std::vector<SearchHit>{};
    }

    std::vector<CoreEvent> drain() {
        std::vector<CoreEvent> out;
        while (auto e = events->try_receive()) out.push_back(std::move(*e));
        return out;
    }

    GroupSummary group_row(const std::string& group) {
        std::lock_guard lock(ctx->store->mutex);
        auto row = ctx->store->store.get_group("inn", group);
        EXPECT_TRUE(row && *row);
        return row && *row ? **row : GroupSummary{};
    }

    std::vector<ArticleSummary> articles(const std::string& group) {
        auto id = group_row(group).id;
        std::lock_guard lock(ctx->store->mutex);
        auto list = ctx->store->store.list_articles(id);
        EXPECT_TRUE(list);
        return list ? *list : std::vector<ArticleSummary>{};
    }
};

template <typename T>
std::vector<T> of_kind(const std::vector<CoreEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
        if (auto* p = std::get_if<T>(&e.value)) out.push_back(*p);
    }
    return out;
}

// Whether the article's subject carries the tag.
bool tagged(const ArticleSummary& a, std::string_view t) { return a.subject.find(t) != std::string::npos; }

}  // namespace

// First fetch back to the cut-off, then new articles forward; filters applied
// to each; old articles that came in forward purged at once.
TEST(FetchInn, FirstFetchBackwardsThenForwardWithFiltersAndPurge) {
    const std::string group = new_group("walk");
    const std::int64_t now = std::time(nullptr);
    constexpr std::size_t first = 3000;
    std::vector<Item> lot;
    // Half an hour apart, the newest a quarter of an hour old: 62 days in all.
    for (std::size_t i = 1; i <= first; ++i) {
        lot.push_back({now - static_cast<std::int64_t>(first - i) * 1800 - 900, fmt::format("Topic {}{}", i, tag(i))});
    }
    post(group, lot);

    Fixture f(inn().plain_port);
    {
        std::lock_guard lock(f.ctx->filters_mutex);
        f.ctx->filters = worker::filters_arc(test_filters());
    }
    const std::uint64_t added = f.fetch(group);
    // Only the last 14 days: articles whose age is at most 14 days.
    const std::size_t recent = static_cast<std::size_t>((14 * day - 900) / 1800) + 1;
    EXPECT_EQ(added, recent);
    auto events = f.drain();
    auto fetched = of_kind<CoreEvent::HeadersFetched>(events);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].new_articles, recent);
    auto statuses = of_kind<CoreEvent::Status>(events);
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses[0].text, group + ": checking for new articles\u2026");
    EXPECT_EQ(statuses[1].text, group + ": fetching headers 2501\u20133000 (of 3000)\u2026");
    EXPECT_EQ(statuses[2].text, group + ": fetching headers 2001\u20132500 (of 3000)\u2026");
    EXPECT_EQ(statuses.size(), 4u);  // the walk stopped at the cut-off
    EXPECT_EQ(statuses.back().text, "");
    EXPECT_EQ(of_kind<CoreEvent::Subscriptions>(events).size(), 1u);
    EXPECT_TRUE(of_kind<CoreEvent::Error>(events).empty());

    auto row = f.group_row(group);
    EXPECT_EQ(row.fetched_high, 3000);
    EXPECT_EQ(row.high, 3000);
    EXPECT_EQ(row.count, 3000);
    auto stored = f.articles(group);
    ASSERT_EQ(stored.size(), recent);
    EXPECT_EQ(stored.front().artnum, static_cast<std::int64_t>(first - recent + 1));
    EXPECT_EQ(stored.front().from_name, "J\xc3\xbcrgen " + std::to_string((first - recent) % 7));
    EXPECT_EQ(stored.front().from_addr, fmt::format("poster{}@example.invalid", (first - recent) % 7));
    for (const auto& a : stored) {
        EXPECT_GE(a.date, now - 14 * day);
        EXPECT_EQ(a.hidden, tagged(a, "hideme")) << a.subject;
        EXPECT_EQ(a.highlighted, tagged(a, "shine")) << a.subject;
        EXPECT_EQ(a.flagged, tagged(a, "flagme")) << a.subject;
        // A first fetch has no bound: every matching article is marked read.
        EXPECT_EQ(a.read, tagged(a, "readme")) << a.subject;
    }
    // Searchable by subject and author as soon as the fetch is done.
    f.expect_index_consistent();
    std::size_t shining = 0;
    for (const auto& a : stored) shining += tagged(a, "shine");
    ASSERT_GT(shining, 0u);
    EXPECT_EQ(f.search("shine").size(), shining);
    EXPECT_EQ(f.search("Jürgen").size(), recent);

    // Nothing new: nothing fetched, the event still says 0.
    EXPECT_EQ(f.fetch(group), 0u);
    events = f.drain();
    fetched = of_kind<CoreEvent::HeadersFetched>(events);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].new_articles, 0u);

    // New articles, ten of them dated a month ago; a new filter marks every
    // article read, but only the new ones are above the bound.
    std::vector<Item> more;
    for (std::size_t i = 1; i <= 700; ++i) {
        std::int64_t date = i <= 10 ? now - 30 * day : now - 60;
        more.push_back({date, fmt::format("Topic new {}{}", i, i <= 10 ? "" : tag(i))});
    }
    post(group, more);
    {
        std::lock_guard lock(f.ctx->filters_mutex);
        f.ctx->filters = worker::filters_arc(test_filters(true));
    }
    EXPECT_EQ(f.fetch(group), 700u);
    events = f.drain();
    statuses = of_kind<CoreEvent::Status>(events);
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[1].text, group + ": fetching headers 3001\u20133500\u2026");
    EXPECT_EQ(statuses[2].text, group + ": fetching headers 3501\u20133700\u2026");
    EXPECT_EQ(f.group_row(group).fetched_high, 3700);
    stored = f.articles(group);
    // The month-old ones were stored, then purged by the retention of 14 days.
    EXPECT_EQ(stored.size(), recent + 690);
    f.expect_index_consistent();
    for (const auto& a : stored) {
        if (a.artnum > 3000) {
            EXPECT_TRUE(a.read) << a.subject;
            EXPECT_EQ(a.hidden, tagged(a, "hideme")) << a.subject;
        } else {
            EXPECT_EQ(a.read, tagged(a, "readme")) << a.subject;
        }
    }

    // A shorter retention: the articles older than 7 days go, the flagged stay.
    std::size_t old_unflagged = 0, old_flagged = 0;
    for (const auto& a : stored) {
        if (a.date < now - 7 * day) ++(a.flagged ? old_flagged : old_unflagged);
    }
    ASSERT_GT(old_unflagged, 0u);
    ASSERT_GT(old_flagged, 0u);
    {
        std::lock_guard lock(f.ctx->retention_mutex);
        f.ctx->retention.purge_after_days = 7;
    }
    const auto id = f.group_row(group).id;
    rv::testing::LogCapture capture("rv_core::worker");
    auto purged = f.rt.run(worker::purge_group(*f.ctx, "inn", group, id));
    ASSERT_TRUE(purged);
    EXPECT_EQ(*purged, old_unflagged);
    EXPECT_NE(capture.text().find(fmt::format("purged old articles group={} purged={}", group, old_unflagged)),
              std::string::npos);
    EXPECT_EQ(f.articles(group).size(), stored.size() - old_unflagged);

    // Keep forever: nothing removed.
    {
        std::lock_guard lock(f.ctx->retention_mutex);
        f.ctx->retention.purge_after_days = 0;
        f.ctx->retention.keep_flagged = false;
    }
    purged = f.rt.run(worker::purge_group(*f.ctx, "inn", group, id));
    ASSERT_TRUE(purged);
    EXPECT_EQ(*purged, 0u);
}

// A group the server does not carry, and an empty one.
TEST(FetchInn, MissingAndEmptyGroups) {
    Fixture f(inn().plain_port, true);
    EXPECT_EQ(f.fetch("ravlo.no.such.group"), 0u);
    auto events = f.drain();
    auto errors = of_kind<CoreEvent::Error>(events);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].context, "getting headers for ravlo.no.such.group");
    EXPECT_EQ(errors[0].message, "no such newsgroup");
    EXPECT_TRUE(of_kind<CoreEvent::HeadersFetched>(events).empty());
    EXPECT_EQ(of_kind<CoreEvent::Subscriptions>(events).size(), 1u);
    EXPECT_TRUE(f.ctx->fetching.empty());

    const std::string empty = new_group("empty");
    EXPECT_EQ(f.fetch(empty), 0u);
    events = f.drain();
    auto fetched = of_kind<CoreEvent::HeadersFetched>(events);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].new_articles, 0u);
    EXPECT_EQ(of_kind<CoreEvent::Status>(events).back().text, "");

    // A name that would change the command is refused before anything is sent.
    EXPECT_EQ(f.fetch("ravlo.test extra"), 0u);
    errors = of_kind<CoreEvent::Error>(f.drain());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "invalid group name");
}

// The server drops the connection in the second batch of a first fetch: the
// first batch stays stored with its mark, the error is reported once, the
// claim is given back, and the next fetch goes forward.
TEST(FetchFault, ConnectionDroppedMidFetch) {
    const std::int64_t now = std::time(nullptr);
    auto over_line = [&](int n) {
        return fmt::format("{}\tSubject {}\tA <a@b.invalid>\t{}\t<m{}@x.invalid>\t\t100\t5\r\n", n, n,
                           rfc_date(now - 3600), n);
    };
    std::atomic<int> connections{0};
    FaultServer server([&](FaultConnection& c) {
        ++connections;
        c.send("200 scripted server ready\r\n");
        while (auto l = c.read_line()) {
            if (*l == "CAPABILITIES") {
                c.send("101 list\r\nVERSION 2\r\nREADER\r\nOVER\r\n.\r\n");
            } else if (*l == "GROUP g.x") {
                c.send("211 1000 1 1000 g.x\r\n");
            } else if (*l == "OVER 501-1000") {
                std::string reply = "224 overview\r\n";
                for (int n = 501; n <= 1000; ++n) reply += over_line(n);
                c.send(reply + ".\r\n");
            } else if (*l == "OVER 1-500") {
                c.send("224 overview\r\n" + over_line(1) + over_line(2));
                c.close();
                return;
            } else if (*l == "OVER 1001-1000") {
                c.send("224 overview\r\n.\r\n");
            } else {
                c.send("500 what\r\n");
            }
        }
    });
    Fixture f(server.port());
    EXPECT_EQ(f.fetch("g.x"), 0u);
    auto events = f.drain();
    auto errors = of_kind<CoreEvent::Error>(events);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].context, "getting headers for g.x");
    EXPECT_EQ(errors[0].message, "server closed the connection");
    EXPECT_TRUE(of_kind<CoreEvent::HeadersFetched>(events).empty());
    EXPECT_EQ(of_kind<CoreEvent::Subscriptions>(events).size(), 1u);
    // A failed fetch clears its progress text, so it does not stand beside the error.
    EXPECT_EQ(of_kind<CoreEvent::Status>(events).back().text, "");
    EXPECT_TRUE(f.ctx->fetching.empty());
    EXPECT_EQ(f.articles("g.x").size(), 500u);
    EXPECT_EQ(f.group_row("g.x").fetched_high, 1000);
    // The stored batch is whole in the index; the broken one left nothing.
    f.expect_index_consistent();
    EXPECT_EQ(f.search("Subject").size(), 500u);
    EXPECT_TRUE(f.search("\"Subject 2\"").empty());
    EXPECT_EQ(f.search("\"Subject 501\"").size(), 1u);

    // The broken connection was not given back: the next fetch opens a new one
    // and, the mark being at the server's high, fetches nothing.
    EXPECT_EQ(f.fetch("g.x"), 0u);
    events = f.drain();
    EXPECT_TRUE(of_kind<CoreEvent::Error>(events).empty());
    EXPECT_EQ(of_kind<CoreEvent::HeadersFetched>(events).size(), 1u);
    EXPECT_EQ(connections.load(), 2);
}

// A server whose numbers moved under our mark: below it (renumbered) the
// mark stays and one warning is logged; past it (expired) the walk restarts
// backwards from the server's newest article.
TEST(FetchFault, ServerNumbersMoved) {
    const std::int64_t now = std::time(nullptr);
    std::mutex mutex;
    std::string group_reply;
    std::vector<std::string> commands;
    FaultServer server([&](FaultConnection& c) {
        c.send("200 scripted server ready\r\n");
        while (auto l = c.read_line()) {
            {
                std::lock_guard lock(mutex);
                commands.push_back(*l);
            }
            if (*l == "CAPABILITIES") {
                c.send("101 list\r\nVERSION 2\r\nREADER\r\nOVER\r\n.\r\n");
            } else if (*l == "GROUP g.y") {
                std::lock_guard lock(mutex);
                c.send(group_reply);
            } else if (l->starts_with("OVER ")) {
                c.send(fmt::format("224 overview\r\n9000\tS\tA <a@b.invalid>\t{}\t<m9000@x.invalid>\t\t100\t5\r\n.\r\n",
                                   rfc_date(now - 60)));
            } else {
                c.send("500 what\r\n");
            }
        }
    });
    Fixture f(server.port());
    std::int64_t id = 0;
    {
        std::lock_guard lock(f.ctx->store->mutex);
        auto made = f.ctx->store->store.set_subscribed("inn", "g.y", true);
        ASSERT_TRUE(made);
        id = *made;
        ASSERT_TRUE(f.ctx->store->store.insert_articles(id, {}, 5000));
    }
    {
        std::lock_guard lock(mutex);
        group_reply = "211 100 1 100 g.y\r\n";
    }
    rv::testing::LogCapture capture("rv_core::worker");
    EXPECT_EQ(f.fetch("g.y"), 0u);
    const std::string logged = capture.text();
    EXPECT_NE(logged.find("server's high mark is below the fetched mark"), std::string::npos) << logged;
    EXPECT_EQ(f.group_row("g.y").fetched_high, 5000);
    EXPECT_EQ(of_kind<CoreEvent::HeadersFetched>(f.drain()).size(), 1u);

    {
        std::lock_guard lock(mutex);
        group_reply = "211 1000 8001 9000 g.y\r\n";
        commands.clear();
    }
    EXPECT_EQ(f.fetch("g.y"), 1u);
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(std::find(commands.begin(), commands.end(), "OVER 8501-9000"), commands.end());
    }
    EXPECT_EQ(f.group_row("g.y").fetched_high, 9000);
}

// A server that reports a high mark far beyond ours gets at most as many
// article numbers asked of it forwards as a first fetch walks backwards; the
// next fetch goes on from there.
TEST(FetchFault, ForwardWalkIsCapped) {
    std::atomic<int> overs{0};
    FaultServer server([&](FaultConnection& c) {
        c.send("200 scripted server ready\r\n");
        while (auto l = c.read_line()) {
            if (*l == "CAPABILITIES") {
                c.send("101 list\r\nVERSION 2\r\nREADER\r\nOVER\r\n.\r\n");
            } else if (*l == "GROUP g.z") {
                c.send("211 10 1 9000000000000 g.z\r\n");
            } else if (l->starts_with("OVER ")) {
                ++overs;
                c.send("224 overview\r\n.\r\n");
            } else {
                c.send("500 what\r\n");
            }
        }
    });
    Fixture f(server.port());
    {
        std::lock_guard lock(f.ctx->store->mutex);
        auto made = f.ctx->store->store.set_subscribed("inn", "g.z", true);
        ASSERT_TRUE(made);
        ASSERT_TRUE(f.ctx->store->store.insert_articles(*made, {}, 1000));
    }
    EXPECT_EQ(f.fetch("g.z"), 0u);
    EXPECT_EQ(overs.load(), 100);
    EXPECT_EQ(f.group_row("g.z").fetched_high, 51000);
    EXPECT_EQ(f.fetch("g.z"), 0u);
    EXPECT_EQ(overs.load(), 200);
    EXPECT_EQ(f.group_row("g.z").fetched_high, 101000);
}
