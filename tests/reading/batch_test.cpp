// Header checks of every subscribed group and batch runs with downloads,
// through the core handle against the private INN server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "reading/reading_support.h"

namespace rv::reading_test {
namespace {

// Groups made on the server for one test, with their posted Message-IDs.
struct ServerGroups {
    // Keyed by group name, with the IDs in posting order; entry 0 is the first article of the
    // group's thread.
    std::map<std::string, std::vector<std::string>> ids;

    // Makes a group under a new name and posts the given number of articles to it in one go. With
    // 0 the group stays empty and nothing is posted. The returned name is the key into ids.
    std::string make(const testing::TempDir& dir, std::string_view stem, int articles) {
        std::string group = unique(fmt::format("ravlo.{}", stem));
        new_group(group);
        std::vector<std::string> texts;
        for (int i = 0; i < articles; ++i) {
            std::string id = fmt::format("<{}@reading.test>", unique("batch"));
            ids[group].push_back(id);
            // The first article refers to nothing and each later one to the first. Three articles
            // therefore form one thread: a root with two direct replies.
            std::string refs = i == 0 ? "" : ids[group][0];
            texts.push_back(article_text(group, id, fmt::format("Article {} of {}", i + 1, group),
                                         fmt::format("Text number {}.\n", i + 1), refs));
        }
        if (!texts.empty()) post(dir, texts);
        return group;
    }
};

// Gives those of the IDs whose text is stored, in the order they were passed. Comparing the result
// with the input thus checks that all are there. A message base that can't be opened gives an
// empty list.
std::vector<std::string> stored_bodies(const std::filesystem::path& db, const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    auto store = Store::open(db);
    if (!store) return out;
    for (const auto& id : ids) {
        // Two checks in one: the read itself worked, and it found a text.
        auto body = store->get_body(id);
        if (body && *body) out.push_back(id);
    }
    return out;
}

// Both server names lead to the same INN server, so one group can be subscribed twice under
// different servers. The test checks the counts for each pair, the order within one server, the
// final status and the thread built from the headers.
TEST(Check, EverySubscribedGroupOfTwoServers) {
    CoreUnderTest t;
    ServerGroups made;
    std::string g1 = made.make(t.dir, "check", 3);
    // Made after g1 with the same stem. The order check further down expects g1 before g2, so the
    // names have to sort in the order they were made.
    std::string g2 = made.make(t.dir, "check", 2);
    // Beta comes first and g2 is on both servers, which makes three fetches: g1 and g2 on alpha,
    // g2 on beta.
    t.start({inn_server_config("beta", {{g2, subscribed_group()}}),
             inn_server_config("alpha", {{g1, subscribed_group()}, {g2, subscribed_group()}})});
    t.wait_for([&](const CoreEvent&) { return t.all<CoreEvent::Subscriptions>().size() >= 2; });
    t.drain();

    t.send(CoreCommand::FetchAllHeaders{});
    t.wait_for([&](const CoreEvent&) { return t.all<CoreEvent::HeadersFetched>().size() >= 3; });
    std::vector<std::string> alpha;
    std::map<std::pair<std::string, std::string>, std::uint64_t> counts;
    // The map makes the comparison independent of how the two servers' results interleave, while
    // the vector keeps the order in which alpha's own groups finished. The key needs the server,
    // as g2 appears under both.
    for (const auto* h : t.all<CoreEvent::HeadersFetched>()) {
        counts[{h->server, h->group}] = h->new_articles;
        if (h->server == "alpha") alpha.push_back(h->group);
    }
    EXPECT_EQ(counts, (std::map<std::pair<std::string, std::string>, std::uint64_t>{
                          {{"alpha", g1}, 3}, {{"alpha", g2}, 2}, {{"beta", g2}, 2}}));
    // One server's groups in turn, by name.
    EXPECT_EQ(alpha, (std::vector<std::string>{g1, g2}));
    // The cleared status may come after the last HeadersFetched, so the run is left to finish
    // before errors and statuses are examined.
    t.settle();
    EXPECT_TRUE(t.all<CoreEvent::Error>().empty());
    // Each server's status line ends cleared.
    for (std::string server : {"alpha", "beta"}) {
        // Starts from a text that can't pass, so a server that sent no status at all fails the
        // check.
        std::string last = "unset";
        for (const auto* s : t.all<CoreEvent::Status>()) {
            if (s->server == server) last = s->text;
        }
        EXPECT_EQ(last, "") << server;
    }

    // The group now loads with its thread.
    auto* loaded = t.send_and_wait<CoreEvent::GroupLoaded>(CoreCommand::LoadGroup{"alpha", g1});
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->view->articles.size(), 3u);
    ASSERT_EQ(loaded->view->roots.size(), 1u);
    // The second and third articles both refer to the first, so they are its direct children.
    EXPECT_EQ(loaded->view->roots[0].children.size(), 2u);
}

// The server is configured without any groups, so headers can be fetched for a group that isn't
// subscribed.
TEST(Check, OneGroupsHeaders) {
    CoreUnderTest t;
    ServerGroups made;
    std::string g1 = made.make(t.dir, "one", 2);
    t.start({inn_server_config("alpha")});
    t.wait_for_kind<CoreEvent::Subscriptions>();
    auto* fetched = t.send_and_wait<CoreEvent::HeadersFetched>(CoreCommand::FetchHeaders{"alpha", g1});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->server, "alpha");
    EXPECT_EQ(fetched->group, g1);
    EXPECT_EQ(fetched->new_articles, 2u);
}

