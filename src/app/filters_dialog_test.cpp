/*
 * Checks the filter editor's rules on plain values, with no window. The tables cover the operator
 * kept or replaced on a change of field, and the splitting of the Groups text. The tests of
 * problems run real rules through the filter compiler and compare its messages with the hints
 * added after them. Labels and hints are compared as exact text, so a change of wording must be
 * made here as well.
 */
#include "app/filters_dialog.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using filters_dialog::problems;
using Lines = std::vector<std::string>;

// These two must match the hints in problems() letter for letter.
constexpr const char* fill_in = "Fill in every condition: until then this filter does nothing.";
constexpr const char* no_conditions = "With no conditions this filter does nothing.";

TEST(FiltersDialogLogic, OperatorsFollowTheFieldKind) {
    struct Case {
        Field from_field;
        Op from_op;
        Field to;
        Op expected;
    };
    // A change between kinds keeps an operator that both kinds offer, as IsNot shows, and
    // otherwise takes the first of the new kind: Is for numbers, Contains for text. A change
    // within one kind keeps even Regex or Greater.
    const Case cases[] = {
        {Field::Subject, Op::Contains, Field::Lines, Op::Is},
        {Field::Subject, Op::IsNot, Field::Bytes, Op::IsNot},
        {Field::Lines, Op::Less, Field::From, Op::Contains},
        {Field::From, Op::Regex, Field::Age, Op::Is},
        {Field::Age, Op::Greater, Field::Number, Op::Greater},
        {Field::Subject, Op::Regex, Field::References, Op::Regex},
    };
    for (const Case& c : cases) {
        // "12" and true both differ from the defaults of a new condition, so a reset would show up
        // below.
        Condition cond{c.from_field, c.from_op, "12", true};
        EXPECT_TRUE(filters_dialog::set_field(cond, c.to));
        EXPECT_EQ(cond.field, c.to);
        EXPECT_EQ(cond.op, c.expected) << filters::label(c.from_field) << " -> " << filters::label(c.to);
        // The value and the case box stay as they were.
        EXPECT_EQ(cond.value, "12");
        EXPECT_TRUE(cond.case_sensitive);
    }
    // Contains isn't offered for Lines, but set_field returns before it looks at the operator when
    // the field is the same.
    Condition same{Field::Lines, Op::Contains, "", false};
    EXPECT_FALSE(filters_dialog::set_field(same, Field::Lines));
    EXPECT_EQ(same.op, Op::Contains);  // as read from the file, not corrected
}

TEST(FiltersDialogLogic, OfferedOperatorsAndLabels) {
    // Collects the labels in the order offered, so the comparisons below check the menu order too.
    auto labels = [](Field f) {
        Lines out;
        for (Op op : filters_dialog::offered_ops(f)) out.emplace_back(filters_dialog::op_label(op));
        return out;
    };
    const Lines text = {"contains", "doesn't contain", "is", "is not", "matches regex"};
    const Lines number = {"is", "is not", "is less than", "is more than"};
    for (Field f : {Field::Subject, Field::From, Field::MessageId, Field::References}) EXPECT_EQ(labels(f), text);
    for (Field f : {Field::Lines, Field::Bytes, Field::Age, Field::Number}) EXPECT_EQ(labels(f), number);

    Lines fields;
    for (Field f : filters_dialog::fields) fields.emplace_back(filters_dialog::field_label(f));
    EXPECT_EQ(fields, (Lines{"Subject", "From", "Message-ID", "References", "Lines", "Bytes", "Age (days)",
                             "Article number"}));
    Lines actions;
    for (Action a : filters_dialog::actions) actions.emplace_back(filters_dialog::action_label(a));
    EXPECT_EQ(actions, (Lines{"Hide", "Mark as read", "Highlight", "Flag as interesting"}));
}

TEST(FiltersDialogLogic, ValueHintFollowsFieldAndOperator) {
    EXPECT_EQ(filters_dialog::value_hint({Field::Subject, Op::Contains, "", false}), "text (* and ? wildcards)");
    EXPECT_EQ(filters_dialog::value_hint({Field::From, Op::IsNot, "", false}), "text (* and ? wildcards)");
    EXPECT_EQ(filters_dialog::value_hint({Field::Subject, Op::Regex, "", false}), "a regular expression");
    EXPECT_EQ(filters_dialog::value_hint({Field::Lines, Op::Is, "", false}), "a number");
    // Contains doesn't fit a number field, yet the field alone decides the hint here.
    EXPECT_EQ(filters_dialog::value_hint({Field::Age, Op::Contains, "", false}), "a number");
}

