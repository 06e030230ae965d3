// Article headers and their marks. READ and FLAGGED follow the Message-ID to
// every stored copy; the filter bits belong to one row.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/lexing.h"
#include "base/text.h"
#include "store/article_list.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace rv {

namespace store_detail {

// Stores batches of article rows, reads them back in number order and changes the mark bits in
// their flags column. An incoming batch passes through a stage table where each row's flags are
// worked out, and one INSERT then moves it into the articles table. References travel as a list in
// memory and as one space-separated string in the database. Listings step a bound statement to its
// end; mark changes go by Message-ID or by group and article number. Changes of several statements
// share one transaction, and an error returns before its commit.
std::string join_references(const std::vector<std::string>& refs) {
    std::string out;
    for (const auto& r : refs) {
        // The separator goes in front of every entry but the first, so two IDs become "<a@x>
        // <b@x>" with no trailing space, and an empty list becomes an empty string.
        if (!out.empty()) out += ' ';
        out += r;
    }
    return out;
}

// Takes more than join_references writes: runs of white space count as one break, so "<a@x>
// <b@x>" gives two entries and a blank string gives none. A joined list comes back the same as
// long as no ID is empty or holds white space.
std::vector<std::string> split_references(std::string_view refs) {
    std::vector<std::string> out;
    text::for_each_word(refs, [&out](std::string_view r) { out.emplace_back(r); });
    return out;
}

}  // namespace store_detail

using store_detail::read_article;

// Returns how many rows were added, which can be fewer than were given. The order is fixed: find
// the taken numbers, stage the rest with their flags, insert them, raise the group's fetched mark,
// commit. An error at any step leaves the articles and the mark as they were.
std::expected<std::int64_t, StoreError> Store::insert_articles(std::int64_t group_id,
                                                               const std::vector<ArticleSummary>& articles,
                                                               std::int64_t fetched_high) {
    // The batch is staged in a table of this connection and stored with one
    // INSERT ... SELECT: the search trigger then runs inside one statement,
    // so the full-text index takes the whole batch as one segment at COMMIT
    // instead of flushing one at every row's statement savepoint.
    namespace sql = store_detail::insert_sql;
    // Runs before the transaction begins, because SQLite also undoes table creation on a rollback
    // and a failed batch would take the stage with it.
    if (auto r = exec(sql::create_stage); !r) return std::unexpected(std::move(r.error()));
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    // The INSERT below is bound to nothing but the group id, so the stage must hold this batch's
    // rows alone.
    if (auto r = exec(sql::clear_stage); !r) return std::unexpected(std::move(r.error()));

    std::int64_t inserted = 0;
    // minmax_element returns end iterators for an empty batch, and those must not be dereferenced.
    // Such a batch goes straight on to the fetched mark and returns 0.
    if (!articles.empty()) {
        // Which rows will really be added: a number the group already holds,
        // or one met earlier in this batch, is skipped (the first wins).
        auto [lowest, highest] = std::minmax_element(articles.begin(), articles.end(),
                                                     [](const auto& a, const auto& b) { return a.artnum < b.artnum; });
        std::unordered_set<std::int64_t> taken;
        {
            auto stmt = cached(sql::taken);
            if (!stmt) return std::unexpected(std::move(stmt.error()));
            stmt->bind(1, group_id);
            stmt->bind(2, lowest->artnum);
            stmt->bind(3, highest->artnum);
            for (;;) {
                auto row = stmt->step();
                if (!row) return std::unexpected(std::move(row.error()));
                if (!*row) break;
                taken.insert(stmt->int64(0));
            }
        }
        // Stays 0 when the query gives no row, so no article number above 0 becomes READ through
        // it.
        std::int64_t read_up_to = 0;
        {
            auto stmt = cached(sql::read_up_to);
            if (!stmt) return std::unexpected(std::move(stmt.error()));
            stmt->bind(1, group_id);
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (*row) read_up_to = stmt->int64(0);
        }
        // Marks: the summary's own READ/FLAGGED, READ for numbers at or below
        // the group's read_up_to, those of earlier rows of this batch with the
        // same Message-ID (worked out here, as one statement does not see its
        // own rows), and, in the INSERT, those of every stored copy.
        std::unordered_map<std::string_view, std::int64_t> batch_marks;
        auto stage = cached(sql::stage);
        if (!stage) return std::unexpected(std::move(stage.error()));
        std::string refs;
        for (const auto& a : articles) {
            // One test catches both kinds of skip, as insert fails for a stored number and for one
            // staged earlier. It must come before batch_marks is touched, or a skipped row would
            // pass its marks on to later copies.
            if (!taken.insert(a.artnum).second) continue;
            // The filter marks of the summary are left out on purpose, so they never reach the
            // database from here. With read_up_to 10, a flagged but unread number 8 gets 1 | 2 =
            // 3.
            std::int64_t own = (a.read ? ArticleFlags::READ : 0) | (a.flagged ? ArticleFlags::FLAGGED : 0) |
                               (a.artnum <= read_up_to ? ArticleFlags::READ : 0);
            // A Message-ID met for the first time starts at 0. The keys are views into the strings
            // of articles, which outlive the map.
            std::int64_t& seen = batch_marks[a.message_id];
            const std::int64_t flags = own | seen;
            // Marks pass only from earlier rows to later ones. Three copies with own marks 2, 0
            // and 1 are staged as 2, 2 and 3; the first does not learn of the READ on the third.
            seen |= own;
            refs = store_detail::join_references(a.references);
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            stage->reset();
            stage->bind(1, a.artnum);
            stage->bind_text_static(2, a.message_id);
            stage->bind_text_static(3, a.subject);
            stage->bind_text_static(4, a.from_name);
            stage->bind_text_static(5, a.from_addr);
            stage->bind(6, a.date);
            stage->bind(7, a.bytes);
            stage->bind(8, a.lines);
            stage->bind_text_static(9, refs);
            stage->bind(10, flags);
            if (auto r = stage->run(); !r) return std::unexpected(std::move(r.error()));
        }
        auto insert = cached(sql::insert);
        if (!insert) return std::unexpected(std::move(insert.error()));
        insert->bind(1, group_id);
        auto r = insert->run();
        if (!r) return std::unexpected(std::move(r.error()));
        inserted = *r;
        if (auto d = exec(sql::clear_stage); !d) return std::unexpected(std::move(d.error()));
    }
    {
        // Also runs for an empty batch, so a fetch that brought no articles still records how far
        // it got.
        auto update = cached(sql::raise_mark);
        if (!update) return std::unexpected(std::move(update.error()));
        update->bind(1, group_id);
        update->bind(2, fetched_high);
        if (auto r = update->run(); !r) return std::unexpected(std::move(r.error()));
    }
    if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
    return inserted;
}

