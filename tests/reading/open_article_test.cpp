// The core's command dispatch and the opening of articles and binaries,
// through the core handle against the private INN server.
#include <gtest/gtest.h>

#include <algorithm>

#include "message/binary.h"
#include "reading/reading_support.h"
#include "store/test_util.h"

namespace rv::reading_test {
namespace {

// The yEnc parts of one file: each chunk encoded on its own, its header and
// trailer rewritten into the numbered-part form.
std::vector<std::string> yenc_parts(const std::string& name, const std::string& data, std::size_t count) {
    std::vector<std::string> parts;
    // Rounds up so that count chunks cover all of data, the last one taking what is left: 3000
    // bytes in 3 parts give 1000 each, 3001 bytes give 1001, 1001 and 999. count must not be zero,
    // and the start of the last chunk must not lie past the end of data, where substr throws.
    std::size_t chunk = (data.size() + count - 1) / count;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t begin = i * chunk;
        std::string piece = data.substr(begin, chunk);
        std::string block = binary::encode_yenc(name, piece);
        // The block is cut between the end of its first line and the start of its =yend line.
        // Whatever line end stands before =yend stays in lines, and the new trailer relies on it
        // to begin on a line of its own.
        std::size_t first_end = block.find("\r\n");
        std::size_t last_begin = block.rfind("=yend");
        std::string lines = block.substr(first_end + 2, last_begin - first_end - 2);
        std::string trailer = block.substr(last_begin);
        // The block was encoded from this chunk alone, so its crc32 is the checksum of the part
        // and can serve as pcrc32. The 6 skips "crc32=" itself, the 8 takes the hex digits.
        std::string crc = trailer.substr(trailer.find("crc32=") + 6, 8);
        // yEnc counts part offsets from 1, with the end included: the second of three 1000-byte
        // parts says begin=1001 end=2000. The size in the first line is that of the whole file,
        // the size in the trailer that of the part.
        parts.push_back(fmt::format("=ybegin part={} total={} line=128 size={} name={}\r\n=ypart begin={} end={}\r\n{}"
                                    "=yend size={} part={} pcrc32={}\r\n",
                                    i + 1, count, data.size(), name, begin + 1, begin + piece.size(), lines,
                                    piece.size(), i + 1, crc));
    }
    return parts;
}

// Gives the same pseudo-random bytes in each run, from a fixed seed, so a failed comparison can be
// repeated. size must be at least 5, because the first five bytes are overwritten at the end.
std::string binary_data(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : data) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The byte is taken
        // from bits 23 to 30, since the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    // Bytes yEnc must escape, and a dot at a line start.
    data[0] = '.';
    data[1] = '\0';
    data[2] = '\r';
    data[3] = '\n';
    data[4] = '=';
    return data;
}

// Fills the message base with a small known group, then runs the core with two configured servers.
// The tests compare events with this state: three unread articles, the second a reply to the
// first, the third a reply to an article that is not stored.
class Dispatch : public ::testing::Test {
protected:
    CoreUnderTest t;
    std::string group = "ravlo.dispatch";

