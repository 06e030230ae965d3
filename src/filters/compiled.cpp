/*
 * Turns the stored filters, bozo bin and notable posters into ready tests, and judges a batch of
 * articles with them one test at a time. Filters::compile picks the filters that fit the server
 * and group, sends each condition through compile_condition and each author entry through
 * AuthorMatcher::make, and keeps `now` in the result so that ages count from that moment. The
 * judging takes two passes: the first settles each article alone and collects whole-thread marks
 * under its Message-ID, the second hands those marks to articles whose references name it. is_bozo
 * and is_notable read the stored lists directly.
 */
#include "filters/compiled.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/text.h"
#include "filters/article_values.h"

namespace rv {

namespace {

// A signed 64-bit decimal number: an optional "+" or "-", then digits only.
std::optional<std::int64_t> read_number(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before the multiplication, so the unsigned value cannot wrap: the largest
        // magnitude let through is 1844674407370955160, which with a final 9 becomes
        // 18446744073709551609, still below 2^64. What is refused here is beyond the signed range
        // anyway.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is refused as a positive
        // number but accepted after a "-", where the unsigned subtraction gives 2^63 and the cast
        // turns that into the lowest signed value.
        if (magnitude > max + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// A condition as a test, or the text of why it cannot be one.
std::expected<ConditionTest, std::string> compile_condition(const Condition& c) {
    using Test = ConditionTest;
    // Decided by field before op: with a number field even Contains or Regex takes the value as a
    // number, so " 12 " reads as 12 and "12a" is an error.
    if (filters::is_number_field(c.field)) {
        auto n = read_number(text::trim(c.value));
        if (!n) return std::unexpected(fmt::format("{}: \"{}\" isn't a number", filters::label(c.field), c.value));
        return Test{Test::Number{c.field, c.op, *n}};
    }
    switch (c.op) {
        case Op::Contains:
        case Op::NotContains: {
            auto p = filters::compile_pattern(c.value, false, c.case_sensitive);
            // A refused pattern is no error here. Never fails for NotContains as well, which would
            // otherwise hold for every article once its pattern matched nothing.
            if (!p) return Test{Test::Never{}};
            return Test{Test::Text{c.field, std::move(*p), c.op == Op::NotContains}};
        }
        case Op::Is:
        case Op::IsNot: {
            // Trimmed and taken literally, so "win*95" needs a real star in the text. Contains
            // above keeps outer blanks: " help" needs the blank before the word.
            auto p = filters::compile_literal(text::trim(c.value), true, c.case_sensitive);
            if (!p) return Test{Test::Never{}};
            return Test{Test::Text{c.field, std::move(*p), c.op == Op::IsNot}};
        }
        case Op::Regex: {
            auto p = filters::compile_regex(c.value, c.case_sensitive);
            if (!p) return std::unexpected(fmt::format("regex \"{}\": {}", c.value, p.error()));
            return Test{Test::Text{c.field, std::move(*p), false}};
        }
        default: return std::unexpected(fmt::format("{}: not a number", filters::label(c.field)));
    }
}

bool group_applies(const Filter& f, std::string_view group) {
    if (f.groups.empty()) return true;
    for (const std::string& g : f.groups) {
        // Anchored and without regard to case: "comp.os" fits COMP.OS but not comp.os.linux, which
        // takes "comp.*". A refused pattern fits no group.
        auto p = filters::compile_pattern(text::trim(g), true, false);
        if (p && p->search(group)) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- conditions and authors

bool ConditionTest::matches(const FilterInput& article, std::int64_t now) const {
    if (const auto* t = std::get_if<Text>(&kind)) {
        std::string buffer;
        return t->pattern.search(filters::text_of(t->field, article, buffer)) != t->negate;
    }
    if (const auto* n = std::get_if<Number>(&kind)) {
        auto x = filters::number_of(n->field, article, now);
        // An article without the number, such as an age when the date is unknown, fails whatever
        // the op, IsNot included.
        return x && filters::compare(*x, n->op, n->value);
    }
    return false;
}

std::optional<AuthorMatcher> AuthorMatcher::make(std::string_view name, std::string_view address) {
    AuthorMatcher m;
    auto pattern = [](std::string_view s) -> std::optional<filters::Pattern> {
        s = text::trim(s);
        if (s.empty()) return std::nullopt;
        auto p = filters::compile_pattern(s, false, false);
        if (!p) return std::nullopt;
        return std::move(*p);
    };
    m.name = pattern(name);
    m.address = pattern(address);
    // matches() skips an absent side, so a matcher with neither would fit every author.
    if (!m.name && !m.address) return std::nullopt;
    return m;
}

std::optional<AuthorMatcher> AuthorMatcher::make(const Bozo& bozo) {
    auto m = make(bozo.name, bozo.address);
    if (m) {
        m->action = bozo.action;
        m->whole_thread = bozo.whole_thread;
    }
    return m;
}

bool AuthorMatcher::matches(std::string_view display_name, std::string_view addr) const {
    if (name && !name->search(display_name)) return false;
    if (address && !address->search(addr)) return false;
    return true;
}

std::optional<std::size_t> Filters::is_bozo(std::string_view name, std::string_view address) const {
    for (std::size_t i = 0; i < bozo.size(); ++i) {
        // Blank entries are passed over but keep their place, so the index returned is the one in
        // the stored list. Expiry plays no part here.
        auto m = AuthorMatcher::make(bozo[i]);
        if (m && m->matches(name, address)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> Filters::is_notable(std::string_view name, std::string_view address) const {
    for (std::size_t i = 0; i < notable.size(); ++i) {
        auto m = AuthorMatcher::make(notable[i].name, notable[i].address);
        if (m && m->matches(name, address)) return i;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- compiling

CompiledFilters Filters::compile(std::string_view server, std::string_view group, std::int64_t now) const {
    CompiledFilters out;
    out.now = now;
    for (const Filter& f : filter) {
        if (!f.enabled) continue;
        if (f.server && *f.server != server) continue;
        if (!group_applies(f, group)) continue;
        // std::all_of over no conditions is true, so an empty Match::All filter let through would
        // match every article.
        if (f.conditions.empty() || f.has_empty_condition()) continue;
        CompiledFilter cf;
        cf.all = f.match == Match::All;
        cf.whole_thread = f.whole_thread;
        cf.action = f.action;
        bool failed = false;
        for (const Condition& c : f.conditions) {
            auto test = compile_condition(c);
            if (!test) {
                out.errors.push_back(fmt::format("Filter \"{}\": {}", f.name, test.error()));
                // The loop goes on so that each bad condition gets its own error, but the filter
                // is dropped whole: a Match::All filter short of one condition would match more
                // articles than it was written for.
                failed = true;
                continue;
            }
            cf.conditions.push_back(std::move(*test));
        }
        if (!failed) out.filters.push_back(std::move(cf));
    }

    std::vector<Bozo> live = bozo;
    if (bozo_expire_days != 0) {
        std::int64_t cutoff = 0;
        // Thirty days put the cutoff 2592000 seconds before `now`. Should the subtraction
        // overflow, the lowest time stands in, and no date lies before it.
        if (__builtin_sub_overflow(now, static_cast<std::int64_t>(bozo_expire_days) * 86400, &cutoff))
            cutoff = std::numeric_limits<std::int64_t>::min();
        live = filters::retain_unexpired_bozos(std::move(live), cutoff);
    }
    for (const Bozo& b : live)
        if (auto m = AuthorMatcher::make(b)) out.bozos.push_back(std::move(*m));
    for (const Notable& n : notable)
        if (auto m = AuthorMatcher::make(n.name, n.address)) out.notables.push_back(std::move(*m));
    return out;
}

std::vector<FilterVerdict> filters::evaluate_one_at_a_time(const CompiledFilters& compiled,
                                                           std::span<const FilterInput> articles) {
    std::vector<FilterVerdict> verdicts(articles.size());
    std::unordered_map<std::string_view, FilterVerdict> marks;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        const FilterInput& a = articles[i];
        FilterVerdict& v = verdicts[i];
        // Gathers what the whole-thread rules alone decided; an action from an ordinary rule stays
        // in `v` and never reaches replies.
        FilterVerdict thread;
        bool whole_thread = false;
        auto holds = [&](const ConditionTest& c) { return c.matches(a, compiled.now); };
        for (const CompiledFilter& f : compiled.filters) {
            bool match = f.all ? std::all_of(f.conditions.begin(), f.conditions.end(), holds)
                               : std::any_of(f.conditions.begin(), f.conditions.end(), holds);
            if (!match) continue;
            filters::set_action(v, f.action);
            if (f.whole_thread) {
                filters::set_action(thread, f.action);
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& b : compiled.bozos) {
            if (!b.matches(a.from_name, a.from_addr)) continue;
            Action action = b.action == BozoAction::Hide ? Action::Hide : Action::MarkRead;
            v.bozo = true;
            filters::set_action(v, action);
            if (b.whole_thread) {
                filters::set_action(thread, action);
                thread.bozo = true;
                whole_thread = true;
            }
        }
        for (const AuthorMatcher& n : compiled.notables) {
            if (n.matches(a.from_name, a.from_addr)) {
                v.notable = true;
                break;
            }
        }
        if (!whole_thread) continue;
        FilterVerdict& m = marks[a.message_id];
        m.hide |= thread.hide;
        m.mark_read |= thread.mark_read;
        m.highlight |= thread.highlight;
        m.interesting |= thread.interesting;
        m.bozo |= thread.bozo;
    }
    if (marks.empty()) return verdicts;
    // A separate pass because a reply may stand before its root in the batch. It reads `marks`,
    // not other verdicts, so inherited marks go no further: if A is marked, B names A and C names
    // only B, C gets nothing.
    for (std::size_t i = 0; i < articles.size(); ++i) {
        FilterVerdict& v = verdicts[i];
        const ReferenceTexts& refs = articles[i].references;
        for (std::size_t k = 0; k < refs.size(); ++k) {
            auto m = marks.find(refs[k]);
            if (m == marks.end()) continue;
            v.hide |= m->second.hide;
            v.mark_read |= m->second.mark_read;
            v.highlight |= m->second.highlight;
            v.interesting |= m->second.interesting;
            v.bozo |= m->second.bozo;
        }
    }
    return verdicts;
}

}  // namespace rv