namespace {
// The column order is a contract: list_articles_compact_serial picks columns by position, and
// list_articles_above repeats the same order for the shared reader.
constexpr std::string_view list_sql =
    "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, flags "
    "FROM articles WHERE group_id = ?1 ORDER BY artnum";

// Every row of a bound listing statement as a summary.
template <class Stmt>
std::expected<std::vector<ArticleSummary>, StoreError> read_articles(Stmt& stmt) {
    std::vector<ArticleSummary> out;
    for (;;) {
        auto row = stmt.step();
        // A step has three outcomes: an error, a row, or the end. An error drops the rows read so
        // far, so a caller never gets a partial list.
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        out.push_back(read_article(stmt));
    }
    return out;
}
}  // namespace

// A group id that matches nothing gives an empty list, not an error.
std::expected<std::vector<ArticleSummary>, StoreError> Store::list_articles(std::int64_t group_id) {
    auto stmt = cached(list_sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    return read_articles(*stmt);
}

// The bound itself is excluded: with artnum 5 the list starts at 6 or the next number held.
std::expected<std::vector<ArticleSummary>, StoreError> Store::list_articles_above(std::int64_t group_id,
                                                                                  std::int64_t artnum) {
    auto stmt = cached(
        "SELECT artnum, message_id, subject, from_name, from_addr, date, bytes, lines, refs, flags "
        "FROM articles WHERE group_id = ?1 AND artnum > ?2 ORDER BY artnum");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    stmt->bind(2, artnum);
    return read_articles(*stmt);
}

std::expected<ArticleList, StoreError> Store::list_articles_compact_serial(std::int64_t group_id,
                                                                          std::int64_t count) {
    auto stmt = cached(list_sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    // The count only sizes the builder; the loop below reads to the last row whatever it says. A
    // negative count is raised to 0, since the cast would turn -1 into an enormous size.
    ArticleList::Builder list(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        list.add(stmt->int64(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->text(4), stmt->int64(5),
                 stmt->int64(6), stmt->int64(7), stmt->text(8), stmt->int64(9));
    }
    return list.finish();
}

// Does two things in one transaction: keeps the number in the group's row, where insert_articles
// finds it for later arrivals, and marks the rows already stored. The group's row is created if
// there is none.
std::expected<void, StoreError> Store::mark_read_up_to(std::string_view server, std::string_view group,
                                                       std::int64_t artnum) {
    auto sid = server_id(server);
    if (!sid) return std::unexpected(std::move(sid.error()));
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    {
        // The stored number only grows. With 25 stored and 10 given it stays 25, while the UPDATE
        // below still goes by the given 10.
        auto upsert = prepare(
            "INSERT INTO groups(server_id, name, read_up_to) VALUES (?1, ?2, ?3) "
            "ON CONFLICT(server_id, name) DO UPDATE SET read_up_to = max(read_up_to, excluded.read_up_to)");
        if (!upsert) return std::unexpected(std::move(upsert.error()));
        upsert->bind(1, *sid);
        upsert->bind_text(2, group);
        upsert->bind(3, artnum);
        if (auto r = upsert->run(); !r) return std::unexpected(std::move(r.error()));
    }
    {
        // Finds the group by name, as the upsert may just have created it. Only rows of this group
        // are touched, and those already READ are left unwritten.
        auto mark = prepare(
            "UPDATE articles SET flags = flags | 1 "
            "WHERE group_id = (SELECT id FROM groups WHERE server_id = ?1 AND name = ?2) "
            "AND artnum <= ?3 AND (flags & 1) = 0");
        if (!mark) return std::unexpected(std::move(mark.error()));
        mark->bind(1, *sid);
        mark->bind_text(2, group);
        mark->bind(3, artnum);
        if (auto r = mark->run(); !r) return std::unexpected(std::move(r.error()));
    }
    return tx->commit();
}

// Selects by Message-ID, not by row, so copies in other groups become READ too. The group's
// read_up_to is not changed.
std::expected<void, StoreError> Store::mark_group_read(std::int64_t group_id) {
    auto stmt = prepare(
        "UPDATE articles SET flags = flags | 1 WHERE (flags & 1) = 0 "
        "AND message_id IN (SELECT message_id FROM articles WHERE group_id = ?1)");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, group_id);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

// Runs one statement per ID, with the ID as ?1, and commits them together: either all take effect
// or none. An ID that matches no row is not an error.
std::expected<void, StoreError> Store::update_by_ids(std::string_view sql,
                                                     const std::vector<std::string>& message_ids) {
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto stmt = cached(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (const auto& id : message_ids) {
        stmt->reset();
        stmt->bind_text_static(1, id);
        if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    }
    return tx->commit();
}

std::expected<void, StoreError> Store::mark_read_by_ids(const std::vector<std::string>& message_ids) {
    return update_by_ids("UPDATE articles SET flags = flags | 1 WHERE message_id = ?1 AND (flags & 1) = 0",
                         message_ids);
}

// The test on bit 2 makes a repeated ID harmless: its second run finds no row left to write.
std::expected<void, StoreError> Store::mark_flagged_by_ids(const std::vector<std::string>& message_ids) {
    return update_by_ids("UPDATE articles SET flags = flags | 2 WHERE message_id = ?1 AND (flags & 2) = 0",
                         message_ids);
}

// Touches bit 1 alone in every copy: clearing it turns flags 3 into 2, so FLAGGED stays.
std::expected<void, StoreError> Store::set_read(std::string_view message_id, bool read) {
    auto stmt = prepare(read ? "UPDATE articles SET flags = flags | 1 WHERE message_id = ?1"
                             : "UPDATE articles SET flags = flags & ~1 WHERE message_id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, message_id);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

std::expected<void, StoreError> Store::set_flagged(std::string_view message_id, bool flagged) {
    auto stmt = prepare(flagged ? "UPDATE articles SET flags = flags | 2 WHERE message_id = ?1"
                                : "UPDATE articles SET flags = flags & ~2 WHERE message_id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_text(1, message_id);
    if (auto r = stmt->run(); !r) return std::unexpected(std::move(r.error()));
    return {};
}

// Each pair is an article number and its complete new set of filter bits, which replaces the old
// set. Flags 7 with new bits 40 become (7 & ~60) | 40 = 43. Returns the number of rows changed.
std::expected<std::int64_t, StoreError> Store::set_filter_flags(
    std::int64_t group_id, const std::vector<std::pair<std::int64_t, std::int64_t>>& changes) {
    auto tx = Transaction::begin(db_.get());
    if (!tx) return std::unexpected(std::move(tx.error()));
    // Only rows whose filter bits really change are written.
    auto stmt = cached(
        "UPDATE articles SET flags = (flags & ~60) | ?3 "
        "WHERE group_id = ?1 AND artnum = ?2 AND (flags & 60) <> ?3");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::int64_t changed = 0;
    for (const auto& [artnum, bits] : changes) {
        stmt->reset();
        stmt->bind(1, group_id);
        stmt->bind(2, artnum);
        // Without the mask a caller could set READ or FLAGGED here, and the comparison with flags
        // & 60 would differ every time, so unchanged rows would be written and counted.
        stmt->bind(3, bits & ArticleFlags::FILTER_MASK);
        auto r = stmt->run();
        if (!r) return std::unexpected(std::move(r.error()));
        changed += *r;
    }
    if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
    return changed;
}

}  // namespace rv
