// Full-text search: the query the user's text becomes, indexing texts, and
// searches on a real file, including text that looks like FTS5 syntax.
#include <random>

#include "store/test_util.h"

namespace rv {
namespace {

using testing::numbered_article;
using testing::query_int;
using testing::query_text;

// Checks search at two levels: first the match expression built from typed text, compared as a
// string, then the hits a store returns once articles and body texts are in it. Each store test
// fills three groups on two servers, runs queries through the fixture and compares flattened
// "message-id server group" strings, so order and duplicates count too. The last two tests
// generate thousands of articles and take their expected answers from a second, plainly written
// SQL query on the same database. Articles go in before their texts are indexed, because indexing
// fills search rows that inserting an article creates.
SearchQuery query(std::string text, bool subject = true, bool author = true, bool body = true) {
    SearchQuery q;
    q.text = std::move(text);
    q.in_subject = subject;
    q.in_author = author;
    q.in_body = body;
    return q;
}

// No expression at all (nullopt) comes out when no column is switched on or no term holds a letter
// or digit. An unquoted word gets a trailing star and so matches as a prefix; a quoted phrase gets
// none. An unclosed quote runs to the end of the text, and a quote inside a word splits it: a"b"c
// gives a prefix, a phrase and a prefix. Phrases lose blanks at their ends but keep those between
// words, and a NUL counts as a blank, which is why that case passes its length of 10 explicitly.
TEST(SearchExpression, BuildsQuotedTerms) {
    struct Case {
        SearchQuery q;
        std::optional<std::string> expected;
    } cases[] = {
        {query("linux", false, false, false), std::nullopt},
        {query(""), std::nullopt},
        {query("  ,,, !! -- ... "), std::nullopt},
        {query("\"\""), std::nullopt},
        {query("\" \t \""), std::nullopt},
        {query("linux"), "{subject author body} : (\"linux\"*)"},
        {query("kernel \"device driver\""), "{subject author body} : (\"kernel\"* AND \"device driver\")"},
        {query("don't stop"), "{subject author body} : (\"don't\"* AND \"stop\"*)"},
        {query("\"  two  words \""), "{subject author body} : (\"two  words\")"},
        {query("alpha \"beta gamma"), "{subject author body} : (\"alpha\"* AND \"beta gamma\")"},
        {query("a\"b\"c"), "{subject author body} : (\"a\"* AND \"b\" AND \"c\"*)"},
        {query("smith", false, true, false), "{author} : (\"smith\"*)"},
        {query("x", true, false, true), "{subject body} : (\"x\"*)"},
        {query("Grüße\u3000Köln \u2014 \u00bd"), "{subject author body} : (\"Grüße\"* AND \"Köln\"* AND \"\u00bd\"*)"},
        {query("\"\" word"), "{subject author body} : (\"word\"*)"},
        {query(std::string("a\0b \"c\0d\0\"", 10)), "{subject author body} : (\"a\"* AND \"b\"* AND \"c d\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchQuery::build_match_expression(c.q), c.expected) << c.q.text;
}

// The three groups overlap on purpose: a and b share a server, a and c share a group name. A
// filter on server or group alone therefore still leaves two groups, and only both together pick
// out one.
class Search : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        a = group("news.one", "comp.lang.c");
        b = group("news.one", "comp.os.linux");
        c = group("news.two", "comp.lang.c");
    }
    // The articles searched for share one address.
    static testing::ArticleBuilder searched(std::int64_t n) {
        // The trigger on articles indexes name and address together as the author column, so a
        // search on this address finds every article built here, whatever its from_name.
        return numbered_article(n).from_addr("someone@example.com");
    }
    // Flattens each hit to one string, keeping the order of the search. A failed search is
    // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and
    // then yields an empty list; a test expecting no hits still fails in that case.
    std::vector<std::string> ids(const SearchQuery& q) {
        auto hits = store->search(q);
        EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error().text());
        std::vector<std::string> out;
        // value_or returns a new vector by value, and the range-for keeps that temporary alive for
        // the whole loop.
        for (const auto& h : hits.value_or(std::vector<SearchHit>{}))
            out.push_back(h.article.message_id + " " + h.server + " " + h.group);
        return out;
    }
    std::int64_t a = 0, b = 0, c = 0;
};

TEST_F(Search, SubjectAuthorAndTextWithDiacriticsFolded) {
    ASSERT_TRUE(store->insert_articles(
        a,
        {searched(1).message_id("<1@x>").subject("Café crème recipes").from_name("José Müller").date(100),
         searched(2).message_id("<2@x>").subject("Plain subject").from_name("Ann").date(200)},
        2));
    ASSERT_TRUE(store->store_body("<2@x>", "raw", 1));
    // The searchable text is passed separately from the raw bytes stored above, so the two need
    // not resemble each other here.
    ASSERT_TRUE(store->index_body("<2@x>", "A NAÏVE approach to élan"));
    // The tokenizer folds case and diacritics in the stored text and in the query alike, so
    // "CREME" and "crème" both become "creme".
    EXPECT_EQ(ids(query("cafe CREME")), std::vector<std::string>{"<1@x> news.one comp.lang.c"});
    // "mull" works as a prefix: "Müller" is indexed as "muller". Both words sit in the author
    // column.
    EXPECT_EQ(ids(query("jose mull")), std::vector<std::string>{"<1@x> news.one comp.lang.c"});
    EXPECT_EQ(ids(query("naive elan")), std::vector<std::string>{"<2@x> news.one comp.lang.c"});
    // A phrase needs its words next to each other in this order, as in "NAÏVE approach"; "naive
    // elan" above needs both words but in any place.
    EXPECT_EQ(ids(query("\"naive approach\"")), std::vector<std::string>{"<2@x> news.one comp.lang.c"});
    // Column switches restrict where words may match.
    EXPECT_TRUE(ids(query("naive", true, true, false)).empty());
    // "Café" stands in the subject only, so switching that column off loses the hit.
    EXPECT_TRUE(ids(query("cafe", false, true, true)).empty());
    // FTS5 splits the quoted term at the "@" into "someone" followed by a word starting with
    // "example", which the shared address of both articles satisfies.
    EXPECT_EQ(ids(query("someone@example", false, true, false)).size(), 2u);
    // Text without a searchable word, like a query without columns below, is an empty success and
    // not an error; ids() checks that the call itself succeeded.
    EXPECT_TRUE(ids(query("...", true, true, true)).empty());
    EXPECT_TRUE(ids(query("cafe", false, false, false)).empty());
    // A full hit carries the article as stored.
    auto hits = store->search(query("recipes"));
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].article, articles(a)[0]);
}

