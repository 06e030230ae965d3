// Article texts, the missing-texts listing, purge and compaction.
#include <algorithm>

#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;
using testing::numbered_article;
using testing::query_int;

// Shared by the tests below: what survives a purge is read back through the store, as the article
// numbers left in a group and as the texts that can still be fetched.
class Bodies : public testing::StoreTest {
protected:
    // Numbers come in the order articles() lists them, and the comparisons below rely on that
    // being ascending.
    std::vector<std::int64_t> artnums(std::int64_t group_id) {
        std::vector<std::int64_t> out;
        for (const auto& a : articles(group_id)) out.push_back(a.artnum);
        return out;
    }
    // A failed lookup is recorded as a test failure and then reads as no text; b is tested first
    // because an error result must not be dereferenced.
    bool has_body(std::string_view id) {
        auto b = store->get_body(id);
        EXPECT_TRUE(b.has_value());
        return b && b->has_value();
    }
};

TEST_F(Bodies, StoredBytesComeBackExactly) {
    // The explicit length, 44, counts the embedded NUL; without it the string would end at "body
    // ".
    std::string raw("Subject: x\r\n\r\nbody \0 with NUL and \xff\xfe bytes\r\n", 44);
    ASSERT_TRUE(store->store_body("<a@x>", raw, 1234));
    auto back = store->get_body("<a@x>");
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, raw);
    // An unknown Message-ID is not an error: the call succeeds with an empty optional.
    auto missing = store->get_body("<b@x>");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(query_int(db(), "SELECT fetched_at FROM bodies"), 1234);
}

// INSERT OR REPLACE drops the old row, so the second store leaves one row whose indexed is back at
// its default 0, although index_body had set it to 1.
TEST_F(Bodies, StoringAgainReplacesTheTextAndClearsIndexed) {
    ASSERT_TRUE(store->store_body("<a@x>", "first", 1));
    ASSERT_TRUE(store->index_body("<a@x>", "first"));
    EXPECT_EQ(query_int(db(), "SELECT indexed FROM bodies"), 1);
    ASSERT_TRUE(store->store_body("<a@x>", "second", 2));
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM bodies"), 1);
    EXPECT_EQ(query_int(db(), "SELECT indexed FROM bodies"), 0);
    EXPECT_EQ(store->get_body("<a@x>").value().value_or(""), "second");
}

TEST_F(Bodies, MissingBodiesAreUnreadVisibleAndNewestFirst) {
    auto g = group("s", "g");
    auto other = group("s", "other");
    std::vector<ArticleSummary> list;
    for (int n = 10; n <= 20; ++n) list.push_back(numbered_article(n).message_id("<" + std::to_string(n) + "@x>"));
    ASSERT_TRUE(store->insert_articles(g, list, 20));
    auto two = store->list_missing_bodies(g, 2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, (std::vector<std::string>{"<20@x>", "<19@x>"}));

    ASSERT_TRUE(store->set_read("<20@x>", true));
    // Here and below, value_or(-1) turns a store error into a plain mismatch with the expected
    // count.
    ASSERT_EQ(store->set_filter_flags(g, {{19, ArticleFlags::HIDDEN}}).value_or(-1), 1);
    // The text of 18 arrived through a copy in another group.
    ASSERT_TRUE(store->insert_articles(other, {numbered_article(1).message_id("<18@x>")}, 1));
    // Texts are keyed by Message-ID alone, so this one row also takes article 18 of the first
    // group off its list.
    ASSERT_TRUE(store->store_body("<18@x>", "text", 1));
    // Flagged and highlighted articles still need their texts.
    ASSERT_TRUE(store->set_flagged("<17@x>", true));
    ASSERT_EQ(store->set_filter_flags(g, {{16, ArticleFlags::HIGHLIGHTED}}).value_or(-1), 1);
    auto next = store->list_missing_bodies(g, 3);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, (std::vector<std::string>{"<17@x>", "<16@x>", "<15@x>"}));
    auto all = store->list_missing_bodies(g, 2000);
    ASSERT_TRUE(all.has_value());
    // Of the eleven articles 10 to 20, three drop out: 20 is read, 19 hidden, and 18 has its text.
    EXPECT_EQ(all->size(), 8u);
}

TEST_F(Bodies, PurgeByAgeWithAndWithoutKeepingFlagged) {
    const std::int64_t cutoff = 5000;
    // With FLAGGED as the mask a flagged article outlives the cutoff; with 0, flags & 0 is 0 for
    // every row, so age alone decides. Each pass uses its own group and Message-IDs, so the first
    // pass's survivors don't disturb the second.
    for (std::int64_t keep : {ArticleFlags::FLAGGED, std::int64_t{0}}) {
        SCOPED_TRACE(keep);
        auto g = group("s", "g" + std::to_string(keep));
        std::string p = std::to_string(keep);
        ArticleSummary flagged = numbered_article(1).message_id("<flagged" + p + "@x>").date(100);
        flagged.flagged = true;
        ArticleSummary read = numbered_article(2).message_id("<read" + p + "@x>").date(100);
        read.read = true;
        ASSERT_TRUE(
            store->insert_articles(g,
                                   {flagged, read, numbered_article(3).message_id("<hidden" + p + "@x>").date(100),
                                    numbered_article(4).message_id("<edge" + p + "@x>").date(cutoff),
                                    numbered_article(5).message_id("<new" + p + "@x>").date(cutoff + 1)},
                                   5));
        // Neither flag is in the keep mask, so article 3 goes in both passes.
        ASSERT_EQ(store->set_filter_flags(g, {{3, ArticleFlags::HIDDEN | ArticleFlags::NOTABLE}}).value_or(-1), 1);
        auto n = store->purge(g, cutoff, keep);
        ASSERT_TRUE(n.has_value()) << n.error().text();
        if (keep == ArticleFlags::FLAGGED) {
            // Articles 2 and 3 go. Article 4 is dated exactly at the cutoff and stays, because the
            // comparison is strictly less than.
            EXPECT_EQ(*n, 2);
            EXPECT_EQ(artnums(g), (std::vector<std::int64_t>{1, 4, 5}));
        } else {
            EXPECT_EQ(*n, 3);
            EXPECT_EQ(artnums(g), (std::vector<std::int64_t>{4, 5}));
        }
    }
    // Both groups' survivors count here, 3 + 2 = 5; the delete trigger must have removed a search
    // row for each purged article.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search"), query_int(db(), "SELECT count(*) FROM articles"));
}

