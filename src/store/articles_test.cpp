// Article headers and marks: inserting batches, inheritance of READ and
// FLAGGED across copies, read-up-to, the filter bits and the references.
#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;
using testing::numbered_article;
using testing::query_int;

// Checks storing and marking of articles against a real database, through the store's own calls
// and through direct SQL on the tables. A typical test makes a group, inserts summaries built by
// numbered_article, changes marks, then lists the group or counts rows by their raw flags. The
// Articles tests cover single rules of inserting, marking and splitting references. The Batches
// tests cover larger or mixed batches and compare the search index with the article rows
// afterwards. Temporary triggers that refuse one article number make a batch fail part-way.
class Articles : public testing::StoreTest {
protected:
    const ArticleSummary* find(const std::vector<ArticleSummary>& list, std::int64_t artnum) {
        for (const auto& a : list)
            if (a.artnum == artnum) return &a;
        return nullptr;
    }
    // Reads the column directly, so the tests see what was really stored for the group.
    std::int64_t fetched_high(std::int64_t id) {
        return query_int(db(), "SELECT fetched_high FROM groups WHERE id = " + std::to_string(id));
    }
};

TEST_F(Articles, InsertAndListRoundTrip) {
    auto g = group("s", "g");
    ArticleSummary a = numbered_article(5).message_id("<a@x>").date(1700000000);
    a.subject = "Grüße aus Köln";
    a.from_name = "Zoë";
    a.references = {"<r1@x>", "<r2@x>"};
    a.read = true;
    // Number 3 is given after number 5, so the order of the listing cannot come from the order of
    // insertion.
    ArticleSummary b = numbered_article(3).message_id("<b@x>");
    b.flagged = true;
    auto n = store->insert_articles(g, {a, b}, 5);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    EXPECT_EQ(*n, 2);
    auto list = articles(g);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], b);  // by artnum ascending
    EXPECT_EQ(list[1], a);
    // Checks the stored form itself: the two references must lie in the column as one string with
    // a single space between them.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE refs = '<r1@x> <r2@x>'"), 1);
    EXPECT_EQ(fetched_high(g), 5);
}

TEST_F(Articles, ExistingNumberIsSkippedAndKeepsItsMarks) {
    auto g = group("s", "g");
    ASSERT_TRUE(store->insert_articles(g, {numbered_article(1).message_id("<a@x>")}, 1));
    ASSERT_TRUE(store->set_flagged("<a@x>", true));
    // Offers number 1 again with another Message-ID, subject and READ mark. None of it may reach
    // the stored row, as the first holder of a number wins.
    ArticleSummary again = numbered_article(1).message_id("<other@x>");
    again.subject = "replaced?";
    again.read = true;
    auto n = store->insert_articles(g, {again, numbered_article(2).message_id("<b@x>")}, 2);
    ASSERT_TRUE(n.has_value());
    // Only number 2 is new, so two summaries count as one row.
    EXPECT_EQ(*n, 1);
    auto list = articles(g);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].message_id, "<a@x>");
    EXPECT_EQ(list[0].subject, "Subject 1");
    EXPECT_TRUE(list[0].flagged);
    EXPECT_FALSE(list[0].read);
}

TEST_F(Articles, CopiesInheritReadAndFlaggedButNotFilterBits) {
    auto a = group("s", "a");
    auto b = group("s", "b");
    ASSERT_TRUE(
        store->insert_articles(a,
                               {numbered_article(1).message_id("<r@x>"), numbered_article(2).message_id("<f@x>"),
                                numbered_article(3).message_id("<h@x>")},
                               3));
    ASSERT_TRUE(store->set_read("<r@x>", true));
    ASSERT_TRUE(store->set_flagged("<f@x>", true));
    // Here and below, value_or(-1) turns an error into a count that no successful call gives, so a
    // failure cannot pass for "0 rows changed".
    ASSERT_EQ(store->set_filter_flags(a, {{3, ArticleFlags::HIDDEN | ArticleFlags::NOTABLE}}).value_or(-1), 1);
    ASSERT_TRUE(
        store->insert_articles(b,
                               {numbered_article(10).message_id("<r@x>"), numbered_article(11).message_id("<f@x>"),
                                numbered_article(12).message_id("<h@x>")},
                               12));
    auto list = articles(b);
    ASSERT_EQ(list.size(), 3u);
    // Each row must have its own copy's mark and no other: <r@x> only READ, <f@x> only FLAGGED,
    // <h@x> neither, although its copy in the first group is hidden and notable.
    EXPECT_TRUE(list[0].read);
    EXPECT_FALSE(list[0].flagged);
    EXPECT_TRUE(list[1].flagged);
    EXPECT_FALSE(list[1].read);
    EXPECT_FALSE(list[2].hidden);
    EXPECT_FALSE(list[2].notable);
    EXPECT_FALSE(list[2].read);
}

