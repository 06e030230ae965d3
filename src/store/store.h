// The message base: one SQLite database file holding servers, groups,
// article headers with their marks, downloaded article texts and a
// full-text index. `Store` wraps exactly one connection; it is not safe for
// two threads at once (the core keeps it behind one mutex) but may be moved
// between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace rv {

class ArticleList;

// The error of every Store operation.
struct StoreError {
    // A failure reported by SQLite: its result code and its own message.
    struct Sqlite {
        int code = 0;
        std::string message;
    };
    // The file was written by a newer build.
    struct NewerSchema {
        std::int64_t found = 0;
        std::int64_t known = 0;
    };

    std::variant<Sqlite, NewerSchema> kind;

    // "database error: ..." or "database is from a newer Ravlo (schema F, this build knows K)".
    std::string text() const;
};

// A stored group's posting status, kept in `groups.posting` as one letter.
enum class GroupPosting { Yes, No, Moderated };

namespace store {
// "y", "n" or "m".
std::string_view posting_letter(GroupPosting posting);
// Exactly "n" gives No, exactly "m" gives Moderated, anything else Yes.
GroupPosting posting_from_text(std::string_view text);
}  // namespace store

// One entry of a server's group list as the store takes it.
struct GroupListEntry {
    std::string name;
    std::int64_t low = 0;
    std::int64_t high = 0;
    GroupPosting posting = GroupPosting::Yes;
};

// One row of a group-list answer.
struct GroupSummary {
    std::int64_t id = 0;
    std::string name;
    bool subscribed = false;
    GroupPosting posting = GroupPosting::Yes;
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::int64_t count = 0;
    std::int64_t fetched_high = 0;
    std::int64_t unread = 0;  // articles neither READ nor HIDDEN
    std::string last_viewed;  // Message-ID, empty when none

    bool operator==(const GroupSummary&) const = default;
};

// The bits of `articles.flags`.
struct ArticleFlags {
    static constexpr std::int64_t READ = 1;
    static constexpr std::int64_t FLAGGED = 2;
    static constexpr std::int64_t HIDDEN = 4;
    static constexpr std::int64_t HIGHLIGHTED = 8;
    static constexpr std::int64_t BOZO = 16;
    static constexpr std::int64_t NOTABLE = 32;
    // The bits the article filters own.
    static constexpr std::int64_t FILTER_MASK = HIDDEN | HIGHLIGHTED | BOZO | NOTABLE;
};

// One stored article header.
struct ArticleSummary {
    std::string message_id;
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::vector<std::string> references;
    std::int64_t artnum = 0;
    std::int64_t date = 0;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
    bool read = false;
    bool flagged = false;
    bool hidden = false;
    bool highlighted = false;
    bool bozo = false;
    bool notable = false;

    // The six marks as ArticleFlags bits.
    std::int64_t flag_bits() const {
        return (read ? ArticleFlags::READ : 0) | (flagged ? ArticleFlags::FLAGGED : 0) |
               (hidden ? ArticleFlags::HIDDEN : 0) | (highlighted ? ArticleFlags::HIGHLIGHTED : 0) |
               (bozo ? ArticleFlags::BOZO : 0) | (notable ? ArticleFlags::NOTABLE : 0);
    }

    bool operator==(const ArticleSummary&) const = default;
};

// A search as the search window asks for it.
struct SearchQuery {
    std::string text;
    std::optional<std::string> server;
    std::optional<std::string> group;
    std::int64_t limit = 1000;
    bool in_subject = true;
    bool in_author = true;
    bool in_body = true;

    // The FTS5 query for these settings, or nothing when there is nothing to
    // search. Every word and phrase of the user's text becomes a quoted string,
    // so FTS5 syntax typed by the user is only ever searched for as text.
    static std::optional<std::string> build_match_expression(const SearchQuery& query);
};

// One search answer: one per stored copy of a matching article.
struct SearchHit {
    ArticleSummary article;
    std::string server;
    std::string group;

    bool operator==(const SearchHit&) const = default;
};

// How Store::list_articles_compact reads a large group: its article numbers
// cut into blocks, read on several connections of their own at once and
// added to the list in number order. Zeros pick by the group and the
// machine; one thread reads on the store's connection alone.
struct CompactReading {
    unsigned threads = 0;
    std::int64_t block_span = 0;  // article numbers per block
};

// Whether a group's row is read with its count of unread articles, which
// walks every article of the group.
enum class UnreadCount { Counted, Skipped };

class Store {
public:
    // The schema version this build writes.
    static constexpr std::int64_t SCHEMA_VERSION = 6;
    // The migration scripts; entry n - 1 turns a version n - 1 file into version n.
    static const std::vector<std::string_view>& migrations();