    void SetUp() override {
        // The base is filled through a Store of its own, which is gone again before the core opens
        // the file.
        t.with_store([&](Store& s) {
            auto id = s.set_subscribed("inn", group, true);
            ASSERT_TRUE(id);
            ASSERT_TRUE(s.set_subscribed("inn", "ravlo.other", false));
            const auto tester = testing::article_summary().from("Tester", "tester@example.invalid");
            std::vector<ArticleSummary> articles{
                tester.artnum(1).message_id("<a1@dispatch>").subject("Opening words").date(1700000001),
                tester.artnum(2)
                    .message_id("<a2@dispatch>")
                    .subject("Re: Opening words")
                    .references({"<a1@dispatch>"})
                    .date(1700000002),
                tester.artnum(3)
                    .message_id("<a3@dispatch>")
                    .subject("Another topic")
                    .references({"<gone@dispatch>"})
                    .date(1700000003),
            };
            ASSERT_TRUE(s.insert_articles(*id, articles, 3));
            // Only article 1 gets a body, and it is never posted to the server, so opening it or
            // finding "walrus" can succeed from the message base alone.
            ASSERT_TRUE(s.store_body("<a1@dispatch>", "Subject: Opening words\r\n\r\nThe walrus speaks.\r\n", 1));
            ASSERT_TRUE(s.index_body("<a1@dispatch>", "The walrus speaks."));
        });
        // Two servers: commands that report every server's subscriptions
        // must walk both, in name order.
        t.start({inn_server_config("inn"), inn_server_config("another")});
        // The start-up reports of both servers.
        t.wait_for([](const CoreEvent& e) {
            auto* s = e.get<CoreEvent::Subscriptions>();
            return s && s->server == "inn";
        });
        // Gives late start-up events 50 ms to arrive and then forgets them, so a test starts with
        // an empty list.
        t.drain();
    }

    // The view belongs to an event in t.events: read it before the next drain or send_and_wait,
    // which clear that list. Null when no GroupLoaded came in time.
    const GroupView* load() {
        auto* loaded = t.send_and_wait<CoreEvent::GroupLoaded>(CoreCommand::LoadGroup{"inn", group});
        return loaded ? loaded->view.get() : nullptr;
    }

    std::vector<std::string> subscription_servers() {
        std::vector<std::string> out;
        for (const auto* s : t.all<CoreEvent::Subscriptions>()) out.push_back(s->server);
        return out;
    }

    // Gives -1 when the report does not list the group at all, so a missing group cannot pass for
    // one with 0 unread.
    std::int64_t unread_of(const std::vector<GroupSummary>& groups) {
        for (const auto& g : groups) {
            if (g.name == group) return g.unread;
        }
        return -1;
    }

    // Waits for the Subscriptions of every server and gives the servers' names.
    std::vector<std::string> wait_all_subscriptions() {
        // The predicate ignores the event it is given and counts the reports collected so far, one
        // for each of the two servers. Reports left from an earlier command would count too, so
        // drain before sending.
        t.wait_for([&](const CoreEvent&) { return t.all<CoreEvent::Subscriptions>().size() >= 2; });
        return subscription_servers();
    }
};

TEST_F(Dispatch, ListGroupsLoadGroupAndSearch) {
    // An empty filter lists the stored groups whether subscribed or not: ravlo.other was stored
    // with false and still appears.
    auto* list = t.send_and_wait<CoreEvent::GroupList>(CoreCommand::ListGroups{"inn", ""});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->server, "inn");
    ASSERT_EQ(list->groups.size(), 2u);
    EXPECT_EQ(list->groups[0].name, "ravlo.dispatch");
    EXPECT_EQ(list->groups[1].name, "ravlo.other");

    // The filter matches a piece of the name without regard to case, so "OTH" finds ravlo.other.
    list = t.send_and_wait<CoreEvent::GroupList>(CoreCommand::ListGroups{"inn", "OTH"});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->groups.size(), 1u);
    EXPECT_EQ(list->groups[0].name, "ravlo.other");

    // For this command an unconfigured server means an empty list, not an error.
    list = t.send_and_wait<CoreEvent::GroupList>(CoreCommand::ListGroups{"unknown", ""});
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->groups.empty());

    const GroupView* view = load();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->server, "inn");
    EXPECT_EQ(view->group, group);
    ASSERT_EQ(view->articles.size(), 3u);
    EXPECT_EQ(view->articles[0].artnum, 1);
    EXPECT_EQ(view->articles[2].artnum, 3);
    // One thread with a reply, and one whose parent is not stored.
    ASSERT_EQ(view->roots.size(), 2u);
    // article is an index into view->articles, not an article number: index 0 is article 1, and
    // index 1 below is its reply, article 2.
    EXPECT_EQ(view->roots[0].article, std::optional<std::size_t>(0));
    ASSERT_EQ(view->roots[0].children.size(), 1u);
    EXPECT_EQ(view->roots[0].children[0].article, std::optional<std::size_t>(1));
    // (A placeholder with a single reply gives way to that reply.)
    EXPECT_EQ(view->roots[1].article, std::optional<std::size_t>(2));
    EXPECT_EQ(view->posting, PostingStatus::Yes);

    auto query = std::make_unique<SearchQuery>();
    query->text = "walrus";
    // Taken before the move empties query. The results must hand back the very same object, not a
    // copy, so comparing addresses is enough.
    SearchQuery* sent = query.get();
    auto* hits = t.send_and_wait<CoreEvent::SearchResults>(CoreCommand::Search{std::move(query)});
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->query.get(), sent);
    ASSERT_EQ(hits->hits.size(), 1u);
    EXPECT_EQ(hits->hits[0].article.message_id, "<a1@dispatch>");

    // No searchable word: no hits, no error.
    query = std::make_unique<SearchQuery>();
    query->text = "!!";
    hits = t.send_and_wait<CoreEvent::SearchResults>(CoreCommand::Search{std::move(query)});
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->hits.empty());
    EXPECT_TRUE(t.all<CoreEvent::Error>().empty());
}