// Runs a batch over two servers, reads the stored texts back, searches them, and then repeats the
// batch on the same message base to see that nothing is fetched twice.
TEST(Batch, HeadersAndTextsWithTotals) {
    CoreUnderTest t;
    ServerGroups made;
    std::string g1 = made.make(t.dir, "batch", 3);
    std::string g2 = made.make(t.dir, "batch", 2);
    t.start({inn_server_config("alpha"), inn_server_config("beta")});
    t.wait_for([&](const CoreEvent&) { return t.all<CoreEvent::Subscriptions>().size() >= 2; });
    t.drain();

    // Neither group is subscribed; the batch names them itself. The flag at the end asks for the
    // texts as well, so both totals are 3 + 2 = 5.
    auto* done = t.send_and_wait<CoreEvent::BatchDone>(
        CoreCommand::RunBatch{"nightly", {{"beta", g2}, {"alpha", g1}}, true});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name, "nightly");
    EXPECT_EQ(done->new_articles, 5u);
    EXPECT_EQ(done->downloaded, 5u);
    EXPECT_TRUE(t.all<CoreEvent::Error>().empty());

    // Other statuses are passed over. What remains must count 1 to 3 of 3 without a gap or a
    // repeat.
    std::vector<std::string> alpha_downloads;
    for (const auto* s : t.all<CoreEvent::Status>()) {
        if (s->server == "alpha" && s->text.find("downloading") != std::string::npos) alpha_downloads.push_back(s->text);
    }
    EXPECT_EQ(alpha_downloads, (std::vector<std::string>{
                                   fmt::format("{}: downloading article 1 of 3\u2026", g1),
                                   fmt::format("{}: downloading article 2 of 3\u2026", g1),
                                   fmt::format("{}: downloading article 3 of 3\u2026", g1)}));
    // Each server's run ends with its status cleared, then its subscriptions.
    for (std::string server : {"alpha", "beta"}) {
        // Holds pointers into t.events, so nothing may be received while it is in use.
        std::vector<const CoreEvent*> mine;
        for (const auto& e : t.events) {
            if (auto* s = e.get<CoreEvent::Status>(); s && s->server == server) mine.push_back(&e);
            if (auto* s = e.get<CoreEvent::Subscriptions>(); s && s->server == server) mine.push_back(&e);
        }
        ASSERT_GE(mine.size(), 2u) << server;
        ASSERT_TRUE(mine[mine.size() - 2]->is<CoreEvent::Status>()) << server;
        EXPECT_EQ(mine[mine.size() - 2]->get<CoreEvent::Status>()->text, "") << server;
        EXPECT_TRUE(mine.back()->is<CoreEvent::Subscriptions>()) << server;
    }

    // In the order g1, then g2, which stored_bodies keeps, so the two lists can be compared
    // directly.
    std::vector<std::string> all_ids = made.ids[g1];
    all_ids.insert(all_ids.end(), made.ids[g2].begin(), made.ids[g2].end());
    // The core is stopped before the test reads the message base, and started again on the same
    // one further down.
    t.stop();
    EXPECT_EQ(stored_bodies(t.db_path(), all_ids), all_ids);
    {
        // Downloaded texts are indexed.
        auto store = Store::open(t.db_path());
        ASSERT_TRUE(store);
        SearchQuery q;
        // The inner quotes make it a phrase. \"Text number 2\" stands in the second article of
        // each group, so two hits are due, and the subjects don't contain it.
        q.text = "\"Text number 2\"";
        auto hits = store->search(q);
        ASSERT_TRUE(hits);
        EXPECT_EQ(hits->size(), 2u);
    }

    // Nothing new the second time, and nothing left to download.
    t.start({inn_server_config("alpha"), inn_server_config("beta")});
    // Both totals are 0 on the stored data: the headers are known and each text is already there.
    done = t.send_and_wait<CoreEvent::BatchDone>(CoreCommand::RunBatch{"nightly", {{"beta", g2}, {"alpha", g1}}, true});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->new_articles, 0u);
    EXPECT_EQ(done->downloaded, 0u);
}

