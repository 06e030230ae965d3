/*
 * Holds the two legacy readers to tables of input text and expected results. Each row of a table
 * goes through the reader once, and records and notes are compared whole, so a change in wording,
 * order or a single field shows up. Expected dates come from a small calendar function here
 * instead of the reader's own arithmetic, and a fixed clock value marks the dates that could not
 * be read. A second bozo test covers what single lines cannot: line endings, blank lines and the
 * order across lines.
 */
#include "filters/legacy.h"

#include <gtest/gtest.h>

namespace rv::legacy {
namespace {

// Not a whole number of days (54400 seconds are left over), so it cannot equal a result of utc(),
// and a row shows clearly whether the date was read or replaced.
constexpr std::int64_t now = 1'750'000'000;

// Seconds since 1970 at midnight UTC. For 1 February 2024 the steps give year 2023, era 5, yoe 23,
// doy 337 and doe 8737, hence day 19754 and 1706745600.
std::int64_t utc(int y, int m, int d) {
    // Days from 1970-01-01, for the dates the table uses.
    auto days = [](int y, int m, int d) {
        // January and February count to the year before, so a leap day falls at the end of the
        // counted year and shifts no later month.
        y -= m <= 2;
        // Division truncates toward zero; the 399 makes it round down for negative years, which
        // keeps yoe within 0 to 399.
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
        // 1970. The cast keeps the product, and the seconds made from it, in 64 bits.
        return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    };
    return days(y, m, d) * 86400;
}

TEST(LegacyBozoList, Lines) {
    struct Case {
        std::string line;
        std::vector<Bozo> bozos;
        std::vector<std::string> notes;
    };
    const auto MR = BozoAction::MarkRead;
    // Flags are read from the left, first name, then address, then key phrase, and missing ones
    // count as off: "11" keeps both name and address, while "1" with an empty name leaves nothing.
    // Dates are day first unless only month first fits, as in 5/26/24, and 31/2/2023 runs on to 3
    // March. The 18-digit year fits 64 bits, but its seconds would not. Code 4294967300 is 2^32 +
    // 4, so cutting it to 32 bits would wrongly give Hide.
    std::vector<Case> cases = {
        // No tilde at all: flags 110, added now, plain mark-read.
        {"Troll : : whatever", {Bozo{"Troll", "", now, MR, false}}, {}},
        {"Troll:troll@x.example:1/2/2024~010~0", {Bozo{"", "troll@x.example", utc(2024, 2, 1), MR, false}}, {}},
        {"Troll:troll@x.example:1/2/2024~000~0", {}, {"Bozo \"Troll\" matched nothing; skipped"}},
        {"Troll:troll@x.example:1/2/2024~~0", {}, {"Bozo \"Troll\" matched nothing; skipped"}},
        {":a@b:1/2/2024~1~0", {}, {"Bozo \"a@b\" matched nothing; skipped"}},
        {"A:a@b:1/2/2024~11~0", {Bozo{"A", "a@b", utc(2024, 2, 1), MR, false}}, {}},
        // Dates.
        {"A::5/26/24~110", {Bozo{"A", "", utc(2024, 5, 26)}}, {}},
        {"A::06.05.2024~110", {Bozo{"A", "", utc(2024, 5, 6)}}, {}},
        {"A::2024-05-06~110", {Bozo{"A", "", utc(2024, 5, 6)}}, {}},
        {"A::13/13/2024~110", {Bozo{"A", "", now}}, {}},
        {"A::31/2/2023~110", {Bozo{"A", "", utc(2023, 3, 3)}}, {}},
        {"A::1/0/2023~110", {Bozo{"A", "", now}}, {}},
        {"A::2024-05~110", {Bozo{"A", "", now}}, {}},
        {"A::1/2/99999999999999999999~110", {Bozo{"A", "", now}}, {}},
        {"A::1/2/999999999999999999~110", {Bozo{"A", "", now}}, {}},
        // Only the first three runs count: 12, 30, 3 are month, day and year 2003.
        {"A::at 12:30 on 3.4.1999~110", {Bozo{"A", "", utc(2003, 12, 30)}}, {}},
        // Action codes.
        {"A::~110~3", {Bozo{"A", "", now, MR, true}}, {}},
        {"A::~110~ 2 ", {Bozo{"A", "", now, MR, true}}, {}},
        {"A::~110~4", {Bozo{"A", "", now, BozoAction::Hide, false}}, {}},
        {"A::~110~+4", {Bozo{"A", "", now, BozoAction::Hide, false}}, {}},
        {"A::~110~7", {Bozo{"A", "", now, MR, false}}, {}},
        {"A::~110~x", {Bozo{"A", "", now, MR, false}}, {}},
        {"A::~110~4294967300", {Bozo{"A", "", now, MR, false}}, {}},
        // Key phrases.
        {"A::~111~0~", {Bozo{"A", "", now}}, {}},
        {"A:a@b:~111~0~ buy now ~more",
         {Bozo{"A", "a@b", now}},
         {"Bozo \"A\": the key phrase \"buy now\" isn't supported; all their posts are caught"}},
        {":a@b:~011~0~spam",
         {Bozo{"", "a@b", now}},
         {"Bozo \"a@b\": the key phrase \"spam\" isn't supported; all their posts are caught"}},
        {"A:a@b:~001~0~spam",
         {},
         {"Bozo \"A\": the key phrase \"spam\" isn't supported; all their posts are caught",
          "Bozo \"A\" matched nothing; skipped"}},
        // Lines that hold nothing.
        {"   ", {}, {}},
        {"", {}, {}},
    };
    // The input line is printed with a mismatch, and EXPECT lets the remaining rows run.
    for (const auto& c : cases) {
        auto r = parse_bozo_list(c.line, now);
        EXPECT_EQ(r.bozos, c.bozos) << c.line;
        EXPECT_EQ(r.notes, c.notes) << c.line;
    }
}

TEST(LegacyBozoList, WholeText) {
    auto r = parse_bozo_list("A::~110~0\r\n  \r\n\nB::~110~4\r\nC", now);
    // Must stop the test on a wrong count, because the lines below index the vector.
    ASSERT_EQ(r.bozos.size(), 3u);
    EXPECT_EQ(r.bozos[0].name, "A");
    EXPECT_EQ(r.bozos[1].name, "B");
    EXPECT_EQ(r.bozos[1].action, BozoAction::Hide);
    EXPECT_EQ(r.bozos[2].name, "C");
    EXPECT_TRUE(r.notes.empty());
    auto notes = parse_bozo_list("::~110\nX::~000\n", now);
    EXPECT_TRUE(notes.bozos.empty());
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(notes.notes, (std::vector<std::string>{"Bozo \"\" matched nothing; skipped",
                                                     "Bozo \"X\" matched nothing; skipped"}));
}

TEST(LegacyFilterStrings, Table) {
    struct Case {
        std::string definition;
        std::optional<Condition> condition;  // absent: the note below
        std::string note;
    };
    // The value is everything after the second comma, so it may hold commas, and text keeps its
    // spaces. Operator 3 on a number means "at least", carried over as greater than one less: 10
    // becomes "9". The smallest 64-bit number has nothing below it and stays. Column 3 with "abc"
    // and operator 0 shows that the number is checked before the operator.
    std::vector<Case> cases = {
        {"0,4,Re: hello, world", Condition{Field::Subject, Op::Is, "Re: hello, world"}, ""},
        {"0,0, spaced ", Condition{Field::Subject, Op::Contains, " spaced "}, ""},
        {"1,1,troll", Condition{Field::From, Op::NotContains, "troll"}, ""},
        {"5,5,<id@x>", Condition{Field::MessageId, Op::IsNot, "<id@x>"}, ""},
        {" 0 , +0 ,x", Condition{Field::Subject, Op::Contains, "x"}, ""},
        {"0,4", Condition{Field::Subject, Op::Is, ""}, ""},
        {"3,3,10", Condition{Field::Lines, Op::Greater, "9"}, ""},
        {"3,3,0", Condition{Field::Lines, Op::Greater, "-1"}, ""},
        {"8,2,100", Condition{Field::Number, Op::Less, "100"}, ""},
        {"8,4, +007 ", Condition{Field::Number, Op::Is, "7"}, ""},
        {"3,5,-12", Condition{Field::Lines, Op::IsNot, "-12"}, ""},
        {"3,3,-9223372036854775808", Condition{Field::Lines, Op::Greater, "-9223372036854775808"}, ""},
        {"9,0,x", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"0", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"0,x", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"x,0,v", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"-1,0,v", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"", std::nullopt, "Filter \"F\" is damaged; skipped"},
        {"2,0,x", std::nullopt, "Filter \"F\" tests a fixed date; not supported, skipped"},
        {"4,0,x", std::nullopt, "Filter \"F\" tests the message body; not supported yet, skipped"},
        {"6,0,x", std::nullopt, "Filter \"F\" tests all header lines; not supported, skipped"},
        {"7,0,x", std::nullopt, "Filter \"F\" tests crossposting; not supported yet, skipped"},
        {"1,2,x", std::nullopt, "Filter \"F\": less / greater on text isn't supported; skipped"},
        {"0,3,x", std::nullopt, "Filter \"F\": less / greater on text isn't supported; skipped"},
        {"0,6,x", std::nullopt, "Filter \"F\": less / greater on text isn't supported; skipped"},
        {"3,0,5", std::nullopt, "Filter \"F\": \"contains\" on a number isn't supported; skipped"},
        {"8,1,5", std::nullopt, "Filter \"F\": \"contains\" on a number isn't supported; skipped"},
        {"8,9,5", std::nullopt, "Filter \"F\": \"contains\" on a number isn't supported; skipped"},
        {"3,2, 1 2", std::nullopt, "Filter \"F\": \" 1 2\" isn't a number; skipped"},
        {"3,0,abc", std::nullopt, "Filter \"F\": \"abc\" isn't a number; skipped"},
        {"3,2,+", std::nullopt, "Filter \"F\": \"+\" isn't a number; skipped"},
        {"3,2,9223372036854775808", std::nullopt, "Filter \"F\": \"9223372036854775808\" isn't a number; skipped"},
        {"8,2,", std::nullopt, "Filter \"F\": \"\" isn't a number; skipped"},
    };
    for (const auto& c : cases) {
        auto r = parse_registry_filter("F", c.definition);
        if (c.condition) {
            // The message is evaluated only when the assertion fails, and then the variant holds
            // the note, so this get does not throw.
            ASSERT_TRUE(std::holds_alternative<Filter>(r)) << c.definition << ": " << std::get<FilterNote>(r).text;
            // Starting from the default filter makes the comparison also prove that the reader
            // changes nothing but name and conditions.
            Filter want = Filter::make_default();
            want.name = "F";
            want.conditions = {*c.condition};
            EXPECT_EQ(std::get<Filter>(r), want) << c.definition;
        } else {
            // Guards the get below, which would throw on a Filter.
            ASSERT_TRUE(std::holds_alternative<FilterNote>(r)) << c.definition;
            EXPECT_EQ(std::get<FilterNote>(r).text, c.note) << c.definition;
        }
    }
    // The name stands in every note as it is, braces included.
    auto braces = parse_registry_filter("{x}", "2,0,");
    EXPECT_EQ(std::get<FilterNote>(braces).text, "Filter \"{x}\" tests a fixed date; not supported, skipped");
}

}  // namespace
}  // namespace rv::legacy