// Dates run against the order of storing: 500 and 400 come from the later batches, 300 is the
// article posted to both groups of news.one, and 100 is the oldest.
TEST_F(Search, ServerAndGroupRestrictionOrderAndLimit) {
    ASSERT_TRUE(
        store->insert_articles(a,
                               {searched(1).message_id("<x@y>").subject("topic one").from_name("A").date(300),
                                searched(2).message_id("<old@y>").subject("topic old").from_name("A").date(100)},
                               2));
    ASSERT_TRUE(
        store->insert_articles(b,
                               {searched(7).message_id("<x@y>").subject("topic one").from_name("A").date(300),
                                searched(8).message_id("<new@y>").subject("topic new").from_name("A").date(500)},
                               8));
    ASSERT_TRUE(store->insert_articles(
        c, {searched(3).message_id("<two@y>").subject("topic two").from_name("A").date(400)}, 3));
    auto all = ids(query("topic"));
    // Five rows for four distinct articles. The two copies of <x@y> share date 300 and take the
    // middle places, so they are only counted below and their mutual order is left open here.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], "<new@y> news.one comp.os.linux");
    EXPECT_EQ(all[1], "<two@y> news.two comp.lang.c");
    EXPECT_EQ(all.back(), "<old@y> news.one comp.lang.c");
    // The cross-posted article comes once per copy.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& s) { return s.starts_with("<x@y>"); }), 2);

    // One query object is changed step by step, so each check builds on the filters set before it.
    auto q = query("topic");
    q.server = "news.one";
    // Everything except <two@y>, which is on news.two.
    EXPECT_EQ(ids(q).size(), 4u);
    q.group = "comp.lang.c";
    EXPECT_EQ(ids(q), (std::vector<std::string>{"<x@y> news.one comp.lang.c", "<old@y> news.one comp.lang.c"}));
    q.server.reset();
    // Without the server, the group name matches on both servers: <x@y> and <old@y> from news.one
    // and <two@y> from news.two.
    EXPECT_EQ(ids(q).size(), 3u);
    // An unknown server is no error; the filter simply matches no row.
    q.server = "news.nowhere";
    EXPECT_TRUE(ids(q).empty());

    auto limited = query("topic");
    // The limit applies after sorting, so the two newest of the five matches (dates 500 and 400)
    // remain, not the first two stored.
    limited.limit = 2;
    EXPECT_EQ(ids(limited), (std::vector<std::string>{"<new@y> news.one comp.os.linux", "<two@y> news.two comp.lang.c"}));
}