// The load ends in an Error instead of an empty view; context names the action that failed and
// message the reason.
TEST_F(Dispatch, LoadingAGroupNeverStoredFails) {
    auto* error = t.send_and_wait<CoreEvent::Error>(CoreCommand::LoadGroup{"inn", "ravlo.never"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "opening ravlo.never");
    EXPECT_EQ(error->message, "ravlo.never is not in the message base");
}

// The steps build on one another and cannot be reordered: the unread count of the group goes 3, 2,
// 1, 1, 0, 1, 0. Commands that name a server report that server alone, while those that give only
// Message-IDs report both.
TEST_F(Dispatch, ReadMarksReportEveryServersSubscriptions) {
    t.drain();
    t.send(CoreCommand::SetReadUpTo{"inn", group, 1});
    auto* subs = t.wait_for_kind<CoreEvent::Subscriptions>();
    ASSERT_TRUE(subs);
    // In name order "another" would come first, so a first report for "inn" shows that this
    // command did not walk both servers.
    EXPECT_EQ(subs->server, "inn");
    EXPECT_EQ(unread_of(subs->groups), 2);

    t.drain();
    t.send(CoreCommand::SetRead{"<a2@dispatch>", true});
    EXPECT_EQ(wait_all_subscriptions(), (std::vector<std::string>{"another", "inn"}));
    // Index 1 is the report of inn, the server that holds the group, because "another" sorts
    // before it.
    EXPECT_EQ(unread_of(t.all<CoreEvent::Subscriptions>()[1]->groups), 1);

    // A Message-ID that is not stored changes nothing and still reports.
    t.drain();
    t.send(CoreCommand::SetRead{"<nothing@dispatch>", true});
    EXPECT_EQ(wait_all_subscriptions(), (std::vector<std::string>{"another", "inn"}));
    EXPECT_EQ(unread_of(t.all<CoreEvent::Subscriptions>()[1]->groups), 1);

    t.drain();
    // An unknown Message-ID in the list does not keep the known one beside it from being marked.
    t.send(CoreCommand::MarkRead{{"<a3@dispatch>", "<nothing@dispatch>"}});
    EXPECT_EQ(wait_all_subscriptions(), (std::vector<std::string>{"another", "inn"}));
    EXPECT_EQ(unread_of(t.all<CoreEvent::Subscriptions>()[1]->groups), 0);

    // Unread again, so that marking the whole group read shows.
    t.drain();
    t.send(CoreCommand::SetRead{"<a1@dispatch>", false});
    EXPECT_EQ(wait_all_subscriptions(), (std::vector<std::string>{"another", "inn"}));
    EXPECT_EQ(unread_of(t.all<CoreEvent::Subscriptions>()[1]->groups), 1);

    // Marking the group read: its subscriptions, then the group again.
    t.drain();
    t.send(CoreCommand::MarkGroupRead{"inn", group});
    auto* loaded = t.wait_for_kind<CoreEvent::GroupLoaded>();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(subscription_servers(), std::vector<std::string>{"inn"});
    EXPECT_EQ(unread_of(t.all<CoreEvent::Subscriptions>()[0]->groups), 0);
    EXPECT_TRUE(t.events[0].is<CoreEvent::Subscriptions>());
    // The group is loaded after the marking, so the new view must already show its articles as
    // read.
    for (const auto& a : loaded->view->articles) EXPECT_TRUE(a.read) << a.message_id;

    // A group that is not stored: the subscriptions, then the failed load.
    t.drain();
    t.send(CoreCommand::MarkGroupRead{"inn", "ravlo.never"});
    auto* error = t.wait_for_kind<CoreEvent::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "opening ravlo.never");
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_TRUE(t.events[0].is<CoreEvent::Subscriptions>());
}

