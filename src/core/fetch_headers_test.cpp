// Overview lines into summaries, command words, the claim of a fetch, and
// the filtering step over a real message base.
#include <gtest/gtest.h>

#include "core/test_util.h"
#include "core/worker.h"
#include "store/test_util.h"

namespace rv {
namespace {

using testing::TempDir;
using testing::TestRuntime;

TEST(SummaryFromOverview, Fields) {
    OverviewLine line;
    line.number = 42;
    line.subject = "=?UTF-8?Q?Caf=C3=A9?= au lait";
    line.from = "=?ISO-8859-1?Q?J=FCrgen?= <j@example.invalid>";
    line.date = "Tue, 01 Jul 2025 10:00:00 +0000";
    // The leading space alone makes is_lone_message_id say no, so the field is not moved whole;
    // first_message_id picks the first of the two ids.
    line.message_id = " <a@b.invalid> <second@b.invalid>";
    // Text between the ids is skipped, and the ids keep their order.
    line.references = "<r1@x.invalid> junk <r2@x.invalid>";
    line.bytes = 1234;
    line.lines = 20;
    ArticleSummary a = worker::summary_from_overview(line);
    EXPECT_EQ(a.message_id, "<a@b.invalid>");
    EXPECT_EQ(a.subject, "Caf\xc3\xa9 au lait");
    EXPECT_EQ(a.from_name, "J\xc3\xbcrgen");
    EXPECT_EQ(a.from_addr, "j@example.invalid");
    EXPECT_EQ(a.references, (std::vector<std::string>{"<r1@x.invalid>", "<r2@x.invalid>"}));
    EXPECT_EQ(a.artnum, 42);
    // Midnight UTC of that day is 1751328000; ten hours add 36000.
    EXPECT_EQ(a.date, 1751364000);
    EXPECT_EQ(a.bytes, 1234);
    EXPECT_EQ(a.lines, 20);
    EXPECT_FALSE(a.read || a.flagged || a.hidden || a.highlighted || a.bozo || a.notable);

    // A date that does not parse ends as 0 through value_or(0). The backward walk of a first fetch
    // treats 0 as undated and does not drop such an article at its cut-off.
    OverviewLine bad;
    bad.number = 7;
    bad.date = "yesterday";
    ArticleSummary b = worker::summary_from_overview(bad);
    EXPECT_EQ(b.date, 0);
    EXPECT_EQ(b.message_id, "");
    EXPECT_TRUE(b.references.empty());
}

// Fields that come out unchanged are taken over as they are; the others
// still go through their decoding. Both ways must give the same summary.
TEST(SummaryFromOverview, TakesOverPlainFieldsAndDecodesTheRest) {
    struct Case {
        std::string message_id, subject, from;
        std::string want_id, want_subject, want_name, want_addr;
    };
    // Each row takes the moving or the decoding way field by field. A tab makes the second subject
    // unfit to be moved, and it comes out as a space. The third row holds single Latin-1 bytes,
    // which are not valid UTF-8 and must come out as two-byte UTF-8. In the last two rows a space
    // or a second '<' inside the brackets leaves no Message-ID at all, and "=?" without a complete
    // encoded word stays as it is.
    const Case cases[] = {
        {"<lone@x.invalid>", "Plain subject", "Ann <ann@x.invalid>", "<lone@x.invalid>", "Plain subject", "Ann",
         "ann@x.invalid"},
        {"<a@x.invalid> <b@x.invalid>", "Tab\there", "\"Ann, Jr.\" <ann@x.invalid>", "<a@x.invalid>", "Tab here",
         "Ann, Jr.", "ann@x.invalid"},
        {"<\xe9@x.invalid>", "Caf\xe9", "Jos\xe9 <j@x.invalid>", "<\xc3\xa9@x.invalid>", "Caf\xc3\xa9", "Jos\xc3\xa9",
         "j@x.invalid"},
        {"<a b@x.invalid>", "=?UTF-8?Q?Caf=C3=A9?=", " ann@x.invalid (Ann) ", "", "Caf\xc3\xa9", "Ann", "ann@x.invalid"},
        {"<a<b@x.invalid>", "=? not a word", "plain@x.invalid", "", "=? not a word", "plain@x.invalid",
         "plain@x.invalid"},
    };
    for (const Case& c : cases) {
        OverviewLine line;
        line.number = 1;
        line.message_id = c.message_id;
        line.subject = c.subject;
        line.from = c.from;
        const ArticleSummary a = worker::summary_from_overview(line);
        EXPECT_EQ(a.message_id, c.want_id) << c.message_id;
        EXPECT_EQ(a.subject, c.want_subject) << c.subject;
        EXPECT_EQ(a.from_name, c.want_name) << c.from;
        EXPECT_EQ(a.from_addr, c.want_addr) << c.from;
    }
}

// The check first looks at bytes, then, for valid UTF-8, at whole characters. The second name
// shows why: its sharp s ends in byte 0x9F, which as a character of its own would be a C1 control,
// but the pair decodes to U+00DF and passes.
TEST(SafeCommandWord, Table) {
    // Some literals are split after a hex escape because the next letter is a hex digit too and
    // would be read as part of the escape. The case with a NUL gives its length, 3, since the
    // string would otherwise end at the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"comp.lang.c++", true},
        {"de.rec.f\xc3\xbc\xc3\x9f" "e", true},
        {"<a@b.invalid>", true},
        {"", false},
        {"a b", false},
        {"a\tb", false},
        {"a\r\nQUIT", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\xc2\xa0" "b", false},       // no-break space
        {"a\xe3\x80\x80" "b", false},   // ideographic space
        {"a\xc2\x85" "b", false},       // next line (C1)
    };
    for (const auto& [word, ok] : cases) EXPECT_EQ(worker::safe_command_word(word), ok) << word;
}

// A worker context over a real message base in a temporary directory, with the receiving end of
// its event channel kept for the tests. Members are destroyed in reverse order, so ctx must stay
// last: its share of the context goes before the runtime and the directory that it was built on.
struct Fixture {
    TempDir dir;
    TestRuntime rt;
    // Optional because a receiver has no default constructor and is made only in the constructor's
    // body. It must live as long as the test sends events: its destructor closes the channel, and
    // later events would be dropped.
    std::optional<EventReceiver> events;
    std::shared_ptr<worker::WorkerContext> ctx;

