#include "app/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "app/test_app.h"
#include "store/test_util.h"

namespace rv {
namespace {

using Ids = std::vector<std::string>;

GroupView group_of(std::vector<ArticleSummary> articles) {
    for (std::size_t i = 0; i < articles.size(); ++i)
        if (articles[i].artnum == 0) articles[i].artnum = static_cast<std::int64_t>(i + 1);
    GroupView view;
    view.server = "news";
    view.group = "g";
    view.articles = ArticleList::from_summaries(articles);
    view.roots = thread_articles(view.articles);
    return view;
}

// The articles of these cases: one subject for all unless a case sets its own.
const testing::ArticleBuilder post = testing::article_summary().subject("s");

Ids ids_of(const GroupView& view, const std::vector<std::size_t>& indices) {
    Ids out;
    for (auto i : indices) out.emplace_back(view.articles.message_id(i));
    return out;
}

std::optional<std::size_t> index_of(const GroupView& view, std::string_view id) {
    for (std::size_t i = 0; i < view.articles.size(); ++i)
        if (view.articles.message_id(i) == id) return i;
    return std::nullopt;
}

// Rows as "depth key" texts with the collapsed mark and hidden count, so a
// whole list compares at once; a placeholder shows as its key's last part.
Ids describe(const std::vector<ListRow>& rows) {
    Ids out;
    for (const auto& r : rows) {
        std::string key = r.key.str();
        for (std::size_t at; (at = key.find("\nparent-of:")) != std::string::npos;) key.replace(at, 11, "^");
        std::string line = std::to_string(r.depth) + " " + key;
        if (!r.article) line += " (none)";
        if (r.collapsed) line += " [+" + std::to_string(r.hidden_unread) + "]";
        out.push_back(line);
    }
    return out;
}

SortSettings sorted(SortColumn column, bool ascending, bool threaded = false) {
    SortSettings s;
    s.column = column;
    s.ascending = ascending;
    s.threaded = threaded;
    return s;
}

// ---------------------------------------------------------------- sort state

TEST(SortState, ColumnsNamesAndWord) {
    const Ids names = {"flags", "subject", "from", "date", "started", "lines", "number"};
    const Ids labels = {"Flags", "Subject", "From", "Date", "Thread started", "Lines", "Article #"};
    for (std::size_t c = 0; c < 7; ++c) {
        const auto column = all_sort_columns[c];
        EXPECT_EQ(static_cast<std::size_t>(column), c);
        EXPECT_EQ(sort_column_name(column), names[c]);
        EXPECT_EQ(sort_column_label(column), labels[c]);
        EXPECT_EQ(sort_column_starts_ascending(column), c == 1 || c == 2);
    }
    const SortSettings defaults;
    EXPECT_EQ(defaults.word(), 0x030100u);  // Date, threaded, descending
    EXPECT_EQ(sorted(SortColumn::Number, true, false).word(), 0x060001u);
    EXPECT_EQ(SortSettings::from_word(0x020101u), sorted(SortColumn::From, true, true));
    EXPECT_EQ(SortSettings::from_word(0x090000u).column, SortColumn::Date);
}

TEST(SortState, HeaderClicksAndMenuChoices) {
    const SortSettings by_date = sorted(SortColumn::Date, false, true);
    // A new column starts in its own direction; the threaded switch stays.
    EXPECT_EQ(by_date.clicked(SortColumn::Subject), sorted(SortColumn::Subject, true, true));
    EXPECT_EQ(by_date.clicked(SortColumn::Lines), sorted(SortColumn::Lines, false, true));
    // The current column reverses.
    EXPECT_EQ(by_date.clicked(SortColumn::Date), sorted(SortColumn::Date, true, true));
    EXPECT_EQ(by_date.clicked(SortColumn::Date).clicked(SortColumn::Date), by_date);
    // The menu sets the starting direction even for the current column.
    EXPECT_EQ(sorted(SortColumn::From, false).chosen(SortColumn::From), sorted(SortColumn::From, true));
}

TEST(SortState, ReadAndWrittenThroughTheSettings) {
    struct Case {
        std::string sort;
        bool ascending;
        bool threaded;
        SortSettings expected;
    };
    const Case cases[] = {
        {"subject", true, false, sorted(SortColumn::Subject, true, false)},
        {"number", false, true, sorted(SortColumn::Number, false, true)},
        {"started", true, true, sorted(SortColumn::Started, true, true)},
        {"Date", true, false, sorted(SortColumn::Date, false, false)},  // names are matched exactly
        {"", true, true, sorted(SortColumn::Date, false, true)},
    };
    for (const auto& c : cases) {
        UiConfig ui;
        ui.sort = c.sort;
        ui.sort_ascending = c.ascending;
        ui.threaded = c.threaded;
        const auto s = app::sort_settings_from_config(ui);
        EXPECT_EQ(s, c.expected) << c.sort;
        // Writing back changes the settings only where they differed.
        const bool same = c.sort == sort_column_name(s.column) && c.ascending == s.ascending;
        EXPECT_EQ(app::store_sort_settings(s, ui), !same) << c.sort;
        EXPECT_EQ(ui.sort, sort_column_name(s.column));
        EXPECT_FALSE(app::store_sort_settings(s, ui));
    }
}

TEST(SortState, TheAppKeepsAChangedSortInItsSettingsFile) {
    testing::TestApp t;
    t.config.ui.sort = "Date";  // no column's name: read as date, written back
    auto& app = t.start();
    EXPECT_EQ(app.sort, sorted(SortColumn::Date, false, true));
    app.update(t.host);
    auto loaded = Config::load(t.dir.path() / "ravlo.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.ui.sort, "date");
    app.sort = app.sort.clicked(SortColumn::Subject);
    app.update(t.host);
    loaded = Config::load(t.dir.path() / "ravlo.toml");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.ui.sort, "subject");
    EXPECT_TRUE(loaded->config.ui.sort_ascending);
}

// ---------------------------------------------------------------- sorting

// Articles for the sort cases; every one has its own date unless a case is
// about equal dates.
GroupView sort_group() {
    return group_of({
        post.message_id("<1>").subject("Apples").from_name("bob").date(100).lines(10),
        post.message_id("<2>").subject("Re: APPLES").from_name("").date(300).lines(0).flagged(),
        // Äpfel: after every ASCII letter
        post.message_id("<3>").subject("\xc3\x84pfel").from_name("Al").date(200).lines(1),
        post.message_id("<4>").subject("bananas").from_name("Bob").date(50).lines(10).flagged(),
        post.message_id("<5>").subject("zebra").from_name("carl").date(400).lines(5),
    });
}

TEST(Sorting, FlatOrderOfEachColumnAndDirection) {
    const auto view = sort_group();
    struct Case {
        SortColumn column;
        bool ascending;
        Ids order;
    };
    const Case cases[] = {
        // Equal keys go newest first in both directions.
        {SortColumn::Subject, true, {"<2>", "<1>", "<4>", "<5>", "<3>"}},
        {SortColumn::Subject, false, {"<3>", "<5>", "<4>", "<2>", "<1>"}},
        // An empty name sorts first ascending and last descending.
        {SortColumn::From, true, {"<2>", "<3>", "<1>", "<4>", "<5>"}},
        {SortColumn::From, false, {"<5>", "<1>", "<4>", "<3>", "<2>"}},
        {SortColumn::Flags, false, {"<2>", "<4>", "<5>", "<3>", "<1>"}},
        {SortColumn::Flags, true, {"<5>", "<3>", "<1>", "<2>", "<4>"}},
        {SortColumn::Date, false, {"<5>", "<2>", "<3>", "<1>", "<4>"}},
        {SortColumn::Started, true, {"<4>", "<1>", "<3>", "<2>", "<5>"}},
        {SortColumn::Lines, true, {"<2>", "<3>", "<5>", "<1>", "<4>"}},
        {SortColumn::Lines, false, {"<1>", "<4>", "<5>", "<3>", "<2>"}},
        {SortColumn::Number, false, {"<5>", "<4>", "<3>", "<2>", "<1>"}},
        {SortColumn::Number, true, {"<1>", "<2>", "<3>", "<4>", "<5>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids_of(view, threads::sort_flat(view, sorted(c.column, c.ascending))), c.order)
            << sort_column_name(c.column) << (c.ascending ? " ascending" : " descending");
}

TEST(Sorting, EqualKeysAndDatesKeepTheirOrder) {
    std::vector<ArticleSummary> posts;
    for (int i = 0; i < 6; ++i) posts.push_back(post.message_id("<" + std::to_string(i) + ">").date(i < 3 ? 10 : 20));
    const auto view = group_of(posts);
    for (bool ascending : {true, false})
        EXPECT_EQ(ids_of(view, threads::sort_flat(view, sorted(SortColumn::Subject, ascending))),
                  (Ids{"<3>", "<4>", "<5>", "<0>", "<1>", "<2>"}));
}

TEST(Sorting, ComparisonOfTwoArticles) {
    const auto view = sort_group();
    const auto& list = view.articles;
    using O = std::weak_ordering;
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Subject, 0, 1, 0, 0), O::equivalent);  // Re: and case
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Subject, 4, 2, 0, 0), O::less);        // z before Ä
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Flags, 1, 0, 0, 0), O::greater);
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Lines, std::nullopt, 1, 0, 0), O::less);
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Lines, std::nullopt, std::nullopt, 5, 1), O::equivalent);
    // Date looks only at the dates it is given.
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Date, std::nullopt, 1, 7, 3), O::greater);
    EXPECT_EQ(threads::compare_articles(list, SortColumn::Date, 0, 4, 9, 9), O::equivalent);
    // The flat-list rule: a tie goes to the later date whatever the direction.
    EXPECT_TRUE(threads::row_is_less(list, 1, 0, SortColumn::Subject, true));
    EXPECT_TRUE(threads::row_is_less(list, 1, 0, SortColumn::Subject, false));
    EXPECT_FALSE(threads::row_is_less(list, 0, 1, SortColumn::Subject, false));
    EXPECT_TRUE(threads::row_is_less(list, 4, 0, SortColumn::Number, false));
}

