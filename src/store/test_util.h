// Shared fixtures of the store tests: a temporary folder per test, raw SQL
// helpers for looking at the file directly, and article builders.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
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

// Builds the article summaries of the tests, every field named at the call:
//
//     article_summary().artnum(3).message_id("<a@x>").subject("Hello")
//
// Each setter returns a changed copy, so a test can keep a base (its author,
// say) and derive each of its articles from it. Fields not set keep
// ArticleSummary's own defaults.
class ArticleBuilder {
public:
    ArticleBuilder artnum(std::int64_t v) const { return with(&ArticleSummary::artnum, v); }
    ArticleBuilder message_id(std::string v) const { return with(&ArticleSummary::message_id, std::move(v)); }
    ArticleBuilder subject(std::string v) const { return with(&ArticleSummary::subject, std::move(v)); }
    ArticleBuilder from_name(std::string v) const { return with(&ArticleSummary::from_name, std::move(v)); }
    ArticleBuilder from_addr(std::string v) const { return with(&ArticleSummary::from_addr, std::move(v)); }
    ArticleBuilder from(std::string name, std::string addr) const {
        return from_name(std::move(name)).from_addr(std::move(addr));
    }
    ArticleBuilder references(std::vector<std::string> v) const {
        return with(&ArticleSummary::references, std::move(v));
    }
    ArticleBuilder date(std::int64_t v) const { return with(&ArticleSummary::date, v); }
    ArticleBuilder bytes(std::int64_t v) const { return with(&ArticleSummary::bytes, v); }
    ArticleBuilder lines(std::int64_t v) const { return with(&ArticleSummary::lines, v); }
    ArticleBuilder read(bool v = true) const { return with(&ArticleSummary::read, v); }
    ArticleBuilder flagged(bool v = true) const { return with(&ArticleSummary::flagged, v); }
    ArticleBuilder hidden(bool v = true) const { return with(&ArticleSummary::hidden, v); }

    operator ArticleSummary() const { return summary_; }

private:
    template <class Field, class Value>
    ArticleBuilder with(Field ArticleSummary::*field, Value&& value) const {
        ArticleBuilder b = *this;
        b.summary_.*field = std::forward<Value>(value);
        return b;
    }

    ArticleSummary summary_;
};

inline ArticleBuilder article_summary() { return {}; }

// The store tests' usual article: its number also gives its subject and size.
inline ArticleBuilder numbered_article(std::int64_t artnum) {
    return article_summary()
        .artnum(artnum)
        .subject("Subject " + std::to_string(artnum))
        .from("Author", "author@example.com")
        .date(1000)
        .bytes(100 + artnum)
        .lines(10);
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