    // Opens (creating when missing) and brings the schema up to date.
    static std::expected<Store, StoreError> open(const std::filesystem::path& path);

    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // Servers and groups.
    std::expected<std::int64_t, StoreError> server_id(std::string_view server);
    std::expected<std::int64_t, StoreError> set_subscribed(std::string_view server, std::string_view group,
                                                            bool subscribed);
    std::expected<std::vector<GroupSummary>, StoreError> list_subscribed_groups(std::string_view server);
    std::expected<std::vector<GroupSummary>, StoreError> search_groups(std::string_view server,
                                                                        std::string_view pattern);
    // With UnreadCount::Skipped the row comes without its unread count
    // (unread is 0), for callers that read the articles anyway.
    std::expected<std::optional<GroupSummary>, StoreError> get_group(
        std::string_view server, std::string_view group, UnreadCount unread = UnreadCount::Counted);
    std::expected<void, StoreError> upsert_group_list(std::string_view server,
                                                      const std::vector<GroupListEntry>& entries);
    std::expected<void, StoreError> set_group_counts(std::int64_t group_id, std::int64_t low, std::int64_t high,
                                                     std::int64_t count);
    std::expected<void, StoreError> set_last_viewed(std::string_view server, std::string_view group,
                                                    std::string_view message_id);

    // Article headers and marks.
    std::expected<std::int64_t, StoreError> insert_articles(std::int64_t group_id,
                                                            const std::vector<ArticleSummary>& articles,
                                                            std::int64_t fetched_high);
    std::expected<std::vector<ArticleSummary>, StoreError> list_articles(std::int64_t group_id);
    // The group's articles numbered above `artnum`, in number order.
    std::expected<std::vector<ArticleSummary>, StoreError> list_articles_above(std::int64_t group_id,
                                                                               std::int64_t artnum);
    // The same rows read straight into the compact form (store/article_list.h).
    std::expected<ArticleList, StoreError> list_articles_compact(std::int64_t group_id,
                                                                 CompactReading how = CompactReading());
    std::expected<void, StoreError> mark_read_up_to(std::string_view server, std::string_view group,
                                                    std::int64_t artnum);
    std::expected<void, StoreError> mark_group_read(std::int64_t group_id);
    std::expected<void, StoreError> mark_read_by_ids(const std::vector<std::string>& message_ids);
    // FLAGGED on every copy of each Message-ID, in one transaction (what
    // set_flagged does for one, for the many a filtering run marks).
    std::expected<void, StoreError> mark_flagged_by_ids(const std::vector<std::string>& message_ids);
    std::expected<void, StoreError> set_read(std::string_view message_id, bool read);
    std::expected<void, StoreError> set_flagged(std::string_view message_id, bool flagged);
    std::expected<std::int64_t, StoreError> set_filter_flags(
        std::int64_t group_id, const std::vector<std::pair<std::int64_t, std::int64_t>>& changes);

    // Article texts, purge and compaction.
    std::expected<void, StoreError> store_body(std::string_view message_id, std::string_view raw,
                                               std::int64_t fetched_at);
    std::expected<std::optional<std::string>, StoreError> get_body(std::string_view message_id);
    std::expected<std::vector<std::string>, StoreError> list_missing_bodies(std::int64_t group_id,
                                                                            std::int64_t limit);
    std::expected<std::int64_t, StoreError> purge(std::int64_t group_id, std::int64_t cutoff,
                                                  std::int64_t keep_mask);
    std::expected<void, StoreError> vacuum();
    // Copies the whole write-ahead log into the file now and empties it (not
    // waiting for the checkpoint thread); still busy after the busy timeout,
    // a later checkpoint does it.
    std::expected<void, StoreError> checkpoint_now();

    // Full-text search.
    std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> list_unindexed_bodies(
        std::int64_t limit);
    std::expected<void, StoreError> index_body(std::string_view message_id, std::string_view text);
    std::expected<std::vector<SearchHit>, StoreError> search(const SearchQuery& query);

    // The raw connection, for tests and benchmarks that look at the file itself.
    sqlite3* connection() const { return db_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    class Statement;
    class Transaction;
    struct CachedStatement {
        std::string sql;
        std::shared_ptr<sqlite3_stmt> stmt;  // shared with a Statement in use
    };

    explicit Store(sqlite3* db);

    // A statement from the 16-entry cache (prepared once, reset after use) or
    // prepared for this call alone.
    std::expected<Statement, StoreError> cached(std::string_view sql);
    std::expected<Statement, StoreError> prepare(std::string_view sql);
    std::expected<void, StoreError> exec(const char* sql);
    StoreError error() const;

    std::expected<ArticleList, StoreError> list_articles_compact_serial(std::int64_t group_id, std::int64_t count);
    // Runs the cached one-parameter UPDATE `sql` for each Message-ID, in one transaction.
    std::expected<void, StoreError> update_by_ids(std::string_view sql, const std::vector<std::string>& message_ids);

    std::expected<std::vector<GroupSummary>, StoreError> query_groups(std::string_view server,
                                                                     std::string_view extra_clause,
                                                                     std::optional<std::string_view> pattern);

    std::unique_ptr<sqlite3, Closer> db_;
    std::list<CachedStatement> cache_;  // most recently used first
    // Copies the write-ahead log into the file on a thread of its own, so
    // that writes never wait for it; goes before the connection.
    class Checkpointer;
    struct CheckpointerDeleter {
        void operator()(Checkpointer* c) const;
    };
    std::unique_ptr<Checkpointer, CheckpointerDeleter> checkpointer_;
};

}  // namespace rv
