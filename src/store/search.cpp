// Full-text search: indexing downloaded texts, turning what the user typed
// into an FTS5 query, and the search itself.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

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

constexpr std::string_view walk_columns =
    "a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, a.refs, a.flags";
constexpr std::string_view article_columns =
    "a.artnum, a.message_id, a.subject, a.from_name, a.from_addr, a.date, a.bytes, a.lines, a.refs, a.flags, "
    "s.name, g.name";
// Texts looked at before the walk from the newest down judges whether the
// words are common enough for it.
constexpr std::int64_t probe_rows = 128;

}  // namespace

namespace {

// FTS5 keeps at most this many bytes of a token, in texts and in queries.
constexpr std::size_t max_token_bytes = 32768;

// The tokenizer the index was made with ("unicode61 remove_diacritics 2"),
// so that texts can be split into the very tokens the index holds.
class IndexTokenizer {
public:
    static std::unique_ptr<IndexTokenizer> open(sqlite3* db) {
        fts5_api* api = nullptr;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (api == nullptr || api->iVersion < 2) return nullptr;
        auto out = std::unique_ptr<IndexTokenizer>(new IndexTokenizer);
        void* user = nullptr;
        if (api->xFindTokenizer(api, "unicode61", &user, &out->methods_) != SQLITE_OK) return nullptr;
        const char* args[] = {"remove_diacritics", "2"};
        if (out->methods_.xCreate(user, args, 2, &out->tokenizer_) != SQLITE_OK) {
            out->tokenizer_ = nullptr;
            return nullptr;
        }
        return out;
    }
    IndexTokenizer(const IndexTokenizer&) = delete;
    IndexTokenizer& operator=(const IndexTokenizer&) = delete;
    ~IndexTokenizer() {
        if (tokenizer_) methods_.xDelete(tokenizer_);
    }

    // Appends the tokens of `text` to `out`; false when the tokenizer failed.
    bool tokenize(std::string_view text, int flags, std::vector<std::string>& out) {
        auto each = [](void* ctx, int, const char* token, int bytes, int, int) -> int {
            auto n = std::min(static_cast<std::size_t>(std::max(bytes, 0)), max_token_bytes);
            static_cast<std::vector<std::string>*>(ctx)->emplace_back(token, n);
            return SQLITE_OK;
        };
        return methods_.xTokenize(tokenizer_, &out, flags, text.data(), static_cast<int>(text.size()), each) ==
               SQLITE_OK;
    }

private:
    IndexTokenizer() = default;
    fts5_tokenizer methods_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

// The match expression built above, read back as what FTS5 makes of it: a
// column set and phrases that must all occur, each a run of tokens in one
// column, the last token of a prefix term matching as a prefix. Used to
// test a text against the query without asking the index.
class TextMatcher {
public:
    // Nothing when the expression holds a term that gives no token (FTS5's
    // own reading decides those).
    static std::optional<TextMatcher> make(std::string_view expression, IndexTokenizer& tokenizer) {
        TextMatcher m;
        auto colon = expression.find("} : (");
        if (expression.empty() || expression.front() != '{' || colon == std::string_view::npos) return std::nullopt;
        text::for_each_word(expression.substr(1, colon - 1), [&](std::string_view column) {
            if (column == "subject") m.columns_[0] = true;
            else if (column == "author") m.columns_[1] = true;
            else if (column == "body") m.columns_[2] = true;
        });
        std::string_view rest = expression.substr(colon + 5);
        while (!rest.empty() && rest.front() == '"') {
            auto close = rest.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            Phrase phrase;
            phrase.prefix = close + 1 < rest.size() && rest[close + 1] == '*';
            const int flags = FTS5_TOKENIZE_QUERY | (phrase.prefix ? FTS5_TOKENIZE_PREFIX : 0);
            if (!tokenizer.tokenize(rest.substr(1, close - 1), flags, phrase.tokens) || phrase.tokens.empty())
                return std::nullopt;
            m.phrases_.push_back(std::move(phrase));
            rest.remove_prefix(close + 1 + (m.phrases_.back().prefix ? 1 : 0));
            if (rest.starts_with(" AND ")) rest.remove_prefix(5);
        }
        if (rest != ")" || m.phrases_.empty()) return std::nullopt;
        return m;
    }

