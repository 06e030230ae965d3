// Shared fixtures of the store tests: a temporary folder per test, raw SQL
// helpers for looking at the file directly, and article builders.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/testing.h"
#include "store/article_list.h"
#include "store/store.h"

namespace rv::testing {

// Runs SQL that comes from the test itself (never outside input).
inline void exec_sql(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in: " << sql;
    sqlite3_free(err);
}

inline std::int64_t query_int(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::int64_t v = -1;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

// Column `column` of the first row.
inline std::string query_text(sqlite3* db, const std::string& sql, int column = 0) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string v = "<none>";
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        v = p ? std::string(p, sqlite3_column_bytes(stmt, column)) : "<null>";
    }
    sqlite3_finalize(stmt);
    return v;
}

inline ArticleSummary article(std::int64_t artnum, std::string message_id, std::int64_t date = 1000) {
    ArticleSummary a;
    a.artnum = artnum;
    a.message_id = std::move(message_id);
    a.subject = "Subject " + std::to_string(artnum);
    a.from_name = "Author";
    a.from_addr = "author@example.com";
    a.date = date;
    a.bytes = 100 + artnum;
    a.lines = 10;
    return a;
}

// A fresh store in its own folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Store::open(dir.path() / "ravlo.db");
        ASSERT_TRUE(s.has_value()) << s.error().text();
        store.emplace(std::move(*s));
    }
    sqlite3* db() { return store->connection(); }
    std::int64_t group(std::string_view server, std::string_view name) {
        auto id = store->set_subscribed(server, name, true);
        EXPECT_TRUE(id.has_value());
        return id.value_or(-1);
    }
    // The group's articles; the compact listing must give the same records.
    std::vector<ArticleSummary> articles(std::int64_t group_id) {
        auto list = store->list_articles(group_id);
        EXPECT_TRUE(list.has_value());
        auto compact = store->list_articles_compact(group_id);
        EXPECT_TRUE(compact.has_value());
        if (list && compact) {
            EXPECT_EQ(compact->summaries(), *list) << "the compact listing differs";
        }
        return list.value_or(std::vector<ArticleSummary>{});
    }

    TempDir dir;
    std::optional<Store> store;
};

}  // namespace rv::testing