// With the flag off, the same command counts new headers and must leave the texts alone.
TEST(Batch, HeadersOnlyAndEmptyBatches) {
    CoreUnderTest t;
    ServerGroups made;
    std::string g1 = made.make(t.dir, "headers", 2);
    t.start({inn_server_config("alpha")});
    t.wait_for_kind<CoreEvent::Subscriptions>();

    auto* done = t.send_and_wait<CoreEvent::BatchDone>(CoreCommand::RunBatch{"quick", {{"alpha", g1}}, false});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->new_articles, 2u);
    EXPECT_EQ(done->downloaded, 0u);
    // Gives a download that shouldn't happen the time to show up before the texts are looked for.
    t.settle();
    EXPECT_TRUE(stored_bodies(t.db_path(), made.ids[g1]).empty());

    // A batch without groups still has to send its closing event, or whoever waits for it would
    // wait in vain.
    done = t.send_and_wait<CoreEvent::BatchDone>(CoreCommand::RunBatch{"none", {}, true});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->name, "none");
    EXPECT_EQ(done->new_articles, 0u);
    EXPECT_EQ(done->downloaded, 0u);
}

// A group whose header fetch fails still gets its texts downloaded; an
// article gone from the server is skipped without an error and not counted.
TEST(Batch, AnArticleNoLongerOnTheServerIsSkipped) {
    CoreUnderTest t;
    ServerGroups made;
    std::string elsewhere = made.make(t.dir, "elsewhere", 1);
    std::string missing_group = unique("ravlo.notonserver");
    // This article is on the server, but in another group than the one it is stored under below.
    // Its text can still be fetched, as the Message-ID is enough to ask for it.
    std::string real = made.ids[elsewhere][0];
    // Never posted, so the server has no article with this ID.
    std::string gone = fmt::format("<{}@reading.test>", unique("gone"));
    // Puts both articles into the message base before the core starts, under a group the server
    // doesn't have. The batch can't get headers for that group and has to work from these rows.
    t.with_store([&](Store& s) {
        auto id = s.set_subscribed("alpha", missing_group, true);
        ASSERT_TRUE(id);
        ArticleSummary a, b;
        a.artnum = 1;
        a.message_id = real;
        a.subject = "Real";
        b.artnum = 2;
        b.message_id = gone;
        b.subject = "Gone";
        ASSERT_TRUE(s.insert_articles(*id, {a, b}, 2));
    });
    t.start({inn_server_config("alpha")});
    t.wait_for_kind<CoreEvent::Subscriptions>();
    t.drain();

    auto* done = t.send_and_wait<CoreEvent::BatchDone>(CoreCommand::RunBatch{"b", {{"alpha", missing_group}}, true});
    ASSERT_TRUE(done);
    EXPECT_EQ(done->new_articles, 0u);
    EXPECT_EQ(done->downloaded, 1u);
    // An error about the group's headers is allowed but not required. Any other context fails,
    // including one about the missing article.
    for (const auto* e : t.all<CoreEvent::Error>()) {
        EXPECT_EQ(e->context, fmt::format("getting headers for {}", missing_group)) << e->message;
    }
    // Newest first: the gone article (number 2) is tried before the real one.
    std::vector<std::string> downloads;
    for (const auto* s : t.all<CoreEvent::Status>()) {
        if (s->text.find("downloading") != std::string::npos) downloads.push_back(s->text);
    }
    // Both articles get a status line, though only one is counted as downloaded: the status tells
    // of the attempt, the total of the success.
    EXPECT_EQ(downloads.size(), 2u);
    t.stop();
    EXPECT_EQ(stored_bodies(t.db_path(), {real, gone}), std::vector<std::string>{real});
}