TEST_F(Articles, CopyLaterInTheSameBatchInheritsFromAnEarlierOne) {
    auto a = group("s", "a");
    auto b = group("other", "b");
    ArticleSummary first = numbered_article(1).message_id("<same@x>");
    first.read = true;
    first.flagged = true;
    // Copies on another server and in another group of the same batch.
    ASSERT_TRUE(store->insert_articles(a, {first, numbered_article(2).message_id("<same@x>")}, 2));
    // The copy for the other server comes in a second call, so its marks must come from the stored
    // rows; number 2 above could only get them from number 1 within its own batch.
    ASSERT_TRUE(store->insert_articles(b, {numbered_article(9).message_id("<same@x>")}, 9));
    for (auto id : {a, b}) {
        for (const auto& art : articles(id)) {
            EXPECT_TRUE(art.read) << art.artnum;
            EXPECT_TRUE(art.flagged) << art.artnum;
        }
    }
}

TEST_F(Articles, ReadUpToMarksInsertedArticles) {
    // Neither the server nor the group exists yet. The call must create the group's row so that
    // the number 500 is there when articles arrive.
    ASSERT_TRUE(store->mark_read_up_to("fresh", "new.group", 500));
    auto g = store->get_group("fresh", "new.group");
    // Two layers are tested: the outer one for an error, the inner one for a group that was not
    // found.
    ASSERT_TRUE(g && g->has_value());
    EXPECT_FALSE((*g)->subscribed);
    ASSERT_TRUE(
        store->insert_articles((*g)->id,
                               {numbered_article(1).message_id("<1@x>"), numbered_article(500).message_id("<500@x>"),
                                numbered_article(501).message_id("<501@x>")},
                               501));
    auto list = articles((*g)->id);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].read);
    // Numbers 500 and 501 sit on either side of the limit: read_up_to includes its own number and
    // nothing above it.
    EXPECT_TRUE(list[1].read);
    EXPECT_FALSE(list[2].read);
}

TEST_F(Articles, MarkReadUpToNeverLowersTheStoredNumberButMarksUpToTheGivenOne) {
    auto g = group("s", "g");
    ASSERT_TRUE(
        store->insert_articles(g,
                               {numbered_article(5).message_id("<5@x>"), numbered_article(20).message_id("<20@x>"),
                                numbered_article(30).message_id("<30@x>")},
                               30));
    // Marks 5 and 20 and stores 25; 30 lies above. The next two calls clear both marks again, so
    // whatever is READ at the end comes from the last call.
    ASSERT_TRUE(store->mark_read_up_to("s", "g", 25));
    ASSERT_TRUE(store->set_read("<5@x>", false));
    ASSERT_TRUE(store->set_read("<20@x>", false));
    // The lower number marks only row 5. Row 20 stays unread although it lies below the stored 25,
    // because the UPDATE uses the number it was given.
    ASSERT_TRUE(store->mark_read_up_to("s", "g", 10));
    EXPECT_EQ(query_int(db(), "SELECT read_up_to FROM groups WHERE id = " + std::to_string(g)), 25);
    auto list = articles(g);
    EXPECT_TRUE(list[0].read);
    EXPECT_FALSE(list[1].read);  // only marked when the number is raised or an article arrives
    EXPECT_FALSE(list[2].read);
}

TEST_F(Articles, SummaryFilterMarksAreNotStored) {
    auto g = group("s", "g");
    ArticleSummary a = numbered_article(1).message_id("<a@x>");
    a.hidden = a.highlighted = a.bozo = a.notable = true;
    ASSERT_TRUE(store->insert_articles(g, {a}, 1));
    // Reads the raw column, where a filter bit would show up as a value other than 0.
    EXPECT_EQ(query_int(db(), "SELECT flags FROM articles"), 0);
}