TEST_F(Search, IndexingReachesEveryCopyAndLaterCopies) {
    ASSERT_TRUE(store->insert_articles(a, {searched(1).message_id("<x@y>").subject("s").from_name("A").date(1)}, 1));
    ASSERT_TRUE(store->insert_articles(b, {searched(1).message_id("<x@y>").subject("s").from_name("A").date(1)}, 1));
    ASSERT_TRUE(store->store_body("<x@y>", "raw article", 5));
    // This text has no article row, as when its articles have been deleted while the body stayed.
    // It still counts as waiting to be indexed.
    ASSERT_TRUE(store->store_body("<gone@y>", "raw gone", 5));
    auto pending = store->list_unindexed_bodies(200);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->size(), 2u);
    // The argument caps the length of the list: two texts wait, one is returned.
    EXPECT_EQ(store->list_unindexed_bodies(1).value().size(), 1u);

    // One call by Message-ID has to fill the search rows of both copies, in groups a and b.
    ASSERT_TRUE(store->index_body("<x@y>", "zebra crossing"));
    EXPECT_EQ(ids(query("zebra")).size(), 2u);
    // No second index_body call is needed: the insert trigger copies the body text from another
    // stored copy with the same Message-ID.
    ASSERT_TRUE(store->insert_articles(c, {searched(9).message_id("<x@y>").subject("s").from_name("A").date(1)}, 9));
    EXPECT_EQ(ids(query("zebra")).size(), 3u);

    // A text whose articles are all gone is still marked, and no index row changes.
    std::string before = query_text(db(), "SELECT group_concat(rowid || ':' || body) FROM search");
    ASSERT_TRUE(store->index_body("<gone@y>", "walrus"));
    // The concatenation covers the row number and body of every search row, so a row added,
    // removed or changed would make the strings differ.
    EXPECT_EQ(query_text(db(), "SELECT group_concat(rowid || ':' || body) FROM search"), before);
    // Both texts are marked by now, so an indexer asking for work is not handed the one without
    // articles again and again.
    EXPECT_TRUE(store->list_unindexed_bodies(200).value().empty());
    EXPECT_TRUE(ids(query("walrus")).empty());
}

