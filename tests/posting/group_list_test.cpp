// The group list, subscribing and marking existing articles read, through
// the core against INN.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "posting/core_run.h"
#include "support/fault_server.h"

namespace rv {
namespace {

using namespace testing;

// Drives a whole core through CoreRun and compares the events it sends, as lines of text, with the
// expected sequence. A test waits for the first Subscriptions line, notes the number of lines so
// far, sends a command, waits for a line that answers it and checks what came since. Where the
// database is inspected too, the core is stopped before the store is opened. The last test
// replaces INN with a scripted server to get malformed and refused lists.
const CoreEvent::GroupList& group_list(const CoreRun& run, std::size_t index) {
    // poll() appends to events and lines together, so an index found by wait_for fits both. The
    // index must be that of a GroupList event, since the pointer is dereferenced unchecked, and
    // the reference holds only until a later poll() adds events and may move the vector.
    return *run.events[index].get<CoreEvent::GroupList>();
}

TEST(GroupList, ThousandsOfGroupsStoredAndSearchable) {
    // Once per server: 2500 extra groups besides the fixtures' ones.
    std::string make = fmt::format("'{}' newgroups '{}' ravlo.many 2500", RV_INN_SCRIPT, inn().dir);
    // The groups are made before the core starts, so the list it fetches already contains them.
    ASSERT_EQ(std::system(make.c_str()), 0);

    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port)};
    run.start(std::move(config));
    // Waiting for the startup report puts it before the index taken next, so since(from) holds
    // just what the command caused.
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []"));

    std::size_t from = run.lines.size();
    run.send(CoreCommand::GetGroupList{"inn"});
    auto listed = run.wait_for_prefix("GroupList inn", from);
    ASSERT_TRUE(listed) << run.dump();
    auto seen = run.since(from);
    // Exactly three events: the progress text, the count, and the list that the wait ended on.
    ASSERT_EQ(seen.size(), 3u) << run.dump();
    EXPECT_EQ(seen[0], "Status inn [Getting the group list\u2026]");
    const auto& groups = group_list(run, *listed).groups;
    // The 2500 groups made above plus five of the fixtures: test, empty, nopost, moderated and
    // bulk.
    EXPECT_GE(groups.size(), 2505u);
    EXPECT_EQ(seen[1], fmt::format("Status inn [{} groups]", groups.size()));
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    auto find = [&](const std::string& name) {
        return std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    };
    // find() returns end() for an absent name, which must not be dereferenced.
    ASSERT_NE(find("ravlo.nopost"), groups.end());
    EXPECT_EQ(find("ravlo.nopost")->posting, GroupPosting::No);
    EXPECT_EQ(find("ravlo.moderated")->posting, GroupPosting::Moderated);
    ASSERT_NE(find("ravlo.test"), groups.end());
    EXPECT_GE(find("ravlo.test")->high, 3);
    EXPECT_FALSE(find("ravlo.test")->subscribed);

    // The stored list answers name searches without the server.
    from = run.lines.size();
    // The search ignores case and matches inside the name. Of the numbers 1 to 2500, "many.25"
    // fits 25, 250 to 259 and 2500, twelve names in all; 125 does not fit because the dot must
    // come right before 25.
    run.send(CoreCommand::ListGroups{"inn", "MANY.25"});
    auto found = run.wait_for_prefix("GroupList inn", from);
    ASSERT_TRUE(found);
    std::vector<std::string> names;
    for (const auto& g : group_list(run, *found).groups) names.push_back(g.name);
    std::vector<std::string> want = {"ravlo.many.25"};
    for (int i = 250; i <= 259; ++i) want.push_back(fmt::format("ravlo.many.{}", i));
    want.push_back("ravlo.many.2500");
    // The core answers in text order, where "2500" comes between "250" and "251", so the list
    // built by number has to be sorted the same way.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);

    // A server without a pool: the error and no list.
    from = run.lines.size();
    run.send(CoreCommand::GetGroupList{"nowhere"});
    ASSERT_TRUE(run.wait_for_prefix("Error", from));
    // The wait ends at the error, but the line that clears the status comes after it. Settling
    // collects that line and would also catch an unwanted list.
    run.settle();
    EXPECT_EQ(run.since(from), (std::vector<std::string>{
                                   "Status nowhere [Getting the group list\u2026]",
                                   "Error getting the group list from nowhere: unknown server 'nowhere'",
                                   "Status nowhere []",
                               }));
}