TEST_F(Dispatch, FlagsRemembranceAndRetentionSendNoEvents) {
    t.drain();
    t.send(CoreCommand::SetFlagged{"<a2@dispatch>", true});
    t.send(CoreCommand::RememberArticle{"inn", group, "<a3@dispatch>"});
    t.send(CoreCommand::SetRetention{std::make_unique<RetentionSettings>()});
    t.send(CoreCommand::SetRetention{});
    // Silence can only be shown by waiting: the commands get 300 ms to send something. Loading the
    // group afterwards shows that the flag and the last viewed article were stored all the same.
    t.settle(300ms);
    EXPECT_TRUE(t.events.empty());

    const GroupView* view = load();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->articles[0].flagged);
    EXPECT_TRUE(view->articles[1].flagged);
    EXPECT_EQ(view->last_viewed, "<a3@dispatch>");
}

TEST_F(Dispatch, OpeningAStoredArticleSendsNoStatus) {
    auto* article = t.send_and_wait<CoreEvent::Article>(CoreCommand::OpenArticle{"inn", "<a1@dispatch>"});
    ASSERT_TRUE(article);
    EXPECT_EQ(article->server, "inn");
    EXPECT_EQ(article->message_id, "<a1@dispatch>");
    ASSERT_TRUE(article->article);
    EXPECT_EQ(article->article->subject, "Opening words");
    // The body comes without the header lines and with CR LF turned into LF.
    EXPECT_EQ(article->article->body, "The walrus speaks.\n");
    EXPECT_TRUE(t.statuses().empty());
}

// Texts fetched from the server are stored and indexed, so they open again
// without the server and are found by a search.
TEST_F(Dispatch, OpeningAnUnstoredArticleFetchesStoresAndIndexesIt) {
    std::string word = unique("zebra");
    std::string id = fmt::format("<{}@reading.test>", unique("open"));
    std::string server_group = unique("ravlo.open");
    new_group(server_group);
    // The article goes to the server only; the message base knows neither it nor its group. The
    // body starts with two dots because NNTP doubles a leading dot on the wire, and exactly two
    // must come back.
    post(t.dir, {article_text(server_group, id, "Fetched subject", fmt::format("..dotted line\nA {} here.\n", word))});

    auto* article = t.send_and_wait<CoreEvent::Article>(CoreCommand::OpenArticle{"inn", id});
    ASSERT_TRUE(article);
    EXPECT_EQ(article->message_id, id);
    EXPECT_EQ(article->article->subject, "Fetched subject");
    EXPECT_EQ(article->article->body, fmt::format("..dotted line\nA {} here.\n", word));
    // The empty text clears the status, and it must have been collected by the time the article is
    // found.
    EXPECT_EQ(t.statuses(), (std::vector<std::string>{"Fetching article\u2026", ""}));

    {
        auto store = Store::open(t.db_path());
        ASSERT_TRUE(store);
        auto raw = store->get_body(id);
        // Two questions in one: whether the call succeeded, and whether it found a text for this
        // Message-ID.
        ASSERT_TRUE(raw && *raw);
        // Dots undone, every line ending in CR LF, the last one too.
        EXPECT_NE((*raw)->find("\r\n\r\n..dotted line\r\nA "), std::string::npos);
        EXPECT_TRUE((*raw)->ends_with(" here.\r\n"));
        // The single dot that ends a text on the wire must not be stored as part of it.
        EXPECT_EQ((*raw)->find("\r\n.\r\n"), std::string::npos);
    }

    // Opened again from the message base: no status this time.
    article = t.send_and_wait<CoreEvent::Article>(CoreCommand::OpenArticle{"inn", id});
    ASSERT_TRUE(article);
    EXPECT_TRUE(t.statuses().empty());

    // The fetched text is in the search index (of every stored copy: none
    // here, so the search finds no summary; the body row is marked indexed).
    auto store = Store::open(t.db_path());
    ASSERT_TRUE(store);
    auto unindexed = store->list_unindexed_bodies(100);
    ASSERT_TRUE(unindexed);
    for (const auto& [mid, raw] : *unindexed) EXPECT_NE(mid, id);
}