// What the user types is only ever searched for: FTS5 operators, column
// filters, quotes and stars neither change the query nor make it fail.
TEST_F(Search, QuerySyntaxInTheUsersTextIsOnlyText) {
    // The words are placed so that operators would give other answers. As a real NEAR group,
    // "NEAR(alpha beta)" would find the first two articles; as plain words it also needs "near"
    // and finds one.
    ASSERT_TRUE(store->insert_articles(
        a,
        {searched(1).message_id("<plain@y>").subject("alpha beta").from_name("Zeta Writer").date(1),
         searched(2).message_id("<near@y>").subject("near alpha then beta").from_name("Other").date(2),
         searched(3).message_id("<col@y>").subject("about subject zeta").from_name("Other").date(3)},
        3));
    // NEAR( is the word "near" here, not the NEAR group.
    EXPECT_EQ(ids(query("NEAR(alpha beta)")), std::vector<std::string>{"<near@y> news.one comp.lang.c"});
    // A column filter typed by the user is the two words "subject" and "zeta".
    EXPECT_EQ(ids(query("subject:zeta")), std::vector<std::string>{"<col@y> news.one comp.lang.c"});
    // As a column filter this would find "Zeta Writer". As text it also asks for the word
    // "author", which none of the three articles contains.
    EXPECT_EQ(ids(query("{author}:zeta")).size(), 0u);
    // Operators are words; NOT excludes nothing.
    EXPECT_TRUE(ids(query("alpha NOT beta")).empty());
    // FTS5 would reject a dangling OR as a syntax error. Here it is the prefix "or", and no
    // indexed word starts with it.
    EXPECT_EQ(ids(query("alpha OR")).size(), 0u);

    // Unbalanced quotes and brackets, lone operators, SQL text, parameter names, invalid UTF-8,
    // combining marks and control characters. Only success is required of each; whether anything
    // is found does not matter.
    const char* nasty[] = {
        "\"", "\"\"\"", "*", "**alpha", "alpha*", "-alpha", "^alpha", "+", "(", ")", "alpha)", "NEAR(",
        "NEAR(alpha beta, 2)", "subject:", ":", "{subject body}:", "AND", "OR NOT", "a\"b", "'; DROP TABLE search; --",
        "\\", "\xff\xfe", "\u0345", "\u0345\u0345 x", "a\u200bb", "\t\r\n", "\"NEAR(\" *", "alpha\"*\"beta",
        "\x01\x02", "%_", "?1 :x @y $z"};
    for (const char* text : nasty) {
        auto hits = store->search(query(text));
        EXPECT_TRUE(hits.has_value()) << text << ": " << (hits ? "" : hits.error().text());
    }
    // A NUL character in the text is not an end of the query either.
    EXPECT_EQ(ids(query(std::string("alpha\0beta", 10))).size(), 2u);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles"), 3);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// What one plain query sorting every match by date gives.
std::vector<std::string> plain_search(sqlite3* db, const SearchQuery& q) {
    // The expression comes from the same builder the store's search is tested with, so comparing
    // the two checks which rows are found and in what order, not how text becomes an expression.
    auto expr = SearchQuery::build_match_expression(q);
    // Returns before any SQL runs, because SQLite reads a negative LIMIT as no limit at all.
    if (!expr || q.limit <= 0) return {};
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT a.message_id, s.name, g.name FROM search JOIN articles a ON a.id = search.rowid "
                                 "JOIN groups g ON g.id = a.group_id JOIN servers s ON s.id = g.server_id "
                                 "WHERE search MATCH ?1 AND (?2 IS NULL OR s.name = ?2) AND (?3 IS NULL OR g.name = ?3) "
                                 "ORDER BY a.date DESC, a.id DESC LIMIT ?4",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, expr->c_str(), -1, SQLITE_TRANSIENT);
    // A parameter left unbound is NULL in SQLite, and the "?2 IS NULL OR" part then lets every
    // server through. The group works the same way.
    if (q.server) sqlite3_bind_text(stmt, 2, q.server->c_str(), -1, SQLITE_TRANSIENT);
    if (q.group) sqlite3_bind_text(stmt, 3, q.group->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 4, q.limit);
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Builds the same string shape as ids(), so the two lists compare directly. The column
        // pointers are valid only until the next step, hence the copy into a string.
        out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + " " +
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + " " +
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    }
    sqlite3_finalize(stmt);
    return out;
}

