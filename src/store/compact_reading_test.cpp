// Reading a group on several connections at once, in blocks of article
// numbers, gives exactly the list the store's own connection reads alone,
// and a failure on a reading connection comes back as the same error.
#include <fstream>
#include <iterator>
#include <random>

#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;

class CompactReadingTest : public testing::StoreTest {
protected:
    // A group of `n` articles with gaps between their numbers, threads whose
    // References cross block boundaries (and name articles never stored),
    // a few authors posting again and again, replies keeping or changing
    // their parent's subject, empty and repeated Message-IDs and References
    // separated by odd white space.
    std::int64_t fill_group(std::size_t n) {
        const std::int64_t g = group("s", "g");
        exec_sql(db(), "BEGIN");
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db(),
                                     "INSERT INTO articles(group_id, artnum, message_id, subject, from_name, "
                                     "from_addr, date, bytes, lines, refs, flags) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        std::mt19937 rng(11);
        std::vector<std::string> ids;
        std::vector<std::string> refs_of;
        std::vector<std::string> subject_of;
        std::int64_t artnum = 5;
        for (std::size_t k = 0; k < n; ++k) {
            artnum += 1 + (rng() % 5 == 0 ? static_cast<std::int64_t>(rng() % 40) : 0);
            std::string id = "<" + std::to_string(k) + "." + std::to_string(rng() % 1000) + "@example.net>";
            if (k % 97 == 13) id.clear();
            if (k % 89 == 50 && !ids.empty()) id = ids[rng() % ids.size()];
            std::string refs;
            std::string subject = "Topic " + std::to_string(k) + " – Grüße";
            if (!ids.empty() && rng() % 6 != 0) {
                // A reply to a recent article: its parent's chain plus the
                // parent, now and then trimmed or led by a missing article.
                const std::size_t back = 1 + rng() % std::min<std::size_t>(ids.size(), 300);
                const std::size_t parent = ids.size() - back;
                refs = refs_of[parent];
                if (!ids[parent].empty()) refs += (rng() % 4 == 0 ? "\t " : " ") + ids[parent];
                if (rng() % 10 == 0) refs = "<expired." + std::to_string(k % 7) + "@gone> " + refs;
                if (rng() % 15 == 0 && refs.size() > 200) refs = refs.substr(refs.size() / 2);
                subject = rng() % 3 == 0 ? "Re: " + subject_of[parent] : subject_of[parent];
            }
            if (k % 50 == 7) subject.clear();
            const std::string name = k % 31 == 3 ? "" : "Poster " + std::to_string(rng() % 9);
            const std::string addr = "p" + std::to_string(rng() % 7) + "@example.org";
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, g);
            sqlite3_bind_int64(stmt, 2, artnum);
            sqlite3_bind_text(stmt, 3, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, subject.c_str(), static_cast<int>(subject.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 5, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 6, addr.c_str(), static_cast<int>(addr.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 7, 1'000'000 + static_cast<std::int64_t>(rng() % 100000));
            sqlite3_bind_int64(stmt, 8, static_cast<std::int64_t>(k * 3));
            sqlite3_bind_int64(stmt, 9, static_cast<std::int64_t>(k % 17));
            sqlite3_bind_text(stmt, 10, refs.c_str(), static_cast<int>(refs.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(stmt, 11, static_cast<std::int64_t>(rng() % 64));
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db());
            ids.push_back(id);
            refs_of.push_back(refs);
            subject_of.push_back(subject);
        }
        sqlite3_finalize(stmt);
        // Another group's rows sit between this group's in the table.
        const std::int64_t other = group("s", "other");
        exec_sql(db(),
                 "INSERT INTO articles(group_id, artnum, message_id, subject, from_name, from_addr, date, "
                 "bytes, lines, refs, flags) SELECT " +
                     std::to_string(other) +
                     ", artnum, message_id, 'x', '', '', 0, 0, 0, '', 0 FROM articles WHERE group_id = " +
                     std::to_string(g) + " AND artnum % 3 = 0");
        exec_sql(db(), "COMMIT");
        return g;
    }
};

// Everything the list shows and numbers: records, Message-ID, subject and
// author numbers and the tables behind them.
void expect_same_lists(const ArticleList& a, const ArticleList& b) {
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.summaries(), b.summaries());
    ASSERT_EQ(a.id_count(), b.id_count());
    for (std::uint32_t k = 0; k < a.id_count(); ++k) ASSERT_EQ(a.id_text(k), b.id_text(k)) << "id " << k;
    EXPECT_EQ(a.subject_count(), b.subject_count());
    EXPECT_EQ(a.author_count(), b.author_count());
    EXPECT_TRUE(std::ranges::equal(a.message_id_numbers(), b.message_id_numbers()));
    EXPECT_TRUE(std::ranges::equal(a.reference_ends(), b.reference_ends()));
    EXPECT_TRUE(std::ranges::equal(a.all_references(), b.all_references()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a.subject_number(i), b.subject_number(i)) << "article " << i;
        ASSERT_EQ(a.author_number(i), b.author_number(i)) << "article " << i;
        ASSERT_EQ(a.flags(i), b.flags(i)) << "article " << i;
    }
}

TEST_F(CompactReadingTest, BlocksOnSeveralConnectionsGiveTheSameListAsOneConnection) {
    const std::int64_t g = fill_group(3000);
    auto alone = store->list_articles_compact(g, CompactReading{.threads = 1});
    ASSERT_TRUE(alone.has_value()) << alone.error().text();
    ASSERT_EQ(alone->size(), 3000u);
    // The record form agrees too (the plain listing reads differently).
    auto records = store->list_articles(g);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(alone->summaries(), *records);

    struct Case {
        unsigned threads;
        std::int64_t block_span;
    };
    // One number per block; blocks much smaller and larger than the gaps;
    // more readers than blocks; one block for the whole group.
    for (const Case c : {Case{4, 1}, Case{3, 37}, Case{6, 500}, Case{8, 20'000}, Case{2, 1'000'000}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, blocks of " << c.block_span);
        auto parallel =
            store->list_articles_compact(g, CompactReading{.threads = c.threads, .block_span = c.block_span});
        ASSERT_TRUE(parallel.has_value()) << parallel.error().text();
        expect_same_lists(*parallel, *alone);
    }
    // The choice left to the store, for a small and an empty group.
    auto chosen = store->list_articles_compact(g);
    ASSERT_TRUE(chosen.has_value());
    expect_same_lists(*chosen, *alone);
    auto none = store->list_articles_compact(g + 100, CompactReading{.threads = 4, .block_span = 10});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// A damaged page of the table fails the reading connection that meets it;
// the load gives SQLite's error, the same one the store's own connection
// gives, and every reader is stopped and joined (the test would hang or
// leak under the sanitizers otherwise).
TEST_F(CompactReadingTest, AFailingReaderGivesTheSameErrorAsOneConnection) {
    const std::int64_t g = fill_group(3000);
    exec_sql(db(), "UPDATE articles SET subject = 'MARKER-PAGE-' || subject WHERE group_id = " + std::to_string(g) +
                       " AND artnum BETWEEN 8000 AND 8100");
    ASSERT_TRUE(store->checkpoint_now().has_value());
    const std::int64_t page_size = testing::query_int(db(), "PRAGMA page_size");
    const auto path = dir.path() / "ravlo.db";
    store.reset();

    // The table page holding the marked rows: its type byte made invalid.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = bytes.find("MARKER-PAGE-");
    if (at == std::string::npos) GTEST_SKIP() << "the marked rows are not in the file";
    const std::size_t page = at / static_cast<std::size_t>(page_size);
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(page * static_cast<std::size_t>(page_size)));
        out.put('\x42');
    }

    auto reopened = Store::open(path);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().text();
    store.emplace(std::move(*reopened));
    auto alone = store->list_articles_compact(g, CompactReading{.threads = 1});
    ASSERT_FALSE(alone.has_value()) << "the damaged page was not met";
    const auto& expected = std::get<StoreError::Sqlite>(alone.error().kind);
    for (std::int64_t span : {1, 64, 5000}) {
        SCOPED_TRACE(span);
        auto parallel = store->list_articles_compact(g, CompactReading{.threads = 4, .block_span = span});
        ASSERT_FALSE(parallel.has_value());
        const auto* got = std::get_if<StoreError::Sqlite>(&parallel.error().kind);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->code, expected.code);
        EXPECT_EQ(got->message, expected.message);
    }
}

}  // namespace
}  // namespace rv