// The precomputed keys of the flat sort give the order of a stable sort by
// the two-article comparison, over texts that stress the lower-casing.
TEST(Sorting, FlatSortAgreesWithTheComparison) {
    const char* subjects[] = {"Re: \xce\xa3\xce\x9f\xce\xa6",  // ΣΟΦ
                              "\xcf\x83\xce\xbf\xcf\x86", "I\xc4\xb0", "ii\xcc\x87", "Stra\xc3\x9f" "e", "STRASSE",
                              "re: re: x", "X", "", "Re:", "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", "a\xff", "A\xef\xbf\xbd",
                              // Long shared beginnings, one text the start of another.
                              "A long shared beginning of subjects #12", "a long shared beginning of subjects #1",
                              "A long shared beginning of subjects #2", "A long shared beginning of subjects",
                              "A long shared beginning of subjects #12 and more", "A long shared beginning"};
    std::vector<ArticleSummary> posts;
    for (std::size_t i = 0; i < 80; ++i) {
        posts.push_back(post.message_id("<" + std::to_string(i) + ">")
                            .subject(subjects[i % std::size(subjects)])
                            .from_name(subjects[(i * 3) % std::size(subjects)])
                            .date(static_cast<std::int64_t>((i * 7) % 5)));
    }
    const auto view = group_of(posts);
    for (SortColumn column : all_sort_columns)
        for (bool ascending : {true, false}) {
            std::vector<std::size_t> expected(view.articles.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
                return threads::row_is_less(view.articles, a, b, column, ascending);
            });
            EXPECT_EQ(threads::sort_flat(view, sorted(column, ascending)), expected)
                << sort_column_name(column) << ascending;
        }
}