    Fixture() {
        auto [tx, rx] = make_event_channel();
        // Moving leaves rx without a state, so its destructor at the end of this constructor does
        // not close the channel.
        events.emplace(std::move(rx));
        auto store = Store::open(dir.path() / "ravlo.db");
        EXPECT_TRUE(store);
        ctx = testing::make_context(std::move(tx), std::move(*store), rt);
    }
    Store& store() { return ctx->store->store; }

    // Subscribing creates the group and yields the id under which the rows are stored; tests pass
    // that id on to the filter and purge steps.
    std::int64_t group(const std::string& server, const std::string& name, const std::vector<ArticleSummary>& rows) {
        auto id = store().set_subscribed(server, name, true);
        EXPECT_TRUE(id);
        EXPECT_TRUE(store().insert_articles(*id, rows, 0));
        return *id;
    }
};

// The headers the filter cases store: one author and date for all.
const testing::ArticleBuilder header =
    testing::article_summary().from("Someone", "someone@example.invalid").date(1'700'000'000);

Filter subject_filter(std::string value, Action action) {
    Filter f;
    // The name takes its copy here, before value is moved into the condition below.
    f.name = value;
    f.conditions = {Condition{Field::Subject, Op::Contains, std::move(value), false}};
    f.action = action;
    return f;
}

TEST(FetchHeaders, SecondFetchOfTheSameGroupDoesNothing) {
    Fixture f;
    // Stands for a fetch already running: the claim is the (server, group) pair in this set.
    f.ctx->fetching.emplace("news", "a.b");
    EXPECT_EQ(f.rt.run(worker::fetch_headers(*f.ctx, "news", "a.b")), 0u);
    // Not even the status that clears the progress text is sent, as the refused call returns
    // before any emit.
    EXPECT_FALSE(f.events->try_receive());
    auto row = f.store().get_group("news", "a.b");
    // Two levels: the query itself must succeed, and the row it yields must be absent.
    // db_ensure_group would have created one.
    ASSERT_TRUE(row);
    EXPECT_FALSE(*row);  // no message-base access
    // The refused call returns before it builds a Claim, whose destructor would have erased the
    // entry that belongs to the other fetch.
    EXPECT_EQ(f.ctx->fetching.size(), 1u);
}

// The group row and the first status come before the pool is asked for a connection, so the
// failure strikes in the middle of fetch_steps. fetch_headers then reports it as an event and
// returns 0, the same value as for a fetch that found nothing new.
TEST(FetchHeaders, UnknownServerFailsAndReleasesTheClaim) {
    Fixture f;
    EXPECT_EQ(f.rt.run(worker::fetch_headers(*f.ctx, "nowhere", "a.b")), 0u);
    std::vector<CoreEvent> events;
    while (auto e = f.events->try_receive()) events.push_back(std::move(*e));
    ASSERT_EQ(events.size(), 4u);  // status, error, status cleared, subscriptions
    auto* error = std::get_if<CoreEvent::Error>(&events[1].value);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->context, "getting headers for a.b");
    EXPECT_EQ(error->message, "unknown server 'nowhere'");
    auto* cleared = std::get_if<CoreEvent::Status>(&events[2].value);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->text, "");
    EXPECT_TRUE(std::holds_alternative<CoreEvent::Subscriptions>(events[3].value));
    EXPECT_TRUE(f.ctx->fetching.empty());
}

TEST(ApplyFilters, BoundLimitsTheOneWayActions) {
    Fixture f;
    // With the bound at 100, article 90 lies below it and the other three above. Article 140
    // matches "spam" but has no Message-ID.
    const auto g = f.group("news", "a.b",
                           {header.artnum(90).message_id("<90@x>").subject("spam old"),
                            header.artnum(120).message_id("<120@x>").subject("spam new"),
                            header.artnum(130).message_id("<130@x>").subject("plain"),
                            header.artnum(140).message_id("").subject("spam without id")});
    // A copy of article 120 in another group of another server.
    const auto other = f.group("other", "c.d", {header.artnum(5).message_id("<120@x>").subject("copy")});
    Filters filters;
    // Highlight and Hide set bits that each run works out afresh. MarkRead and Interesting are the
    // one-way actions, seen below as read and flagged; only these two obey the bound.
    filters.filter = {subject_filter("spam", Action::MarkRead), subject_filter("spam", Action::Highlight),
                      subject_filter("spam", Action::Interesting), subject_filter("plain", Action::Hide)};

    auto problems = worker::db_apply_filters(f.store(), filters, "news", "a.b", g, 100, 1'700'000'000);
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty());
    auto rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4u);
    // 90: below the bound, highlighted only.
    EXPECT_TRUE((*rows)[0].highlighted);
    EXPECT_FALSE((*rows)[0].read || (*rows)[0].flagged);
    // 120: above, read and flagged too.
    EXPECT_TRUE((*rows)[1].highlighted && (*rows)[1].read && (*rows)[1].flagged);
    EXPECT_TRUE((*rows)[2].hidden);
    EXPECT_FALSE((*rows)[2].highlighted || (*rows)[2].read);
    // Without a Message-ID: the filter bits, but no mark by Message-ID.
    EXPECT_TRUE((*rows)[3].highlighted);
    EXPECT_FALSE((*rows)[3].read || (*rows)[3].flagged);
    auto copy = f.store().list_articles(other);
    ASSERT_TRUE(copy);
    // Read and flagged go by Message-ID, so the copy is marked although only the first group was
    // filtered. Highlighting belongs to the article's row in its own group and does not spread.
    EXPECT_TRUE((*copy)[0].read && (*copy)[0].flagged);
    EXPECT_FALSE((*copy)[0].highlighted);

