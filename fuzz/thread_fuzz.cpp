// Threads groups made from arbitrary bytes: few distinct Message-IDs, so
// repeats, loops and missing parents are common. Checks that every article is
// held by exactly one node, placeholders have two or more replies, and every
// sibling list and the roots are in date order.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "message/thread.h"

namespace {

struct Article {
    std::string id;
    std::vector<std::string> refs;
    std::string subject;
    std::int64_t date = 0;
};

std::int64_t node_date(const rv::ThreadNode* n, const std::vector<rv::ThreadInput>& in) {
    while (!n->article) {
        if (n->children.empty()) return std::numeric_limits<std::int64_t>::min();
        n = &n->children.front();
    }
    return in[*n->article].date;
}

void check_order(const std::vector<rv::ThreadNode>& list, const std::vector<rv::ThreadInput>& in) {
    for (std::size_t k = 1; k < list.size(); ++k) {
        if (node_date(&list[k - 1], in) > node_date(&list[k], in)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const subjects[] = {"foo", "Re: foo", "RE: Foo", "bar", "Re: bar", "", "Re: ", "AW: foo"};
    std::size_t pos = 0;
    auto next = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    auto id_of = [](std::uint8_t b) { return "<" + std::to_string(b % 24) + ">"; };

    std::vector<Article> arts;
    while (pos < size && arts.size() < 512) {
        Article a;
        const std::uint8_t b = next();
        if (b % 25 != 24) a.id = id_of(b);
        const std::size_t nrefs = next() % 6;
        for (std::size_t r = 0; r < nrefs; ++r) a.refs.push_back(id_of(next()));
        a.subject = subjects[next() % 8];
        a.date = static_cast<std::int8_t>(next());
        arts.push_back(std::move(a));
    }
    std::vector<rv::ThreadInput> in;
    for (const Article& a : arts) in.push_back(rv::ThreadInput{a.id, a.refs, a.subject, a.date});

    const auto roots = rv::thread::build_threads(in);
    check_order(roots, in);
    std::vector<int> seen(in.size(), 0);
    std::vector<const rv::ThreadNode*> pending;
    for (const auto& r : roots) pending.push_back(&r);
    while (!pending.empty()) {
        const rv::ThreadNode* n = pending.back();
        pending.pop_back();
        if (n->article) {
            if (*n->article >= in.size()) __builtin_trap();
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