// Threads: <old> a month ago with a reply today; <mid> in between; a
// placeholder root for the missing <gone> with <orphan> and <orphan2> below.
GroupView thread_group() {
    const std::int64_t day = 86400;
    return group_of({
        post.message_id("<old>").subject("b").date(1 * day),
        post.message_id("<mid>").subject("c").date(10 * day),
        post.message_id("<orphan>").subject("a").references({"<gone>"}).date(5 * day),
        post.message_id("<reply>").references({"<old>"}).date(30 * day),
        post.message_id("<orphan2>").subject("z").references({"<gone>"}).date(6 * day),
    });
}

TEST(Sorting, ThreadRootsByNewestDateStartOrRepresentative) {
    const auto view = thread_group();
    auto roots = [&](SortSettings s) {
        Ids out;
        for (const auto* r : threads::sorted_roots(view, s)) out.push_back(threads::node_key(view, *r));
        return out;
    };
    const std::string placeholder = "\nparent-of:<orphan>";
    EXPECT_EQ(roots(sorted(SortColumn::Date, false, true)), (Ids{"<old>", "<mid>", placeholder}));
    EXPECT_EQ(roots(sorted(SortColumn::Started, false, true)), (Ids{"<mid>", placeholder, "<old>"}));
    // The placeholder root sorts by the article below it.
    EXPECT_EQ(roots(sorted(SortColumn::Subject, true, true)), (Ids{placeholder, "<old>", "<mid>"}));
    const auto& placeholder_root = *threads::sorted_roots(view, sorted(SortColumn::Subject, true, true)).front();
    EXPECT_EQ(threads::first_article_in_subtree(placeholder_root), index_of(view, "<orphan>"));
    EXPECT_EQ(threads::newest_date(view.articles, placeholder_root), 6 * 86400);
}

// ---------------------------------------------------------------- rows

// <r> with replies <a> (read) and <b>, <b> with replies <c> and <d>; <s> alone
// (read); a placeholder root for <gone> holding <x> (read) with its reply
// <y>, and <z> (read).
GroupView rows_group() {
    return group_of({
        post.message_id("<r>").date(10),
        post.message_id("<a>").date(11).references({"<r>"}).read(),
        post.message_id("<b>").date(12).references({"<r>"}),
        post.message_id("<c>").date(13).references({"<r>", "<b>"}),
        post.message_id("<d>").date(14).references({"<r>", "<b>"}),
        post.message_id("<s>").date(20).read(),
        post.message_id("<x>").date(5).references({"<gone>"}).read(),
        post.message_id("<y>").date(6).references({"<gone>", "<x>"}),
        post.message_id("<z>").date(7).references({"<gone>"}).read(),
    });
}

TEST(Rows, ThreadedFlatAndCollapsed) {
    const auto view = rows_group();
    const auto by_start = sorted(SortColumn::Started, true, true);
    struct Case {
        std::unordered_set<std::string> collapsed;
        SortSettings sort;
        Ids rows;
    };
    const Case cases[] = {
        {{},
         by_start,
         {"0 ^<x> (none)", "1 <x>", "2 <y>", "1 <z>", "0 <r>", "1 <a>", "1 <b>", "2 <c>", "2 <d>", "0 <s>"}},
        // A collapsed thread counts its unread replies at every depth, whatever the root.
        {{"<r>"}, by_start, {"0 ^<x> (none)", "1 <x>", "2 <y>", "1 <z>", "0 <r> [+3]", "0 <s>"}},
        {{"<b>", "\nparent-of:<x>"}, by_start, {"0 ^<x> (none) [+1]", "0 <r>", "1 <a>", "1 <b> [+2]", "0 <s>"}},
        // A key on a node without replies, or one matching nothing, changes nothing.
        {{"<s>", "<a>", "<elsewhere>"},
         by_start,
         {"0 ^<x> (none)", "1 <x>", "2 <y>", "1 <z>", "0 <r>", "1 <a>", "1 <b>", "2 <c>", "2 <d>", "0 <s>"}},
        // The flat list ignores the collapsed set.
        {{"<r>"},
         sorted(SortColumn::Started, true, false),
         {"0 <x>", "0 <y>", "0 <z>", "0 <r>", "0 <a>", "0 <b>", "0 <c>", "0 <d>", "0 <s>"}},
    };
    for (const auto& c : cases) {
        const auto rows = threads::build_rows(view, c.collapsed, c.sort);
        EXPECT_EQ(describe(rows), c.rows);
    }
}