    // Whether the three column texts (subject, author, body) match; false
    // also when the tokenizer failed on one of them. A column is split only
    // while some phrase is still missing.
    bool matches(const std::array<std::string_view, 3>& texts, IndexTokenizer& tokenizer) {
        found_.assign(phrases_.size(), false);
        std::size_t missing = phrases_.size();
        for (std::size_t k = 0; k < 3 && missing > 0; ++k) {
            if (!columns_[k]) continue;
            if (!split(texts[k], tokenizer)) return false;
            for (std::size_t p = 0; p < phrases_.size(); ++p) {
                if (found_[p] || !occurs(phrases_[p])) continue;
                found_[p] = true;
                --missing;
            }
        }
        return missing == 0;
    }

private:
    struct Phrase {
        std::vector<std::string> tokens;
        bool prefix = false;
    };

    std::string_view token(std::size_t i) const {
        return std::string_view(buffer_).substr(spans_[i].first, spans_[i].second);
    }

    bool occurs(const Phrase& phrase) const {
        const std::size_t n = phrase.tokens.size();
        for (std::size_t i = 0; i + n <= spans_.size(); ++i) {
            bool all = true;
            for (std::size_t j = 0; j < n && all; ++j) {
                const bool last = j + 1 == n;
                all = last && phrase.prefix ? token(i + j).starts_with(phrase.tokens[j])
                                            : token(i + j) == phrase.tokens[j];
            }
            if (all) return true;
        }
        return false;
    }

    // The column's tokens, as views into one buffer. Plain ASCII, the
    // common case, is split here exactly as the tokenizer does it (letters
    // and digits form tokens, lower-cased; every other character
    // separates); anything else goes through the tokenizer.
    bool split(std::string_view text, IndexTokenizer& tokenizer) {
        buffer_.clear();
        spans_.clear();
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            pieces_.clear();
            if (!tokenizer.tokenize(text, FTS5_TOKENIZE_DOCUMENT, pieces_)) return false;
            for (const std::string& piece : pieces_) {
                spans_.emplace_back(buffer_.size(), piece.size());
                buffer_ += piece;
            }
            return true;
        }
        buffer_.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            buffer_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        for (std::size_t i = 0; i < buffer_.size();) {
            if (!alnum(buffer_[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < buffer_.size() && alnum(buffer_[end])) ++end;
            spans_.emplace_back(i, std::min(end - i, max_token_bytes));
            i = end;
        }
        return true;
    }

    std::array<bool, 3> columns_{};
    std::vector<Phrase> phrases_;
    std::vector<bool> found_;
    std::string buffer_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::vector<std::string> pieces_;
};

}  // namespace


std::expected<std::vector<SearchHit>, StoreError> Store::search(const SearchQuery& query) {
    auto expression = SearchQuery::build_match_expression(query);
    if (!expression) return std::vector<SearchHit>{};
    std::vector<SearchHit> out;
    if (query.limit <= 0) return out;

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

    // A hit from a row holding the article columns first, with the names of
    // its server and group (looked up once per group); nothing when the
    // group is gone.
    std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> names;
    auto hit_of = [&](const Statement& row,
                      std::int64_t group_id) -> std::expected<std::optional<SearchHit>, StoreError> {
        auto known = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == group_id; });
        if (known == names.end()) {
            auto stmt =
                cached("SELECT s.name, g.name FROM groups g JOIN servers s ON s.id = g.server_id WHERE g.id = ?1");
            if (!stmt) return std::unexpected(std::move(stmt.error()));
            stmt->bind(1, group_id);
            auto found = stmt->step();
            if (!found) return std::unexpected(std::move(found.error()));
            if (!*found) return std::nullopt;
            names.push_back({group_id, {std::string(stmt->text(0)), std::string(stmt->text(1))}});
            known = names.end() - 1;
        }
        SearchHit hit;
        hit.article = store_detail::read_article(row);
        hit.server = known->second.first;
        hit.group = known->second.second;
        return hit;
    };