TEST(Subscribing, SubscribeFetchesUnsubscribeOnlyReports) {
    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port)};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []"));

    std::size_t from = run.lines.size();
    run.send(CoreCommand::SetSubscribed{"inn", "ravlo.test", true});
    auto fetched = run.wait_for_prefix("HeadersFetched inn ravlo.test", from);
    ASSERT_TRUE(fetched) << run.dump();
    // The new subscription is reported first, before the fetch that it sets off.
    EXPECT_EQ(run.lines[from], "Subscriptions inn [ravlo.test]");
    // The database is new, so the first fetch must bring articles.
    EXPECT_NE(run.lines[*fetched], "HeadersFetched inn ravlo.test 0");

    // Lets the remaining events of the fetch arrive, so that they don't count as effects of
    // unsubscribing.
    run.settle();
    from = run.lines.size();
    run.send(CoreCommand::SetSubscribed{"inn", "ravlo.test", false});
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []", from));
    // The expected line has come already; this extra time is what shows that no fetch or other
    // event follows it.
    run.settle();
    EXPECT_EQ(run.since(from), std::vector<std::string>{"Subscriptions inn []"});

    // Unsubscribing keeps what was stored.
    run.stop();
    // stop() has to come first, as it waits for the core's thread and frees the database.
    auto store = Store::open(run.db_path());
    ASSERT_TRUE(store);
    EXPECT_GE(query_int(*store, "SELECT count(*) FROM articles a JOIN groups g ON g.id = a.group_id "
                                "WHERE g.name = 'ravlo.test'"),
              3);
}

TEST(MarkExistingRead, ServerHighMarksBecomeReadPositions) {
    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port)};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []"));

    std::size_t from = run.lines.size();
    // Four kinds of name: a group with articles, one the server lacks, one with a space that can't
    // be a valid group name, and an empty group.
    run.send(CoreCommand::MarkExistingRead{"inn", {"ravlo.test", "ravlo.nonexistent", "ravlo.test extra", "ravlo.empty"}});
    ASSERT_TRUE(run.wait_for_prefix("Subscriptions inn", from)) << run.dump();
    // Progress counts each name, carried or not, and the bad ones raise no Error line. The final
    // report is empty because marking a group read does not subscribe to it.
    EXPECT_EQ(run.since(from), (std::vector<std::string>{
                                   "Status inn [Marking existing articles read: 1/4]",
                                   "Status inn [Marking existing articles read: 2/4]",
                                   "Status inn [Marking existing articles read: 3/4]",
                                   "Status inn [Marking existing articles read: 4/4]",
                                   "Status inn []",
                                   "Subscriptions inn []",
                               }));

    // The first fetch after it stores the group's articles already read.
    from = run.lines.size();
    run.send(CoreCommand::SetSubscribed{"inn", "ravlo.test", true});
    auto fetched = run.wait_for_prefix("HeadersFetched inn ravlo.test", from);
    ASSERT_TRUE(fetched) << run.dump();
    // Subscribing already sent one such line before the fetch. Searching from the fetch onwards
    // finds the later report, whose count includes the stored articles.
    auto subs = run.wait_for_prefix("Subscriptions inn [ravlo.test]", *fetched);
    ASSERT_TRUE(subs) << run.dump();
    const auto& groups = run.events[*subs].get<CoreEvent::Subscriptions>()->groups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_GE(groups[0].count, 3);

    // A server without a pool: one error, the status cleared, the report.
    from = run.lines.size();
    run.send(CoreCommand::MarkExistingRead{"nowhere", {"ravlo.test"}});
    ASSERT_TRUE(run.wait_for_prefix("Subscriptions nowhere", from));
    // Unlike a known server, this one gets no progress line: the error comes first.
    EXPECT_EQ(run.since(from), (std::vector<std::string>{
                                   "Error marking existing articles read: unknown server 'nowhere'",
                                   "Status nowhere []",
                                   "Subscriptions nowhere []",
                               }));

    run.stop();
    auto store = Store::open(run.db_path());
    ASSERT_TRUE(store);
    // query_int gives -1 for no row and -2 for a query that fails to prepare, so this bound also
    // fails when the group was never stored.
    EXPECT_GE(query_int(*store, "SELECT read_up_to FROM groups WHERE name = 'ravlo.test'"), 3);
    // Everything up to the position came in read (other tests may post to
    // the group meanwhile, so later articles are not looked at).
    const std::string up_to = "FROM articles a JOIN groups g ON g.id = a.group_id "
                              "WHERE g.name = 'ravlo.test' AND a.artnum <= g.read_up_to";
    // Without this check the next one would pass on an empty set: no articles also means no unread
    // ones.
    EXPECT_GE(query_int(*store, "SELECT count(*) " + up_to), 3);
    // Bit 0 of flags marks an article as read, so this counts the unread ones up to the position.
    EXPECT_EQ(query_int(*store, "SELECT count(*) " + up_to + " AND (a.flags & 1) = 0"), 0);
    // Groups the server does not carry get no row.
    EXPECT_EQ(query_int(*store, "SELECT count(*) FROM groups WHERE name = 'ravlo.nonexistent'"), 0);
    EXPECT_EQ(query_int(*store, "SELECT count(*) FROM groups WHERE name = 'ravlo.test extra'"), 0);
    // An empty group gets its row with the read position.
    EXPECT_GE(query_int(*store, "SELECT read_up_to FROM groups WHERE name = 'ravlo.empty'"), 0);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