TEST(Rows, FieldsOfThreadedAndFlatRows) {
    const auto view = rows_group();
    const auto rows = threads::build_rows(view, {"<r>"}, sorted(SortColumn::Date, false, true));
    // Date descending: <s> (20), <r>'s thread (14), the placeholder's (7).
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (ListRow{index_of(view, "<s>"), "<s>", 0, 0, 0, false, false}));
    EXPECT_EQ(rows[1], (ListRow{index_of(view, "<r>"), "<r>", 0, 1, 3, true, true}));
    EXPECT_EQ(rows[2], (ListRow{std::nullopt, "\nparent-of:<x>", 0, 2, 0, true, false}));
    EXPECT_EQ(rows[3], (ListRow{index_of(view, "<x>"), "<x>", 1, 2, 0, true, false}));
    EXPECT_EQ(rows[4], (ListRow{index_of(view, "<y>"), "<y>", 2, 2, 0, false, false}));
    EXPECT_EQ(rows[5], (ListRow{index_of(view, "<z>"), "<z>", 1, 2, 0, false, false}));
    EXPECT_EQ(threads::row_of_article(rows, *index_of(view, "<y>")), 4u);
    EXPECT_FALSE(threads::row_of_article(rows, *index_of(view, "<c>")));

    const std::vector<std::size_t> picked = {3, 0};
    const auto flat = threads::rows_from_indices(view, picked);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[1], (ListRow{0, "<r>", 0, 1, 0, false, false}));

    const GroupView empty = group_of({});
    for (bool threaded : {true, false})
        EXPECT_TRUE(threads::build_rows(empty, {"<r>"}, sorted(SortColumn::Date, false, threaded)).empty());
}

TEST(Rows, NodeKeysOfPlaceholderChains) {
    GroupView view = group_of({post.message_id("<a>").date(1)});
    // A chain of two placeholders above <a>, and one without children.
    view.roots.clear();
    view.roots.emplace_back(std::nullopt, std::vector<ThreadNode>{ThreadNode(std::nullopt, {ThreadNode(0)})});
    view.roots.emplace_back(std::nullopt);
    EXPECT_EQ(threads::node_key(view, view.roots[0]), "\nparent-of:\nparent-of:<a>");
    EXPECT_EQ(threads::node_key(view, view.roots[1]), "");
    EXPECT_EQ(threads::root_keys(view), (Ids{"\nparent-of:\nparent-of:<a>", ""}));
    EXPECT_FALSE(threads::first_article_in_subtree(view.roots[1]));
    EXPECT_EQ(threads::first_article_in_subtree(view.roots[0]), 0u);
    // Rows of a tree without any article still come out, with no article.
    const auto rows = threads::build_rows(view, {}, sorted(SortColumn::Subject, true, true));
    EXPECT_EQ(describe(rows), (Ids{"0  (none)", "0 ^^<a> (none)", "1 ^<a> (none)", "2 <a>"}));
}

// Changing built rows in place after one key joins or leaves the collapsed
// set gives exactly the rows a whole new build gives, step after step, in
// every order; keys inside a collapsed node, on leaves or on nothing change
// nothing.
TEST(Rows, CollapseInPlaceEqualsANewBuild) {
    // rows_group with a deeper thread: <c> has a reply <e>, which has <f>.
    const auto view = group_of({
        post.message_id("<r>").date(10),
        post.message_id("<a>").date(11).references({"<r>"}).read(),
        post.message_id("<b>").date(12).references({"<r>"}),
        post.message_id("<c>").date(13).references({"<r>", "<b>"}),
        post.message_id("<d>").date(14).references({"<r>", "<b>"}).read(),
        post.message_id("<e>").date(15).references({"<r>", "<b>", "<c>"}),
        post.message_id("<f>").date(16).references({"<r>", "<b>", "<c>", "<e>"}),
        post.message_id("<s>").date(20).read(),
        post.message_id("<x>").date(5).references({"<gone>"}).read(),
        post.message_id("<y>").date(6).references({"<gone>", "<x>"}),
        post.message_id("<z>").date(7).references({"<gone>"}).read(),
    });
    const std::string gone = "\nparent-of:<x>";
    struct Step {
        std::string key;
        int mode;  // 0 expand, 1 collapse, 2 toggle
    };
    const std::vector<Step> steps = {
        {"<b>", 1},  {"<r>", 1},     {"<r>", 0},  {"<c>", 1},  {"<b>", 2}, {"<e>", 1}, {"<b>", 0},
        {"<c>", 0},  {gone, 1},      {"<x>", 1},  {gone, 2},   {"<x>", 2}, {"<a>", 2}, {"<s>", 1},
        {"<no>", 1}, {"<r>", 1},     {"<e>", 0},  {"<r>", 2},  {gone, 1},  {gone, 1}, {"<b>", 0},
        {"", 2},     {"<f>", 1},     {"<e>", 2},  {"<c>", 2},  {gone, 0},
    };
    const SortSettings sorts[] = {sorted(SortColumn::Date, false, true), sorted(SortColumn::Started, true, true),
                                  sorted(SortColumn::Subject, true, true), sorted(SortColumn::Number, false, true),
                                  sorted(SortColumn::Date, false, false)};
    for (const auto& sort : sorts) {
        // From nothing collapsed and from every root collapsed.
        for (bool all : {false, true}) {
            std::unordered_set<std::string> collapsed;
            if (all)
                for (auto& key : threads::root_keys(view)) collapsed.insert(std::move(key));
            threads::RowsBasis basis;
            auto rows = threads::build_rows(view, collapsed, sort, basis);
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const auto& step = steps[k];
                SCOPED_TRACE(fmt::format("sort {:x}, all {}, step {} ({})", sort.word(), all, k, step.key));
                if (step.mode == 0) collapsed.erase(step.key);
                else if (step.mode == 1) collapsed.insert(step.key);
                else if (!collapsed.erase(step.key)) collapsed.insert(step.key);
                ASSERT_TRUE(threads::update_collapsed_rows(view, collapsed, sort, basis, rows, step.key));
                const auto fresh = threads::build_rows(view, collapsed, sort);
                ASSERT_EQ(describe(rows), describe(fresh));
                ASSERT_EQ(rows, fresh);
            }
        }
    }
}

