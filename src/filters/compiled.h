// Filters compiled for one server and group at one moment, and the judging
// of a batch of articles with them.
//
// Every text test is a regular expression run by RE2, which matches in time
// linear in the text, so no pattern in the filters file can make a group's
// filtering run away while the message base is locked. Most tests are
// answered without it, by direct searches that give the engine's answer.
//
// A batch is judged by a flat list of steps built from the filters: each
// text an article is tested on is formed and lowered at most once, and the
// literals that all its tests look for are found in one pass over it; a
// filter whose effects an article already has is not tested.
#pragma once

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
// Every pattern is an RE2 expression. Shortcuts give the engine's answer
// without running it: a plain wildcard text (no "?") is kept as literal pieces
// found with a direct search; a wildcard text with "?" is matched directly
// on ASCII texts; and an expression keeps the literal texts one of which must
// occur for it to match (RE2's own prefilter atoms). They work on the text
// with ASCII letters lowered; texts whose other characters could change the
// answer go to the engine.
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
    };
    static Prepared prepare(std::string_view text, std::string& lowered_buffer, bool lower);
    // Fills in the lowered text of a text prepared without it.
    static void lower(Prepared& text, std::string& lowered_buffer);

    // True when the pattern is found in the text (anywhere, or as the whole
    // text when anchored).
    bool search(const Prepared& text) const;
    bool search(std::string_view text) const;

    // True when search() may read the lowered text.
    bool wants_lowered() const {
        return ((fast_ || !glob_.empty()) && !case_sensitive_) || !atoms_.empty();
    }

private:
    friend struct PatternBuilder;
    friend struct PatternParts;
    bool fast_search(std::string_view text) const;
    bool glob_search(std::string_view text) const;
    bool direct(const Prepared& t) const;
    bool engine_search(const Prepared& t) const;

    std::shared_ptr<const re2::RE2> re_;
    // Literal pieces joined by "*", when the pattern is a plain wildcard text
    // (lowered when case does not count).
    std::vector<std::string> pieces_;
    bool fast_ = false;
    bool anchored_ = false;
    bool case_sensitive_ = false;
    bool folds_beyond_ascii_ = false;  // a piece holds k or s
    // For an unanchored wildcard text with "?" and without line breaks: the
    // non-empty runs between its stars, "?" standing for any one character
    // (lowered when case does not count). Used on ASCII texts only.
    std::vector<std::string> glob_;
    // For an expression: lowered literals, one of which must occur.
    std::vector<std::string> atoms_;
    bool ascii_atoms_ = false;  // every atom is ASCII
    // The engine's own prefilter verdict for each set of found atoms (bit
    // per set, the set as a bit mask over atoms_), when there are few atoms;
    // empty: any one atom found lets the text through.
    std::vector<std::uint64_t> atom_table_;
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

namespace filters {
// The verdicts of evaluate() worked out the plain way: one condition and one
// matcher at a time, each text prepared anew. Far slower; the benchmark and
// the fuzz target hold evaluate() to it.
std::vector<FilterVerdict> evaluate_one_at_a_time(const CompiledFilters& compiled,
                                                  std::span<const FilterInput> articles);
}  // namespace filters

}  // namespace rv