using namespace testing;

// A server whose LIST ACTIVE answer holds lines that lack fields, and that
// refuses the list to a second connection.
void list_with_bad_lines(harness::FaultConnection& c) {
    // Shared by all connections and atomic because they may be served on different threads. The
    // increment yields the old value: 0 for the first connection, which gets the list, and 1 for
    // the second, which is refused.
    static std::atomic<int> connections{0};
    bool refuse = connections++ > 0;
    c.send("200 scripted server ready\r\n");
    while (auto line = c.read_line()) {
        if (*line == "CAPABILITIES") {
            c.send("101 list\r\nVERSION 2\r\nREADER\r\nLIST ACTIVE\r\n.\r\n");
        } else if (*line == "LIST ACTIVE") {
            if (refuse) {
                c.send("503 list not available\r\n");
                // Keeps the connection open after the refusal, so later commands such as QUIT are
                // still answered.
                continue;
            }
            // The fields are name, high, low and status. One line has no low mark or status, one
            // is empty, and one has the unknown status q, so three of the five can be used. "0 1"
            // is an empty group, its high mark one below the low.
            c.send("215 list follows\r\n"
                   "good.one 20 10 y\r\n"
                   "broken.line 20\r\n"
                   "good.two 5 1 m\r\n"
                   "\r\n"
                   "good.three 0 1 q\r\n"
                   ".\r\n");
        } else if (*line == "QUIT") {
            c.send("205 bye\r\n");
            return;
        } else {
            // Other commands get an answer too, so the client is not left waiting for a reply.
            c.send("500 what\r\n");
        }
    }
}

TEST(GroupList, LinesThatDoNotParseAreLeftOutAndARefusalIsReported) {
    harness::FaultServer server(list_with_bad_lines);
    CoreRun run;
    Config config;
    config.server = {inn_entry("fault", server.port())};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions fault []"));

    std::size_t from = run.lines.size();
    run.send(CoreCommand::GetGroupList{"fault"});
    auto listed = run.wait_for_prefix("GroupList fault", from);
    ASSERT_TRUE(listed) << run.dump();
    // The count in the status is that of the parsed groups, and the skipped lines cause no Error
    // event.
    EXPECT_EQ(run.since(from), (std::vector<std::string>{"Status fault [Getting the group list\u2026]",
                                                         "Status fault [3 groups]", "GroupList fault 3"}));
    const auto& groups = run.events[*listed].get<CoreEvent::GroupList>()->groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "good.one");
    EXPECT_EQ(groups[0].posting, GroupPosting::Yes);
    EXPECT_EQ(groups[0].low, 10);
    EXPECT_EQ(groups[0].high, 20);
    // The list is sorted by name, not kept in the server's order: "good.three" comes before
    // "good.two" because h sorts before w.
    EXPECT_EQ(groups[1].name, "good.three");
    EXPECT_EQ(groups[1].posting, GroupPosting::Yes);  // an unknown status letter posts like "y"
    EXPECT_EQ(groups[2].posting, GroupPosting::Moderated);

    // A new core opens a new connection, which the scripted server refuses
    // the list: one error, no list, and the progress text is cleared.
    run.stop();
    CoreRun again;
    Config second;
    second.server = {inn_entry("fault", server.port())};
    again.start(std::move(second));
    ASSERT_TRUE(again.wait_for_line("Subscriptions fault []"));
    // The index now counts the second core's lines, which start again from zero.
    from = again.lines.size();
    again.send(CoreCommand::GetGroupList{"fault"});
    ASSERT_TRUE(again.wait_for_prefix("Error", from)) << again.dump();
    // The status is cleared after the error, so the wait alone would miss the last line; the pause
    // also shows that no GroupList follows.
    again.settle();
    EXPECT_EQ(again.since(from),
              (std::vector<std::string>{"Status fault [Getting the group list\u2026]",
                                        "Error getting the group list from fault: server said 503: list not available",
                                        "Status fault []"}));
}

}  // namespace
}  // namespace rv