    // The filters removed: the filter bits go, read and flagged stay. No bound:
    // nothing left to mark anyway.
    problems = worker::db_apply_filters(f.store(), Filters{}, "news", "a.b", g, std::nullopt, 1'700'000'000);
    ASSERT_TRUE(problems);
    rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    for (const auto& a : *rows) EXPECT_FALSE(a.hidden || a.highlighted) << a.artnum;
    EXPECT_TRUE((*rows)[1].read && (*rows)[1].flagged);

    // No bound: old articles are marked as well. Problems come back and the
    // good filters still apply.
    Filter broken = subject_filter("x", Action::Hide);
    // An unclosed parenthesis is no valid regular expression, so this filter yields the one
    // problem expected below instead of failing the whole run.
    broken.conditions = {Condition{Field::Subject, Op::Regex, "(", false}};
    filters.filter.push_back(broken);
    problems = worker::db_apply_filters(f.store(), filters, "news", "a.b", g, std::nullopt, 1'700'000'000);
    ASSERT_TRUE(problems);
    EXPECT_EQ(problems->size(), 1u);
    rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    // Article 90, left unread under the bound of 100, is now marked too.
    EXPECT_TRUE((*rows)[0].read && (*rows)[0].flagged && (*rows)[0].highlighted);
}

// A whole-thread rule reaches every reply below the article it matched,
// also a reply stored before its parent, across a group wide enough to be
// read on several connections at once.
TEST(ApplyFilters, WholeThreadRulesReachTheRepliesAcrossAWideGroup) {
    Fixture f;
    const auto troll = header.from("Troll", "troll@example.invalid");
    // The author matches only articles 1 and 120000. From 1 the rule reaches 40000 and 90000
    // through their references; from 120000 it reaches 80000, which has the lower number although
    // it is the reply. Articles 130000 and 130001 form a thread of their own and stay visible. The
    // wide gaps between the numbers make the group wide with only seven rows.
    const auto g = f.group("news", "a.b",
                           {troll.artnum(1).message_id("<root@x>").subject("first"),
                            header.artnum(40'000).message_id("<a@x>").subject("Re: first").references({"<root@x>"}),
                            header.artnum(80'000).message_id("<e@x>").subject("early").references({"<late@x>"}),
                            header.artnum(90'000).message_id("<b@x>").subject("Re: first").references(
                                {"<root@x>", "<a@x>"}),
                            troll.artnum(120'000).message_id("<late@x>").subject("late"),
                            header.artnum(130'000).message_id("<c@x>").subject("other"),
                            header.artnum(130'001).message_id("<d@x>").subject("Re: other").references({"<c@x>"})});
    Filters filters;
    Filter f1 = subject_filter("unused", Action::Hide);
    // Replaces the subject condition that the helper made, so "unused" remains only as the
    // filter's name.
    f1.conditions = {Condition{Field::From, Op::Contains, "troll@", false}};
    f1.whole_thread = true;
    filters.filter = {f1};

    auto problems = worker::db_apply_filters(f.store(), filters, "news", "a.b", g, std::nullopt, 1'700'000'000);
    ASSERT_TRUE(problems);
    auto rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    std::vector<std::int64_t> hidden;
    for (const auto& a : *rows)
        if (a.hidden) hidden.push_back(a.artnum);
    EXPECT_EQ(hidden, (std::vector<std::int64_t>{1, 40'000, 80'000, 90'000, 120'000}));
}

TEST(FilterGroup, UsesTheFiltersInForce) {
    Fixture f;
    const auto g = f.group("news", "a.b",
                           {header.artnum(1).message_id("<1@x>").subject("hide me"),
                            header.artnum(2).message_id("<2@x>").subject("keep")});
    Filters filters;
    filters.filter = {subject_filter("hide", Action::Hide)};
    // filter_group takes no filters as an argument; it reads those held by the context, so they
    // have to be set before the call.
    f.ctx->filters = worker::filters_arc(filters);
    auto problems = f.rt.run(worker::filter_group(*f.ctx, "news", "a.b", g, std::nullopt));
    ASSERT_TRUE(problems);
    auto rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    EXPECT_TRUE((*rows)[0].hidden);
    EXPECT_FALSE((*rows)[1].hidden);
}

// After a fetch only the new articles are judged while no other verdict can
// have changed; anything that could change one (other filters, a whole-thread
// rule, a rule on age, a fetch that failed, no earlier run) judges the group
// whole. A mark written behind the filters' back on an old article shows
// which: only a whole run puts it right.
TEST(FilterNewArticles, JudgesOnlyTheNewWhenNothingElseCanChange) {
    // Each value other than None breaks exactly one of the conditions for judging only the new
    // articles.
    enum class Change { None, OtherFilters, WholeThread, AgeRule, Forgotten, NoEarlierRun };
    struct Case {
        Change change;
        // True when the mark planted on article 2 must survive, which means that the old articles
        // were not judged again.
        bool only_new;
    } cases[] = {{Change::None, true},      {Change::OtherFilters, false}, {Change::WholeThread, false},
                 {Change::AgeRule, false},  {Change::Forgotten, false},    {Change::NoEarlierRun, false}};
    for (const Case& c : cases) {
        // A failure shows the case as a number, from 0 for None to 5 for NoEarlierRun.
        SCOPED_TRACE(static_cast<int>(c.change));
        // A new fixture for each case, so that no earlier filter run or planted mark carries over.
        Fixture f;
        const auto g = f.group("news", "a.b",
                               {header.artnum(1).message_id("<1@x>").subject("spam root"),
                                header.artnum(2).message_id("<2@x>").subject("plain"),
                                header.artnum(3).message_id("<3@x>").subject("hide me")});
        Filters filters;
        filters.filter = {subject_filter("spam", Action::Highlight), subject_filter("hide", Action::Hide),
                          subject_filter("spam", Action::MarkRead)};
        if (c.change == Change::WholeThread) filters.filter[0].whole_thread = true;
        // The presence of an age rule is what counts, since verdicts on age can change with time
        // alone. It must not match article 2, or a whole run would leave that article hidden and
        // look like a run over the new ones.
        if (c.change == Change::AgeRule) {
            Filter old = subject_filter("x", Action::Hide);
            old.conditions = {Condition{Field::Age, Op::Greater, "100000", false}};
            filters.filter.push_back(old);
        }
        f.ctx->filters = worker::filters_arc(filters);
        // This run has to come before the mark is planted, as a whole run would wipe it out.
        if (c.change != Change::NoEarlierRun) {
            ASSERT_TRUE(f.rt.run(worker::filter_group(*f.ctx, "news", "a.b", g, std::nullopt)));
        }
        // The rules are equal but held in a new object, and that alone must lead to a whole run.
        if (c.change == Change::OtherFilters) f.ctx->filters = worker::filters_arc(filters);
        // The same call that fetch_steps makes when it ends before its last step.
        if (c.change == Change::Forgotten) worker::forget_filter_pass(*f.ctx, g);
        // Behind the filters' back: article 2 hidden.
        ASSERT_EQ(f.store().set_filter_flags(g, {{2, ArticleFlags::HIDDEN}}).value_or(0), 1);

        // The subject lacks "spam", so only a whole-thread rule that matched article 1 can
        // highlight this reply.
        const ArticleSummary reply = header.artnum(5).message_id("<5@x>").subject("Re: root").references({"<1@x>"});
        ASSERT_TRUE(
            f.store().insert_articles(g, {header.artnum(4).message_id("<4@x>").subject("more spam"), reply}, 5));
        // The bound 3 plays the part of the mark that a fetch started from: articles 4 and 5 are
        // the new ones.
        ASSERT_TRUE(f.rt.run(worker::filter_new_articles(*f.ctx, "news", "a.b", g, 3)));

        auto rows = f.store().list_articles(g);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 5u);
        // No filter matches "plain", so a whole run clears the planted bit, while a run over the
        // new articles never looks at it.
        EXPECT_EQ((*rows)[1].hidden, c.only_new);
        EXPECT_TRUE((*rows)[2].hidden);
        EXPECT_TRUE((*rows)[3].highlighted && (*rows)[3].read);
        EXPECT_EQ((*rows)[4].highlighted, c.change == Change::WholeThread);

        // The new articles' verdicts are those of a whole run.
        ASSERT_TRUE(f.store().set_filter_flags(g, {{2, 0}}));
        // Article 2 was just put right by hand. A whole run with the same bound must now change
        // nothing, so the listings before and after have to be equal in every case.
        auto before = f.store().list_articles(g);
        ASSERT_TRUE(worker::db_apply_filters(f.store(), filters, "news", "a.b", g, 3, worker::now_unix()));
        EXPECT_EQ(f.store().list_articles(g).value(), before.value());
    }
}

// The expected results rest on a default retention of 14 days, or 1209600 seconds. Articles 1 and
// 2 lie 60 seconds to either side of that edge, because purge_group reads the clock itself, a
// little later than this test does.
TEST(PurgeGroup, RetentionEdges) {
    Fixture f;
    const std::int64_t now = worker::now_unix();
    auto dated = [](std::int64_t n, std::int64_t date) -> ArticleSummary {
        return header.artnum(n).message_id("<" + std::to_string(n) + "@x>").subject("s").date(date);
    };
    const auto g = f.group("news", "a.b",
                           {dated(1, now - 14 * 86'400 + 60), dated(2, now - 14 * 86'400 - 60), dated(3, 0),
                            dated(4, now - 30 * 86'400)});
    // Flagging goes by Message-ID, which the helper above builds from the number. Article 4 is 30
    // days old and survives the first purge only through this flag.
    ASSERT_TRUE(f.store().set_flagged("<4@x>", true));
    auto removed = f.rt.run(worker::purge_group(*f.ctx, "news", "a.b", g));
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);  // 2 and the undated 3; 4 is flagged
    auto rows = f.store().list_articles(g);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].artnum, 1);
    EXPECT_EQ((*rows)[1].artnum, 4);

    f.ctx->retention.keep_flagged = false;
    // Flagged articles are no longer spared, so article 4 would go now; the group's own 0 outranks
    // the default and keeps it.
    f.ctx->retention.per_group[{"news", "a.b"}] = 0;  // the group keeps forever
    removed = f.rt.run(worker::purge_group(*f.ctx, "news", "a.b", g));
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0u);
    f.ctx->retention.per_group.clear();
    removed = f.rt.run(worker::purge_group(*f.ctx, "news", "a.b", g));
    ASSERT_TRUE(removed);
    // With the group's entry gone the default applies again and takes article 4; article 1 is
    // still inside its 14 days.
    EXPECT_EQ(*removed, 1u);
}

// A Message-ID that would change the ARTICLE command is refused before any
// connection is asked for (the server here is unknown, so reaching the pool
// would give another error).
TEST(FetchArticle, RefusesMessageIdsThatAreNoCommandWord) {
    Fixture f;
    // The last id is the counter-check: it passes safe_command_word and gets as far as the pool.
    const std::pair<std::string, bool> cases[] = {
        {"<a b@c>", false},
        {"<del\x7f@b>", false},
        {"<a@b>\r\nQUIT", false},
        {"<a\tb@c>", false},
        {"<a\xc2\xa0" "b@c>", false},
        {"", false},
        {"<fine@example.invalid>", true},
    };
    for (const auto& [id, sendable] : cases) {
        auto r = f.rt.run(worker::fetch_article(*f.ctx, "nowhere", id));
        ASSERT_FALSE(r) << id;
        // Both kinds of id fail here, so only the error's text tells a refusal from an attempt to
        // reach the server.
        EXPECT_EQ(r.error().text(), sendable ? "unknown server 'nowhere'" : std::string(worker::invalid_message_id_text))
            << id;
    }
}

}  // namespace
}  // namespace rv