TEST(Rows, RowsThatNoLongerFitAreNotChangedInPlace) {
    const auto view = rows_group();
    const auto sort = sorted(SortColumn::Date, false, true);
    std::unordered_set<std::string> collapsed{"<r>"};
    threads::RowsBasis basis;
    const auto built = threads::build_rows(view, {}, sort, basis);
    // Another sort, another view, rows changed elsewhere, or no build at all.
    auto rows = built;
    EXPECT_FALSE(threads::update_collapsed_rows(view, collapsed, sorted(SortColumn::Date, true, true), basis, rows,
                                                "<r>"));
    const GroupView copy = view;
    EXPECT_FALSE(threads::update_collapsed_rows(copy, collapsed, sort, basis, rows, "<r>"));
    rows.pop_back();
    EXPECT_FALSE(threads::update_collapsed_rows(view, collapsed, sort, basis, rows, "<r>"));
    rows = built;
    threads::RowsBasis none;
    EXPECT_FALSE(threads::update_collapsed_rows(view, collapsed, sort, none, rows, "<r>"));
    EXPECT_EQ(rows, built);
    EXPECT_TRUE(threads::update_collapsed_rows(view, collapsed, sort, basis, rows, "<r>"));
    EXPECT_EQ(rows, threads::build_rows(view, collapsed, sort));

    // A node key shown by two rows (one Message-ID twice in the trees) is
    // left to a new build.
    GroupView twice = group_of({post.message_id("<a>").date(1), post.message_id("<b>").date(2)});
    twice.roots.clear();
    twice.roots.emplace_back(0, std::vector<ThreadNode>{ThreadNode(1)});
    twice.roots.emplace_back(0, std::vector<ThreadNode>{ThreadNode(1)});
    rows = threads::build_rows(twice, {}, sort, basis);
    EXPECT_FALSE(threads::update_collapsed_rows(twice, {"<a>"}, sort, basis, rows, "<a>"));
    EXPECT_EQ(rows, threads::build_rows(twice, {}, sort));
}

TEST(Rows, OrderAncestorsAndThreadMembers) {
    const auto view = rows_group();
    const auto threaded = sorted(SortColumn::Started, true, true);
    const auto order = threads::display_order(view, threaded);
    Ids seen;
    for (const auto& o : order) seen.emplace_back(view.articles.message_id(o.article));
    EXPECT_EQ(seen, (Ids{"<x>", "<y>", "<z>", "<r>", "<a>", "<b>", "<c>", "<d>", "<s>"}));
    EXPECT_EQ(order[2].ancestors, (Ids{"\nparent-of:<x>"}));
    EXPECT_EQ(order[4].ancestors, (Ids{"<r>"}));
    EXPECT_EQ(order[6].ancestors, (Ids{"<r>", "<b>"}));

    EXPECT_TRUE(threads::ancestors_of(view, threaded, *index_of(view, "<r>")).empty());
    EXPECT_EQ(threads::ancestors_of(view, threaded, *index_of(view, "<y>")), (Ids{"\nparent-of:<x>", "<x>"}));
    EXPECT_TRUE(threads::ancestors_of(view, threaded, 99).empty());
    const auto flat = threads::display_order(view, sorted(SortColumn::Number, true, false));
    ASSERT_EQ(flat.size(), 9u);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](const auto& o) { return o.ancestors.empty(); }));

    for (const char* id : {"<r>", "<c>", "<a>"})
        EXPECT_EQ(ids_of(view, threads::thread_members(view, *index_of(view, id))),
                  (Ids{"<r>", "<a>", "<b>", "<c>", "<d>"}))
            << id;
    EXPECT_EQ(ids_of(view, threads::thread_members(view, *index_of(view, "<x>"))), (Ids{"<x>", "<y>", "<z>"}));
    EXPECT_TRUE(threads::thread_members(view, 99).empty());
    for (const auto& root : view.roots)
        if (threads::node_key(view, root) == "<r>") {
            EXPECT_EQ(threads::unread_in_subtree(view, root), 4u);
        }
}

// ---------------------------------------------------------------- next unread

TEST(NextUnread, SearchesTheDisplayOrder) {
    const auto view = rows_group();  // unread: <r> <b> <c> <d> <y>
    const auto threaded = sorted(SortColumn::Started, true, true);
    auto next = [&](std::optional<std::string> current, bool wrap, SortSettings sort) -> std::string {
        std::optional<std::size_t> at;
        if (current) at = index_of(view, *current).value_or(99);
        auto found = threads::next_unread(view, sort, at, wrap);
        return found ? std::string(view.articles.message_id(*found)) : "none";
    };
    struct Case {
        std::optional<std::string> current;
        bool wrap;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, false, "<y>"},
        {std::nullopt, true, "<y>"},
        {"<y>", false, "<r>"},
        {"<b>", false, "<c>"},
        {"<s>", false, "none"},  // the last row: nothing below it
        {"<s>", true, "<y>"},
        {"<d>", true, "<y>"},
        {"<gone>", false, "<y>"},  // not in the list: from the top
    };
    for (const auto& c : cases)
        EXPECT_EQ(next(c.current, c.wrap, threaded), c.expected) << c.current.value_or("-") << c.wrap;
    // The flat list by number, descending: <z> <y> <x> <s> <d> ...; ascending: <r> <a> <b> ...
    EXPECT_EQ(next("<s>", false, sorted(SortColumn::Number, false, false)), "<d>");
    EXPECT_EQ(next("<a>", false, sorted(SortColumn::Number, true, false)), "<b>");
}

