// Opening the file: pragmas, migrations from every older schema, refusal of
// a newer one, the error texts and the search triggers.
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <sstream>

#include "base/log.h"
#include "store/test_util.h"

namespace rv {
namespace {

using testing::exec_sql;
using testing::query_int;
using testing::query_text;
using testing::TempDir;

// Writes a file at schema `version` with the first `version` migrations, as
// an older build would have left it, and a little data in it.
void make_old_file(const std::filesystem::path& path, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The list counts from zero, so entry n - 1 brings the file to schema n; version 0 runs no
    // script and leaves a file without tables.
    for (int n = 1; n <= version; ++n) exec_sql(db, std::string(Store::migrations()[n - 1]));
    if (version >= 1) {
        // The ids are given outright because the tests look the group up as id 1. Between them the
        // rows hold a read article, an unread one with a reference, and one stored text.
        exec_sql(db,
                 "INSERT INTO servers(id, name) VALUES (1, 'news.example.com');"
                 "INSERT INTO groups(id, server_id, name, subscribed) VALUES (1, 1, 'comp.lang.c', 1);"
                 "INSERT INTO articles(group_id, artnum, message_id, subject, from_name, from_addr, date, bytes,"
                 " lines, refs, flags) VALUES"
                 " (1, 1, '<a@x>', 'First post', 'Ann', 'ann@example.com', 100, 10, 1, '', 1),"
                 " (1, 2, '<b@x>', 'Second post', 'Bob', 'bob@example.com', 200, 20, 2, '<a@x>', 0);"
                 "INSERT INTO bodies(message_id, raw, fetched_at) VALUES ('<a@x>', 'raw text', 5);");
    }
    // Store::open goes by this number to choose the migrations still to run: a file stamped 4 gets
    // 5 and 6.
    exec_sql(db, "PRAGMA user_version = " + std::to_string(version));
    sqlite3_close(db);
}

// The log text expected for schemas `from` to `to`, both included: (5, 6) gives two lines, and
// `from` above `to` gives an empty string.
std::string migration_lines(int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += "info database migrated to schema " + std::to_string(n) + "\n";
    return out;
}

TEST(StoreOpen, FreshFileIsCreatedWithEveryMigrationAndThePragmas) {
    TempDir dir;
    auto path = dir.path() / "ravlo.db";
    // The capture has to start before the open, since the migration lines are logged while it
    // runs.
    testing::LogCapture log("rv_store");
    auto store = Store::open(path);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(log.text(), migration_lines(1, 6));
    // The synchronous and foreign_keys settings belong to a connection, not to the file, so they
    // are read through the store's own connection; a second one would show its own defaults.
    sqlite3* db = store->connection();
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), 6);
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(db, "PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
    for (const char* name : {"servers", "groups", "articles", "bodies", "search", "articles_message_id",
                             "articles_group_date", "articles_search_add", "articles_search_remove", "bodies_unindexed",
                             "articles_date"}) {
        EXPECT_EQ(query_int(db, std::string("SELECT count(*) FROM sqlite_schema WHERE name = '") + name + "'"), 1)
            << name;
    }
    // Ties the constant to the script list, so adding a migration without raising SCHEMA_VERSION
    // fails here.
    EXPECT_EQ(Store::SCHEMA_VERSION, static_cast<std::int64_t>(Store::migrations().size()));
}

TEST(StoreOpen, EveryOlderSchemaIsMigratedToTheCurrentOne) {
    // Version 0 is an empty file, so that round runs all six migrations; version 5 runs just the
    // last one.
    for (int version = 0; version <= 5; ++version) {
        SCOPED_TRACE(version);
        TempDir dir;
        auto path = dir.path() / "old.db";
        make_old_file(path, version);
        testing::LogCapture log("rv_store");
        auto store = Store::open(path);
        ASSERT_TRUE(store.has_value()) << store.error().text();
        EXPECT_EQ(log.text(), migration_lines(version + 1, 6));
        sqlite3* db = store->connection();
        EXPECT_EQ(query_int(db, "PRAGMA user_version"), 6);
        // Columns added later take their defaults on existing rows.
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM pragma_table_info('groups')"), 11);
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM pragma_table_info('bodies')"), 4);
        // A version 0 file was given no rows, so only the version, the log and the column counts
        // can be checked for it.
        if (version == 0) continue;
        EXPECT_EQ(query_int(db, "SELECT read_up_to FROM groups WHERE id = 1"), 0);
        EXPECT_EQ(query_text(db, "SELECT last_viewed FROM groups WHERE id = 1"), "");
        // Every existing article has its search row with an empty body, every
        // stored body waits to be indexed.
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM search"), 2);
        // The search row's author is the name and the address joined by a space, which lets either
        // be searched for.
        EXPECT_EQ(query_text(db, "SELECT author FROM search WHERE rowid = "
                                 "(SELECT id FROM articles WHERE message_id = '<b@x>')"),
                  "Bob bob@example.com");
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM search WHERE body <> ''"), 0);
        EXPECT_EQ(query_int(db, "SELECT count(*) FROM bodies WHERE indexed = 0"), 1);
        // The texts waiting for indexing are found through the index, not by
        // reading every stored text.
        EXPECT_EQ(query_text(db, "EXPLAIN QUERY PLAN SELECT message_id, raw FROM bodies WHERE indexed = 0 LIMIT ?1",
                             3),
                  "SEARCH bodies USING INDEX bodies_unindexed (indexed=?)");
        auto pending = store->list_unindexed_bodies(200);
        ASSERT_TRUE(pending.has_value());
        ASSERT_EQ(pending->size(), 1u);
        EXPECT_EQ((*pending)[0].first, "<a@x>");
        auto found = store->list_articles(1);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->size(), 2u);
        // The row was written with flags 1, the READ bit, so the mark has survived the migrations.
        EXPECT_TRUE((*found)[0].read);
        EXPECT_EQ((*found)[1].references, std::vector<std::string>{"<a@x>"});
    }
}