TEST_F(Articles, FetchedHighOnlyGrows) {
    auto g = group("s", "g");
    // An empty batch adds no row but still raises the mark to 100. The later call with 50 stores
    // its article and leaves the mark at 100.
    auto n = store->insert_articles(g, {}, 100);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0);
    EXPECT_EQ(fetched_high(g), 100);
    ASSERT_TRUE(store->insert_articles(g, {numbered_article(1).message_id("<a@x>")}, 50));
    EXPECT_EQ(fetched_high(g), 100);
}

TEST_F(Articles, InsertIntoMissingGroupFailsAndStoresNothing) {
    auto g = group("s", "g");
    // No group has this id, so the foreign key refuses the row and the whole call fails.
    auto n = store->insert_articles(g + 1000, {numbered_article(1).message_id("<a@x>")}, 7);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().text(), "database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles"), 0);
    // The search index is filled by a trigger on the same insert, so it must be rolled back along
    // with the article.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search"), 0);
    // SQLite reports 1 when no transaction is open. A 0 would mean the failed call had left its
    // own behind, and the next BEGIN would fail.
    EXPECT_EQ(sqlite3_get_autocommit(db()), 1);
}

TEST_F(Articles, FailedBatchStoresNoneAndKeepsFetchedHigh) {
    auto g = group("s", "g");
    ASSERT_TRUE(store->insert_articles(g, {numbered_article(1).message_id("<a@x>")}, 1));
    exec_sql(db(),
             "CREATE TEMP TRIGGER refuse BEFORE INSERT ON articles WHEN new.artnum = 3 "
             "BEGIN SELECT RAISE(ABORT, 'no'); END");
    // Number 2 is acceptable and number 3 is refused, yet neither may stay. The fetched mark stays
    // at 1, as it is raised only after the insert has worked.
    auto n = store->insert_articles(
        g, {numbered_article(2).message_id("<b@x>"), numbered_article(3).message_id("<c@x>")}, 3);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(articles(g).size(), 1u);
    EXPECT_EQ(fetched_high(g), 1);
    // The cached statement is usable again after the failure.
    exec_sql(db(), "DROP TRIGGER temp.refuse");
    // Both rows count now. A row of 2 left over from the failed attempt would have been skipped
    // and made the result 1.
    EXPECT_EQ(
        store->insert_articles(g, {numbered_article(2).message_id("<b@x>"), numbered_article(3).message_id("<c@x>")}, 3)
            .value_or(-1),
        2);
}

TEST_F(Articles, UserMarksFollowTheMessageIdEverywhere) {
    auto a = group("s", "a");
    auto b = group("t", "b");
    ASSERT_TRUE(store->insert_articles(
        a, {numbered_article(1).message_id("<x@y>"), numbered_article(2).message_id("<only-a@y>")}, 2));
    ASSERT_TRUE(store->insert_articles(
        b, {numbered_article(1).message_id("<x@y>"), numbered_article(2).message_id("<only-b@y>")}, 2));
    // Gives group b a read_up_to of 1, so its copy of <x@y> lies within that range when READ is
    // cleared below.
    ASSERT_TRUE(store->mark_read_up_to("t", "b", 1));

    ASSERT_TRUE(store->set_read("<x@y>", true));
    ASSERT_TRUE(store->set_flagged("<x@y>", true));
    // The value 3 is READ and FLAGGED together, and both copies must have it: one on each server.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE message_id = '<x@y>' AND flags = 3"), 2);
    // Clearing READ reaches copies below their group's read_up_to too.
    ASSERT_TRUE(store->set_read("<x@y>", false));
    ASSERT_TRUE(store->set_flagged("<x@y>", false));
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE flags <> 0"), 0);

    ASSERT_TRUE(store->mark_read_by_ids({"<only-b@y>", "<nobody@y>", "<x@y>"}));
    // Three IDs give three rows for another reason than it seems: <only-b@y> is one row, <x@y> is
    // two, and <nobody@y> matches none.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE flags = 1"), 3);
    ASSERT_TRUE(store->set_read("<only-b@y>", false));
    ASSERT_TRUE(store->set_read("<x@y>", false));

    // Flagging many at once reaches every copy as flagging one does, and
    // leaves the read mark of a copy alone.
    ASSERT_TRUE(store->set_read("<x@y>", true));
    // The list holds an unknown ID and the same ID twice; neither may fail the call or change the
    // outcome.
    ASSERT_TRUE(store->mark_flagged_by_ids({"<nobody@y>", "<x@y>", "<x@y>"}));
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE flags = 3"), 2);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE flags <> 0 AND message_id <> '<x@y>'"), 0);
    ASSERT_TRUE(store->set_flagged("<x@y>", false));
    ASSERT_TRUE(store->set_read("<x@y>", false));

    ASSERT_TRUE(store->mark_group_read(a));
    // Group a's own rows and the copy of <x@y> in group b, nothing else.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM articles WHERE flags = 1"), 3);
    EXPECT_EQ(query_int(db(), "SELECT flags FROM articles WHERE message_id = '<only-b@y>'"), 0);
}