TEST(NextUnread, NeverTheCurrentArticleAndNothingInAnEmptyGroup) {
    const auto view = group_of(
        {post.message_id("<a>").date(1).read(), post.message_id("<b>").date(2), post.message_id("<c>").date(3).read()});
    const auto sort = sorted(SortColumn::Number, true, false);
    for (bool wrap : {false, true}) {
        EXPECT_FALSE(threads::next_unread(view, sort, 1, wrap));
        EXPECT_EQ(threads::next_unread(view, sort, 0, wrap), 1u);
    }
    const auto empty = group_of({});
    for (bool wrap : {false, true}) {
        EXPECT_FALSE(threads::next_unread(empty, sort, 0, wrap));
        EXPECT_FALSE(threads::next_unread(empty, sort, std::nullopt, wrap));
    }
}

TEST(NextUnread, FollowsTheSortOrder) {
    const auto view = group_of({
        post.message_id("<a>").subject("b").date(3),
        post.message_id("<b>").subject("c").date(2),
        post.message_id("<c>").subject("a").date(1),
    });
    // By date descending: a b c; by subject ascending: c a b.
    EXPECT_EQ(threads::next_unread(view, sorted(SortColumn::Date, false, true), 0, false), 1u);
    EXPECT_EQ(threads::next_unread(view, sorted(SortColumn::Subject, true, true), 0, false), 1u);
    EXPECT_EQ(threads::next_unread(view, sorted(SortColumn::Subject, true, true), 2, false), 0u);
    EXPECT_FALSE(threads::next_unread(view, sorted(SortColumn::Subject, true, true), 1, false));
}

// Threads at several depths, a placeholder root and lone articles, some
// read; with the collapsed sets and sorts the rows' shortcuts are held to.
GroupView nested_group() {
    return group_of({
        post.message_id("<r>").date(10),
        post.message_id("<a>").date(11).references({"<r>"}).read(),
        post.message_id("<b>").date(12).references({"<r>"}).read(),
        post.message_id("<c>").date(13).references({"<r>", "<b>"}),
        post.message_id("<d>").date(14).references({"<r>", "<b>"}).read(),
        post.message_id("<e>").date(15).references({"<r>", "<b>", "<c>"}).read(),
        post.message_id("<f>").date(16).references({"<r>", "<b>", "<c>", "<e>"}),
        post.message_id("<s>").date(20).read(),
        post.message_id("<x>").date(5).references({"<gone>"}).read(),
        post.message_id("<y>").date(6).references({"<gone>", "<x>"}),
        post.message_id("<z>").date(7).references({"<gone>"}).read(),
        post.message_id("<t>").date(8).read(),
    });
}

const std::vector<std::vector<std::string>> collapsed_sets = {
    {}, {"<r>"}, {"<b>"}, {"<c>", "<e>"}, {"\nparent-of:<x>"}, {"<x>", "<r>"}, {"<b>", "<s>", "<e>"}};
const SortSettings row_sorts[] = {sorted(SortColumn::Date, false, true), sorted(SortColumn::Started, true, true),
                                  sorted(SortColumn::Subject, true, true), sorted(SortColumn::Number, false, true),
                                  sorted(SortColumn::Date, false, false), sorted(SortColumn::Number, true, false)};

// Rows built with the collapsed keys closed one by one in place.
std::vector<ListRow> rows_with(const GroupView& view, SortSettings sort, const std::vector<std::string>& keys,
                               threads::RowsBasis& basis, std::unordered_set<std::string>& collapsed) {
    collapsed.clear();
    auto rows = threads::build_rows(view, collapsed, sort, basis);
    for (const std::string& key : keys) {
        collapsed.insert(key);
        EXPECT_TRUE(threads::update_collapsed_rows(view, collapsed, sort, basis, rows, key));
    }
    return rows;
}

