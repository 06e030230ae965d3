// Filters text of any shape must give a document or an error, never a crash;
// a document that reads must write out and read back equal. The same bytes
// also go through the readers of the other newsreader's bozo list and filter
// strings, which never fail, and through the text patterns, whose shortcuts
// must give the same answers as the regular-expression engine itself. Filters
// made of the pattern, and any document that reads, judge a few articles
// made of the text, and so do plain filters (literals and numbers only) made
// of it, and filters seeking few literals per text: the batch evaluation
// must give the verdicts of the plain one-condition-at-a-time evaluation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "filters/compiled.h"
#include "filters/filters.h"
#include "filters/legacy.h"

namespace {

bool engine_finds(const std::string& regex, bool case_sensitive, std::string_view text) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(case_sensitive);
    RE2 re(regex, options);
    if (!re.ok()) std::abort();  // what compiled once compiles again
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

void check_patterns(std::string_view pattern, std::string_view text, unsigned flags) {
    if (pattern.size() > 64) return;
    bool anchored = flags & 1;
    bool cs = flags & 2;
    std::string regex;
    for (char c : pattern) {
        if (c == '*') regex += ".*";
        else if (c == '?') regex += ".";
        else regex += RE2::QuoteMeta(re2::StringPiece(&c, 1));
    }
    if (anchored) regex = "^(?:" + regex + ")$";
    if (auto p = rv::filters::compile_pattern(pattern, anchored, cs))
        if (p->search(text) != engine_finds(regex, cs, text)) std::abort();
    if (auto p = rv::filters::compile_regex(pattern, cs))
        if (p->search(text) != engine_finds(std::string(pattern), cs, text)) std::abort();
}

struct Article {
    std::string message_id, subject, from_name, from_addr;
    std::vector<std::string> references;
    std::int64_t artnum = 0, date = 0, bytes = 0, lines = 0;
};

// Articles made of the text: whole, in halves, repeated (answers kept for a
// text seen before), replying to one another, the last ones with the subject
// of one before behind "Re: " (answers found from those of the one before).
std::vector<Article> articles_of(std::string_view text) {
    std::string t(text);
    std::string half(text.substr(0, text.size() / 2));
    std::string rest(text.substr(text.size() / 2));
    std::vector<Article> out(7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        Article& a = out[i];
        a.message_id = i % 2 ? t : "<" + std::to_string(i) + "@x>";
        a.subject = i == 3 ? half : i == 5 ? "Re: " + t : i == 6 ? "Re: " + half : t;
        a.from_name = i % 2 ? half : rest;
        a.from_addr = i == 2 ? "" : rest;
        if (i) a.references = {out[i - 1].message_id, t};
        a.artnum = static_cast<std::int64_t>(i + text.size());
        a.date = i == 4 ? 0 : 1'700'000'000 - static_cast<std::int64_t>(text.size()) * 40000;
        a.lines = static_cast<std::int64_t>(half.size());
        a.bytes = static_cast<std::int64_t>(t.size());
        if (i == 3) {  // numbers at the ends of their range
            a.lines = std::numeric_limits<std::int64_t>::min();
            a.bytes = std::numeric_limits<std::int64_t>::max();
            a.date = std::numeric_limits<std::int64_t>::min();
        }
    }
    return out;
}

void check_batch(const rv::Filters& filters, std::string_view text) {
    const auto articles = articles_of(text);
    std::vector<rv::FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(rv::FilterInput::of(a));
    const rv::CompiledFilters compiled = filters.compile("news.example", "comp.test", 1'700'000'000);
    const auto verdicts = compiled.evaluate(inputs);
    if (verdicts != rv::filters::evaluate_one_at_a_time(compiled, inputs)) std::abort();
    // The same References as views of texts kept elsewhere, as a loaded
    // group hands them over, give the same verdicts.
    std::vector<std::string_view> views;
    for (const auto& a : articles) views.insert(views.end(), a.references.begin(), a.references.end());
    std::size_t at = 0;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        inputs[i].references = std::span<const std::string_view>(views).subspan(at, articles[i].references.size());
        at += articles[i].references.size();
    }
    if (compiled.evaluate(inputs) != verdicts) std::abort();
}

// Filters of every kind testing the pattern, beside plain ones that make
// each field's literals be found in one pass.
rv::Filters filters_of(std::string_view pattern, unsigned flags) {
    using rv::Field;
    using rv::Op;
    rv::Filters d;
    const bool cs = flags & 2;
    auto add = [&](std::vector<rv::Condition> conditions, rv::Action action, unsigned bits) {
        rv::Filter f = rv::Filter::make_default();
        f.conditions = std::move(conditions);
        f.action = action;
        f.whole_thread = bits & 1;
        f.match = bits & 2 ? rv::Match::Any : rv::Match::All;
        d.filter.push_back(std::move(f));
    };
    const std::string p(pattern);
    const Field fields[] = {Field::Subject, Field::From, Field::MessageId, Field::References};
    const Op ops[] = {Op::Contains, Op::NotContains, Op::Is, Op::IsNot, Op::Regex};
    unsigned n = 0;
    for (Field field : fields) {
        for (Op op : ops) {
            rv::Action action = static_cast<rv::Action>(n % 4);
            add({rv::Condition{field, op, p, cs}}, action, flags >> (n % 5));
            ++n;
        }
        for (const char* plain : {"abc", "line", "zzz*q", "x?y", "e", "K"})
            add({rv::Condition{field, Op::Contains, plain, false}}, rv::Action::Highlight, 0);
        add({rv::Condition{field, Op::Contains, p, !cs}, rv::Condition{Field::Lines, Op::Greater, "3"}},
            rv::Action::Interesting, flags >> 2);
    }
    add({rv::Condition{Field::Age, Op::Less, "30"}, rv::Condition{Field::Subject, Op::Regex, p, cs}},
        rv::Action::MarkRead, 2);
    d.bozo = {rv::Bozo{p, "", 0, rv::BozoAction::Hide, (flags & 4) != 0}, rv::Bozo{"", p, 0},
              rv::Bozo{"e", "x", 0, rv::BozoAction::MarkRead, true}};
    d.notable = {rv::Notable{p, p, 0}, rv::Notable{"", "k", 0}};
    return d;
}

// Plain "contains" filters only, so each field's tests are answered from the
// literals found alone (the references then scanned one by one), and number
// conditions of every op with the pattern as the value.
rv::Filters plain_filters_of(std::string_view pattern, unsigned flags) {
    using rv::Field;
    using rv::Op;
    rv::Filters d;
    auto add = [&](rv::Condition c, rv::Action action, bool whole_thread) {
        rv::Filter f = rv::Filter::make_default();
        f.conditions = {std::move(c)};
        f.action = action;
        f.whole_thread = whole_thread;
        d.filter.push_back(std::move(f));
    };
    const std::string p(pattern);
    unsigned n = 0;
    for (Field field : {Field::Subject, Field::From, Field::MessageId, Field::References}) {
        for (const char* plain : {"e", "K", "<", "@x", "line"}) {
            add(rv::Condition{field, Op::Contains, plain, (n & 1) != 0}, static_cast<rv::Action>(n % 4), false);
            ++n;
        }
        add(rv::Condition{field, flags & 16 ? Op::NotContains : Op::Contains, p, (flags & 2) != 0}, rv::Action::Hide,
            (flags & 1) != 0);
    }
    for (Field field : {Field::Lines, Field::Bytes, Field::Age, Field::Number})
        for (Op op : {Op::Contains, Op::NotContains, Op::Is, Op::IsNot, Op::Less, Op::Greater}) {
            add(rv::Condition{field, op, p, false}, static_cast<rv::Action>(n % 4), (n & 3) == 0);
            ++n;
        }
    // More tests on one text than one word of answers holds.
    if (flags & 8)
        for (std::size_t i = 0; i < 70; ++i)
            add(rv::Condition{Field::Subject, Op::Contains, std::string(1, static_cast<char>('a' + i % 26)) + p, false},
                static_cast<rv::Action>(i % 4), false);
    return d;
}

// Few literals per text, so each is sought on its own, by a byte that case
// does not change where it has one (texts of sixteen bytes or more are then
// scanned sixteen bytes at a time).
rv::Filters few_filters_of(std::string_view pattern, unsigned flags) {
    using rv::Field;
    using rv::Op;
    rv::Filters d;
    const std::string p(pattern);
    unsigned n = 0;
    for (Field field : {Field::Subject, Field::From, Field::MessageId, Field::References}) {
        for (rv::Condition c : {rv::Condition{field, Op::Contains, p, (flags & 2) != 0},
                                rv::Condition{field, Op::NotContains, "@" + p, (flags & 2) == 0}}) {
            rv::Filter f = rv::Filter::make_default();
            f.conditions = {std::move(c)};
            f.action = static_cast<rv::Action>(n % 4);
            f.whole_thread = (flags >> (n % 4) & 1) != 0;
            d.filter.push_back(std::move(f));
            ++n;
        }
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto filters = rv::Filters::parse(text);
    if (filters) {
        auto written = filters->to_toml();
        if (written) {
            auto again = rv::Filters::parse(*written);
            if (!again || !(*again == *filters)) std::abort();
        }
        rv::Filters copy = *filters;
        (void)copy.expire_bozos(1'700'000'000);
        check_batch(*filters, text.substr(0, 200));
    } else {
        (void)filters.error().text();
    }

    auto bozos = rv::legacy::parse_bozo_list(text, 1'700'000'000);
    for (const auto& b : bozos.bozos)
        if (b.name.empty() && b.address.empty()) std::abort();

    std::size_t cut = text.find('\n');
    std::string_view first = cut == std::string_view::npos ? std::string_view{} : text.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? text : text.substr(cut + 1);
    (void)rv::legacy::parse_registry_filter(first, rest);
    const unsigned flags = size ? data[size - 1] : 0;
    check_patterns(first, rest, flags);
    if (first.size() <= 64) {
        check_batch(filters_of(first, flags), rest);
        check_batch(plain_filters_of(first, flags), rest);
        check_batch(few_filters_of(first, flags), rest);
    }
    return 0;
}