// Words matching from a handful of texts to nearly all of them, in groups of
// two servers, with dates in no relation to the order of storing and many
// equal dates: whichever way the search finds the newest matches, it gives
// what one plain query sorting every match gives (newest first, the later
// stored first among equal dates).
TEST_F(Search, CommonAndRareWordsGiveThePlainQuerysAnswer) {
    // With a fixed seed and plain remainders instead of a library distribution, each run gets the
    // same articles.
    std::mt19937 rng(7);
    // Counts on across the groups, so Message-IDs stay unique over all 4500 articles; it also
    // serves as the article number.
    std::int64_t n = 0;
    for (std::int64_t group_id : {a, b, c}) {
        std::vector<ArticleSummary> batch;
        for (int i = 0; i < 1500; ++i) {
            ++n;
            std::string subject = "post";
            // The draws are independent: about 4275 articles get "common", 1350 "often" and 90
            // "seldom", while "post" is in all of them.
            if (rng() % 100 < 95) subject += " common";
            if (rng() % 100 < 30) subject += " often";
            if (rng() % 100 < 2) subject += " seldom";
            // 4500 articles share 400 possible dates, around eleven to a date, so a limit often
            // cuts through a run of equal dates and the order by row id decides which ones stay.
            batch.push_back(searched(n)
                                .message_id("<" + std::to_string(n) + "@x>")
                                .subject(subject)
                                .from_name("Poster")
                                .date(static_cast<std::int64_t>(rng() % 400)));
        }
        ASSERT_TRUE(store->insert_articles(group_id, batch, n));
    }
    // The limits lie on both sides of the number of matches: 10'000 exceeds all rows, 20 is below
    // the roughly 90 for "seldom", and 0 must give nothing.
    struct Case {
        const char* text;
        std::optional<std::string> server, group;
        std::int64_t limit;
    } cases[] = {
        {"common", {}, {}, 100},          {"common", {}, {}, 10'000},       {"common", "news.two", {}, 50},
        {"common", {}, "comp.lang.c", 70}, {"common", "news.one", "comp.os.linux", 30},
        {"often common", {}, {}, 40},     {"seldom", {}, {}, 20},           {"post", "nowhere", {}, 10},
        {"post", {}, {}, 1},              {"common", {}, {}, 0},
    };
    for (const Case& k : cases) {
        SearchQuery q = query(k.text);
        q.server = k.server;
        q.group = k.group;
        q.limit = k.limit;
        SCOPED_TRACE(std::string(k.text) + " " + k.server.value_or("-") + " " + k.group.value_or("-") + " " +
                     std::to_string(k.limit));
        auto want = plain_search(db(), q);
        // Two empty lists would agree without proving anything, so cases meant to match must have
        // results. An unset server compares unequal to "nowhere" and is checked as well.
        if (k.limit > 0 && k.server != "nowhere") {
            EXPECT_FALSE(want.empty());
        }
        EXPECT_EQ(ids(q), want);
    }
}

// Texts of every kind (plain ASCII, letters with diacritics, other
// scripts, punctuation inside words) and queries of every kind: a word in
// every text, common and rare words, prefixes, two words, phrases, column
// switches. Whichever way the search goes, it finds what the plain query
// finds, in the same order.
TEST_F(Search, TextsAndQueriesOfEveryKindGiveThePlainQuerysAnswer) {
    const std::vector<std::string> words = {"the",   "The",   "theory", "quick",  "brown",   "fox",    "jumps",
                                            "over",  "lazy",  "dog",    "Éclair", "naïve",   "Straße", "straße",
                                            "日本語", "ΣΊΣΥΦΟΣ", "don't", "e-mail", "x86_64", "zebra", "ab12cd"};
    std::mt19937 rng(11);
    // Returns "the" in common_share percent of the calls and otherwise a word from the rest of the
    // list, so the first entry of words has a special role.
    auto pick = [&](int common_share) {
        // "the" in nearly every text, the rest spread unevenly.
        if (static_cast<int>(rng() % 100) < common_share) return words[0];
        // Taking the smaller of two draws favours the front of the list. With 21 words, draws of
        // 17 and 4 give index 5, "fox"; two draws of 20 give 21, which the next line brings back
        // to the last index, 20.
        const std::size_t k = 1 + std::min<std::size_t>(rng() % words.size(), rng() % words.size());
        return words[std::min(k, words.size() - 1)];
    };
    std::int64_t n = 0;
    std::vector<std::pair<std::string, std::string>> bodies;
    for (std::int64_t group_id : {a, b, c}) {
        std::vector<ArticleSummary> batch;
        for (int i = 0; i < 700; ++i) {
            ++n;
            std::string subject = pick(40) + " " + pick(10) + " " + pick(10);
            std::string id = "<" + std::to_string(n) + "@x>";
            batch.push_back(searched(n)
                                .message_id(id)
                                .subject(subject)
                                .from_name(rng() % 10 == 0 ? "Zoë Quick" : "Poster")
                                .date(static_cast<std::int64_t>(rng() % 300)));
            // About a third of the articles get no body, so subject and author matches without any
            // text occur too.
            if (rng() % 3 != 0) {
                std::string body;
                // Twelve words, with a full stop and line break after the fifth and tenth. The
                // tokenizer skips those, so a phrase can match across them.
                for (int w = 0; w < 12; ++w) body += pick(30) + (w % 5 == 4 ? ".\n" : " ");
                bodies.emplace_back(id, body);
            }
        }
        ASSERT_TRUE(store->insert_articles(group_id, batch, n));
    }
    // Runs after all inserts, because index_body fills the search rows of articles already stored.
    // No raw body is stored first, and the call must succeed without one.
    for (const auto& [id, body] : bodies) ASSERT_TRUE(store->index_body(id, body));

    // The defaults mean all columns, up to 100 hits and no filter, so most cases give only the
    // text.
    struct Case {
        const char* text;
        bool subject = true, author = true, body = true;
        std::int64_t limit = 100;
        std::optional<std::string> server = {}, group = {};
    } cases[] = {
        {"the"},
        {"THE", true, true, true, 1000},
        {"th"},
        {"the", false, false, true},
        {"the", true, false, false, 5},
        {"quick"},
        {"quick", false, true, false},
        {"zoe"},
        {"the quick"},
        {"the fox", true, true, true, 2000},
        {"\"quick brown\""},
        {"\"the the\""},
        {"eclair"},
        {"ECLAIR naive"},
        {"nai"},
        {"strasse"},
        {"straße"},
        {"日本語"},
        {"σίσυφος"},
        {"don't"},
        {"e-mail the"},
        {"x86_64"},
        {"ab12"},
        {"zebra"},
        {"nothingatall"},
        {"the", true, true, true, 100, "news.two"},
        {"the", true, true, true, 100, "news.one"},
        {"the quick", true, true, true, 50, {}, "comp.lang.c"},
        {"the", true, true, true, 30, "news.one", "comp.os.linux"},
        {"the", true, true, true, 0},
    };
    for (const Case& k : cases) {
        SearchQuery q = query(k.text, k.subject, k.author, k.body);
        q.limit = k.limit;
        q.server = k.server;
        q.group = k.group;
        SCOPED_TRACE(std::string(k.text) + " " + std::to_string(k.subject) + std::to_string(k.author) +
                     std::to_string(k.body) + " " + std::to_string(k.limit) + " " + k.server.value_or("-") + " " +
                     k.group.value_or("-"));
        // Both lists may be empty here, as for "nothingatall"; the shares measured below show that
        // the data itself is not one-sided.
        EXPECT_EQ(ids(q), plain_search(db(), q));
    }
    // The table holds words in most texts and words in few of them.
    auto share = [&](const char* text) {
        SearchQuery q = query(text);
        // With the limit at the total of 2100 articles nothing is cut off, so the result size
        // divided by n is the true share of matches.
        q.limit = n;
        return static_cast<double>(plain_search(db(), q).size()) / static_cast<double>(n);
    };
    // Guards the generated data: if the word list or percentages change so that "the" is no longer
    // common or "zebra" no longer rare, the comparisons above would stop covering both kinds of
    // word.
    EXPECT_GT(share("the"), 0.5);
    EXPECT_LT(share("zebra"), 0.2);
}

}  // namespace
}  // namespace rv