TEST_F(Dispatch, AnArticleGoneFromTheServer) {
    std::string id = fmt::format("<{}@reading.test>", unique("never-posted"));
    auto* error = t.send_and_wait<CoreEvent::Error>(CoreCommand::OpenArticle{"inn", id});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, fmt::format("fetching article {}", id));
    EXPECT_EQ(error->message, "the article is no longer on the server");
    EXPECT_EQ(t.statuses(), (std::vector<std::string>{"Fetching article\u2026", ""}));
    // error is read before this point: settle may append to t.events, which can move the elements
    // and leave the pointer dangling.
    t.settle();
    EXPECT_TRUE(t.all<CoreEvent::Article>().empty());

    error = t.send_and_wait<CoreEvent::Error>(CoreCommand::OpenArticle{"nowhere", id});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "unknown server 'nowhere'");
    // The status goes out before the unknown server is noticed, and the failure clears it again.
    EXPECT_EQ(t.statuses(), (std::vector<std::string>{"Fetching article\u2026", ""}));
}

// Adds a 3000-byte file that post_parts puts on the server as three articles of one yEnc part
// each. ids and texts share their indexes and keep part order, which the expected part numbers
// depend on. post_parts appends to both, so call it once per test.
class Binary : public Dispatch {
protected:
    std::string data = binary_data(3000);
    std::string name = "picture.bin";
    std::vector<std::string> ids;
    std::vector<std::string> texts;

    void post_parts() {
        std::string server_group = unique("ravlo.bin");
        new_group(server_group);
        auto bodies = yenc_parts(name, data, 3);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            ids.push_back(fmt::format("<{}@reading.test>", unique(fmt::format("part{}-", i + 1))));
            texts.push_back(article_text(server_group, ids.back(), fmt::format("{} ({}/3)", name, i + 1), bodies[i]));
        }
        post(t.dir, texts);
    }
};

TEST_F(Binary, ThreePartsFetchedAndJoined) {
    post_parts();
    // The first part is stored already; the other two come from the server.
    t.stop();
    t.with_store([&](Store& s) { ASSERT_TRUE(s.store_body(ids[0], texts[0], 1)); });
    t.start({inn_server_config("inn")});
    // SetUp left the event list empty, so this report can only come from the restarted core.
    t.wait_for_kind<CoreEvent::Subscriptions>();

    auto* article = t.send_and_wait<CoreEvent::Article>(CoreCommand::FetchBinary{"inn", ids});
    ASSERT_TRUE(article);
    EXPECT_EQ(article->message_id, ids[0]);
    // No status names part 1, which shows that it came from the message base. The numbers are
    // positions in ids counted from 1, and the clearing text comes once, after the last part.
    EXPECT_EQ(t.statuses(), (std::vector<std::string>{"Fetching part 2 of 3\u2026", "Fetching part 3 of 3\u2026", ""}));
    ASSERT_EQ(article->article->attachments.size(), 1u);
    const Attachment& file = article->article->attachments[0];
    EXPECT_EQ(file.name, name);
    EXPECT_EQ(file.damage, std::nullopt);
    // Comparing inside EXPECT_TRUE keeps 3000 raw bytes out of a failure message.
    EXPECT_TRUE(file.data == data);

    // Every part is stored now: a second opening uses no network and no status.
    article = t.send_and_wait<CoreEvent::Article>(CoreCommand::FetchBinary{"inn", ids});
    ASSERT_TRUE(article);
    EXPECT_TRUE(t.statuses().empty());
    EXPECT_TRUE(article->article->attachments.at(0).data == data);
}