TEST_F(Articles, FilterFlagsWriteOnlyTheirBitsAndOnlyRealChanges) {
    auto g = group("s", "g");
    ArticleSummary a = numbered_article(1).message_id("<a@x>");
    a.read = a.flagged = true;
    ASSERT_TRUE(store->insert_articles(g, {a, numbered_article(2).message_id("<b@x>")}, 2));
    // Only the first pair changes a row. Its READ and FLAGGED bits are masked off, the second asks
    // for the 0 that is already there, and no article has number 99.
    auto n = store->set_filter_flags(g, {{1, ArticleFlags::HIDDEN | ArticleFlags::READ | ArticleFlags::FLAGGED},
                                         {2, 0},
                                         {99, ArticleFlags::BOZO}});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 1);
    // The earlier marks 3 plus HIDDEN, which is 4.
    EXPECT_EQ(query_int(db(), "SELECT flags FROM articles WHERE artnum = 1"), 7);
    // The same bits again write nothing; bits 1 and 2 are ignored.
    EXPECT_EQ(store->set_filter_flags(g, {{1, ArticleFlags::HIDDEN}, {2, ArticleFlags::READ}}).value_or(-1), 0);
    // The bit 64 lies outside the filter bits and is dropped. The remaining two replace HIDDEN
    // instead of joining it.
    EXPECT_EQ(store->set_filter_flags(g, {{1, ArticleFlags::HIGHLIGHTED | ArticleFlags::NOTABLE | 64}}).value_or(-1),
              1);
    // That makes 43: the user's marks 3 are kept, and the 4 from before is gone.
    EXPECT_EQ(query_int(db(), "SELECT flags FROM articles WHERE artnum = 1"), 3 | 8 | 32);
    auto list = articles(g);
    EXPECT_TRUE(list[0].highlighted && list[0].notable && list[0].read && list[0].flagged);
    EXPECT_FALSE(list[0].hidden || list[0].bozo);
}

TEST_F(Articles, ReferencesSplitAtAnyWhiteSpace) {
    // Blank strings must give no entries at all, and white space beyond ASCII, such as the
    // no-break and the ideographic space, must separate like a plain blank.
    struct Case {
        std::string refs;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"<a@x>", {"<a@x>"}},
        {"<a@x>  \t <b@x>\n<c@x> ", {"<a@x>", "<b@x>", "<c@x>"}},
        {"<a@x>\u00a0<b@x>\u3000<c@x>", {"<a@x>", "<b@x>", "<c@x>"}},
        {"<ä@x>\u2003", {"<ä@x>"}},
    };
    auto g = group("s", "g");
    ASSERT_TRUE(store->insert_articles(g, {numbered_article(1).message_id("<a@x>")}, 1));
    for (const auto& c : cases) {
        sqlite3_stmt* stmt = nullptr;
        // Writes the column directly, because insert_articles would join the entries with single
        // spaces and the odd separators would never be stored. Without a WHERE it changes every
        // row, and here there is just one.
        ASSERT_EQ(sqlite3_prepare_v2(db(), "UPDATE articles SET refs = ?1", -1, &stmt, nullptr), SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        sqlite3_bind_text(stmt, 1, c.refs.data(), static_cast<int>(c.refs.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        auto list = articles(g);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].references, c.expected) << c.refs;
    }
}

