// The search window's query, run and status line without drawing.
#include <gtest/gtest.h>

#include <functional>

#include "app/search_dialog.h"

namespace rv {
namespace {

const search_dialog::GroupScope open_group = std::make_pair(std::string("news"), std::string("comp.lang"));

// Only the author box is skipped, so a swapped flag or a missed negation shows in the three in_
// checks. The spaces around the word must reach the query untouched.
TEST(SearchDialogLogic, QueryFollowsScopeBoxesAndWordsAsTyped) {
    SearchDialog d;
    d.words = "  spell ";
    d.skip_author = true;
    struct Case {
        std::uint8_t scope;
        search_dialog::GroupScope group;
        std::optional<std::string> server, name;
    };
    // The last case has the widest scope but no open group, and must come out like scope 0, with
    // neither server nor group.
    const Case cases[] = {
        {0, open_group, std::nullopt, std::nullopt},
        {1, open_group, "news", std::nullopt},
        {2, open_group, "news", "comp.lang"},
        {2, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        d.scope = c.scope;
        const auto q = search_dialog::build_query(d, c.group);
        EXPECT_EQ(q.text, "  spell ");
        // The scope is printed as an int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(q.server, c.server) << int(c.scope);
        EXPECT_EQ(q.group, c.name) << int(c.scope);
        EXPECT_EQ(q.limit, 1000);
        EXPECT_TRUE(q.in_subject);
        EXPECT_FALSE(q.in_author);
        EXPECT_TRUE(q.in_body);
    }
}

TEST(SearchDialogLogic, NothingToSearchForChangesNothing) {
    struct Case {
        std::string words;
        bool skip_all;
        bool runs;
    };
    // Three ways to have nothing to find: every field skipped, punctuation alone and no words at
    // all. The quoted phrase and the plain word show that the same setup does run otherwise.
    const Case cases[] = {
        {"spell", true, false}, {"!?-- ...", false, false}, {"", false, false},
        {"\"a phrase\"", false, true}, {"spell", false, true},
    };
    for (const auto& c : cases) {
        SearchDialog d;
        d.words = c.words;
        d.skip_subject = d.skip_author = d.skip_body = c.skip_all;
        // One old result is put in place so that a run that must change nothing can be told from
        // one that clears the results.
        d.results = std::vector<SearchHit>(1);
        const auto action = search_dialog::run(d, std::nullopt);
        EXPECT_EQ(std::holds_alternative<SearchAction::Run>(action.value), c.runs) << c.words;
        EXPECT_EQ(d.last_query.has_value(), c.runs) << c.words;
        // A run empties the results until its answer comes.
        EXPECT_EQ(!d.results, c.runs);
    }
}

// Takes one dialog through its states in order: no query yet, waiting, an empty answer, then
// counts up to the limit.
TEST(SearchDialogLogic, StatusLine) {
    SearchDialog d;
    EXPECT_EQ(search_dialog::status_text(d), std::nullopt);
    d.words = "  spell  ";
    search_dialog::run(d, std::nullopt);
    EXPECT_EQ(search_dialog::status_text(d), "Searching…");
    // An empty vector differs from no vector: the answer has come, but without hits.
    d.results.emplace();
    EXPECT_EQ(search_dialog::status_text(d), "Nothing found for spell");
    // The words typed later change nothing until the next run.
    d.words = "other";
    EXPECT_EQ(search_dialog::status_text(d), "Nothing found for spell");
    // 999 and 1000 lie on either side of the point where the wording changes, as the query's limit
    // is 1000.
    const std::pair<std::size_t, std::string> counts[] = {
        {1, "1 article found"}, {2, "2 articles found"}, {999, "999 articles found"},
        {1000, "The newest 1000 articles found"}};
    for (const auto& [n, text] : counts) {
        d.results = std::vector<SearchHit>(n);
        EXPECT_EQ(search_dialog::status_text(d), text);
    }
}

TEST(SearchDialogLogic, OnlyAnAnswerToTheLastQueryIsKept) {
    SearchDialog d;
    d.words = "spell";
    // Nothing run yet: any answer is dropped.
    search_dialog::accept_results(d, SearchQuery{}, std::vector<SearchHit>(1));
    EXPECT_FALSE(d.results);
    search_dialog::run(d, std::make_pair(std::string("news"), std::string("misc.test")));
    // Copied so that each change below starts from the query as it was run.
    const SearchQuery last = *d.last_query;
    // An answer to a query differing in any one field is not this one's.
    const std::function<void(SearchQuery&)> changes[] = {
        [](SearchQuery& q) { q.text = "spel"; },        [](SearchQuery& q) { q.server = "other"; },
        [](SearchQuery& q) { q.group = "misc.test"; },  [](SearchQuery& q) { q.limit = 999; },
        [](SearchQuery& q) { q.in_subject = false; }, [](SearchQuery& q) { q.in_author = false; },
        [](SearchQuery& q) { q.in_body = false; },
    };
    // Each pass sets one field, so a field left out of the comparison in accept_results fails here
    // under its own index.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SearchQuery other = last;
        changes[i](other);
        search_dialog::accept_results(d, other, std::vector<SearchHit>(3));
        EXPECT_FALSE(d.results) << "change " << i;
    }
    search_dialog::accept_results(d, last, std::vector<SearchHit>(2));
    // An ASSERT, since the next line dereferences the results and must not run without them.
    ASSERT_TRUE(d.results);
    EXPECT_EQ(d.results->size(), 2u);
    // A second answer to the same query replaces the first.
    search_dialog::accept_results(d, last, std::vector<SearchHit>(1));
    EXPECT_EQ(d.results->size(), 1u);
}

// The name is still empty at the first check, so the address shows; once both are set, the name
// wins.
TEST(SearchDialogLogic, FromShowsTheAddressWithoutAName) {
    SearchHit hit;
    hit.article.from_addr = "a@example.org";
    EXPECT_EQ(search_dialog::from_text(hit), "a@example.org");
    hit.article.from_name = "Ann";
    EXPECT_EQ(search_dialog::from_text(hit), "Ann");
}

}  // namespace
}  // namespace rv
