// Full-text search: indexing downloaded texts, turning what the user typed
// into an FTS5 query, and the search itself.

#include <fmt/format.h>

#include <algorithm>

#include "base/lexing.h"
#include "base/text.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace rv {

namespace {

bool has_alphanumeric(std::string_view word) {
    std::size_t pos = 0;
    while (pos < word.size())
        if (text::is_alphanumeric(text::next_scalar(word, pos))) return true;
    return false;
}

}  // namespace

std::optional<std::string> SearchQuery::build_match_expression(const SearchQuery& query) {
    std::string columns;
    auto add_column = [&](bool on, std::string_view name) {
        if (!on) return;
        if (!columns.empty()) columns += ' ';
        columns += name;
    };
    add_column(query.in_subject, "subject");
    add_column(query.in_author, "author");
    add_column(query.in_body, "body");
    if (columns.empty()) return std::nullopt;

    // Splitting at every double quote leaves none inside a term, so each term
    // is a complete FTS5 string: whatever the user typed is only searched for.
    // FTS5 reads its query only up to a NUL character, which would cut a
    // quoted term short and fail; the tokenizer splits words at NUL anyway,
    // so it counts as a space here.
    std::string cleaned;
    std::string_view rest = query.text;
    if (rest.find('\0') != std::string_view::npos) {
        cleaned = query.text;
        std::replace(cleaned.begin(), cleaned.end(), '\0', ' ');
        rest = cleaned;
    }
    std::vector<std::string> terms;
    for (std::size_t index = 0;; ++index) {
        auto quote = rest.find('"');
        std::string_view piece = rest.substr(0, quote);
        if (index % 2 == 1) {
            auto phrase = text::trim(piece);
            if (!phrase.empty()) terms.push_back("\"" + std::string(phrase) + "\"");
        } else {
            text::for_each_word(piece, [&](std::string_view word) {
                if (has_alphanumeric(word)) terms.push_back("\"" + std::string(word) + "\"*");
            });
        }
        if (quote == std::string_view::npos) break;
        rest.remove_prefix(quote + 1);
    }
    if (terms.empty()) return std::nullopt;

    std::string out = "{" + columns + "} : (";
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) out += " AND ";
        out += terms[i];
    }
    out += ")";
    return out;
}

std::expected<std::vector<std::pair<std::string, std::string>>, StoreError> Store::list_unindexed_bodies(
    std::int64_t limit) {
    auto stmt = cached("SELECT message_id, raw FROM bodies WHERE indexed = 0 LIMIT ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, limit);
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        out.emplace_back(std::string(stmt->text(0)), std::string(stmt->blob(1)));
    }
    return out;
}

std::expected<void, StoreError> Store::index_body(std::string_view message_id, std::string_view text) {
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    {
        // Every copy, in every group, in one statement.
        auto stmt = prepare("UPDATE search SET body = ?2 WHERE rowid IN (SELECT id FROM articles WHERE message_id = ?1)");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind_text(1, message_id);
        stmt->bind_text(2, text);
        if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    }
    {
        auto stmt = prepare("UPDATE bodies SET indexed = 1 WHERE message_id = ?1");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind_text(1, message_id);
        if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    }
    return tx->commit();
}

namespace {

constexpr std::string_view article_columns =
    "a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, a.refs, a.flags, "
    "s.name, g.name";

}  // namespace

