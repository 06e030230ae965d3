/*
 * Checks the compiling of filters and the judging of articles, down to the exact verdict. The
 * first group of tests feeds small hand-made batches through run(), holds() and compile() and
 * compares with results written out beforehand. The Patterns tests mainly compare two ways of
 * getting one answer: engine_finds() runs RE2 directly against the pattern shortcuts, and
 * evaluate_one_at_a_time() or a single matches() stands against evaluate(). Several of them share
 * sample_texts, whose odd letters, line breaks and stray bytes reach cases where a shortcut and
 * the engine could part.
 */
#include "filters/compiled.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

namespace rv {
namespace {

constexpr std::int64_t now = 1'800'000'000;
constexpr std::int64_t day = 86400;

// The field names are those FilterInput::of reads. The defaults matter to the tables: 20 lines, an
// age of 0 days and the Message-ID <a@x>, with the other texts empty. FilterInput only borrows
// these strings, so an Article has to outlive the inputs made from it.
struct Article {
    std::string message_id = "<a@x>";
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::vector<std::string> references;
    std::int64_t artnum = 1;
    std::int64_t date = now;
    std::int64_t bytes = 1000;
    std::int64_t lines = 20;
};

// Starts from make_default, and the tests lean on what that gives: an enabled filter that needs
// all its conditions and applies to any server and group, without whole-thread effect.
Filter make_filter(std::string name, std::vector<Condition> conditions, Action action = Action::Hide) {
    Filter f = Filter::make_default();
    f.name = std::move(name);
    f.conditions = std::move(conditions);
    f.action = action;
    return f;
}

Condition cond(Field field, Op op, std::string value, bool case_sensitive = false) {
    return Condition{field, op, std::move(value), case_sensitive};
}

std::vector<FilterVerdict> run(const Filters& d, const std::vector<Article>& articles, std::string_view server = "srv",
                               std::string_view group = "comp.os.linux") {
    std::vector<FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(FilterInput::of(a));
    CompiledFilters c = d.compile(server, group, now);
    // front() on an empty vector would be undefined, but gtest evaluates the streamed message only
    // when the check fails, and then there is an error to show.
    EXPECT_TRUE(c.errors.empty()) << c.errors.front();
    return c.evaluate(inputs);
}

// Whether one condition, as the only one of a filter, matches one article.
bool holds(const Condition& c, const Article& a) {
    Filters d;
    d.filter.push_back(make_filter("F", {c}));
    CompiledFilters compiled = d.compile("srv", "g", now);
    EXPECT_TRUE(compiled.errors.empty()) << compiled.errors.front();
    EXPECT_EQ(compiled.filters.size(), 1u);
    FilterInput in = FilterInput::of(a);
    // The same compiled condition is asked twice, once by itself and once through evaluate(), so
    // each row of the tables below checks both paths. `hide` carries the batch's answer because
    // make_filter defaults to Action::Hide.
    bool direct = compiled.filters.at(0).conditions.at(0).matches(in, now);
    bool batch = compiled.evaluate({&in, 1})[0].hide;
    EXPECT_EQ(direct, batch);
    return batch;
}

Article with_subject(std::string s) {
    Article a;
    a.subject = std::move(s);
    return a;
}

TEST(CompileAndEvaluate, TextConditions) {
    using F = Field;
    Article from;
    from.from_name = "Jane Doe";
    from.from_addr = "jane@example.org";
    Article only_addr;
    only_addr.from_addr = "jane@example.org";
    Article refs;
    // Searched as one text, oldest first with a single blank between: "<r1@x> <r2@x>". That is why
    // "x> <r2", which spans two references, is found.
    refs.references = {"<r1@x>", "<r2@x>"};
    struct Case {
        Condition c;
        Article a;
        bool want;
    };
    // In Contains, `*` stands for any run within a line, so "win*95" misses a text with a line
    // break between, and `?` for exactly one character, so "win?95" misses "win95". Is takes both
    // as plain characters. U+212A, the Kelvin sign, folds to k and U+017F, the long s, folds to s,
    // so "ask" equals a text made of a and these two unless case counts.
    std::vector<Case> cases = {
        {cond(F::Subject, Op::Contains, "win*95"), with_subject("Windows 95 help"), true},
        {cond(F::Subject, Op::Contains, "win*95"), with_subject("WIN95"), true},
        {cond(F::Subject, Op::Contains, "win*95"), with_subject("win\n95"), false},
        {cond(F::Subject, Op::Contains, "win?95"), with_subject("my win 95"), true},
        {cond(F::Subject, Op::Contains, "win?95"), with_subject("win95"), false},
        {cond(F::Subject, Op::Is, "win*95"), with_subject("Windows 95 help"), false},
        {cond(F::Subject, Op::Is, "win*95"), with_subject("WIN*95"), true},
        {cond(F::Subject, Op::Is, "  win*95  "), with_subject("win*95"), true},
        {cond(F::Subject, Op::Contains, " help"), with_subject("helpless"), false},
        {cond(F::Subject, Op::Contains, " help"), with_subject("need help"), true},
        {cond(F::Subject, Op::Is, " help"), with_subject("help"), true},
        {cond(F::Subject, Op::IsNot, "help"), with_subject("help!"), true},
        {cond(F::Subject, Op::IsNot, "help"), with_subject("HELP"), false},
        {cond(F::Subject, Op::NotContains, "help"), with_subject("no HELP here"), false},
        {cond(F::Subject, Op::NotContains, "help"), with_subject("nothing"), true},
        {cond(F::Subject, Op::Contains, "Help", true), with_subject("help"), false},
        {cond(F::Subject, Op::Contains, "Help", true), with_subject("a Help"), true},
        {cond(F::Subject, Op::Is, "Help", true), with_subject("help"), false},
        {cond(F::Subject, Op::Contains, "a.b"), with_subject("axb"), false},
        {cond(F::Subject, Op::Contains, "(1+1)"), with_subject("is (1+1) 2"), true},
        {cond(F::Subject, Op::Regex, "^re: +\\d+$"), with_subject("Re:  42"), true},
        {cond(F::Subject, Op::Regex, "^re: +\\d+$"), with_subject("Re: 42!"), false},
        {cond(F::Subject, Op::Regex, "Re", true), with_subject("re"), false},
        {cond(F::Subject, Op::Regex, "colou?r"), with_subject("COLOR TV"), true},
        // Unicode case folding.
        {cond(F::Subject, Op::Contains, "école"), with_subject("L'ÉCOLE"), true},
        {cond(F::Subject, Op::Contains, "ÉCOLE"), with_subject("l'école"), true},
        {cond(F::Subject, Op::Contains, "ÉCOLE", true), with_subject("l'école"), false},
        {cond(F::Subject, Op::Contains, "kelvin"), with_subject("\u212Aelvin"), true},
        {cond(F::Subject, Op::Is, "ask"), with_subject("a\u017F\u212A"), true},
        {cond(F::Subject, Op::Contains, "a*k"), with_subject("a \u212A"), true},
        {cond(F::Subject, Op::Contains, "k", true), with_subject("\u212A"), false},
        // The from text and the other fields.
        {cond(F::From, Op::Is, "jane doe <JANE@example.org>"), from, true},
        {cond(F::From, Op::Is, "jane@example.org"), only_addr, true},
        {cond(F::From, Op::Contains, "doe <jane@"), from, true},
        {cond(F::MessageId, Op::Is, "<a@x>"), Article{}, true},
        {cond(F::MessageId, Op::Contains, "b@"), Article{}, false},
        {cond(F::References, Op::Is, "<r1@x> <r2@x>"), refs, true},
        {cond(F::References, Op::Contains, "x> <r2"), refs, true},
        {cond(F::References, Op::NotContains, "r"), Article{}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(c.c, c.a), c.want)
            << filters::spelling(c.c.field) << " " << filters::spelling(c.c.op) << " '" << c.c.value << "' on '"
            << c.a.subject << "'";
}

TEST(CompileAndEvaluate, NumberConditions) {
    using F = Field;
    auto art = [](std::int64_t lines, std::int64_t bytes, std::int64_t artnum, std::int64_t date) {
        Article a;
        a.lines = lines;
        a.bytes = bytes;
        a.artnum = artnum;
        a.date = date;
        return a;
    };
    struct Case {
        Condition c;
        Article a;
        bool want;
    };
    // Ages are whole days cut toward zero: 30 days and 23 hours is 30, which is not greater than
    // 30, and a date one second short of a day ahead still gives 0, while a full day ahead gives
    // -1. A date of 0 has no age, so even IsNot fails. On number fields Contains and Regex mean
    // equality, so "100" does not find 1100, and NotContains means inequality. The last row's date
    // would overflow a plain `now - date` and must still count as old.
    std::vector<Case> cases = {
        {cond(F::Lines, Op::Less, " 12 "), art(11, 0, 1, now), true},
        {cond(F::Lines, Op::Less, "12"), art(12, 0, 1, now), false},
        {cond(F::Lines, Op::Greater, "+7"), art(8, 0, 1, now), true},
        {cond(F::Lines, Op::Greater, "-7"), art(-6, 0, 1, now), true},
        {cond(F::Bytes, Op::Is, "500"), art(0, 500, 1, now), true},
        {cond(F::Bytes, Op::IsNot, "500"), art(0, 500, 1, now), false},
        {cond(F::Bytes, Op::NotContains, "500"), art(0, 501, 1, now), true},
        {cond(F::Number, Op::Contains, "100"), art(0, 0, 100, now), true},
        {cond(F::Number, Op::Contains, "100"), art(0, 0, 1100, now), false},
        {cond(F::Number, Op::Regex, "100"), art(0, 0, 100, now), true},
        {cond(F::Age, Op::Greater, "30"), art(0, 0, 1, now - 30 * day - 23 * 3600), false},
        {cond(F::Age, Op::Greater, "30"), art(0, 0, 1, now - 31 * day), true},
        {cond(F::Age, Op::Is, "0"), art(0, 0, 1, now + day - 1), true},
        {cond(F::Age, Op::Is, "-1"), art(0, 0, 1, now + day), true},
        {cond(F::Age, Op::IsNot, "5"), art(0, 0, 1, 0), false},
        {cond(F::Age, Op::Less, "5"), art(0, 0, 1, 0), false},
        {cond(F::Age, Op::Greater, "5"), art(0, 0, 1, std::numeric_limits<std::int64_t>::min()), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(c.c, c.a), c.want)
            << filters::spelling(c.c.field) << " " << filters::spelling(c.c.op) << " '" << c.c.value << "'";
}

// The batch answers every op as a range of numbers; the ends of the signed
// 64-bit range are where such a range goes wrong.
TEST(CompileAndEvaluate, NumberConditionsAtTheEndsOfTheRange) {
    using F = Field;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    auto art = [](std::int64_t lines, std::int64_t artnum) {
        Article a;
        a.lines = lines;
        a.artnum = artnum;
        return a;
    };
    struct Case {
        Condition c;
        Article a;
        bool want;
    };
    // Less can be seen as "at most value - 1" and Greater as "at least value + 1". At the ends
    // that step leaves the type: less than -9223372036854775808 must hold for nothing, rather than
    // wrap round and hold for everything. The rows one step inside, with -9223372036854775807 and
    // 9223372036854775806, check that a range of a single number still works.
    const std::vector<Case> cases = {
        {cond(F::Lines, Op::Less, "-9223372036854775808"), art(lowest, 1), false},
        {cond(F::Lines, Op::Less, "-9223372036854775807"), art(lowest, 1), true},
        {cond(F::Lines, Op::Greater, "9223372036854775807"), art(highest, 1), false},
        {cond(F::Lines, Op::Greater, "9223372036854775806"), art(highest, 1), true},
        {cond(F::Lines, Op::Greater, "-9223372036854775808"), art(lowest, 1), false},
        {cond(F::Lines, Op::Less, "9223372036854775807"), art(highest, 1), false},
        {cond(F::Lines, Op::Is, "9223372036854775807"), art(highest, 1), true},
        {cond(F::Lines, Op::IsNot, "-9223372036854775808"), art(lowest, 1), false},
        {cond(F::Number, Op::NotContains, "-9223372036854775808"), art(0, 0), true},
        {cond(F::Number, Op::Greater, "-1"), art(0, 0), true},
        {cond(F::Number, Op::Less, "0"), art(0, -1), true},
        {cond(F::Number, Op::Less, "0"), art(0, highest), false},
        {cond(F::Number, Op::Greater, "0"), art(0, lowest), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds(c.c, c.a), c.want)
            << filters::spelling(c.c.field) << " " << filters::spelling(c.c.op) << " '" << c.c.value << "'";
}

TEST(CompileAndEvaluate, ErrorsLeaveOutOnlyTheirFilter) {
    Filters d;
    d.filter.push_back(make_filter("Bad regex", {cond(Field::Subject, Op::Regex, "(")}));
    d.filter.push_back(make_filter("Good", {cond(Field::Subject, Op::Contains, "x")}, Action::Highlight));
    // Six conditions, of which the first five fail: a trailing letter, an op for numbers on a text
    // field, two bare signs and a number one above the highest. The last is the lowest signed
    // value and compiles, yet the filter is left out all the same.
    d.filter.push_back(make_filter("Numbers", {cond(Field::Lines, Op::Less, "12a"), cond(Field::Subject, Op::Greater, "3"),
                                               cond(Field::Bytes, Op::Is, "+"), cond(Field::Age, Op::Is, "-"),
                                               cond(Field::Number, Op::Is, "9223372036854775808"),
                                               cond(Field::Number, Op::Is, "-9223372036854775808")}));
    CompiledFilters c = d.compile("srv", "g", now);
    // The expected message is taken from RE2 itself, so the test does not depend on its wording.
    // RE2::Quiet keeps the deliberate error out of the log.
    RE2 broken("(", RE2::Quiet);
    EXPECT_EQ(c.errors, (std::vector<std::string>{
                            "Filter \"Bad regex\": regex \"(\": " + broken.error(),
                            "Filter \"Numbers\": Lines: \"12a\" isn't a number",
                            "Filter \"Numbers\": Subject: not a number",
                            "Filter \"Numbers\": Bytes: \"+\" isn't a number",
                            "Filter \"Numbers\": Age (days): \"-\" isn't a number",
                            "Filter \"Numbers\": Article number: \"9223372036854775808\" isn't a number",
                        }));
    ASSERT_EQ(c.filters.size(), 1u);
    EXPECT_EQ(c.filters[0].action, Action::Highlight);
    Article a = with_subject("x");
    FilterInput in = FilterInput::of(a);
    EXPECT_EQ(c.evaluate({&in, 1})[0], (FilterVerdict{.highlight = true}));
}

TEST(CompileAndEvaluate, WhichFiltersApply) {
    // A filter that does not apply leaves no trace but its absence: the compiled list is empty and
    // there is no error. So the size tells the answer.
    auto applies = [](const Filter& f, std::string_view server, std::string_view group) {
        Filters d;
        d.filter.push_back(f);
        CompiledFilters c = d.compile(server, group, now);
        EXPECT_TRUE(c.errors.empty());
        return c.filters.size() == 1;
    };
    Filter f = make_filter("F", {cond(Field::Subject, Op::Contains, "x")});
    EXPECT_TRUE(applies(f, "any", "any.group"));
    Filter off = f;
    off.enabled = false;
    EXPECT_FALSE(applies(off, "srv", "g"));
    Filter server = f;
    server.server = "News";
    EXPECT_TRUE(applies(server, "News", "g"));
    EXPECT_FALSE(applies(server, "news", "g"));
    Filter groups = f;
    groups.groups = {" comp.* "};
    EXPECT_TRUE(applies(groups, "s", "COMP.OS"));
    EXPECT_TRUE(applies(groups, "s", "comp.os.linux"));
    EXPECT_FALSE(applies(groups, "s", "alt.comp"));
    // One fitting entry is enough. With no wildcard an entry has to equal the whole name, so
    // "comp.os" leaves out comp.os.linux.
    groups.groups = {"alt.test", "comp.os"};
    EXPECT_TRUE(applies(groups, "s", "COMP.OS"));
    EXPECT_FALSE(applies(groups, "s", "comp.os.linux"));
    groups.groups = {"comp.o?"};
    EXPECT_TRUE(applies(groups, "s", "comp.os"));
    EXPECT_FALSE(applies(groups, "s", "comp.o"));
    // A list of blank entries is not an empty list. An empty one applies to every group, this one
    // does not even reach comp.os.
    groups.groups = {" ", ""};
    EXPECT_FALSE(applies(groups, "s", "comp.os"));
    // Blank conditions and no conditions: skipped without an error.
    Filter blank = f;
    // The first condition is still good, so this shows that one blank condition is enough.
    // compile() looks for blanks before compiling; otherwise read_number would refuse the value
    // and an error would be reported.
    blank.conditions.push_back(cond(Field::Lines, Op::Less, "  "));
    EXPECT_FALSE(applies(blank, "s", "g"));
    Filter none = f;
    none.conditions.clear();
    EXPECT_FALSE(applies(none, "s", "g"));
}

TEST(CompileAndEvaluate, MatchAnyAllAndCombinedActions) {
    Filters d;
    // `all` and `any` hold the same two conditions and differ in match and action alone, so an
    // article meeting just one condition tells the two apart.
    d.filter.push_back(make_filter("all", {cond(Field::Subject, Op::Contains, "a"), cond(Field::Lines, Op::Greater, "100")},
                                   Action::Hide));
    Filter any = make_filter("any", {cond(Field::Subject, Op::Contains, "a"), cond(Field::Lines, Op::Greater, "100")},
                             Action::Highlight);
    any.match = Match::Any;
    d.filter.push_back(any);
    d.filter.push_back(make_filter("hl", {cond(Field::Subject, Op::Contains, "zz")}, Action::Interesting));
    d.filter.push_back(make_filter("mr", {cond(Field::Subject, Op::Contains, "zz")}, Action::MarkRead));
    Article a = with_subject("a");  // 20 lines
    // Meets all the conditions in the list, so the actions of the four filters have to add up
    // instead of the last one winning.
    Article both = with_subject("a zz");
    both.lines = 200;
    auto v = run(d, {a, both, with_subject("b")});
    EXPECT_EQ(v[0], (FilterVerdict{.highlight = true}));
    EXPECT_EQ(v[1], (FilterVerdict{.hide = true, .mark_read = true, .highlight = true, .interesting = true}));
    EXPECT_EQ(v[2], FilterVerdict{});
}

TEST(CompileAndEvaluate, WholeThreadReachesRepliesInTheBatch) {
    Filters d;
    Filter f = make_filter("thread", {cond(Field::Subject, Op::Contains, "flame")}, Action::MarkRead);
    f.whole_thread = true;
    d.filter.push_back(f);
    // Matches the same article without whole_thread. Its highlight must stay with the root, which
    // shows that replies inherit only from whole-thread rules.
    d.filter.push_back(make_filter("hl", {cond(Field::Subject, Op::Contains, "flame")}, Action::Highlight));
    auto art = [](std::string id, std::string subject, std::vector<std::string> refs) {
        Article a;
        a.message_id = std::move(id);
        a.subject = std::move(subject);
        a.references = std::move(refs);
        return a;
    };
    // Replies are tied to the root by an exact match of a reference with a Message-ID, so <ROOT@x>
    // is not <root@x>. The order in the batch plays no part.
    std::vector<Article> batch = {
        art("<reply@x>", "Re: it", {"<root@x>"}),  // before its root in the batch
        art("<root@x>", "flame war", {}),
        art("<deep@x>", "Re: it", {"<root@x>", "<reply@x>"}),
        art("<other@x>", "Re: it", {"<ROOT@x>", "<elsewhere@x>"}),
        art("<lost@x>", "Re: it", {"<reply@x>"}),  // its reference to the root is gone
        art("<outside@x>", "Re: it", {"<outside-root@x>"}),
    };
    auto v = run(d, batch);
    EXPECT_EQ(v[0], (FilterVerdict{.mark_read = true}));
    EXPECT_EQ(v[1], (FilterVerdict{.mark_read = true, .highlight = true}));
    EXPECT_EQ(v[2], (FilterVerdict{.mark_read = true}));
    EXPECT_EQ(v[3], FilterVerdict{});
    // Names only <reply@x>, which has its mark from the root and not from a rule of its own;
    // inherited marks go no further.
    EXPECT_EQ(v[4], FilterVerdict{});
    EXPECT_EQ(v[5], FilterVerdict{});
}

TEST(CompileAndEvaluate, BozoBinAndNotablePosters) {
    Filters d;
    // The address is trimmed and searched for without anchors, so the leading `*` changes nothing;
    // the `@` still has to be there, which is why the last article, with the bare address
    // spam.example, stays unmarked.
    d.bozo.push_back(Bozo{"", " *@spam.example ", 0, BozoAction::MarkRead, false});
    d.bozo.push_back(Bozo{"Troll", "", 0, BozoAction::Hide, true});
    d.bozo.push_back(Bozo{" ", "", 0, BozoAction::Hide, true});  // names nobody
    d.notable.push_back(Notable{"Jan", "", 0});
    d.notable.push_back(Notable{"", "", 0});
    CompiledFilters c = d.compile("s", "g", now);
    EXPECT_EQ(c.bozos.size(), 2u);
    EXPECT_EQ(c.notables.size(), 1u);

    auto art = [](std::string id, std::string name, std::string addr, std::vector<std::string> refs = {}) {
        Article a;
        a.message_id = std::move(id);
        a.from_name = std::move(name);
        a.from_addr = std::move(addr);
        a.references = std::move(refs);
        return a;
    };
    std::vector<Article> batch = {
        art("<1@x>", "Anyone", "bob@SPAM.example"),
        art("<2@x>", "Big trolLer", "t@x", {}),
        art("<3@x>", "Janet", "j@x", {"<2@x>"}),
        art("<4@x>", "Someone", "s@x", {"<3@x>"}),
        art("<5@x>", "Someone", "s@x", {"<1@x>"}),
        art("<6@x>", "", "spam.example"),
    };
    auto v = run(d, batch);
    EXPECT_EQ(v[0], (FilterVerdict{.mark_read = true, .bozo = true}));
    EXPECT_EQ(v[1], (FilterVerdict{.hide = true, .bozo = true}));
    EXPECT_EQ(v[2], (FilterVerdict{.hide = true, .bozo = true, .notable = true}));
    EXPECT_EQ(v[3], FilterVerdict{});  // the notable mark is not passed on, nor further marks
    EXPECT_EQ(v[4], FilterVerdict{});  // the address entry has no whole-thread effect
    EXPECT_EQ(v[5], FilterVerdict{});
}

TEST(CompileAndEvaluate, ExpiredBozosAreLeftOutWhenCompiling) {
    Filters d;
    d.bozo_expire_days = 30;
    // The cutoff is 1800000000 - 30 * 86400 = 1797408000. This entry is one second older and goes;
    // the next sits exactly on it and stays; a time of 0 never expires, though it lies far before
    // the cutoff.
    d.bozo.push_back(Bozo{"Old", "", now - 30 * day - 1});
    d.bozo.push_back(Bozo{"Edge", "", now - 30 * day});
    d.bozo.push_back(Bozo{"Forever", "", 0});
    Filters before = d;
    CompiledFilters c = d.compile("s", "g", now);
    // Expiry works on a copy: the stored list must come out of compile() unchanged.
    EXPECT_EQ(d, before);
    EXPECT_EQ(c.bozos.size(), 2u);
    EXPECT_EQ(c.now, now);
    Article old;
    old.from_name = "Old";
    EXPECT_EQ(run(d, {old})[0], FilterVerdict{});
    // Asking about one author still finds the entry.
    EXPECT_EQ(d.is_bozo("old", ""), 0u);
}

TEST(CompileAndEvaluate, AskingAboutOneAuthor) {
    Filters d;
    d.bozo.push_back(Bozo{"", "", 0});
    d.bozo.push_back(Bozo{"ann", "", 0});
    d.bozo.push_back(Bozo{"", "@ex?mple", 0});
    d.notable.push_back(Notable{"", "friend@", 0});
    d.notable.push_back(Notable{"Fri", "", 0});
    EXPECT_EQ(d.is_bozo("Joanne", "j@example.org"), 1u);
    EXPECT_EQ(d.is_bozo("Jo", "j@exAmple.org"), 2u);
    EXPECT_EQ(d.is_bozo("Jo", "j@x.org"), std::nullopt);
    EXPECT_EQ(d.is_notable("Fritz", "friend@x"), 0u);
    EXPECT_EQ(d.is_notable("Fritz", "other@x"), 1u);
    EXPECT_EQ(d.is_notable("Bob", "bob@x"), std::nullopt);
    EXPECT_FALSE(AuthorMatcher::make(" ", "\t"));
    auto both = AuthorMatcher::make("Ann", "a@x");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->matches("Anne", "ba@x.org"));
    EXPECT_FALSE(both->matches("Anne", "b@y"));
}

TEST(CompileAndEvaluate, NothingToApply) {
    Filters d;
    std::vector<Article> batch(3);
    auto v = run(d, batch);
    EXPECT_EQ(v, std::vector<FilterVerdict>(3));
    EXPECT_TRUE(d.compile("s", "g", now).evaluate({}).empty());
}

// The yardstick: the regex run by RE2 with no shortcut. PartialMatch finds it anywhere in the
// text, as search() does, unless the regex brings its own anchors. An invalid regex fails the
// check here, since it would otherwise pass for "not found".
bool engine_finds(const std::string& regex, bool case_sensitive, const std::string& text) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(case_sensitive);
    RE2 re(regex, options);
    EXPECT_TRUE(re.ok()) << regex;
    return RE2::PartialMatch(text, re);
}

// Several texts change their length in UTF-8 when case is folded: k is one byte and U+212A three,
// s is one and U+017F two, Ⱥ is two and its small letter three. The byte 0xFF is never valid
// UTF-8, and the line breaks test wildcards that stop at the end of a line. A shortcut that
// assumes equal lengths would show itself here.
const std::vector<std::string> sample_texts = {
    "",           "k",          "\u212A",       "a\u017F\u212A", "Windows 95",    "win\n95",       "xaxbxcx",
    "ÉCOLE",      "\xff\xfe a", "a\xffk",       "aXb",           "a.b",           "STRASSE",       "line one\ntwo",
    "line two",   "ab\ncd",     "AB\nCD x",     "é \u212A",      "win é 95",      "win \xff 95",   "Re: Fix it",
    "re:fix",     "Release 2.1", "a question?", "questions",     "Kelvin",        "\u212Aelvin",   "colour TV",
    "COLOR",      "x\u212Ay",   "troll@x",      "TROLL@X",       "ärger",         "ÄRGER",         "abc\ndef",
    "\u0130stanbul", "\u017Ftra\u00DFe ask", "Äpfel release 2.1", "über Fix re: x", "Ärger: fix", "Ⱥ colour ȺBC",
    "K\u017F\u0130"};

// The shortcuts must give the engine's answer everywhere.
TEST(Patterns, ShortcutsAgreeWithTheEngine) {
    std::vector<std::string> wildcards = {"k",  "K",      "ask",    "win*95",   "a*b*c",  "*",     "**",
                                          "x*", "*x",     "é*k",    "a.b",      "Straße", "s",     "",
                                          "line*two", "ab\ncd", "win?95", "?", "colo?r", "x?y", "a*b?c"};
    for (bool anchored : {false, true}) {
        for (bool cs : {false, true}) {
            for (const auto& w : wildcards) {
                auto fast = filters::compile_pattern(w, anchored, cs);
                ASSERT_TRUE(fast);
                std::string regex;
                // Builds the regex apart from the code under test. Going byte by byte works for
                // letters such as é, because QuoteMeta leaves bytes above 127 as they are and the
                // two halves meet again in the result. RE2's `.` does not match a line break by
                // default, which gives the wildcards the same limit.
                for (char ch : w) {
                    if (ch == '*') regex += ".*";
                    else if (ch == '?') regex += ".";
                    else regex += RE2::QuoteMeta(std::string(1, ch));
                }
                if (anchored) regex = "^(?:" + regex + ")$";
                auto literal = filters::compile_literal(w, anchored, cs);
                ASSERT_TRUE(literal);
                std::string literal_regex = (anchored ? "^(?:" : "") + RE2::QuoteMeta(w) + (anchored ? ")$" : "");
                for (const auto& t : sample_texts) {
                    EXPECT_EQ(fast->search(t), engine_finds(regex, cs, t))
                        << "'" << w << "' anchored " << anchored << " cs " << cs << " on '" << t << "'";
                    EXPECT_EQ(literal->search(t), engine_finds(literal_regex, cs, t)) << w << " / " << t;
                }
            }
        }
    }
    // Among them are regexes that can match an empty text, such as "a|.*" and "^$", and one that
    // carries its own case flag: "(?i)ȺBC" ignores case in the case-sensitive round too.
    std::vector<std::string> regexes = {"^(re|aw|sv): *fix", "release [0-9]+\\.[0-9]+", "troll@", "\\bquestion\\b",
                                        "colou?r",           "kelvin",                 "ärger",  "x.y",
                                        "a|.*",              "^$",                     "c$",     "(?s)abc.def",
                                        "[[:upper:]]{3}",    "\\x{212A}",               "istanbul", "\\x{130}stanbul",
                                        "ask",               "stra",                   "ärger: *fix", "[aä]pfel", "(?i)ȺBC",
                                        "ⱥbc"};
    for (bool cs : {false, true}) {
        for (const auto& r : regexes) {
            auto p = filters::compile_regex(r, cs);
            ASSERT_TRUE(p) << r;
            for (const auto& t : sample_texts)
                EXPECT_EQ(p->search(t), engine_finds(r, cs, t)) << "'" << r << "' cs " << cs << " on '" << t << "'";
        }
    }
}

// The same through a batch, where texts are prepared once for many patterns.
TEST(Patterns, BatchAgreesWithSingleTests) {
    Filters d;
    std::vector<std::string> values = {"win*95", "k", "s", "troll", "colou?r", "fix", "re", "ärger", "x*y", "e"};
    for (const auto& v : values) {
        for (Field field : {Field::Subject, Field::From, Field::References}) {
            d.filter.push_back(make_filter(v, {cond(field, Op::Contains, v)}));
            d.filter.push_back(make_filter(v, {cond(field, Op::Regex, v)}));
        }
    }
    CompiledFilters c = d.compile("s", "g", now);
    // Needed for what follows: with no filter left out, c.filters[f] and d.filter[f] are the same
    // filter, and the name shown on a failure is the right one.
    ASSERT_TRUE(c.errors.empty());
    std::vector<Article> articles;
    for (const auto& t : sample_texts) {
        Article a = with_subject(t);
        a.from_name = t;
        a.from_addr = t.empty() ? "" : "x@y";
        a.references = {t, "<r@x>"};
        articles.push_back(a);
    }
    std::vector<FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(FilterInput::of(a));
    // Plain patterns on every field that only highlight: with them each slot
    // gets its bigram set, as in a real batch.
    Filters pads;
    for (Field field : {Field::Subject, Field::From, Field::References})
        for (const char* v : {"abc", "line", "zzz*q"})
            pads.filter.push_back(make_filter("pad", {cond(field, Op::Contains, v)}, Action::Highlight));
    CompiledFilters padding = pads.compile("s", "g", now);
    for (std::size_t f = 0; f < c.filters.size(); ++f) {
        // One filter under test at a time. The padding only highlights, so `hide` can come from no
        // other filter, and the copy keeps the padding unchanged for the next round.
        CompiledFilters one = padding;
        one.filters.insert(one.filters.begin(), c.filters[f]);
        one.now = now;
        auto v = one.evaluate(inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(v[i].hide, c.filters[f].conditions[0].matches(inputs[i], now))
                << d.filter[f].name << " on '" << articles[i].subject << "'";
    }
}

// Whole batches against the plain evaluation: every field and op, mixed
// rules, whole-thread rules, the bozo bin and notable posters, and subjects
// and authors that come back (their answers are kept between articles).
TEST(Patterns, BatchAgreesWithThePlainEvaluation) {
    Filters d;
    const std::vector<std::string> values = {"win*95", "k",   "troll",    "colou?r", "x?y", "fix",
                                             "ärger",  "x*y", "a.b",      "@",       "K",   "line two"};
    // Drives the mix: every third condition is case-sensitive, the action changes with each
    // filter, every seventh has the whole-thread effect. There are five ops, so n % 5 == 0 falls
    // on Contains each time and adds the Lines condition there, with Match::All for n = 0 or 10
    // and Match::Any for n = 5 or 15.
    int n = 0;
    for (const auto& v : values) {
        for (Field field : {Field::Subject, Field::From, Field::MessageId, Field::References}) {
            for (Op op : {Op::Contains, Op::NotContains, Op::Is, Op::IsNot, Op::Regex}) {
                Filter f = make_filter(v, {cond(field, op, v, n % 3 == 0)}, static_cast<Action>(n % 4));
                f.whole_thread = n % 7 == 0;
                if (n % 5 == 0) {
                    f.conditions.push_back(cond(Field::Lines, Op::Greater, "10"));
                    f.match = n % 2 ? Match::Any : Match::All;
                }
                d.filter.push_back(f);
                ++n;
            }
        }
    }
    d.bozo = {Bozo{"k", "", 0, BozoAction::Hide, true}, Bozo{"", "*@y", 0}, Bozo{"win", "x?y", 0}};
    d.notable = {Notable{"ärger", "", 0}, Notable{"", "a.b", 0}};
    std::vector<Article> articles;
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < sample_texts.size(); ++i) {
            const std::string& t = sample_texts[i];
            Article a = with_subject(t);
            // Round 0 gives unique IDs such as <5@x>; later rounds use the sample text itself, so
            // the Message-ID filters meet all samples, and rounds 1 and 2 share their IDs and so
            // their whole-thread marks.
            a.message_id = round == 0 ? "<" + std::to_string(i) + "@x>" : t;
            a.from_name = sample_texts[(i + round) % sample_texts.size()];
            a.from_addr = round == 1 ? "" : t;
            // Article 10 of a round names <5@x>, an article of round 0, and its own subject text,
            // which is a Message-ID in rounds 1 and 2. So whole-thread marks have somewhere to go.
            a.references = {"<" + std::to_string(i / 2) + "@x>", t};
            a.lines = static_cast<std::int64_t>(i);
            articles.push_back(a);
        }
    }
    std::vector<FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(FilterInput::of(a));
    CompiledFilters c = d.compile("s", "g", now);
    ASSERT_TRUE(c.errors.empty()) << c.errors.front();
    // Each filter, bozo-bin entry and notable poster on its own beside plain
    // filters that only mark interesting (so its effects are not hidden by
    // others'), then all together.
    Filters pads;
    for (Field field : {Field::Subject, Field::From, Field::References})
        for (const char* v : {"abc", "line", "zzz*q", "e"})
            pads.filter.push_back(make_filter("pad", {cond(field, Op::Contains, v)}, Action::Interesting));
    const CompiledFilters padding = pads.compile("s", "g", now);
    std::vector<CompiledFilters> batches;
    for (const auto& f : c.filters) {
        batches.push_back(padding);
        batches.back().filters.push_back(f);
    }
    for (const auto& b : c.bozos) {
        batches.push_back(padding);
        batches.back().bozos.push_back(b);
    }
    for (const auto& m : c.notables) {
        batches.push_back(padding);
        batches.back().notables.push_back(m);
    }
    // All rules at once and without padding, so several rules meet on one text and their marks add
    // up.
    batches.push_back(c);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const auto fast = batches[b].evaluate(inputs);
        const auto plain = filters::evaluate_one_at_a_time(batches[b], inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(fast[i], plain[i]) << "batch " << b << ", article " << i << " '" << articles[i].subject << "'";
    }
}

// A reply's subject is judged from the literals found in the subject it
// follows and those that begin in its "Re: ": literals across that head and
// within it, of one byte, with and without case, beyond ASCII, all in one
// set (found in one pass) and each alone (sought by itself).
TEST(Patterns, ReplySubjectsAgreeWithThePlainEvaluation) {
    // The second value is case sensitivity. ": wi" and "re: w" can begin in the "Re: " and end in
    // the subject behind it; "re" and ":" can lie wholly in the head; "win" lies in the base.
    const std::vector<std::pair<std::string, bool>> literals = {
        {"re: w", false}, {"Re: W", true}, {"RE: w", true}, {": wi", false}, {"e", false},  {":", false},
        {"re", false},    {" w", false},   {"win", false},  {"ärger", false}, {"s", true},   {"e: Ä", false}};
    const std::vector<std::string> bases = {"win 95", "Win95", "W", "", "Ärger", "re: win", "x", "üwin", "s"};
    std::vector<Article> articles;
    // Each base comes as itself, as a reply twice running and as a reply to the reply, so a
    // subject follows both its own base and an equal subject.
    for (const auto& b : bases)
        for (const std::string& s : {b, "Re: " + b, "Re: " + b, "Re: Re: " + b}) articles.push_back(with_subject(s));
    std::vector<FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(FilterInput::of(a));
    std::vector<Filters> sets(1);
    for (std::size_t k = 0; k < literals.size(); ++k) {
        const auto& [literal, cs] = literals[k];
        Filter f = make_filter(literal, {cond(Field::Subject, Op::Contains, literal, cs)}, static_cast<Action>(k % 4));
        // Set 0 collects all the literals and each later set holds one. emplace_back may move the
        // sets, so sets[0] is looked up anew each time and no reference is kept.
        sets[0].filter.push_back(f);
        sets.emplace_back().filter.push_back(f);
    }
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const CompiledFilters c = sets[k].compile("s", "g", now);
        ASSERT_TRUE(c.errors.empty()) << c.errors.front();
        const auto fast = c.evaluate(inputs);
        const auto plain = filters::evaluate_one_at_a_time(c, inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(fast[i], plain[i]) << "set " << k << ", subject '" << articles[i].subject << "'";
    }
}

// References searched for plain words alone are looked at one by one, and
// what is found in each is kept for the next articles naming it: more
// distinct references than places to keep them, some coming back.
TEST(Patterns, RepeatedReferencesAgreeWithThePlainEvaluation) {
    Filters d;
    for (const char* v : {"7@", "<1", "b.c", "X.ORG"})
        d.filter.push_back(make_filter(v, {cond(Field::References, Op::Contains, v, v[0] == 'X')}));
    d.filter.push_back(make_filter("thread", {cond(Field::References, Op::Contains, "3@a")}, Action::Highlight));
    d.filter.back().whole_thread = true;
    std::vector<Article> articles;
    for (int i = 0; i < 60; ++i) {
        Article a;
        a.message_id = "<" + std::to_string(i) + "@x.org>";
        // Three rhythms: the first reference returns every seven articles, the second is the
        // article's own, and the third is shared by three neighbours, <27@x> for i = 6, 7 and 8.
        a.references = {"<" + std::to_string(i % 7) + "@a.b.c>", "<" + std::to_string(i) + "@x.org>",
                        "<" + std::to_string(i / 3) + "7@x>"};
        // Clearing comes before the push below, so article 5 has no references at all, while
        // article 20 keeps the single one added afterwards.
        if (i % 5 == 0) a.references.clear();
        if (i % 4 == 0) a.references.push_back(i % 8 ? "<1@X.ORG>" : "<1@x.org>");
        articles.push_back(a);
    }
    std::vector<FilterInput> inputs;
    for (const auto& a : articles) inputs.push_back(FilterInput::of(a));
    const CompiledFilters c = d.compile("s", "g", now);
    ASSERT_TRUE(c.errors.empty()) << c.errors.front();
    const auto fast = c.evaluate(inputs);
    const auto plain = filters::evaluate_one_at_a_time(c, inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(fast[i], plain[i]) << "article " << i;
}

TEST(Patterns, RefusedPatternsMatchNothing) {
    // Far beyond the engine's memory limit.
    std::string huge;
    for (int i = 0; i < 200000; ++i) huge += "?";
    EXPECT_FALSE(filters::compile_pattern(huge, false, false));
    Filters d;
    // NotContains is the telling op: if a refused pattern merely found nothing, its negation would
    // hold for the subject "x" and hide the article.
    d.filter.push_back(make_filter("huge", {cond(Field::Subject, Op::NotContains, huge)}));
    d.filter.push_back(make_filter("huge group", {cond(Field::Subject, Op::Contains, "x")}));
    // A group pattern that is refused fits no group, so the filter is left out even though its
    // condition would match.
    d.filter.back().groups = {huge};
    d.bozo.push_back(Bozo{huge, "", 0});
    CompiledFilters c = d.compile("s", "g", now);
    EXPECT_TRUE(c.errors.empty());
    // The one filter left is `huge`, which stays in with a condition that never holds; a refused
    // pattern is not reported as an error, unlike a bad regex.
    ASSERT_EQ(c.filters.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ConditionTest::Never>(c.filters[0].conditions[0].kind));
    EXPECT_TRUE(c.bozos.empty());
    Article a = with_subject("x");
    EXPECT_EQ(run(d, {a}, "s", "g")[0], FilterVerdict{});
}

}  // namespace
}  // namespace rv