TEST(FiltersDialogLogic, GroupsTextSplitsAtCommasAndJoinsWithCommaAndBlank) {
    struct Case {
        const char* typed;
        Lines groups;
    };
    // Empty and blank pieces vanish, so stray commas do no harm. A comma can't be part of a
    // pattern: "comp.la,ng.*" becomes two. The last row has an ideographic space and a no-break
    // space, which are trimmed like ASCII blanks.
    const Case cases[] = {
        {"", {}},
        {" , ,, ", {}},
        {"comp.lang.*", {"comp.lang.*"}},
        {"comp.lang.*,", {"comp.lang.*"}},
        {"comp.lang.*,,  alt.test ", {"comp.lang.*", "alt.test"}},
        {"comp.la,ng.*", {"comp.la", "ng.*"}},
        {"\u3000a.b\u00a0,c", {"a.b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(filters_dialog::split_groups(c.typed), c.groups) << c.typed;
    EXPECT_EQ(filters_dialog::join_groups(Lines{"comp.la", "ng.*"}), "comp.la, ng.*");
    EXPECT_EQ(filters_dialog::join_groups(Lines{}), "");
    EXPECT_EQ(filters_dialog::groups_hint, "every group; or e.g. comp.lang.*, news.software.readers");
}

TEST(FiltersDialogLogic, NewRuleIsNumberedByTheCountAlone) {
    const Filter f = filters_dialog::new_filter(3);
    EXPECT_EQ(f.name, "Filter 4");
    EXPECT_TRUE(f.enabled);
    EXPECT_FALSE(f.server);
    EXPECT_TRUE(f.groups.empty());
    EXPECT_EQ(f.match, Match::All);
    ASSERT_EQ(f.conditions.size(), 1u);
    // The single blank condition is why a new rule starts out with the fill-in hint.
    EXPECT_EQ(f.conditions[0], (Condition{Field::Subject, Op::Contains, "", false}));
    EXPECT_EQ(f.action, Action::Hide);
    EXPECT_FALSE(f.whole_thread);
    EXPECT_EQ(filters_dialog::new_filter(0).name, "Filter 1");
}

TEST(FiltersDialogLogic, ProblemsOfARule) {
    // One rule is changed step by step, so each expectation depends on the edits before it.
    Filter f = filters_dialog::new_filter(0);
    EXPECT_EQ(problems(f), Lines{fill_in});
    // A value of blanks alone counts as empty.
    f.conditions.push_back({Field::From, Op::Is, "  ", false});
    EXPECT_EQ(problems(f), Lines{fill_in});  // once, however many are blank
    f.conditions.clear();
    EXPECT_EQ(problems(f), Lines{no_conditions});

    f.conditions = {{Field::Subject, Op::Contains, "ok", false}};
    EXPECT_EQ(problems(f), Lines{});

    // A text value left in a number condition, and a broken expression: one
    // line each from the compiler, in condition order, with the rule's name.
    f.name = "Mine";
    // Both conditions are filled in, so the compiler looks at them and there is no hint, only its
    // two errors.
    f.conditions = {{Field::Lines, Op::Is, "many", false}, {Field::Subject, Op::Regex, "(open", false}};
    const Lines lines = problems(f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Filter \"Mine\": Lines: \"many\" isn't a number");
    // Only the start is compared; the explanation after the colon is left open.
    EXPECT_TRUE(lines[1].starts_with("Filter \"Mine\": regex \"(open\": ")) << lines[1];

    // Switched off, or limited to a server and group: still checked.
    f.enabled = false;
    // problems() clears the server and groups in its copy, so these settings must not change the
    // lines.
    f.server = "elsewhere";
    f.groups = {"alt.*"};
    EXPECT_EQ(problems(f), lines);

    // A blank value next to a bad one: the compiler skips the rule.
    f.conditions.push_back({Field::From, Op::Contains, "", false});
    // The two earlier errors disappear although their conditions are still in the rule; only the
    // hint is left.
    EXPECT_EQ(problems(f), Lines{fill_in});
}

TEST(FiltersDialogLogic, ProblemsAreWorkedOutAgainOnlyForAChangedRule) {
    FilterProblems cache;
    Filter f = filters_dialog::new_filter(0);
    EXPECT_EQ(filters_dialog::cached_problems(cache, f), Lines{fill_in});
    ASSERT_TRUE(cache.checked);
    // A rule with the same content reuses the lines.
    cache.lines = {"kept"};
    // The planted line could not come from problems(), so getting it back proves that nothing was
    // worked out again.
    EXPECT_EQ(filters_dialog::cached_problems(cache, f), Lines{"kept"});
    f.conditions[0].value = "x";
    // The new value makes the rule differ from the checked copy, and the planted line gives way to
    // an empty list.
    EXPECT_EQ(filters_dialog::cached_problems(cache, f), Lines{});
}

}  // namespace
}  // namespace rv