TEST_F(Articles, OutsideTextIsStoredVerbatim) {
    // Group name, Message-ID and subject all contain text that would end a quoted string or look
    // like a parameter. They come back unchanged only if they are bound as values and never pasted
    // into a statement.
    auto g = group("s", "it's \"quoted\"; DROP TABLE articles; --");
    ArticleSummary a = numbered_article(1).message_id("<'); DELETE FROM articles; --@x>");
    a.subject = "?1 ?2 :name @x $y '";
    ASSERT_TRUE(store->insert_articles(g, {a}, 1));
    // Uses the awkward Message-ID as a search key too, not just as a stored value.
    ASSERT_TRUE(store->set_read(a.message_id, true));
    auto list = articles(g);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject, a.subject);
    EXPECT_EQ(list[0].message_id, a.message_id);
    EXPECT_TRUE(list[0].read);
    auto found = store->get_group("s", "it's \"quoted\"; DROP TABLE articles; --");
    ASSERT_TRUE(found && found->has_value());
    // The group's only article was marked READ above, so nothing is left unread.
    EXPECT_EQ((*found)->unread, 0);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Looks at the search index itself: one row per article row, under the
// article's id, and FTS5's own check of its structure.
void expect_index_matches_articles(sqlite3* db) {
    // Equal counts alone would miss an index row under the wrong id, and the join below alone
    // would miss extra index rows. Together they prove one index row for each article.
    EXPECT_EQ(testing::query_int(db, "SELECT count(*) FROM search"),
              testing::query_int(db, "SELECT count(*) FROM articles"));
    // The LEFT JOIN keeps articles without an index row, whose s.rowid is then NULL. For the
    // others the subject must match, and the author must be name and address with one space
    // between.
    EXPECT_EQ(testing::query_int(db, "SELECT count(*) FROM articles a LEFT JOIN search s ON s.rowid = a.id "
                                     "WHERE s.rowid IS NULL OR s.subject <> a.subject "
                                     "OR s.author <> a.from_name || ' ' || a.from_addr"),
              0);
    // This special insert stores nothing; FTS5 takes it as a command and reports an error if its
    // structure is damaged.
    testing::exec_sql(db, "INSERT INTO search(search) VALUES ('integrity-check')");
}

class Batches : public testing::StoreTest {};

// Copies of one Message-ID inside a single batch: each later copy takes the
// marks of the earlier ones (its own, read-up-to), and a number given twice
// keeps its first row only.
TEST_F(Batches, CopiesWithinOneBatchKeepTheirMarks) {
    auto g = group("s", "g");
    // Must come before the insert, since the number is looked up when the batch is stored. It
    // makes number 5 READ on arrival.
    ASSERT_TRUE(store->mark_read_up_to("s", "g", 10));
    ArticleSummary flagged = testing::numbered_article(20).message_id("<f@x>");
    flagged.flagged = true;
    ArticleSummary read = testing::numbered_article(22).message_id("<r@x>");
    read.read = true;
    ArticleSummary twice = testing::numbered_article(20).message_id("<other@x>");
    twice.read = true;
    const std::vector<ArticleSummary> batch = {
        testing::numbered_article(5).message_id("<old@x>"),     // READ by read-up-to
        testing::numbered_article(30).message_id("<old@x>"),    // inherits READ from 5
        flagged,                                                // FLAGGED of its own
        twice,                                                  // number 20 again: skipped, its marks go nowhere
        testing::numbered_article(21).message_id("<f@x>"),      // inherits FLAGGED from 20
        testing::numbered_article(23).message_id("<r@x>"),      // listed before the READ copy: nothing from it
        read,                                                   // 22, READ of its own
        testing::numbered_article(24).message_id("<r@x>"),      // inherits READ from 22
        testing::numbered_article(25).message_id("<other@x>"),  // the skipped duplicate gave nothing
    };
    auto n = store->insert_articles(g, batch, 30);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    // Nine summaries with number 20 given twice leave eight rows.
    EXPECT_EQ(*n, 8);
    struct Want {
        std::int64_t artnum;
        std::string id;
        bool read, flagged;
    } want[] = {{5, "<old@x>", true, false},  {20, "<f@x>", false, true},    {21, "<f@x>", false, true},
                {22, "<r@x>", true, false},   {23, "<r@x>", false, false},   {24, "<r@x>", true, false},
                {25, "<other@x>", false, false}, {30, "<old@x>", true, false}};
    // The listing goes by number, so the expected rows stand in that order and not in the order of
    // the batch: 23 was inserted before 22 but is compared after it.
    auto list = articles(g);
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(want[i].artnum);
        EXPECT_EQ(list[i].artnum, want[i].artnum);
        EXPECT_EQ(list[i].message_id, want[i].id);
        EXPECT_EQ(list[i].read, want[i].read);
        EXPECT_EQ(list[i].flagged, want[i].flagged);
    }
    expect_index_matches_articles(db());
}

