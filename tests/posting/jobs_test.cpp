// Jobs over the whole message base, through the core with a message base
// filled before it starts: new filters, purging with compaction, and the
// search index catching up with stored texts.
#include <algorithm>

#include "posting/core_run.h"
#include "store/test_util.h"

namespace rv {
namespace {

using namespace testing;

// The articles the message base is filled with: one author and size for all.
const ArticleBuilder stored = article_summary().from("Poster", "poster@example.org").bytes(100).lines(3);

// Adds a group with its articles to the message base at `path`.
void fill(const std::filesystem::path& path, const std::string& server, const std::string& group, bool subscribed,
          const std::vector<ArticleSummary>& articles) {
    // The store is local, so it is closed on return, before the core or the next call opens the
    // same file. An ASSERT here ends only this helper, not the test that called it.
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    // The group's id comes back for an unsubscribed group too, which lets g2 in the tests below
    // hold articles without being subscribed.
    auto id = store->set_subscribed(server, group, subscribed);
    ASSERT_TRUE(id);
    // The last argument is the number of the last article in the list, so callers list articles in
    // rising order. An empty list passes 0, as back() on an empty vector is undefined.
    ASSERT_TRUE(store->insert_articles(*id, articles, articles.empty() ? 0 : articles.back().artnum));
}

// The tests put one Message-ID into several groups, and flags belong to an article's row in one
// group. The server and group names in the WHERE clause pick that single row.
std::int64_t flags_of(Store& store, const std::string& server, const std::string& group, const std::string& id) {
    return query_int(store, fmt::format("SELECT a.flags FROM articles a JOIN groups g ON g.id = a.group_id "
                                        "JOIN servers s ON s.id = g.server_id "
                                        "WHERE s.name = '{}' AND g.name = '{}' AND a.message_id = '{}'",
                                        server, group, id));
}

// Builds a filter with one condition on the subject, so a rule's effect depends on the subject
// text alone. The pattern isn't checked here, so a regex that can't compile passes through and
// reaches the core.
Filter rule(std::string name, Op op, std::string value, Action action) {
    Filter f;
    f.name = std::move(name);
    f.conditions = {Condition{Field::Subject, op, std::move(value), false}};
    f.action = action;
    return f;
}

// An index taken from run.lines also serves for run.events, as entry n of both describes the same
// event. The event there must be a Subscriptions event with at least one group. Only the first
// group is read, which is enough where each server has a single subscribed group.
std::int64_t unread_of(const CoreRun& run, std::size_t index) {
    return run.events[index].get<CoreEvent::Subscriptions>()->groups.at(0).unread;
}

// Sends three filter sets in turn to one running core: a hiding rule with two broken ones, no
// rules, then the hiding rule alone. Each step checks the events, and the last also checks the
// flags left in the message base.
TEST(SetFilters, NewFiltersChangeTheFlagsOfEverySubscribedGroup) {
    CoreRun run;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<ArticleSummary> articles = {
        stored.artnum(1).message_id("<spam@x>").subject("Cheap spam offer").date(now),
        stored.artnum(2).message_id("<hello@x>").subject("Hello").date(now)};
    fill(run.db_path(), "a", "g1", true, articles);
    fill(run.db_path(), "a", "g2", false, articles);  // not subscribed: left alone
    fill(run.db_path(), "b", "h1", true, articles);
    Config config;
    // The servers are configured as b, a, so the expected order a, b can only come from sorting by
    // name and not from the configuration.
    config.server = {offline_entry("b"), offline_entry("a")};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions a [g1]"));

    Filters filters;
    // Both patterns open something they never close, so neither compiles. They are listed B before
    // A so that the sorted order of the error lines shows, and two subscribed groups go through
    // them, which would show up any message repeated per group.
    filters.filter = {rule("Hide spam", Op::Contains, "spam", Action::Hide),
                      rule("B broken", Op::Regex, "(", Action::Highlight),
                      rule("A broken", Op::Regex, "[", Action::Highlight)};
    // Taken before the command is sent, so that the wait and since() see only what this command
    // caused. Each later step takes it again, or the FiltersApplied line of the step before would
    // end its wait at once.
    std::size_t from = run.lines.size();
    run.send(CoreCommand::SetFilters{std::make_unique<Filters>(filters)});
    ASSERT_TRUE(run.wait_for_line("FiltersApplied", from)) << run.dump();
    auto seen = run.since(from);
    // Two Subscriptions lines, two errors and FiltersApplied make five. The ASSERT also guards the
    // indexing of seen below.
    ASSERT_EQ(seen.size(), 5u) << run.dump();
    // Servers in name order, each reported after its groups; each problem once,
    // in byte order, after every group.
    EXPECT_EQ(seen[0], "Subscriptions a [g1]");
    // Both articles of g1 are unread and \"Cheap spam offer\" matches the first rule, so 2 - 1 = 1
    // is left. The broken rules in the same set don't keep the good one from working.
    EXPECT_EQ(unread_of(run, from), 1);
    EXPECT_EQ(seen[1], "Subscriptions b [h1]");
    // Only the start of the message is compared, up to the filter's name; the explanation that
    // follows is left open.
    EXPECT_TRUE(seen[2].starts_with("Error in your filters: Filter \"A broken\"")) << seen[2];
    EXPECT_TRUE(seen[3].starts_with("Error in your filters: Filter \"B broken\"")) << seen[3];
    EXPECT_EQ(seen[4], "FiltersApplied");

    // No rules at all: the earlier hiding goes again.
    from = run.lines.size();
    // An empty set must still run over the groups instead of being skipped, because flags set by
    // the earlier rules have to be taken back.
    run.send(CoreCommand::SetFilters{std::make_unique<Filters>()});
    ASSERT_TRUE(run.wait_for_line("FiltersApplied", from)) << run.dump();
    EXPECT_EQ(run.since(from), (std::vector<std::string>{"Subscriptions a [g1]", "Subscriptions b [h1]",
                                                         "FiltersApplied"}));
    // The hidden article counts as unread again: 1 + 1 = 2.
    EXPECT_EQ(unread_of(run, from), 2);

    // Back to hiding, then look at the stored flags.
    from = run.lines.size();
    Filters hide;
    hide.filter = {rule("Hide spam", Op::Contains, "spam", Action::Hide)};
    run.send(CoreCommand::SetFilters{std::make_unique<Filters>(hide)});
    ASSERT_TRUE(run.wait_for_line("FiltersApplied", from));
    // The core is stopped before the test opens the message base itself, so the flags read below
    // are the ones it ended with.
    run.stop();
    auto store = Store::open(run.db_path());
    ASSERT_TRUE(store);
    // Masking with HIDDEN keeps the check independent of other flags the row may carry.
    EXPECT_EQ(flags_of(*store, "a", "g1", "<spam@x>") & ArticleFlags::HIDDEN, ArticleFlags::HIDDEN);
    EXPECT_EQ(flags_of(*store, "b", "h1", "<spam@x>") & ArticleFlags::HIDDEN, ArticleFlags::HIDDEN);
    // The same Message-ID is hidden in g1 and not here, so the filters work on a group's rows and
    // not on the message as such.
    EXPECT_EQ(flags_of(*store, "a", "g2", "<spam@x>") & ArticleFlags::HIDDEN, 0);
    EXPECT_EQ(flags_of(*store, "a", "g1", "<hello@x>") & ArticleFlags::HIDDEN, 0);
}

// Fills two servers with old, undated, flagged, new and unsubscribed articles, then purges twice,
// with and without compaction. The exact event lists show the order of the job's steps, and the
// queries at the end show which rows are gone.
TEST(PurgeOldArticles, EverySubscribedGroupThenCompaction) {
    CoreRun run;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    // Thirty days back, 30 * 86400 = 2592000 seconds. The configuration sets no age limit, so the
    // default one has to be shorter than this for the purge to take these articles.
    std::int64_t old = now - 30 * 86400;
    const auto kept_flagged = stored.artnum(3).message_id("<flagged@x>").subject("Old but flagged").date(old).flagged();
    // One article for each case: old, without a date, old but flagged, and new. Date 0 counts as
    // older than the limit, so the undated article is expected to go.
    fill(run.db_path(), "a", "g1", true,
         {stored.artnum(1).message_id("<old1@x>").subject("Old").date(old),
          stored.artnum(2).message_id("<old0@x>").subject("Undated").date(0), kept_flagged,
          stored.artnum(4).message_id("<new@x>").subject("New").date(now)});
    fill(run.db_path(), "a", "g2", false,
         {stored.artnum(1).message_id("<old2@x>").subject("Old, unsubscribed").date(old)});
    fill(run.db_path(), "b", "h1", true, {stored.artnum(1).message_id("<old3@x>").subject("Old").date(old)});
    // This group has nothing to remove, yet it must still get its own \"Purging\" status line.
    fill(run.db_path(), "b", "h2", true, {stored.artnum(1).message_id("<new2@x>").subject("New").date(now)});
    {
        auto store = Store::open(run.db_path());
        // Gives <old3@x> a stored text. Its only article is about to be purged, so the text must
        // go with it, as the last check of this test confirms. The block closes the store before
        // the core starts.
        ASSERT_TRUE(store->store_body("<old3@x>", "Subject: Old\r\n\r\nbody\r\n", now));
    }
    Config config;
    config.server = {offline_entry("a"), offline_entry("b")};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions b [h1,h2]"));

    std::size_t from = run.lines.size();
    run.send(CoreCommand::PurgeOldArticles{true});
    ASSERT_TRUE(run.wait_for_prefix("PurgeDone", from)) << run.dump();
    // Each server finishes completely before the next begins: one status per subscribed group,
    // compaction, a cleared status, then the new counts. The unsubscribed g2 gets no line. The
    // total of 3 covers both servers: <old1@x> and <old0@x> from g1, and <old3@x> from h1.
    EXPECT_EQ(run.since(from), (std::vector<std::string>{
                                   "Status a [Purging g1\u2026]",
                                   "Status a [Compacting the message base\u2026]",
                                   "Status a []",
                                   "Subscriptions a [g1]",
                                   "Status b [Purging h1\u2026]",
                                   "Status b [Purging h2\u2026]",
                                   "Status b [Compacting the message base\u2026]",
                                   "Status b []",
                                   "Subscriptions b [h1,h2]",
                                   "PurgeDone 3",
                               }));

    // Without compaction, nothing left to remove.
    from = run.lines.size();
    run.send(CoreCommand::PurgeOldArticles{false});
    ASSERT_TRUE(run.wait_for_prefix("PurgeDone", from)) << run.dump();
    // The same sequence without the two compaction lines. The total is 0, so it counts this run
    // alone and doesn't add to the 3 from before.
    EXPECT_EQ(run.since(from), (std::vector<std::string>{
                                   "Status a [Purging g1\u2026]",
                                   "Status a []",
                                   "Subscriptions a [g1]",
                                   "Status b [Purging h1\u2026]",
                                   "Status b [Purging h2\u2026]",
                                   "Status b []",
                                   "Subscriptions b [h1,h2]",
                                   "PurgeDone 0",
                               }));
    run.stop();

    auto store = Store::open(run.db_path());
    ASSERT_TRUE(store);
    // Counts over all groups. Each Message-ID was put into one group only, so the result is 0 or
    // 1.
    auto count = [&](const std::string& id) {
        return query_int(*store, fmt::format("SELECT count(*) FROM articles WHERE message_id = '{}'", id));
    };
    EXPECT_EQ(count("<old1@x>"), 0);
    EXPECT_EQ(count("<old0@x>"), 0);
    EXPECT_EQ(count("<old3@x>"), 0);
    EXPECT_EQ(count("<flagged@x>"), 1);  // flagged articles are kept by default
    EXPECT_EQ(count("<new@x>"), 1);
    EXPECT_EQ(count("<old2@x>"), 1);  // not subscribed
    EXPECT_EQ(query_int(*store, "SELECT count(*) FROM bodies WHERE message_id = '<old3@x>'"), 0);
}

// With no server there is no group to purge and nothing to compact, but the sender still needs its
// closing event. The whole line list is compared after settling, so a stray status or error
// arriving late would fail the test.
TEST(PurgeOldArticles, NoServerGivesOnlyTheTotal) {
    CoreRun run;
    run.start(Config{});
    run.send(CoreCommand::PurgeOldArticles{true});
    ASSERT_TRUE(run.wait_for_prefix("PurgeDone"));
    run.settle();
    EXPECT_EQ(run.lines, std::vector<std::string>{"PurgeDone 0"});
}

// Reads the count over its own read-only connection while the core is running. Any failure gives
// -1, never 0, so the polling loop below can't take a failed read for a finished index.
std::int64_t unindexed(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The core may be writing at this moment. SQLite then waits up to 2000 ms for the lock
        // instead of reporting busy at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        // The step runs only if the statement was prepared. A count(*) gives one row even over an
        // empty table, so no row means an error and n stays -1.
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM bodies WHERE indexed = 0", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            n = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    // Also reached when opening failed, because SQLite usually hands out a connection in that case
    // too and it has to be released. Closing a null handle does nothing.
    sqlite3_close(db);
    return n;
}

TEST(SearchIndexing, TextsStoredBeforeTheStartBecomeSearchable) {
    CoreRun run;
    constexpr int texts = 450;  // more than two batches
    // One article for each of the 450 ordinary texts, plus number 451 for the malformed text
    // stored further down.
    std::vector<ArticleSummary> articles;
    for (int i = 1; i <= texts + 1; ++i)
        articles.push_back(stored.artnum(i).message_id(fmt::format("<t{}@x>", i)).subject("Stored").date(1000 + i));
    fill(run.db_path(), "a", "g1", true, articles);
    {
        auto store = Store::open(run.db_path());
        ASSERT_TRUE(store);
        for (int i = 1; i <= texts; ++i) {
            // Only text 7 holds the word searched for later; the others get common1, common2 and
            // so on. The search must therefore give exactly one hit.
            std::string word = i == 7 ? "zebracorn" : fmt::format("common{}", i);
            std::string raw = fmt::format("Subject: Stored\r\nMessage-ID: <t{}@x>\r\n\r\nThe word is {}.\r\n", i, word);
            ASSERT_TRUE(store->store_body(fmt::format("<t{}@x>", i), raw, 1));
        }
        // Not an article at all: NUL bytes, bytes that are no UTF-8, no end
        // of the header, a header line without a colon.
        const char raw[] = "\0\xff\xfe\x80garbage\r\nno colon here\r\n=?utf-8?B?!!!?=\xc3";
        // The length is passed because the text begins with a NUL, and a string built from the
        // pointer alone would be empty. The - 1 drops the literal's own terminator.
        std::string broken(raw, sizeof raw - 1);
        // The indexer has to get past this text as well: if it stayed unindexed, the count would
        // never reach 0 and the wait below would run out.
        ASSERT_TRUE(store->store_body(fmt::format("<t{}@x>", texts + 1), broken, 1));
        // All 451 texts are still unindexed, so storing a text doesn't index it here. Whatever is
        // searchable later was indexed by the running core.
        ASSERT_EQ(query_int(*store, "SELECT count(*) FROM bodies WHERE indexed = 0"), texts + 1);
    }
    Config config;
    config.server = {offline_entry("a")};
    run.start(std::move(config));

    // The test watches the database itself for the end of the indexing. The steady clock keeps the
    // 60 second limit unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (unindexed(run.db_path()) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Read once more because the loop also ends at the deadline. This tells a finished index from
    // a timeout or a failed read.
    ASSERT_EQ(unindexed(run.db_path()), 0);

    SearchQuery query;
    query.text = "zebracorn";
    // With subject and author switched off, the hit has to come from the indexed text.
    query.in_subject = query.in_author = false;
    std::size_t from = run.lines.size();
    run.send(CoreCommand::Search{std::make_unique<SearchQuery>(query)});
    auto found = run.wait_for_prefix("SearchResults", from);
    ASSERT_TRUE(found);
    const auto& hits = run.events[*found].get<CoreEvent::SearchResults>()->hits;
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].article.message_id, "<t7@x>");
    EXPECT_EQ(hits[0].group, "g1");
    // Goes over the whole run, so the malformed text must not have caused an error line either.
    for (const auto& line : run.lines) EXPECT_FALSE(line.starts_with("Error")) << line;
}

}  // namespace
}  // namespace rv
