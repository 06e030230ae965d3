// Downloaded article texts, one row per Message-ID shared by every copy;
// purging old articles with the texts nobody refers to any more; compaction.
#include "store/store.h"
#include "store/store_internal.h"

namespace rv {

std::expected<void, StoreError> Store::store_body(std::string_view message_id, std::string_view raw,
                                                  std::int64_t fetched_at) {
    // A replaced row takes the default indexed = 0, so the text is indexed again.
    auto stmt = prepare("INSERT OR REPLACE INTO bodies(message_id, raw, fetched_at) VALUES (?1, ?2, ?3)");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, message_id);
    stmt->bind_blob(2, raw);
    stmt->bind(3, fetched_at);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<std::optional<std::string>, StoreError> Store::get_body(std::string_view message_id) {
    auto stmt = prepare("SELECT raw FROM bodies WHERE message_id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, message_id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(std::string(stmt->blob(0)));
}

std::expected<std::vector<std::string>, StoreError> Store::list_missing_bodies(std::int64_t group_id,
                                                                               std::int64_t limit) {
    auto stmt = cached(
        "SELECT a.message_id FROM articles a WHERE a.group_id = ?1 AND (a.flags & 5) = 0 "
        "AND NOT EXISTS (SELECT 1 FROM bodies b WHERE b.message_id = a.message_id) "
        "ORDER BY a.artnum DESC LIMIT ?2");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    stmt->bind(2, limit);
    std::vector<std::string> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        out.emplace_back(stmt->text(0));
    }
    return out;
}

std::expected<std::int64_t, StoreError> Store::purge(std::int64_t group_id, std::int64_t cutoff,
                                                     std::int64_t keep_mask) {
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    std::int64_t deleted = 0;
    {
        // The trigger articles_search_remove takes their search rows along.
        auto stmt = prepare("DELETE FROM articles WHERE group_id = ?1 AND date < ?2 AND (flags & ?3) = 0");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, group_id);
        stmt->bind(2, cutoff);
        stmt->bind(3, keep_mask);
        auto r = stmt->run();
        if (!r) return std::unexpected(std::move(r.error()));
        deleted = *r;
    }
    {
        // Orphans over the whole table, not only this group's texts.
        auto stmt = prepare(
            "DELETE FROM bodies WHERE NOT EXISTS (SELECT 1 FROM articles a WHERE a.message_id = bodies.message_id)");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    }
    if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
    return deleted;
}

std::expected<void, StoreError> Store::vacuum() {
    if (auto r = exec("VACUUM"); !r) return r;
    // The rebuilt file reaches the disk, and shrinks, at a checkpoint: at
    // once, rather than whenever the checkpoint thread next runs.
    return checkpoint_now();
}

}  // namespace rv
