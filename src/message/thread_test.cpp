/*
 * Threads small made-up groups, renders the resulting trees as compact strings such as "A(B C)"
 * and compares them with the expected text. Most cases go through thread_of, which builds the
 * trees once from texts and once from numbered IDs and demands the same result. The tests with
 * very deep trees skip the renderer and follow the nodes in loops, because rendering recurses. A
 * vector of articles owns all the strings, and the inputs and tables made from it are only views,
 * so it must outlive them unchanged.
 */
#include "message/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace rv {
namespace {

// One article of a test group; `name` labels it in the rendered trees.
struct Art {
    // Used only for rendering and never passed to threading, so tests that render nothing leave it
    // empty.
    std::string name;
    std::string id;
    std::vector<std::string> refs;
    std::string subject;
    std::int64_t date = 0;
};

// Keeps the order of `arts`, so an article index found in a tree also indexes `arts`. The inputs
// point into its strings and vectors, and must be made again after it is reordered.
std::vector<ThreadInput> inputs_of(const std::vector<Art>& arts) {
    std::vector<ThreadInput> in;
    for (const Art& a : arts) in.push_back(ThreadInput{a.id, a.refs, a.subject, a.date});
    return in;
}

// "A(B C)" for A with replies B and C; "*" is a placeholder; roots are
// separated by spaces.
void render(const ThreadNode& n, const std::vector<Art>& arts, std::string& out) {
    // at() throws on an index outside the list, so a bad tree fails the test instead of reading
    // stray memory.
    out += n.article ? arts.at(*n.article).name : "*";
    if (n.children.empty()) return;
    out += '(';
    for (std::size_t k = 0; k < n.children.size(); ++k) {
        if (k) out += ' ';
        // Takes one stack frame per level, so use it for shallow trees only; expect_chain checks
        // the deep ones.
        render(n.children[k], arts, out);
    }
    out += ')';
}

// No roots give an empty string, which is what the "empty input" case expects.
std::string render_all(const std::vector<ThreadNode>& roots, const std::vector<Art>& arts) {
    std::string out;
    for (std::size_t k = 0; k < roots.size(); ++k) {
        if (k) out += ' ';
        render(roots[k], arts, out);
    }
    return out;
}

// The same articles with their Message-IDs numbered (first seen, first
// numbered), as a loaded group holds them.
struct Numbered {
    std::vector<std::uint32_t> ids;
    // Running totals: the run of article i starts where that of i - 1 ended, or at 0 for the
    // first. Articles with 0, 1 and 2 references give 0, 1, 3.
    std::vector<std::uint32_t> ends;
    std::vector<std::uint32_t> refs;
    std::vector<std::int64_t> dates;
    std::size_t count = 0;

    explicit Numbered(const std::vector<Art>& arts) {
        std::map<std::string, std::uint32_t> numbers;
        auto number = [&](const std::string& id) {
            // emplace leaves an existing entry alone and returns it, so a repeated ID keeps its
            // first number. The size is read before the insertion, so new IDs get 0, 1, 2 and so
            // on without gaps.
            return numbers.emplace(id, static_cast<std::uint32_t>(numbers.size())).first->second;
        };
        for (const Art& a : arts) {
            // An empty ID must not reach number(), or all articles without an ID would share one
            // number and look like repeats of each other.
            ids.push_back(a.id.empty() ? ThreadTable::NO_ID : number(a.id));
            for (const std::string& r : a.refs) refs.push_back(number(r));
            ends.push_back(static_cast<std::uint32_t>(refs.size()));
            dates.push_back(a.date);
        }
        // Taken after the loop so that IDs found only in References count too: two replies to a
        // missing <x> give 3 IDs for 2 articles.
        count = numbers.size();
    }

