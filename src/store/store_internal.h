// Private helpers of the Store implementation: prepared statements with
// bound parameters and transactions that roll back unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "store/store.h"

namespace rv {

namespace store_detail {
// The memory mapping every connection to the message base reads with.
inline constexpr const char* mmap_pragma = "PRAGMA mmap_size = 1073741824";
// How long a connection waits for a lock before giving up with SQLITE_BUSY.
inline constexpr int busy_timeout_ms = 5000;

// The statements of one batch insert of headers (Store::insert_articles),
// in the order it runs them; the store bench runs them bare as its floor.
namespace insert_sql {
inline constexpr const char* create_stage =
    "CREATE TEMP TABLE IF NOT EXISTS fetch_batch(artnum INTEGER NOT NULL, message_id TEXT NOT NULL, "
    "subject TEXT NOT NULL, from_name TEXT NOT NULL, from_addr TEXT NOT NULL, date INTEGER NOT NULL, "
    "bytes INTEGER NOT NULL, lines INTEGER NOT NULL, refs TEXT NOT NULL, flags INTEGER NOT NULL)";
inline constexpr const char* clear_stage = "DELETE FROM temp.fetch_batch";
inline constexpr std::string_view taken =
    "SELECT artnum FROM articles WHERE group_id = ?1 AND artnum BETWEEN ?2 AND ?3";
inline constexpr std::string_view read_up_to = "SELECT read_up_to FROM groups WHERE id = ?1";
inline constexpr std::string_view stage =
    "INSERT INTO temp.fetch_batch(artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, "
    "flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// "WHERE true" keeps the parser from reading ON CONFLICT as a join.
inline constexpr std::string_view insert =
    "INSERT INTO articles(group_id, artnum, message_id, subject, from_name, from_addr, date, bytes, lines, "
    "refs, flags) SELECT ?1, b.artnum, b.message_id, b.subject, b.from_name, b.from_addr, b.date, b.bytes, "
    "b.lines, b.refs, b.flags | coalesce((SELECT max(a.flags & 1) | max(a.flags & 2) FROM articles a "
    "WHERE a.message_id = b.message_id), 0) FROM temp.fetch_batch b WHERE true ORDER BY b.rowid "
    "ON CONFLICT(group_id, artnum) DO NOTHING";
inline constexpr std::string_view raise_mark = "UPDATE groups SET fetched_high = max(fetched_high, ?2) WHERE id = ?1";
}  // namespace insert_sql

StoreError sqlite_error(sqlite3* db);
StoreError sqlite_error(int code, std::string message);

// `references` joined with single spaces, and split back at runs of Unicode
// white space with empty pieces dropped.
std::string join_references(const std::vector<std::string>& refs);
std::vector<std::string> split_references(std::string_view refs);

// Reads the article columns (artnum, message_id, subject, from_name,
// from_addr, date, bytes, lines, refs, flags) starting at column `first`.
template <class Stmt>
ArticleSummary read_article(const Stmt& stmt, int first = 0) {
    ArticleSummary a;
    a.artnum = stmt.int64(first + 0);
    a.message_id = std::string(stmt.text(first + 1));
    a.subject = std::string(stmt.text(first + 2));
    a.from_name = std::string(stmt.text(first + 3));
    a.from_addr = std::string(stmt.text(first + 4));
    a.date = stmt.int64(first + 5);
    a.bytes = stmt.int64(first + 6);
    a.lines = stmt.int64(first + 7);
    a.references = split_references(stmt.text(first + 8));
    std::int64_t flags = stmt.int64(first + 9);
    a.read = (flags & ArticleFlags::READ) != 0;
    a.flagged = (flags & ArticleFlags::FLAGGED) != 0;
    a.hidden = (flags & ArticleFlags::HIDDEN) != 0;
    a.highlighted = (flags & ArticleFlags::HIGHLIGHTED) != 0;
    a.bozo = (flags & ArticleFlags::BOZO) != 0;
    a.notable = (flags & ArticleFlags::NOTABLE) != 0;
    return a;
}
}  // namespace store_detail

// One prepared statement in use. A cached statement is reset and its bindings
// cleared when this handle goes; a statement prepared for one call is finalized.
class Store::Statement {
public:
    Statement(std::shared_ptr<sqlite3_stmt> stmt, bool cached) : stmt_(std::move(stmt)), cached_(cached) {}
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement() {
        if (stmt_ && cached_) {
            sqlite3_reset(stmt_.get());
            sqlite3_clear_bindings(stmt_.get());
        }
    }

    void bind(int index, std::int64_t value) { note(sqlite3_bind_int64(stmt_.get(), index, value)); }
    void bind_text(int index, std::string_view value) {
        note(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    // Binds without copying: the text must outlive the next step.
    void bind_text_static(int index, std::string_view value) {
        note(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
    }
    void bind_blob(int index, std::string_view value) {
        note(sqlite3_bind_blob64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT));
    }
    void bind_null(int index) { note(sqlite3_bind_null(stmt_.get(), index)); }

    // True when a row is ready, false when the statement is done.
    std::expected<bool, StoreError> step() {
        if (bind_error_ != SQLITE_OK) return std::unexpected(store_detail::sqlite_error(db()));
        int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        auto err = store_detail::sqlite_error(db());
        sqlite3_reset(stmt_.get());
        return std::unexpected(std::move(err));
    }

    // Steps to the end; gives the number of rows the statement changed.
    std::expected<std::int64_t, StoreError> run() {
        for (;;) {
            auto more = step();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
        }
        std::int64_t changed = sqlite3_changes64(db());
        sqlite3_reset(stmt_.get());
        return changed;
    }

    // Makes the statement ready to run again with new bindings.
    void reset() {
        sqlite3_reset(stmt_.get());
        bind_error_ = SQLITE_OK;
    }

    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
    bool is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
    std::string_view text(int col) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col));
        return p ? std::string_view(p, n) : std::string_view();
    }
    std::string_view blob(int col) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), col));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col));
        return p ? std::string_view(p, n) : std::string_view();
    }

    sqlite3* db() const { return sqlite3_db_handle(stmt_.get()); }

private:
    void note(int rc) {
        if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    }

    std::shared_ptr<sqlite3_stmt> stmt_;
    bool cached_ = false;
    int bind_error_ = SQLITE_OK;
};

// "BEGIN DEFERRED" on creation; "ROLLBACK" on destruction unless committed
// (sent only while the connection is still inside a transaction).
class Store::Transaction {
public:
    static std::expected<Transaction, StoreError> begin(sqlite3* db) {
        if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(store_detail::sqlite_error(db));
        return Transaction(db);
    }
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() {
        if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::expected<void, StoreError> commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(store_detail::sqlite_error(db_));
        db_ = nullptr;
        return {};
    }

private:
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace rv