std::expected<std::vector<SearchHit>, StoreError> Store::search(const SearchQuery& query) {
    auto expression = SearchQuery::build_match_expression(query);
    if (!expression) return std::vector<SearchHit>{};
    std::vector<SearchHit> out;
    if (query.limit <= 0) return out;
    auto read_hit = [&out](const Statement& stmt) {
        SearchHit hit;
        hit.article = store_detail::read_article(stmt);
        hit.server = std::string(stmt.text(10));
        hit.group = std::string(stmt.text(11));
        out.push_back(std::move(hit));
    };

    // The ids of every match, from the index alone.
    std::vector<std::int64_t> matches;
    {
        auto stmt = cached("SELECT rowid FROM search WHERE search MATCH ?1");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind_text(1, *expression);
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            matches.push_back(stmt->int64(0));
        }
    }
    // Few matches: sorting them all by date is cheapest. Many: walking the
    // articles from the newest down meets `limit` of them long before the
    // end, in about limit * articles / matches steps.
    std::int64_t articles = 0;
    if (static_cast<std::int64_t>(matches.size()) > query.limit) {
        auto stmt = cached("SELECT max(id) FROM articles");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (*row) articles = stmt->int64(0);
    }
    const auto n = static_cast<double>(matches.size());
    const bool walk = static_cast<std::int64_t>(matches.size()) > query.limit &&
                      n * n > static_cast<double>(query.limit) * static_cast<double>(articles) / 16.0;

    if (!walk) {
        // The inner query picks the newest matches by looking only at their
        // ids and dates; the article columns are read for those rows alone.
        auto stmt = cached(fmt::format(
            "SELECT {} FROM (SELECT a.id AS article_id FROM search JOIN articles a ON a.id = search.rowid "
            "JOIN groups g ON g.id = a.group_id JOIN servers s ON s.id = g.server_id "
            "WHERE search MATCH ?1 AND (?2 IS NULL OR s.name = ?2) AND (?3 IS NULL OR g.name = ?3) "
            "ORDER BY a.date DESC, a.id DESC LIMIT ?4) newest "
            "JOIN articles a ON a.id = newest.article_id JOIN groups g ON g.id = a.group_id "
            "JOIN servers s ON s.id = g.server_id "
            "ORDER BY a.date DESC, a.id DESC",
            article_columns));
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind_text(1, *expression);
        if (query.server) stmt->bind_text(2, *query.server);
        else stmt->bind_null(2);
        if (query.group) stmt->bind_text(3, *query.group);
        else stmt->bind_null(3);
        stmt->bind(4, query.limit);
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            read_hit(*stmt);
        }
        return out;
    }

    std::sort(matches.begin(), matches.end());
    auto matched = [&matches](std::int64_t id) { return std::binary_search(matches.begin(), matches.end(), id); };
    // The groups the search may look in, when it names a server or a group.
    std::vector<std::int64_t> groups;
    if (query.server || query.group) {
        auto stmt = cached(
            "SELECT g.id FROM groups g JOIN servers s ON s.id = g.server_id "
            "WHERE (?1 IS NULL OR s.name = ?1) AND (?2 IS NULL OR g.name = ?2) ORDER BY g.id");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        if (query.server) stmt->bind_text(1, *query.server);
        else stmt->bind_null(1);
        if (query.group) stmt->bind_text(2, *query.group);
        else stmt->bind_null(2);
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            groups.push_back(stmt->int64(0));
        }
        if (groups.empty()) return out;
    }
    // Newest first, by the date index (or the group's own when there is one
    // group), reading only ids until a match turns up.
    auto ids = groups.size() == 1
                   ? cached("SELECT id FROM articles WHERE group_id = ?1 ORDER BY date DESC, id DESC")
                   : cached("SELECT id FROM articles ORDER BY date DESC, id DESC");
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (groups.size() == 1) ids->bind(1, groups.front());
    auto hit = cached(fmt::format(
        "SELECT {}, a.group_id FROM articles a JOIN groups g ON g.id = a.group_id "
        "JOIN servers s ON s.id = g.server_id WHERE a.id = ?1",
        article_columns));
    if (!hit) return std::unexpected(std::move(hit.error()));
    while (static_cast<std::int64_t>(out.size()) < query.limit) {
        auto row = ids->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        const std::int64_t id = ids->int64(0);
        if (!matched(id)) continue;
        hit->reset();
        hit->bind(1, id);
        auto found = hit->step();
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) continue;
        if (!groups.empty() && !std::binary_search(groups.begin(), groups.end(), hit->int64(12))) continue;
        read_hit(*hit);
    }
    return out;
}

}  // namespace rv