TEST_F(Binary, APartGoneFromTheServerGivesADamageNote) {
    post_parts();
    // The middle Message-ID is replaced by one never posted, so parts 1 and 3 are joined and the
    // note names part 2.
    std::vector<std::string> asked{ids[0], fmt::format("<{}@reading.test>", unique("gone")), ids[2]};
    auto* article = t.send_and_wait<CoreEvent::Article>(CoreCommand::FetchBinary{"inn", asked});
    ASSERT_TRUE(article);
    EXPECT_EQ(article->message_id, ids[0]);
    ASSERT_EQ(article->article->attachments.size(), 1u);
    const Attachment& file = article->article->attachments[0];
    ASSERT_TRUE(file.damage.has_value());
    EXPECT_NE(file.damage->find("1 of 3 parts missing (2)"), std::string::npos) << *file.damage;
    // A missing part damages the result but does not count as an error.
    EXPECT_TRUE(t.all<CoreEvent::Error>().empty());

    // The first part gone: built from the others, named after the first.
    asked = {fmt::format("<{}@reading.test>", unique("gone")), ids[1], ids[2]};
    article = t.send_and_wait<CoreEvent::Article>(CoreCommand::FetchBinary{"inn", asked});
    ASSERT_TRUE(article);
    EXPECT_EQ(article->message_id, asked[0]);
    ASSERT_EQ(article->article->attachments.size(), 1u);
    // value_or turns an absent note into an empty string, in which the search fails, so an
    // undamaged result fails the check.
    EXPECT_NE(article->article->attachments[0].damage.value_or("").find("parts missing (1)"), std::string::npos);
}

TEST_F(Binary, NoPartLeftOrAnotherFailureEndsTheCommand) {
    struct Case {
        std::string server;
        std::vector<std::string> ids;
        std::string message;
        // The exact status texts in order; empty when the command ends before it fetches a part.
        std::vector<std::string> statuses;
    };
    std::string gone1 = fmt::format("<{}@reading.test>", unique("gone"));
    std::string gone2 = fmt::format("<{}@reading.test>", unique("gone"));
    // In the last case part 1 is in the message base, so the unknown server goes unnoticed until
    // part 2. The absence of a status for part 3 shows that the command stopped there.
    std::vector<Case> cases{
        {"inn", {}, "the parts are no longer on the server", {}},
        {"inn", {gone1, gone2}, "the parts are no longer on the server",
         {"Fetching part 1 of 2\u2026", "Fetching part 2 of 2\u2026", ""}},
        // Only a part gone from the server is skipped: any other failure of
        // a part ends the command with its error.
        {"nowhere", {"<a1@dispatch>", gone1, gone2}, "unknown server 'nowhere'", {"Fetching part 2 of 3\u2026", ""}},
    };
    for (const Case& c : cases) {
        auto* error = t.send_and_wait<CoreEvent::Error>(CoreCommand::FetchBinary{c.server, c.ids});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->context, "fetching the parts of a binary");
        EXPECT_EQ(error->message, c.message);
        // Collects what may still follow the error, so that a late status or article would break
        // the checks below.
        t.settle(100ms);
        EXPECT_EQ(t.statuses(), c.statuses) << c.message;
        EXPECT_TRUE(t.all<CoreEvent::Article>().empty());
    }
}

}  // namespace
}  // namespace rv::reading_test