// A copy already stored in another group lends its marks to every copy of a
// batch, the numbers the group holds are skipped, and the index gets every
// new row once: searchable at once, nothing twice.
TEST_F(Batches, StoredCopiesAndRepeatedBatchesIndexEachRowOnce) {
    auto a = group("s", "a");
    auto b = group("s", "b");
    ASSERT_TRUE(store->insert_articles(a, {testing::numbered_article(1).message_id("<x@y>")}, 1));
    ASSERT_TRUE(store->set_read("<x@y>", true));
    // Gives <x@y> a body text before any copy exists in group b, so the search at the end can show
    // whether later copies pick it up.
    ASSERT_TRUE(store->index_body("<x@y>", "the body of x"));

    std::vector<ArticleSummary> batch;
    // Of the 1200 numbers, the 12 multiples of 100 are copies of <x@y>, and the 600 odd ones have
    // "zebra" in their subject. The counts below rest on these two figures.
    for (std::int64_t i = 1; i <= 1200; ++i) {
        ArticleSummary s =
            testing::numbered_article(i).message_id(i % 100 == 0 ? "<x@y>" : "<b" + std::to_string(i) + "@y>");
        s.subject = i % 2 ? "zebra crossing " + std::to_string(i) : "plain " + std::to_string(i);
        batch.push_back(std::move(s));
    }
    ASSERT_EQ(store->insert_articles(b, batch, 1200).value_or(-1), 1200);
    // The same batch again, and an overlapping one: only new numbers count.
    ASSERT_EQ(store->insert_articles(b, batch, 1200).value_or(-1), 0);
    // Holds numbers 1101 to 1200, all stored already, and then 1201, so just one row is added.
    std::vector<ArticleSummary> more(batch.begin() + 1100, batch.end());
    more.push_back(testing::numbered_article(1201).message_id("<b1201@y>"));
    ASSERT_EQ(store->insert_articles(b, more, 1201).value_or(-1), 1);
    expect_index_matches_articles(db());

    // READ must be set on exactly the 12 copies of <x@y>: each takes it from the row in group a,
    // and no other article may have it.
    for (const auto& art : articles(b)) EXPECT_EQ(art.read, art.message_id == "<x@y>") << art.artnum;
    SearchQuery q;
    q.text = "zebra";
    q.group = "b";
    // Well above the 600 expected hits, so the limit cannot hide a row that was indexed twice.
    q.limit = 10'000;
    auto hits = store->search(q);
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(hits->size(), 600u);
    // The query keeps its group and limit, so the copy in group a is not among the hits.
    q.text = "body of x";
    hits = store->search(q);
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(hits->size(), 12u);  // the copies in b took the indexed text
}

// A batch that fails half-way leaves the index as it was, and the next one
// is stored and indexed normally.
TEST_F(Batches, FailedBatchLeavesTheIndexAsItWas) {
    auto g = group("s", "g");
    ASSERT_TRUE(store->insert_articles(g, {testing::numbered_article(1).message_id("<a@x>")}, 1));
    // Refuses number 400 in a batch of 2 to 500, so the failure comes with rows to store on both
    // sides of it.
    testing::exec_sql(db(),
                      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON articles WHEN new.artnum = 400 "
                      "BEGIN SELECT RAISE(ABORT, 'no'); END");
    std::vector<ArticleSummary> batch;
    for (std::int64_t i = 2; i <= 500; ++i)
        batch.push_back(testing::numbered_article(i).message_id("<n" + std::to_string(i) + "@x>"));
    ASSERT_FALSE(store->insert_articles(g, batch, 500).has_value());
    // Only the article stored before the failure may be left in the index.
    EXPECT_EQ(testing::query_int(db(), "SELECT count(*) FROM search"), 1);
    expect_index_matches_articles(db());
    testing::exec_sql(db(), "DROP TRIGGER temp.refuse");
    // Numbers 2 to 500 make 499 rows. Getting them all shows that the failed attempt left no
    // number taken.
    ASSERT_EQ(store->insert_articles(g, batch, 500).value_or(-1), 499);
    expect_index_matches_articles(db());
}

}  // namespace
}  // namespace rv
