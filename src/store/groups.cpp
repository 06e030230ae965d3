// Servers and groups: server ids, subscriptions, the server's group list and
// the group-list queries with their unread counts.
#include <string>

#include "store/store.h"
#include "store/store_internal.h"

namespace rv {

namespace {

// The group-list columns, read back by read_group in this order. The unread
// count is a sub-query served by the indexes that begin with group_id; left
// out, it reads as zero: it reads the flags of every article of the group
// from the table itself (the index holds no flags), a third of a second for
// a million articles.
std::string group_columns(UnreadCount unread = UnreadCount::Counted) {
    std::string sql = "SELECT g.id, g.name, g.subscribed, g.posting, g.low, g.high, g.count, g.fetched_high, ";
    sql += unread == UnreadCount::Counted
               ? "(SELECT count(*) FROM articles a WHERE a.group_id = g.id AND (a.flags & 5) = 0)"
               : "0";
    sql += ", g.last_viewed FROM groups g JOIN servers s ON s.id = g.server_id WHERE s.name = ?1 ";
    return sql;
}

GroupSummary read_group(const auto& stmt) {
    GroupSummary g;
    g.id = stmt.int64(0);
    g.name = std::string(stmt.text(1));
    g.subscribed = stmt.int64(2) != 0;
    g.posting = store::posting_from_text(stmt.text(3));
    g.low = stmt.int64(4);
    g.high = stmt.int64(5);
    g.count = stmt.int64(6);
    g.fetched_high = stmt.int64(7);
    g.unread = stmt.int64(8);
    g.last_viewed = std::string(stmt.text(9));
    return g;
}

}  // namespace

std::expected<std::int64_t, StoreError> Store::server_id(std::string_view server) {
    {
        auto insert = prepare("INSERT INTO servers(name) VALUES (?1) ON CONFLICT(name) DO NOTHING");
        if (!insert) return std::unexpected(std::move(insert.error()));
        insert->bind_text(1, server);
        if (auto r = insert->run(); !r) return std::unexpected(std::move(r.error()));
    }
    auto select = prepare("SELECT id FROM servers WHERE name = ?1");
    if (!select) return std::unexpected(std::move(select.error()));
    select->bind_text(1, server);
    auto row = select->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(store_detail::sqlite_error(SQLITE_NOTFOUND, "server row missing"));
    return select->int64(0);
}

std::expected<std::int64_t, StoreError> Store::set_subscribed(std::string_view server, std::string_view group,
                                                              bool subscribed) {
    auto sid = server_id(server);
    if (!sid) return sid;
    {
        auto upsert = prepare(
            "INSERT INTO groups(server_id, name, subscribed) VALUES (?1, ?2, ?3) "
            "ON CONFLICT(server_id, name) DO UPDATE SET subscribed = excluded.subscribed");
        if (!upsert) return std::unexpected(std::move(upsert.error()));
        upsert->bind(1, *sid);
        upsert->bind_text(2, group);
        upsert->bind(3, subscribed ? 1 : 0);
        if (auto r = upsert->run(); !r) return std::unexpected(std::move(r.error()));
    }
    auto select = prepare("SELECT id FROM groups WHERE server_id = ?1 AND name = ?2");
    if (!select) return std::unexpected(std::move(select.error()));
    select->bind(1, *sid);
    select->bind_text(2, group);
    auto row = select->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(store_detail::sqlite_error(SQLITE_NOTFOUND, "group row missing"));
    return select->int64(0);
}

std::expected<std::vector<GroupSummary>, StoreError> Store::query_groups(std::string_view server,
                                                                        std::string_view extra_clause,
                                                                        std::optional<std::string_view> pattern) {
    // The extra clause is always one of this file's fixed texts; outside
    // values go in as parameters only.
    std::string sql = group_columns();
    sql += extra_clause;
    sql += " ORDER BY g.name";
    auto stmt = cached(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, server);
    if (extra_clause.find("?2") != std::string_view::npos) stmt->bind_text(2, pattern.value_or(""));
    std::vector<GroupSummary> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        out.push_back(read_group(*stmt));
    }
    return out;
}

std::expected<std::vector<GroupSummary>, StoreError> Store::list_subscribed_groups(std::string_view server) {
    return query_groups(server, "AND g.subscribed = 1", std::nullopt);
}

std::expected<std::vector<GroupSummary>, StoreError> Store::search_groups(std::string_view server,
                                                                          std::string_view pattern) {
    return query_groups(server, "AND instr(lower(g.name), lower(?2)) > 0", pattern);
}

std::expected<std::optional<GroupSummary>, StoreError> Store::get_group(std::string_view server,
                                                                        std::string_view group, UnreadCount unread) {
    std::string sql = group_columns(unread);
    sql += "AND g.name = ?2 LIMIT 1";
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, server);
    stmt->bind_text(2, group);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<GroupSummary>();
    return std::optional<GroupSummary>(read_group(*stmt));
}

std::expected<void, StoreError> Store::upsert_group_list(std::string_view server,
                                                         const std::vector<GroupListEntry>& entries) {
    auto sid = server_id(server);
    if (!sid) return std::unexpected(std::move(sid.error()));
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto stmt = cached(
        "INSERT INTO groups(server_id, name, posting, low, high) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(server_id, name) DO UPDATE SET posting = excluded.posting, low = excluded.low, "
        "high = excluded.high");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (const auto& e : entries) {
        stmt->reset();
        stmt->bind(1, *sid);
        stmt->bind_text_static(2, e.name);
        stmt->bind_text_static(3, store::posting_letter(e.posting));
        stmt->bind(4, e.low);
        stmt->bind(5, e.high);
        if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    }
    return tx->commit();
}

std::expected<void, StoreError> Store::set_group_counts(std::int64_t group_id, std::int64_t low, std::int64_t high,
                                                        std::int64_t count) {
    auto stmt = prepare("UPDATE groups SET low = ?2, high = ?3, count = ?4 WHERE id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    stmt->bind(2, low);
    stmt->bind(3, high);
    stmt->bind(4, count);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<void, StoreError> Store::set_last_viewed(std::string_view server, std::string_view group,
                                                       std::string_view message_id) {
    auto stmt = prepare(
        "UPDATE groups SET last_viewed = ?3 "
        "WHERE server_id = (SELECT id FROM servers WHERE name = ?1) AND name = ?2");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, server);
    stmt->bind_text(2, group);
    stmt->bind_text(3, message_id);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

}  // namespace rv