    // Words in most texts: the newest articles are tested one by one against
    // the query, tokenized as the index tokenized them, until `limit` hits
    // are found. Asking the index would list every match first (for a word
    // in every text, all of them); a few hundred texts tell whether the walk
    // is the shorter way. Nothing when it is not, or the query cannot be
    // read back.
    auto search_newest_first = [&]() -> std::expected<std::optional<std::vector<SearchHit>>, StoreError> {
        auto tokenizer = IndexTokenizer::open(db_.get());
        if (!tokenizer) return std::nullopt;
        auto matcher = TextMatcher::make(*expression, *tokenizer);
        if (!matcher) return std::nullopt;

        // The articles newest first with their indexed texts (the index's own
        // copy of them); a row's article columns are read only for a hit.
        auto walk = groups.size() == 1
                        ? cached(fmt::format("SELECT {}, a.group_id, c.c0, c.c1, c.c2 FROM articles a CROSS JOIN "
                                             "search_content c ON c.id = a.id WHERE a.group_id = ?1 "
                                             "ORDER BY a.date DESC, a.id DESC",
                                             walk_columns))
                        : cached(fmt::format("SELECT {}, a.group_id, c.c0, c.c1, c.c2 FROM articles a CROSS JOIN "
                                             "search_content c ON c.id = a.id ORDER BY a.date DESC, a.id DESC",
                                             walk_columns));
        if (!walk) return std::unexpected(std::move(walk.error()));
        if (groups.size() == 1) walk->bind(1, groups.front());

        std::vector<SearchHit> hits;
        std::int64_t looked_at = 0;
        while (static_cast<std::int64_t>(hits.size()) < query.limit) {
            // A word in fewer than a quarter of the texts makes the walk
            // long: the index's list of matches is then the shorter way.
            if (looked_at == probe_rows && static_cast<std::int64_t>(hits.size()) * 4 < probe_rows)
                return std::nullopt;
            if (looked_at > probe_rows + 6 * query.limit) return std::nullopt;
            auto row = walk->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            ++looked_at;
            // The group is read from the article's row, which a text that
            // does not match leaves unread where no group is named.
            if (groups.size() > 1 && !std::binary_search(groups.begin(), groups.end(), walk->int64(10))) continue;
            if (!matcher->matches({walk->text(11), walk->text(12), walk->text(13)}, *tokenizer)) continue;
            auto hit = hit_of(*walk, walk->int64(10));
            if (!hit) return std::unexpected(std::move(hit.error()));
            if (*hit) hits.push_back(std::move(**hit));
        }
        return hits;
    };
    if (auto newest = search_newest_first(); !newest)
        return std::unexpected(std::move(newest.error()));
    else if (*newest)
        return std::move(**newest);

    // A column filter naming every column filters nothing, yet makes the
    // index read each match's positions to check it.
    std::string_view match = *expression;
    if (constexpr std::string_view every = "{subject author body} : "; match.starts_with(every))
        match.remove_prefix(every.size());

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
        stmt->bind_text(1, match);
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
        stmt->bind_text(1, match);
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
    // Newest first, by the date index (or the group's own when there is one
    // group), reading only ids until a match turns up.
    auto ids = groups.size() == 1
                   ? cached("SELECT id FROM articles WHERE group_id = ?1 ORDER BY date DESC, id DESC")
                   : cached("SELECT id FROM articles ORDER BY date DESC, id DESC");
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (groups.size() == 1) ids->bind(1, groups.front());
    auto hit = cached(fmt::format("SELECT {}, a.group_id FROM articles a WHERE a.id = ?1", walk_columns));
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
        const std::int64_t group_id = hit->int64(10);
        if (!groups.empty() && !std::binary_search(groups.begin(), groups.end(), group_id)) continue;
        auto made = hit_of(*hit, group_id);
        if (!made) return std::unexpected(std::move(made.error()));
        if (*made) out.push_back(std::move(**made));
    }
    return out;
}

}  // namespace rv