TEST_F(Bodies, PurgeRemovesOnlyOrphanedTexts) {
    auto a = group("s", "a");
    auto b = group("s", "b");
    ASSERT_TRUE(store->insert_articles(
        a,
        {numbered_article(1).message_id("<shared@x>").date(10), numbered_article(2).message_id("<only-a@x>").date(10),
         numbered_article(3).message_id("<young@x>").date(9000)},
        3));
    ASSERT_TRUE(store->insert_articles(b,
                                       {numbered_article(1).message_id("<shared@x>").date(9000),
                                        numbered_article(2).message_id("<only-b@x>").date(10)},
                                       2));
    // The text of <nobody@x> has no article in any group, yet purging group a sweeps it out too,
    // as the orphan delete covers the whole table.
    for (const char* id : {"<shared@x>", "<only-a@x>", "<young@x>", "<only-b@x>", "<nobody@x>"})
        ASSERT_TRUE(store->store_body(id, std::string("text of ") + id, 1));
    auto n = store->purge(a, 1000, 0);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 2);  // article rows only, not texts or index rows
    // Group b still has a copy of this article, which keeps the text alive.
    EXPECT_TRUE(has_body("<shared@x>"));
    EXPECT_FALSE(has_body("<only-a@x>"));
    EXPECT_TRUE(has_body("<young@x>"));
    // As old as the purged ones, but its article is in group b, which the purge doesn't touch.
    EXPECT_TRUE(has_body("<only-b@x>"));
    EXPECT_FALSE(has_body("<nobody@x>"));
    // Left are <young@x> in a, and <shared@x> and <only-b@x> in b.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search"), 3);
}

TEST_F(Bodies, FailedPurgeDeletesNothing) {
    auto g = group("s", "g");
    ASSERT_TRUE(store->insert_articles(
        g, {numbered_article(1).message_id("<a@x>").date(10), numbered_article(2).message_id("<b@x>").date(10)}, 2));
    // The trigger below fires once per deleted row, so without an orphaned text to delete the
    // purge would succeed.
    ASSERT_TRUE(store->store_body("<orphan@x>", "x", 1));
    // A temporary trigger exists only for the connection that made it, so it has to be created on
    // the one purge uses. It fails the second delete, after the articles are gone, and the
    // rollback must bring back both them and their search rows.
    exec_sql(db(), "CREATE TEMP TRIGGER refuse BEFORE DELETE ON bodies BEGIN SELECT RAISE(ABORT, 'kept'); END");
    auto n = store->purge(g, 1000, 0);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().text(), "database error: kept");
    EXPECT_EQ(artnums(g), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(has_body("<orphan@x>"));
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search"), 2);
}

TEST_F(Bodies, VacuumShrinksTheFile) {
    auto g = group("s", "g");
    std::vector<ArticleSummary> list;
    for (int n = 1; n <= 400; ++n)
        list.push_back(numbered_article(n).message_id("<" + std::to_string(n) + "@x>").date(10));
    ASSERT_TRUE(store->insert_articles(g, list, 400));
    std::string text(20000, 'x');
    for (int n = 1; n <= 400; ++n) ASSERT_TRUE(store->store_body("<" + std::to_string(n) + "@x>", text, 1));
    // Pages still in the write-ahead log don't show in the main file's size, so each measurement
    // checkpoints first.
    auto file_size = [&] {
        // Through the store: a checkpoint of its own may be under way.
        EXPECT_TRUE(store->checkpoint_now());
        return std::filesystem::file_size(dir.path() / "ravlo.db");
    };
    ASSERT_EQ(store->purge(g, 1000, 0).value_or(-1), 400);
    auto before = file_size();
    // 400 texts of 20,000 bytes make 8,000,000. Deleting them only moves their pages to the
    // freelist; the file keeps its size until it is rebuilt.
    EXPECT_GT(before, 8'000'000u);
    EXPECT_GT(query_int(db(), "PRAGMA freelist_count"), 1000);
    ASSERT_TRUE(store->vacuum());
    auto after = file_size();
    EXPECT_LT(after, 200'000u);
    EXPECT_EQ(query_int(db(), "PRAGMA freelist_count"), 0);
    // The store works on after compaction.
    ASSERT_TRUE(store->insert_articles(g, {numbered_article(500).message_id("<500@x>")}, 500));
    EXPECT_EQ(artnums(g), std::vector<std::int64_t>{500});
}

TEST_F(Bodies, VacuumInsideATransactionFailsAndChangesNothing) {
    // Opened on the store's own connection, since SQLite refuses VACUUM while that connection has
    // a transaction open; vacuum() then returns the error before reaching its checkpoint.
    exec_sql(db(), "BEGIN");
    auto r = store->vacuum();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "database error: cannot VACUUM from within a transaction");
    exec_sql(db(), "ROLLBACK");
}

}  // namespace
}  // namespace rv
