// Threads groups made from arbitrary bytes: few distinct Message-IDs, so
// repeats, loops and missing parents are common. Checks that every article is
// held by exactly one node, placeholders have two or more replies, and every
// sibling list and the roots are in date order.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "message/thread.h"

namespace {

struct Article {
    // Empty when the article has no Message-ID.
    std::string id;
    std::vector<std::string> refs;
    std::string subject;
    std::int64_t date = 0;
};

// A placeholder has no date of its own and takes that of its first child, going down until an
// article is found. A childless placeholder sorts before everything here; the main loop traps on
// it separately.
std::int64_t node_date(const rv::ThreadNode* n, const std::vector<rv::ThreadInput>& in) {
    while (!n->article) {
        if (n->children.empty()) return std::numeric_limits<std::int64_t>::min();
        n = &n->children.front();
    }
    return in[*n->article].date;
}

// Equal dates pass, so the order among ties is left open.
void check_order(const std::vector<rv::ThreadNode>& list, const std::vector<rv::ThreadInput>& in) {
    for (std::size_t k = 1; k < list.size(); ++k) {
        if (node_date(&list[k - 1], in) > node_date(&list[k], in)) __builtin_trap();
    }
}

// Whether two forests have the same shape and articles.
bool same(const std::vector<rv::ThreadNode>& a, const std::vector<rv::ThreadNode>& b) {
    // The list sizes are compared before nodes are paired by index, here and for children below,
    // so neither side is read past its end. The explicit stack keeps a long reply chain from
    // deepening the call stack.
    if (a.size() != b.size()) return false;
    std::vector<std::pair<const rv::ThreadNode*, const rv::ThreadNode*>> pending;
    for (std::size_t k = 0; k < a.size(); ++k) pending.emplace_back(&a[k], &b[k]);
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->article != y->article || x->children.size() != y->children.size()) return false;
        for (std::size_t k = 0; k < x->children.size(); ++k) pending.emplace_back(&x->children[k], &y->children[k]);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const subjects[] = {"foo", "Re: foo", "RE: Foo", "bar", "Re: bar", "", "Re: ", "AW: foo"};
    std::size_t pos = 0;
    // Gives 0 once the input runs out, so a cut-off last article is still complete: the single
    // byte 5 makes "<5>" with no references, subject "foo" and date 0.
    auto next = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    auto id_of = [](std::uint8_t b) { return "<" + std::to_string(b % 24) + ">"; };

    std::vector<Article> arts;
    while (pos < size && arts.size() < 512) {
        Article a;
        const std::uint8_t b = next();
        // Bytes such as 24 and 49 leave the article without a Message-ID. The others pick one of
        // 24, so 1 and 25 both give "<1>".
        if (b % 25 != 24) a.id = id_of(b);
        const std::size_t nrefs = next() % 6;
        // References come from the same 24 names, so an article may refer to itself or to one that
        // does not exist.
        for (std::size_t r = 0; r < nrefs; ++r) a.refs.push_back(id_of(next()));
        a.subject = subjects[next() % 8];
        // The signed cast gives dates from -128 to 127; byte 255 becomes -1.
        a.date = static_cast<std::int8_t>(next());
        arts.push_back(std::move(a));
    }
    std::vector<rv::ThreadInput> in;
    for (const Article& a : arts) in.push_back(rv::ThreadInput{a.id, a.refs, a.subject, a.date});

    const auto roots = rv::thread::build_threads(in);
    check_order(roots, in);

    // Numbered Message-IDs give the same trees.
    std::map<std::string, std::uint32_t> numbers;
    // The map's size is read before the insertion, so new names get 0, 1, 2 and so on, while a
    // known name keeps its first number.
    auto number = [&](const std::string& id) {
        return numbers.emplace(id, static_cast<std::uint32_t>(numbers.size())).first->second;
    };
    std::vector<std::uint32_t> ids, ends, refs;
    std::vector<std::int64_t> dates;
    for (const Article& a : arts) {
        // Articles without a Message-ID share the NO_ID mark and take no number, so they do not
        // count as repeats of one name.
        ids.push_back(a.id.empty() ? rv::ThreadTable::NO_ID : number(a.id));
        for (const std::string& r : a.refs) refs.push_back(number(r));
        // Each end is one past the article's last entry in the flat list: 2, 0 and 3 references
        // give ends 2, 2 and 5.
        ends.push_back(static_cast<std::uint32_t>(refs.size()));
        dates.push_back(a.date);
    }
    // Built after the loop, so the name count also covers names that occur only in references.
    const rv::ThreadTable table{numbers.size(), ids, ends, refs, dates,
                                [&arts](std::size_t i) { return std::string_view(arts[i].subject); }};
    if (!same(roots, rv::thread::build_threads(table))) __builtin_trap();
    std::vector<int> seen(in.size(), 0);
    std::vector<const rv::ThreadNode*> pending;
    for (const auto& r : roots) pending.push_back(&r);
    while (!pending.empty()) {
        const rv::ThreadNode* n = pending.back();
        pending.pop_back();
        if (n->article) {
            if (*n->article >= in.size()) __builtin_trap();
            // Counted rather than flagged, so the loop below catches both a lost article (0) and
            // one held twice (2).
            ++seen[*n->article];
        } else if (n->children.size() < 2) {
            __builtin_trap();
        }
        check_order(n->children, in);
        for (const auto& c : n->children) pending.push_back(&c);
    }
    for (int s : seen) {
        if (s != 1) __builtin_trap();
    }
    for (const auto& r : roots) (void)rv::thread::walk(r, in);
    return 0;
}
