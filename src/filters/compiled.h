// Filters compiled for one server and group at one moment, and the judging
// of a batch of articles with them.
//
// Every text test is a regular expression run by RE2, which matches in time
// linear in the text, so no pattern in the filters file can make a group's
// filtering run away while the message base is locked. Most tests are
// answered without it, by direct searches that give the engine's answer.
//
// A batch is judged text by text: all the tests that read one text of an
// article are answered in one visit to it, and the filters are then masks
// over those answers (see evaluate.cpp).
#pragma once

#include <cstddef>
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
#include "filters/pattern.h"

namespace rv {

// An article's References, oldest first, borrowed from its caller: the
// texts of a stored record, or views of texts kept elsewhere (a loaded
// group's shared Message-IDs).
class ReferenceTexts {
public:
    ReferenceTexts() = default;
    ReferenceTexts(std::span<const std::string> texts) : strings_(texts.data()), size_(texts.size()) {}
    ReferenceTexts(const std::vector<std::string>& texts) : ReferenceTexts(std::span<const std::string>(texts)) {}
    ReferenceTexts(std::span<const std::string_view> texts) : views_(texts.data()), size_(texts.size()) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view operator[](std::size_t k) const { return strings_ ? std::string_view(strings_[k]) : views_[k]; }
    // Where the texts' records start, for a prefetch.
    const void* data() const { return strings_ ? static_cast<const void*>(strings_) : views_; }

private:
    const std::string* strings_ = nullptr;
    const std::string_view* views_ = nullptr;
    std::size_t size_ = 0;
};

// A borrowed view of one stored article.
struct FilterInput {
    std::string_view message_id;
    std::string_view subject;
    std::string_view from_name;
    std::string_view from_addr;
    ReferenceTexts references;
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