// A group with enough threads that their trees are walked in parts at the
// same time: the threads come newest first by their newest article, each
// with its own rows in walk order, and collapsed roots count the unread
// articles below them.
TEST(Rows, ALargeGroupBuildsItsRowsInParts) {
    constexpr std::size_t threads_count = 25'000;
    std::vector<ArticleSummary> records;
    for (std::size_t t = 0; t < threads_count; ++t) {
        const std::string root = fmt::format("<{}@r>", t);
        const auto date = static_cast<std::int64_t>((t * 7919) % threads_count);
        records.push_back(post.message_id(root).date(date).read(t % 3 == 0));
        for (std::size_t k = 0; k < t % 4; ++k)
            records.push_back(post.message_id(fmt::format("<{}.{}@r>", t, k))
                                  .date(date + static_cast<std::int64_t>((t * 31 + k) % 50'000))
                                  .references({root})
                                  .read(k % 2 == 1));
    }
    const auto view = group_of(std::move(records));
    ASSERT_EQ(view.roots.size(), threads_count);
    const auto sort = sorted(SortColumn::Date, false, true);
    threads::RowsBasis basis;
    const auto rows = threads::build_rows(view, {}, sort, basis);
    ASSERT_EQ(rows.size(), view.articles.size());
    std::vector<bool> seen(view.articles.size());
    std::int64_t last_newest = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < rows.size();) {
        ASSERT_EQ(rows[k].depth, 0u) << k;
        const ThreadNode& root = *basis.order[rows[k].thread];
        const auto members = threads::subtree_articles(root);
        std::int64_t newest = std::numeric_limits<std::int64_t>::min();
        for (std::size_t m = 0; m < members.size(); ++m) {
            ASSERT_EQ(rows[k + m].article, members[m]) << k;
            ASSERT_EQ(rows[k + m].thread, rows[k].thread);
            ASSERT_FALSE(seen[members[m]]);
            seen[members[m]] = true;
            newest = std::max(newest, view.articles.date(members[m]));
        }
        EXPECT_LE(newest, last_newest) << k;
        last_newest = newest;
        k += members.size();
    }
    std::unordered_set<std::string> all_roots;
    for (auto& key : threads::root_keys(view)) all_roots.insert(std::move(key));
    const auto collapsed = threads::build_rows(view, all_roots, sort);
    ASSERT_EQ(collapsed.size(), threads_count);
    for (const ListRow& row : collapsed) {
        const ThreadNode& root = *basis.order[row.thread];
        const std::uint32_t own = root.article && !view.articles.read(*root.article) ? 1 : 0;
        EXPECT_EQ(row.hidden_unread, row.collapsed ? threads::unread_in_subtree(view, root) - own : 0u);
        EXPECT_EQ(row.collapsed, !root.children.empty());
    }
}

// Every article's read mark changed and changed back, rows changed in place
// equal a new build, as do the members of its thread found through them.
TEST(Rows, ReadMarksChangeTheRowsInPlace) {
    GroupView view = nested_group();
    for (const auto& sort : row_sorts)
        for (const auto& keys : collapsed_sets) {
            threads::RowsBasis basis;
            std::unordered_set<std::string> collapsed;
            auto rows = rows_with(view, sort, keys, basis, collapsed);
            for (std::size_t i = 0; i < view.articles.size(); ++i) {
                SCOPED_TRACE(fmt::format("sort {:x}, collapsed {}, article {}", sort.word(), fmt::join(keys, " "), i));
                EXPECT_EQ(threads::thread_members(view, sort, i, rows, basis), threads::thread_members(view, i));
                for (int flip = 0; flip < 2; ++flip) {
                    view.articles.set_read(i, !view.articles.read(i));
                    const std::size_t changed[] = {i};
                    ASSERT_TRUE(threads::update_read_rows(view, sort, basis, rows, changed));
                    ASSERT_EQ(rows, threads::build_rows(view, collapsed, sort));
                }
            }
        }
}

// Read off the rows, the search for the next unread article gives what the
// plain one gives, for every current article (and none), both ways of
// wrapping, threaded and flat lists and threads collapsed at every depth
// (the rows changed in place), with the read marks as loaded, with one
// unread article anywhere and with none; and so do the keys above each
// article.
TEST(NextUnread, TheRowsGiveThePlainAnswers) {
    const auto loaded = nested_group();
    const std::size_t n = loaded.articles.size();
    std::vector<std::optional<std::size_t>> currents = {std::nullopt, 99};
    for (std::size_t i = 0; i < n; ++i) currents.push_back(i);
    // The unread article of each pattern: none for the marks as loaded, n for all read.
    std::vector<std::optional<std::size_t>> patterns = {std::nullopt, n};
    for (std::size_t i = 0; i < n; ++i) patterns.push_back(i);
    for (const auto& only_unread : patterns) {
        GroupView view = loaded;
        if (only_unread)
            for (std::size_t i = 0; i < n; ++i) view.articles.set_read(i, i != *only_unread);
        for (const auto& sort : row_sorts) {
            for (const auto& keys : collapsed_sets) {
                std::unordered_set<std::string> collapsed;
                threads::RowsBasis basis;
                const auto rows = rows_with(view, sort, keys, basis, collapsed);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(threads::ancestors_of(view, sort, i, rows, basis), threads::ancestors_of(view, sort, i))
                        << fmt::format("sort {:x}, article {}", sort.word(), i);
                for (const auto& current : currents)
                    for (bool wrap : {false, true})
                        ASSERT_EQ(threads::next_unread(view, sort, current, wrap, rows, basis),
                                  threads::next_unread(view, sort, current, wrap))
                            << fmt::format("sort {:x}, collapsed {}, current {}, wrap {}, unread {}", sort.word(),
                                           fmt::join(keys, " "), current ? std::to_string(*current) : "-", wrap,
                                           only_unread ? std::to_string(*only_unread) : "as loaded");
            }
        }
    }
    // Rows that do not fit the view answer the plain way.
    threads::RowsBasis stale;
    EXPECT_EQ(threads::next_unread(loaded, row_sorts[0], 0, true, {}, stale),
              threads::next_unread(loaded, row_sorts[0], 0, true));
}

// ---------------------------------------------------------------- a loaded group

// A part of a posted binary: its size follows its lines.
const testing::ArticleBuilder binary_part = post.date(100).from_name("Poster").lines(10).bytes(1000);

TEST(Binaries, AllTwelvePartsFoldIntoTheFirst) {
    std::vector<ArticleSummary> posts;
    for (int p = 12; p >= 1; --p)
        posts.push_back(binary_part.message_id(fmt::format("<p{}>", p))
                            .subject(fmt::format("pics.zip ({:02}/12) yEnc", p))
                            .from_addr("a@b.c")
                            .read()
                            .lines(p)
                            .bytes(p * 100));
    posts.push_back(post.message_id("<other>").date(50));
    auto [view, map] = threads::group_binaries(group_of(posts));
    ASSERT_EQ(view.articles.size(), 2u);
    const auto head = *index_of(view, "<p1>");
    EXPECT_EQ(view.articles.subject(head), "pics.zip (12 parts) yEnc");
    EXPECT_EQ(view.articles.lines(head), 78);
    EXPECT_EQ(view.articles.bytes(head), 7800);
    EXPECT_TRUE(view.articles.read(head));
    Ids parts;
    for (int p = 1; p <= 12; ++p) parts.push_back(fmt::format("<p{}>", p));
    EXPECT_EQ(map.at("<p1>"), parts);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(view.roots.size(), 2u);  // threaded again over the two that are left
}

TEST(Binaries, SomePartsDuplicatesAndSeparatePosts) {
    auto [view, map] = threads::group_binaries(group_of({
        binary_part.message_id("<x9>").subject("song (9/12)").from_addr("a@b.c"),
        // The address is compared without case.
        binary_part.message_id("<x2>").subject("song (2/12)").from_addr("A@B.C").read(),
        binary_part.message_id("<x5>").subject("song (5/12)").from_addr("a@b.c"),
        // A second part 5: the later one goes.
        binary_part.message_id("<x5b>").subject("song (5/12)").from_addr("a@b.c"),
        binary_part.message_id("<y1>").subject("song (1/12)").from_addr("z@b.c"),  // another author
        binary_part.message_id("<w1>").subject("song (1/11)").from_addr("a@b.c"),  // another total
        binary_part.message_id("<v1>").subject("Song (1/12)").from_addr("a@b.c"),  // another subject text
        // No address: the name decides.
        binary_part.message_id("<s3>").subject("tune (3/12)").from_addr("").lines(1).bytes(100),
        // Other brackets, same post.
        binary_part.message_id("<s4>").subject("tune [4/12]").from_addr("").lines(2).bytes(200),
        binary_part.message_id("<one>").subject("single (1/1)").from_addr("a@b.c"),  // not a counter
        binary_part.message_id("<bad>").subject("bad (7/5)").from_addr("a@b.c"),
    }));
    EXPECT_EQ(view.articles.subject(*index_of(view, "<x2>")), "song (3 of 12 parts)");
    EXPECT_FALSE(view.articles.read(*index_of(view, "<x2>")));
    EXPECT_EQ(view.articles.lines(*index_of(view, "<x2>")), 30);
    EXPECT_EQ(map.at("<x2>"), (Ids{"<x2>", "<x5>", "<x9>"}));
    EXPECT_EQ(map.at("<y1>"), (Ids{"<y1>"}));
    EXPECT_EQ(view.articles.subject(*index_of(view, "<y1>")), "song (1 of 12 parts)");
    EXPECT_EQ(map.at("<w1>"), (Ids{"<w1>"}));
    EXPECT_EQ(map.at("<v1>"), (Ids{"<v1>"}));
    EXPECT_EQ(map.at("<s3>"), (Ids{"<s3>", "<s4>"}));
    EXPECT_EQ(view.articles.subject(*index_of(view, "<s3>")), "tune (2 of 12 parts)");
    EXPECT_EQ(view.articles.lines(*index_of(view, "<s3>")), 3);
    EXPECT_EQ(map.size(), 5u);
    for (const char* gone : {"<x9>", "<x5>", "<x5b>", "<s4>"}) EXPECT_FALSE(index_of(view, gone)) << gone;
    EXPECT_EQ(view.articles.subject(*index_of(view, "<one>")), "single (1/1)");
    EXPECT_EQ(view.articles.subject(*index_of(view, "<bad>")), "bad (7/5)");
    EXPECT_EQ(view.articles.size(), 7u);
}

TEST(Binaries, AGroupWithoutCountersStaysAsLoaded) {
    GroupView loaded = rows_group();
    // Roots in an order threading would not give: they must come back untouched.
    std::reverse(loaded.roots.begin(), loaded.roots.end());
    const auto roots_before = threads::root_keys(loaded);
    auto [view, map] = threads::group_binaries(std::move(loaded));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(threads::root_keys(view), roots_before);
    EXPECT_EQ(view.articles.summaries(), rows_group().articles.summaries());
}

TEST(LoadedGroup, HiddenArticlesAreDroppedAndTheRestThreadedAgain) {
    auto view = threads::drop_hidden_articles(group_of({
        post.message_id("<a>").date(1),
        post.message_id("<b>").date(2).references({"<a>"}).hidden(),
        post.message_id("<c>").date(3).references({"<a>", "<b>"}),
        post.message_id("<e>").date(4).references({"<a>", "<b>"}),
    }));
    ASSERT_EQ(view.articles.size(), 3u);
    // <c> and <e> now hang under a placeholder for <b> below <a>.
    EXPECT_EQ(describe(threads::build_rows(view, {}, sorted(SortColumn::Date, false, true))),
              (Ids{"0 <a>", "1 ^<c> (none)", "2 <c>", "2 <e>"}));
    auto rebuilt = view;
    rebuilt.roots.clear();
    EXPECT_EQ(threads::root_keys(threads::rebuild_tree(std::move(rebuilt))), (Ids{"<a>"}));
}

TEST(PostMarks, OwnArticlesAndDirectRepliesToThem) {
    std::vector<Identity> identities(4);
    identities[0].from = "  Me Myself <ME@Example.ORG> ";
    identities[1].from = "me@example.org";
    identities[2].from = "\"Other\" < other@example.net >";
    identities[3].from = "Nobody <>";
    const auto addresses = threads::user_addresses(identities);
    EXPECT_EQ(addresses, (Ids{"me@example.org", "other@example.net"}));

    const auto view = group_of({
        post.message_id("<mine>").from_addr("  Me@EXAMPLE.org ").date(1),
        post.message_id("<reply>").from_addr("you@x").references({"<mine>"}).date(2),
        post.message_id("<deeper>").from_addr("third@x").references({"<mine>", "<reply>"}).date(3),
        post.message_id("<self>").from_addr("me@example.org").references({"<mine>"}).date(4),
        post.message_id("<elsewhere>").from_addr("you@x").references({"<not-here>"}).date(5),
        post.message_id("<plain>").from_addr("you@x").date(6),
    });
    using M = PostMark;
    EXPECT_EQ(threads::own_post_marks(view.articles, addresses),
              (std::vector<M>{M::MyArticle, M::ReplyToMe, M::None, M::MyArticle, M::None, M::None}));
    EXPECT_EQ(threads::own_post_marks(view.articles, {}), std::vector<M>(6, M::None));
}

}  // namespace
}  // namespace rv
