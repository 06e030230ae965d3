// Filters compiled for one server and group at one moment, and the judging
// of a batch of articles with them.
//
// Every text test is a regular expression run by RE2, which matches in time
// linear in the text, so no pattern in the filters file can make a group's
// filtering run away while the message base is locked. Plain texts (no "?")
// are also kept as literal pieces and searched directly when that gives the
// same answer as the engine, which is most of the time.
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
class Pattern {
public:
    // True when the pattern is found in `text` (anywhere, or as the whole text
    // when anchored).
    bool search(std::string_view text) const;

    // The same, for a caller that tests one text against many patterns:
    // `lowered` is `text` with ASCII letters lowered, `non_ascii` whether
    // `text` holds a byte above 0x7F.
    bool search(std::string_view text, std::string_view lowered, bool non_ascii) const;

    // True when search() may read the lowered text.
    bool wants_lowered() const { return fast_ && !case_sensitive_; }

private:
    friend struct PatternBuilder;
    bool fast_search(std::string_view text) const;

    std::shared_ptr<const re2::RE2> re_;
    // Literal pieces joined by "*", when the pattern is a plain wildcard text
    // (lowered when case does not count); empty when not usable.
    std::vector<std::string> pieces_;
    bool fast_ = false;
    bool anchored_ = false;
    bool case_sensitive_ = false;
    bool folds_beyond_ascii_ = false;  // holds k or s, which U+212A / U+017F fold to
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