// The commands whose jobs live beside the reading jobs, sent through the
// core handle: each gives the events the dispatch table names.
TEST(OtherCommands, EachGivesItsEvents) {
    // Sends the commands one after another to the same core, so each step builds on the group and
    // the subscription left by those before it.
    CoreUnderTest t;
    ServerGroups made;
    std::string g1 = made.make(t.dir, "others", 2);
    t.start({inn_server_config("alpha"), inn_server_config("beta")});
    t.wait_for([&](const CoreEvent&) { return t.all<CoreEvent::Subscriptions>().size() >= 2; });

    auto* list = t.send_and_wait<CoreEvent::GroupList>(CoreCommand::GetGroupList{"alpha"});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->server, "alpha");
    // Holds only this command's statuses. The exact count here, and the checks for a first or last
    // entry below, need the event list to start afresh with each send_and_wait.
    auto statuses = t.statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Getting the group list\u2026");
    // The number in front isn't compared, because the server is shared and its groups vary with
    // the tests that ran before.
    EXPECT_TRUE(statuses[1].ends_with(" groups")) << statuses[1];
    EXPECT_TRUE(std::any_of(list->groups.begin(), list->groups.end(), [&](const auto& g) { return g.name == g1; }));

    // Subscribing also fetches the headers, so this single command ends in HeadersFetched with
    // both articles. The new subscription list is reported before that.
    auto* fetched = t.send_and_wait<CoreEvent::HeadersFetched>(CoreCommand::SetSubscribed{"alpha", g1, true});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->new_articles, 2u);
    ASSERT_FALSE(t.events.empty());
    EXPECT_TRUE(t.events[0].is<CoreEvent::Subscriptions>());

    auto* subs = t.send_and_wait<CoreEvent::Subscriptions>(CoreCommand::MarkExistingRead{"alpha", {g1}});
    ASSERT_TRUE(subs);
    EXPECT_EQ(t.statuses().back(), "");

    auto* applied = t.send_and_wait<CoreEvent::FiltersApplied>(CoreCommand::SetFilters{std::make_unique<Filters>()});
    ASSERT_TRUE(applied);
    // Even an empty filter set makes each of the two servers report its subscriptions, the one
    // without groups included.
    EXPECT_GE(t.all<CoreEvent::Subscriptions>().size(), 2u);

    auto* purged = t.send_and_wait<CoreEvent::PurgeDone>(CoreCommand::PurgeOldArticles{true});
    ASSERT_TRUE(purged);
    EXPECT_EQ(t.statuses().back(), "");

    std::string id = fmt::format("<{}@reading.test>", unique("post"));
    std::string article = article_text(g1, id, "Posted through the core", "Hello.\r\n");
    auto* posted = t.send_and_wait<CoreEvent::Posted>(CoreCommand::Post{"alpha", {g1}, id, article});
    // On failure the reason from PostFailed is printed. The empty check keeps [0] valid when
    // neither event arrived.
    ASSERT_TRUE(posted) << (t.all<CoreEvent::PostFailed>().empty() ? "" : t.all<CoreEvent::PostFailed>()[0]->error);
    EXPECT_EQ(posted->message_id, id);
    // The first status after the command, so nothing from the purge before it may still be in the
    // list.
    EXPECT_EQ(t.statuses().front(), "Posting\u2026");
    EXPECT_TRUE(t.all<CoreEvent::Error>().empty());
}

}  // namespace
}  // namespace rv::reading_test