TEST(StoreOpen, CurrentSchemaRunsNoMigration) {
    TempDir dir;
    auto path = dir.path() / "ravlo.db";
    // This first store is a temporary and is closed by the end of the statement, before the
    // capture starts, so its six migration lines do not reach the log checked below.
    ASSERT_TRUE(Store::open(path).has_value());
    testing::LogCapture log("rv_store");
    auto again = Store::open(path);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(log.text(), "");
}

TEST(StoreOpen, NewerSchemaIsRefusedWithBothNumbers) {
    TempDir dir;
    auto path = dir.path() / "new.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // One above SCHEMA_VERSION, the nearest number that must be refused. Raising the schema
        // version means raising this one and the numbers expected below.
        exec_sql(db, "PRAGMA user_version = 7");
        sqlite3_close(db);
    }
    testing::LogCapture log("rv_store");
    auto store = Store::open(path);
    ASSERT_FALSE(store.has_value());
    auto* newer = std::get_if<StoreError::NewerSchema>(&store.error().kind);
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->found, 7);
    EXPECT_EQ(newer->known, 6);
    EXPECT_EQ(store.error().text(), "database is from a newer Ravlo (schema 7, this build knows 6)");
    EXPECT_EQ(log.text(), "");
    // Nothing was migrated.
    sqlite3* db = nullptr;
    // Looks at the file through plain SQLite, since Store::open gives no store for it. An empty
    // sqlite_schema shows that the refusal came before any table was made.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), 7);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM sqlite_schema"), 0);
    sqlite3_close(db);
}

TEST(StoreOpen, NegativeVersionIsLeftAlone) {
    TempDir dir;
    auto path = dir.path() / "neg.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        exec_sql(db, "PRAGMA user_version = -1");
        sqlite3_close(db);
    }
    // A version of -1 is not above the known one, so the open succeeds, yet no migration runs and
    // the file stays without tables.
    auto store = Store::open(path);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(query_int(store->connection(), "SELECT count(*) FROM sqlite_schema"), 0);
}

TEST(StoreOpen, FailedMigrationRollsBackAndKeepsEarlierOnes) {
    TempDir dir;
    auto path = dir.path() / "broken.db";
    make_old_file(path, 1);
    {
        // A column migration 3 is about to add already exists: migration 2
        // commits, migration 3 fails.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        exec_sql(db, "ALTER TABLE groups ADD COLUMN last_viewed TEXT NOT NULL DEFAULT ''");
        sqlite3_close(db);
    }
    auto store = Store::open(path);
    ASSERT_FALSE(store.has_value());
    ASSERT_NE(std::get_if<StoreError::Sqlite>(&store.error().kind), nullptr);
    EXPECT_EQ(store.error().text(), "database error: duplicate column name: last_viewed");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Each migration commits together with its own version number. The file therefore says 2, the
    // last step that succeeded, and a later open would go on from migration 3.
    EXPECT_EQ(query_int(db, "PRAGMA user_version"), 2);
    sqlite3_close(db);
}

TEST(StoreOpen, UnopenablePathGivesTheLibraryText) {
    TempDir dir;
    // SQLite creates a missing file but not a missing folder, so this open fails.
    auto store = Store::open(dir.path() / "missing-folder" / "ravlo.db");
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().text(), "database error: unable to open database file");
}

TEST(StoreOpen, PathThatIsNotTextFails) {
    TempDir dir;
    // The length of 9 (5 + 1 + 3 characters) keeps the NUL byte inside the name; without it the
    // string would end after "ravlo".
    auto store = Store::open(dir.path() / std::string("ravlo\0.db", 9));
    ASSERT_FALSE(store.has_value());
    ASSERT_NE(std::get_if<StoreError::Sqlite>(&store.error().kind), nullptr);
    EXPECT_TRUE(store.error().text().starts_with("database error: "));
    // Had the path been cut at the NUL, a file called "ravlo" would now be in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StoreOpen, NameThatLooksLikeAUriIsAPlainFile) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    // SQLite takes a name for a URI only when it starts with "file:", so the name must be
    // relative; with the folder in front it would not test anything.
    std::filesystem::current_path(dir.path());
    auto store = Store::open("file:ravlo.db?mode=memory&vfs=unix-none");
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would run in a folder that is gone.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:ravlo.db?mode=memory&vfs=unix-none"));
    // A database in memory would answer "memory" here, so "wal" shows that the mode=memory part
    // was not obeyed.
    EXPECT_EQ(query_text(store->connection(), "PRAGMA journal_mode"), "wal");
}

