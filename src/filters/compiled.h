// Filters compiled for one server and group at one moment, and the judging
// of a batch of articles with them.
//
// Every text test is a regular expression run by RE2, which matches in time
// linear in the text, so no pattern in the filters file can make a group's
// filtering run away while the message base is locked. Plain texts (no "?")
// are also kept as literal pieces and searched directly when that gives the
// same answer as the engine, which is most of the time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "filters/filters.h"

namespace re2 {
class RE2;
}

namespace rv {

// A borrowed view of one stored article.
struct FilterInput {
    std::string_view message_id;
    std::string_view subject;
    std::string_view from_name;
    std::string_view from_addr;
    std::span<const std::string> references;
    std::int64_t artnum = 0;
    std::int64_t date = 0;  // Unix seconds; 0 when unknown
    std::int64_t bytes = 0;
    std::int64_t lines = 0;

    // The view of a stored article record (the message base's ArticleSummary
    // or anything with the same field names).
    template <class Article>
    static FilterInput of(const Article& a) {
        return FilterInput{a.message_id, a.subject, a.from_name, a.from_addr, a.references,
                           a.artnum,     a.date,    a.bytes,     a.lines};
    }
};

struct FilterVerdict {
    bool hide = false;
    bool mark_read = false;
    bool highlight = false;
    bool interesting = false;
    bool bozo = false;
    bool notable = false;

    bool operator==(const FilterVerdict&) const = default;
};

namespace filters {

// A compiled text pattern.
//
// Every pattern is an RE2 expression. Two shortcuts give the engine's answer
// without running it: a plain wildcard text (no "?") is kept as literal pieces
// found with a direct search, and an expression keeps the literal texts one
// of which must occur for it to match (RE2's own prefilter atoms). Both work
// on the text with ASCII letters lowered; texts whose other characters could
// change the answer go to the engine.
class Pattern {
public:
    // A text prepared once for testing against many patterns.
    struct Prepared {
        std::string_view text;
        std::string_view lowered;  // `text` with ASCII letters lowered, when wants_lowered()
        bool non_ascii = false;    // `text` holds a byte above 0x7F; then also:
        bool valid_utf8 = true;    // `text` is well-formed UTF-8
        // `text` holds U+212A, U+017F or U+0130, which case rules tie to k, s, i
        bool ascii_folds = false;
        // Bit per pair of adjacent bytes of `lowered` (see bigrams()), or null.
        const std::array<std::uint64_t, 4>* bigrams = nullptr;
    };
    static Prepared prepare(std::string_view text, std::string& lowered_buffer, bool lower);

    // True when the pattern is found in the text (anywhere, or as the whole
    // text when anchored).
    bool search(const Prepared& text) const;
    bool search(std::string_view text) const;

    // True when search() may read the lowered text.
    bool wants_lowered() const { return (fast_ && !case_sensitive_) || !atoms_.empty(); }
    // True when search() can use a bigram set.
    bool wants_bigrams() const { return !alternatives_.empty(); }

    // False when the bigram set of an ASCII text shows that the pattern
    // cannot occur in it.
    bool may_occur(const std::array<std::uint64_t, 4>& have) const {
        for (const auto& need : alternatives_)
            if (covers(need, have)) return true;
        return false;
    }
    static bool covers(const std::array<std::uint64_t, 4>& need, const std::array<std::uint64_t, 4>& have) {
        return ((need[0] & ~have[0]) | (need[1] & ~have[1]) | (need[2] & ~have[2]) | (need[3] & ~have[3])) == 0;
    }

    // The set of adjacent byte pairs of a (lowered) text, hashed to 256 bits:
    // a literal whose pairs are not all in a text's set cannot occur in it.
    static std::array<std::uint64_t, 4> bigrams(std::string_view lowered);

private:
    friend struct PatternBuilder;
    bool fast_search(std::string_view text) const;
    bool direct(const Prepared& t) const;

    std::shared_ptr<const re2::RE2> re_;
    // Literal pieces joined by "*", when the pattern is a plain wildcard text
    // (lowered when case does not count).
    std::vector<std::string> pieces_;
    bool fast_ = false;
    bool anchored_ = false;
    bool case_sensitive_ = false;
    bool folds_beyond_ascii_ = false;  // a piece holds k or s
    // For an expression: lowered literals, one of which must occur.
    std::vector<std::string> atoms_;
    bool ascii_atoms_ = false;  // every atom is ASCII
    // The engine's own prefilter verdict for each set of found atoms (bit
    // per set, the set as a bit mask over atoms_), when there are few atoms;
    // empty: any one atom found lets the text through.
    std::vector<std::uint64_t> atom_table_;
    // Bigram sets of which one must be in the text's set (all pieces of a
    // plain text together, or one per atom); empty when not usable.
    std::vector<std::array<std::uint64_t, 4>> alternatives_;
};

// A wildcard text ("*" any run of characters within a line, "?" one
// character, the rest literal) as a pattern; anchored patterns must cover the
// whole text. The error is the engine's.
std::expected<Pattern, std::string> compile_pattern(std::string_view wildcard, bool anchored, bool case_sensitive);

// Every character of `text` literal.
std::expected<Pattern, std::string> compile_literal(std::string_view text, bool anchored, bool case_sensitive);

// A regular expression as the user typed it, searched anywhere.
std::expected<Pattern, std::string> compile_regex(std::string_view regex, bool case_sensitive);

}  // namespace filters

struct ConditionTest {
    struct Text {
        Field field;
        filters::Pattern pattern;
        bool negate = false;
    };
    struct Number {
        Field field;
        Op op;
        std::int64_t value = 0;
    };
    struct Never {};

    std::variant<Text, Number, Never> kind;

    // Whether the condition holds for the article; ages count from `now`.
    bool matches(const FilterInput& article, std::int64_t now) const;
};

struct CompiledFilter {
    std::vector<ConditionTest> conditions;  // never empty
    bool all = true;
    bool whole_thread = false;
    Action action = Action::Hide;
};

// A bozo-bin entry or a notable poster as patterns on the author's display
// name and address; at least one of the two is present.
struct AuthorMatcher {
    std::optional<filters::Pattern> name;
    std::optional<filters::Pattern> address;
    BozoAction action = BozoAction::MarkRead;
    bool whole_thread = false;

    // Nothing when neither the name nor the address gives a pattern.
    static std::optional<AuthorMatcher> make(const Bozo& bozo);
    static std::optional<AuthorMatcher> make(std::string_view name, std::string_view address);

    bool matches(std::string_view display_name, std::string_view address) const;
};

struct CompiledFilters {
    std::vector<CompiledFilter> filters;
    std::vector<AuthorMatcher> bozos;
    std::vector<AuthorMatcher> notables;
    std::vector<std::string> errors;  // one per condition that failed to compile
    std::int64_t now = 0;

    // One verdict per article, in the same order.
    std::vector<FilterVerdict> evaluate(std::span<const FilterInput> articles) const;
};

}  // namespace rv