    // The table views this object's vectors and its callback refers to `arts`, so both must stay
    // alive while it is used.
    ThreadTable table(const std::vector<Art>& arts) const {
        return ThreadTable{count, ids, ends, refs, dates, [&arts](std::size_t i) {
                               return std::string_view(arts[i].subject);
                           }};
    }
};

// The trees of both forms; they must agree.
std::string thread_of(const std::vector<Art>& arts) {
    const auto in = inputs_of(arts);
    const std::string by_text = render_all(thread::build_threads(in), arts);
    const Numbered numbered(arts);
    const std::string by_number = render_all(thread::build_threads(numbered.table(arts)), arts);
    // EXPECT, because the ASSERT macros need a function that returns void. After a mismatch the
    // text form's trees are still returned and compared by the caller.
    EXPECT_EQ(by_text, by_number) << "numbered Message-IDs thread differently";
    return by_text;
}

struct Case {
    const char* what;
    std::vector<Art> arts;
    std::string want;
};

// Dates in the cases are chosen to show the ordering. In the last one the placeholder for <x> has
// replies dated 9 and 3, so it counts as 3 and comes before A at 5. In the two-article loop B is
// already under A when A names B as its parent, and that second link is the one refused.
TEST(Thread, ReferencesPlaceholdersAndLoops) {
    const std::vector<Case> cases = {
        {"empty input", {}, ""},
        {"chain",
         {{"A", "<a>", {}, "t", 1}, {"B", "<b>", {"<a>"}, "Re: t", 2}, {"C", "<c>", {"<a>", "<b>"}, "Re: t", 3}},
         "A(B(C))"},
        {"replies before their parent",
         {{"C", "<c>", {"<a>", "<b>"}, "Re: t", 3}, {"B", "<b>", {"<a>"}, "Re: t", 2}, {"A", "<a>", {}, "t", 1}},
         "A(B(C))"},
        {"own ID at the end of References is ignored",
         {{"A", "<a>", {}, "t", 1}, {"B", "<b>", {"<a>", "<b>"}, "Re: t", 2}},
         "A(B)"},
        {"only its own ID: a root",
         {{"A", "<a>", {"<a>"}, "t", 1}},
         "A"},
        {"repeated Message-ID: separate nodes, replies under the first",
         {{"A1", "<a>", {}, "t", 1}, {"A2", "<a>", {}, "t2", 2}, {"B", "<b>", {"<a>"}, "Re: t", 3}},
         "A1(B) A2"},
        {"two replies to a missing article share a placeholder, by date",
         {{"B", "<b>", {"<x>"}, "Re: t", 5}, {"C", "<c>", {"<x>"}, "Re: t", 4}},
         "*(C B)"},
        {"one reply to a missing article is a root itself",
         {{"B", "<b>", {"<x>"}, "Re: t", 5}},
         "B"},
        {"missing middle article with one reply is skipped",
         {{"A", "<a>", {}, "t", 1}, {"C", "<c>", {"<a>", "<x>"}, "Re: t", 3}},
         "A(C)"},
        {"loop between two articles is refused",
         {{"B", "<b>", {"<a>"}, "t", 2}, {"A", "<a>", {"<b>"}, "t", 1}},
         "A(B)"},
        {"loop inside one References list is not linked",
         {{"A", "<a>", {}, "t", 1}, {"B", "<b>", {"<a>"}, "u", 2}, {"C", "<c>", {"<b>", "<a>"}, "v", 3}},
         "A(B C)"},
        {"an earlier References claim stands until the article itself arrives",
         {{"P", "<p>", {"<z>", "<y>"}, "p", 1}, {"Q", "<q>", {"<x>", "<y>"}, "q", 2}, {"R", "<r>", {"<z>"}, "r", 0}},
         "*(R *(P Q))"},
        {"the article's own References decide its parent",
         {{"P", "<p>", {"<z>", "<y>"}, "p", 1},
          {"Q", "<q>", {"<x>", "<y>"}, "q", 2},
          {"R", "<r>", {"<z>"}, "r", 0},
          {"Y", "<y>", {"<w>"}, "y", 3}},
         "R Y(P Q)"},
        {"an article without References leaves the parent others gave it",
         {{"X", "<x>", {"<p>", "<a>"}, "x", 2}, {"Y", "<y>", {"<p>"}, "y", 0}, {"A", "<a>", {}, "a", 1}},
         "Y A(X)"},
        {"a settled chain above a reference without parent: the rest is still linked",
         {{"A", "<a>", {}, "t", 1}, {"B", "<b>", {"<x>"}, "Re: t", 2}, {"C", "<c>", {"<a>", "<x>", "<b>"}, "Re: t", 3}},
         "A(B(C))"},
        {"a settled chain interrupted by the article's own ID",
         {{"A", "<a>", {}, "t", 1},
          {"B", "<b>", {"<a>"}, "Re: t", 2},
          {"X", "<x>", {"<y>"}, "x", 0},
          {"C", "<c>", {"<y>", "<c>", "<a>", "<b>"}, "Re: t", 3}},
         "*(X A(B(C)))"},
        {"empty Message-IDs get their own roots",
         {{"A", "", {}, "a", 2}, {"B", "", {}, "b", 1}},
         "B A"},
        {"roots and siblings by date, equal dates keep their order",
         {{"A", "<a>", {}, "a", 5},
          {"B", "<b>", {}, "b", 5},
          {"C", "<c>", {}, "c", 1},
          {"D", "<d>", {"<a>"}, "Re: a", 9},
          {"E", "<e>", {"<a>"}, "Re: a", 7},
          {"F", "<f>", {"<a>"}, "Re: a", 9}},
         "C A(E D F) B"},
        {"a placeholder sorts by its earliest reply",
         {{"A", "<a>", {}, "a", 5}, {"B", "<b>", {"<x>"}, "b", 9}, {"C", "<c>", {"<x>"}, "c", 3}},
         "*(C B) A"},
    };
    for (const auto& c : cases) EXPECT_EQ(thread_of(c.arts), c.want) << c.what;
}

// A large group's subject keys are worked out in parts on several threads:
// replies gather under originals whose keys came from another part, in
// Unicode case, and an original found after its replies still takes them.
TEST(Thread, SubjectGatheringAcrossAManyRootedGroup) {
    constexpr int topics = 9000;
    std::vector<Art> arts;
    auto topic = [](int t, bool reply) {
        // A hex escape runs on as long as hex digits follow; the N and n after the last escapes
        // are none, so the strings need no splitting.
        return reply ? "Re: TOPIC " + std::to_string(t) + " \xe2\x80\x93 GR\xc3\x9cN"
                     : "Topic " + std::to_string(t) + " \xe2\x80\x93 gr\xc3\xbcn";
    };
    // References stay empty, so the subject is all that can join a reply to its original.
    auto add = [&](std::string name, int t, bool reply, std::int64_t date) {
        arts.push_back(Art{name, "<" + name + ">", {}, topic(t, reply), date});
    };
    // Every tenth original comes only after its replies.
    for (int t = 0; t < topics; ++t) {
        // Topics lie 10 apart in date and replies add 1 or 2, so topic 7 covers 70 to 72 and ends
        // before topic 8 starts at 80.
        if (t % 10 != 3) add("O" + std::to_string(t), t, false, t * 10);
    }
    // Whole rounds are added one after the other, which puts the two replies to a topic 9000
    // entries apart in the list.
    for (int round = 0; round < 2; ++round) {
        for (int t = 0; t < topics; ++t) add((round ? "B" : "A") + std::to_string(t), t, true, t * 10 + 1 + round);
    }
    for (int t = 3; t < topics; t += 10) add("O" + std::to_string(t), t, false, t * 10);
    // Late originals need no special treatment here, since roots are ordered by date and not by
    // place in the input.
    std::string want;
    for (int t = 0; t < topics; ++t) {
        if (t) want += ' ';
        want += "O" + std::to_string(t) + "(A" + std::to_string(t) + " B" + std::to_string(t) + ")";
    }
    EXPECT_EQ(thread_of(arts), want);
}

// In the case with a placeholder owner, the placeholder starts at date 10, behind Z at 7.
// Gathering O, dated 5, makes 5 its earliest reply, so it must move ahead of Z.
TEST(Thread, SubjectGathering) {
    const std::vector<Case> cases = {
        {"orphaned reply moves under the original, by date",
         {{"F", "<f>", {}, "foo", 5}, {"B", "<b>", {"<f>"}, "Re: foo", 8}, {"R", "<r>", {}, "Re: foo", 6}},
         "F(R B)"},
        {"an earlier orphan also moves",
         {{"F", "<f>", {}, "foo", 5}, {"R", "<r>", {}, "Re: foo", 1}},
         "F(R)"},
        {"a later original takes the key from a reply",
         {{"R", "<r>", {}, "Re: foo", 1}, {"F", "<f>", {}, "Foo", 2}},
         "F(R)"},
        {"without an original the first reply owns the key (Unicode case ignored)",
         {{"R1", "<r1>", {}, "Re: \xc3\xa9t\xc3\xa9", 1}, {"R2", "<r2>", {}, "RE: \xc3\x89T\xc3\x89", 2}},
         "R1(R2)"},
        {"a reply with References is never moved",
         {{"F", "<f>", {}, "foo", 1}, {"R", "<r>", {"<gone>"}, "Re: foo", 2}},
         "F R"},
        {"a subject without reply prefix is never moved",
         {{"F", "<f>", {}, "foo", 1}, {"G", "<g>", {}, "foo", 2}},
         "F G"},
        {"prefix variants share the key",
         {{"F", "<f>", {}, "foo", 1}, {"R", "<r>", {}, "AW: Re[2]: foo", 2}},
         "F(R)"},
        {"a placeholder owner gathers and re-sorts by its new first child",
         {{"C1", "<c1>", {"<x>"}, "Re: bar", 10},
          {"C2", "<c2>", {"<x>"}, "Re: bar", 20},
          {"Z", "<z>", {}, "zzz", 7},
          {"O", "<o>", {}, "Re: bar", 5}},
         "*(O C1 C2) Z"},
        {"a bare reply prefix is no reply prefix",
         {{"A", "<a>", {}, "Re: ", 1}, {"B", "<b>", {}, "Re: ", 2}},
         "A B"},
    };
    for (const auto& c : cases) EXPECT_EQ(thread_of(c.arts), c.want) << c.what;
}

// The latest date, 9, sits in the middle of the chain, so looking at only the root or the leaf
// would not find it. The negative dates catch a maximum that starts from 0.
TEST(Thread, WalkGivesLatestDateInSubtree) {
    const std::vector<Art> arts = {
        {"A", "<a>", {}, "a", 5}, {"B", "<b>", {"<a>"}, "b", 9}, {"C", "<c>", {"<a>", "<b>"}, "c", 7},
        {"D", "<d>", {"<x>"}, "d", -4}, {"E", "<e>", {"<x>"}, "e", -2}};
    const auto in = inputs_of(arts);
    const auto roots = thread::build_threads(in);
    // Stops here on a wrong count, because the lines below index into the roots.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(thread::walk(roots[0], in), -2);  // placeholder of D and E
    EXPECT_EQ(thread::walk(roots[1], in), 9);
    EXPECT_EQ(thread::walk(roots[1].children[0].children[0], in), 7);
    EXPECT_EQ(thread::walk(ThreadNode{}, in), std::numeric_limits<std::int64_t>::min());
}

// A reply chain far deeper than any call stack would allow for recursion.
std::vector<Art> deep_chain(std::size_t depth) {
    std::vector<Art> arts(depth);
    for (std::size_t k = 0; k < depth; ++k) {
        arts[k].id = "<" + std::to_string(k) + "@chain>";
        // Names only the direct parent, which keeps the input size proportional to the depth.
        if (k > 0) arts[k].refs = {arts[k - 1].id};
        arts[k].subject = k ? "Re: deep" : "deep";
        arts[k].date = static_cast<std::int64_t>(k);
    }
    return arts;
}

// Checks, without recursion, that the roots form one chain through the
// articles in the order given.
void expect_chain(const std::vector<ThreadNode>& roots, const std::vector<std::size_t>& order) {
    ASSERT_EQ(roots.size(), 1u);
    const ThreadNode* n = &roots[0];
    for (std::size_t k = 0; k < order.size(); ++k) {
        // `order` holds input indexes from the root down. An absent article equals no index, so a
        // placeholder in the chain fails too.
        ASSERT_EQ(n->article, order[k]) << "depth " << k;
        if (k + 1 < order.size()) {
            ASSERT_EQ(n->children.size(), 1u) << "depth " << k;
            n = &n->children[0];
        }
    }
    EXPECT_TRUE(n->children.empty());
}

TEST(Thread, DeepChainIsBuiltWalkedCopiedAndFreedWithoutRecursion) {
    constexpr std::size_t depth = 200000;
    std::vector<Art> arts = deep_chain(depth);
    std::vector<std::size_t> order(depth);
    for (std::size_t k = 0; k < depth; ++k) order[k] = k;

    auto in = inputs_of(arts);
    auto roots = thread::build_threads(in);
    expect_chain(roots, order);
    EXPECT_EQ(thread::walk(roots[0], in), static_cast<std::int64_t>(depth - 1));
    const std::vector<ThreadNode> copy = roots;
    expect_chain(copy, order);
    // Destroys the original tree at full depth; the copy goes the same way when the test ends.
    roots.clear();

    // Newest first: every article arrives before its parent.
    std::reverse(arts.begin(), arts.end());
    // After the reversal the root is the last input, index 199999. The inputs are then made again,
    // since the old views point at strings that have been swapped.
    for (std::size_t k = 0; k < depth; ++k) order[k] = depth - 1 - k;
    in = inputs_of(arts);
    expect_chain(thread::build_threads(in), order);
}

TEST(Thread, LoopLongerThanTheWalkLimitLosesNoArticle) {
    // a1..aN each reply to the one before; a0 then claims aN as its parent,
    // further up than the loop guard looks.
    constexpr std::size_t n = 100005;
    std::vector<Art> arts = deep_chain(n + 1);
    // Moves article 0 to the end: position 0 now holds <1@chain> and position n - 1 holds
    // <100005@chain>, which article 0 then names as its parent, closing the loop.
    std::rotate(arts.begin(), arts.begin() + 1, arts.end());
    arts.back().refs = {arts[n - 1].id};
    const auto in = inputs_of(arts);
    const auto roots = thread::build_threads(in);

    // Where the loop is cut is left open; the test asks only that each of the 100006 articles
    // turns up exactly once.
    std::vector<int> seen(in.size(), 0);
    // An explicit stack, as the trees may be too deep for recursion. The pointers stay valid
    // because `roots` is not changed.
    std::vector<const ThreadNode*> pending;
    for (const auto& r : roots) pending.push_back(&r);
    while (!pending.empty()) {
        const ThreadNode* node = pending.back();
        pending.pop_back();
        if (node->article) ++seen.at(*node->article);
        for (const auto& c : node->children) pending.push_back(&c);
    }
    // ASSERT stops at the first wrong count instead of reporting up to 100006 of them.
    for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k], 1) << "article " << k;
}

// The tree is 1 with replies 2 and a placeholder, which in turn holds 3, so copying has to carry
// over both a nested level and an absent article.
TEST(Thread, NodesCopyAndAssign) {
    ThreadNode a(1, {});
    a.children.emplace_back(2);
    a.children.emplace_back(std::nullopt);
    // Done after both replies are in place, since adding to a vector can move its elements.
    a.children[1].children.emplace_back(3);
    ThreadNode b;
    b = a;
    ASSERT_EQ(b.children.size(), 2u);
    EXPECT_EQ(b.article, 1u);
    EXPECT_EQ(b.children[0].article, 2u);
    EXPECT_FALSE(b.children[1].article);
    ASSERT_EQ(b.children[1].children.size(), 1u);
    EXPECT_EQ(b.children[1].children[0].article, 3u);
    // Only `c` is checked from here on, as `b` has been moved from.
    ThreadNode c = std::move(b);
    EXPECT_EQ(c.children.size(), 2u);
}

}  // namespace
}  // namespace rv