TEST(StoreOpen, StoreCanBeMovedAndKeepsWorking) {
    TempDir dir;
    auto store = Store::open(dir.path() / "ravlo.db");
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(store->search_groups("s", "").has_value());  // fills the statement cache
    Store moved = std::move(*store);
    auto other = Store::open(dir.path() / "other.db");
    ASSERT_TRUE(other.has_value());
    // Assigning over a store in use replaces its connection and its cached statements together. A
    // statement kept from the first file would belong to a closed connection when the next search
    // asks for the same SQL.
    moved = std::move(*other);
    EXPECT_TRUE(moved.search_groups("s", "").has_value());
}

// Many batches make a long write-ahead log: it is copied into the database
// file while the store stays open (by its own thread, the writes never
// waiting for it), moves of the store keep that working, and everything is
// there after reopening.
TEST(StoreOpen, LongLogIsCheckpointedWhileOpen) {
    TempDir dir;
    const auto path = dir.path() / "ravlo.db";
    auto opened = Store::open(path);
    ASSERT_TRUE(opened.has_value());
    Store store = std::move(*opened);
    auto group = store.set_subscribed("s", "g", true);
    ASSERT_TRUE(group.has_value());
    const auto initial = std::filesystem::file_size(path);
    std::int64_t n = 0;
    // 20 batches of 500 make 10,000 articles with subjects of over 300 bytes, about 3 MB of
    // subject text, well past the 1,000,000 bytes of growth waited for below.
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<ArticleSummary> rows;
        for (int i = 0; i < 500; ++i) {
            // Counts on across the batches, so no article number or Message-ID repeats and each
            // row is really inserted; the final count relies on it.
            ++n;
            ArticleSummary a = testing::numbered_article(n).message_id("<" + std::to_string(n) + "@x>");
            a.subject = std::string(300, 'a' + static_cast<char>(n % 26)) + " " + std::to_string(n);
            rows.push_back(std::move(a));
        }
        ASSERT_TRUE(store.insert_articles(*group, rows, n));
    }
    // The checkpoint runs beside the writer; give it a moment.
    for (int i = 0; i < 200 && std::filesystem::file_size(path) < initial + 1'000'000; ++i) ::usleep(50'000);
    EXPECT_GT(std::filesystem::file_size(path), initial + 1'000'000);

    Store moved = std::move(store);
    ASSERT_TRUE(moved.insert_articles(*group, {testing::numbered_article(n + 1).message_id("<last@x>")}, n + 1));
    moved = Store::open(dir.path() / "other.db").value();  // closes the first file
    auto again = Store::open(path);
    ASSERT_TRUE(again.has_value());
    // The 10,000 batch rows and the one inserted after the move make 10,001.
    EXPECT_EQ(query_int(again->connection(), "SELECT count(*) FROM articles"), n + 1);
    EXPECT_EQ(query_text(again->connection(), "PRAGMA integrity_check"), "ok");
}

class StoreTriggers : public testing::StoreTest {};

TEST_F(StoreTriggers, NewCopyTakesTheIndexedTextOfAnotherCopy) {
    auto a = group("s", "a");
    auto b = group("s", "b");
    ASSERT_TRUE(store->insert_articles(a, {testing::numbered_article(1).message_id("<x@y>")}, 1).has_value());
    // Writes the text straight into the search row, as if a body had been indexed. The subquery
    // needs no condition while there is just one article.
    exec_sql(db(), "UPDATE search SET body = 'indexed words' WHERE rowid = (SELECT id FROM articles)");
    // Number 7 shares its Message-ID with the article in the first group and number 8 does not, so
    // one batch shows both outcomes: text copied from the other copy, and an empty body.
    ASSERT_TRUE(store->insert_articles(
        b, {testing::numbered_article(7).message_id("<x@y>"), testing::numbered_article(8).message_id("<z@y>")}, 8));
    EXPECT_EQ(query_text(db(), "SELECT body FROM search WHERE rowid = "
                               "(SELECT id FROM articles WHERE group_id = " + std::to_string(b) + " AND artnum = 7)"),
              "indexed words");
    EXPECT_EQ(query_text(db(), "SELECT body FROM search WHERE rowid = "
                               "(SELECT id FROM articles WHERE artnum = 8)"),
              "");
    EXPECT_EQ(query_text(db(), "SELECT author FROM search WHERE rowid = (SELECT id FROM articles WHERE artnum = 8)"),
              "Author author@example.com");
    // Deleting an article row deletes its search row.
    exec_sql(db(), "DELETE FROM articles WHERE artnum = 7");
    // Three articles less the deleted one leave two search rows. A search row carries its
    // article's id as rowid, so the next check finds any row left without an article.
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search"), 2);
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM search WHERE rowid NOT IN (SELECT id FROM articles)"), 0);
}

}  // namespace
}  // namespace rv
