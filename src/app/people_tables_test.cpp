/*
 * Checks the people windows' helpers without drawing a window: dates, the add rows, removing a row
 * and the expiry days. Tables of values cover the edges of each range, and the add tests reuse one
 * list and dialog, so their steps build on each other and depend on order. The last test takes a
 * clamped number of days on into the filter document.
 */
#include "app/people_tables.h"

#include <gtest/gtest.h>

#include <limits>

namespace rv::filters_dialog {
namespace {

TEST(FormatDay, UtcDatesAndTheNoDateDash) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "-"},
        {-1, "-"},
        {std::numeric_limits<std::int64_t>::min(), "-"},
        {1, "1970-01-01"},
        {86399, "1970-01-01"},
        {86400, "1970-01-02"},
        {951782400, "2000-02-29"},          // 00:00 on the leap day
        {951782400 + 86399, "2000-02-29"},  // its last second
        {951782400 + 86400, "2000-03-01"},
        {4107542400, "2100-03-01"},  // 2100 is no leap year
        {1766016000 + 5 * 3600, "2025-12-18"},
        {253402300799, "9999-12-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_day(c.seconds), c.text) << c.seconds;
}

TEST(PeopleAddRow, EnabledByANonBlankNameOrAddress) {
    EXPECT_FALSE(can_add({}));
    // A tab and a no-break space count as blank too, so trimming has to know more than the plain
    // space.
    EXPECT_FALSE(can_add({" \t", "\u00a0 "}));
    EXPECT_TRUE(can_add({"x", ""}));
    EXPECT_TRUE(can_add({"", "a@b"}));
}

TEST(PeopleAddRow, BozoIsTrimmedDatedMarkReadAndFieldsEmptied) {
    // The list starts with one entry, so the test also shows that a new one goes to the end.
    std::vector<Bozo> list(1);
    list[0].name = "first";
    PeopleDialog dialog{"  Some One \t", " one@example.com "};
    ASSERT_TRUE(add_bozo(list, dialog, 1000));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], (Bozo{"Some One", "one@example.com", 1000, BozoAction::MarkRead, false}));
    EXPECT_EQ(dialog.name, "");
    EXPECT_EQ(dialog.address, "");

    // An address alone, a name alone, the same person twice.
    dialog = {"", "x@y"};
    ASSERT_TRUE(add_bozo(list, dialog, 2000));
    EXPECT_EQ(list.back().name, "");
    EXPECT_EQ(list.back().address, "x@y");
    dialog = {"x", ""};
    ASSERT_TRUE(add_bozo(list, dialog, 2000));
    dialog = {"x", ""};
    ASSERT_TRUE(add_bozo(list, dialog, 2000));
    // Same name, no address, same date: the two entries are equal, and both are kept.
    EXPECT_EQ(list[3], list[4]);

    // Blank texts add nothing and are left as typed.
    dialog = {"  ", ""};
    EXPECT_FALSE(add_bozo(list, dialog, 3000));
    EXPECT_EQ(list.size(), 5u);
    // The text still has its two spaces: a refused add does not touch the fields.
    EXPECT_EQ(dialog.name, "  ");
}

TEST(PeopleAddRow, NotableIsTrimmedAndDated) {
    std::vector<Notable> list;
    PeopleDialog dialog{" Fan ", ""};
    ASSERT_TRUE(add_notable(list, dialog, 77));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (Notable{"Fan", "", 77}));
    EXPECT_TRUE(dialog.name.empty());
    dialog = {};
    EXPECT_FALSE(add_notable(list, dialog, 78));
}

TEST(PeopleTable, RemovingARowMovesTheRestUp) {
    std::vector<Notable> list(3);
    list[0].name = "a";
    list[1].name = "b";
    list[2].name = "c";
    EXPECT_FALSE(remove_row(list, std::nullopt));
    // Index 3 is one past the last of three rows.
    EXPECT_FALSE(remove_row(list, 3));
    ASSERT_TRUE(remove_row(list, 1));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a");
    EXPECT_EQ(list[1].name, "c");
    // Index 1 now means "c", which moved up when "b" went.
    ASSERT_TRUE(remove_row(list, 1));
    ASSERT_TRUE(remove_row(list, 0));
    EXPECT_TRUE(list.empty());
}

TEST(BozoExpiry, DaysStayInRangeAndTheLabelNamesNever) {
    const struct {
        double typed;
        std::uint32_t kept;
    } cases[] = {{0, 0}, {-5, 0}, {7, 7}, {7.6, 8}, {3650, 3650}, {3651, 3650}, {1e12, 3650},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    // Rounding comes before the limit check: 7.6 is kept as 8, and 3651 comes down to 3650.
    for (const auto& c : cases) EXPECT_EQ(clamp_expire_days(c.typed), c.kept) << c.typed;
    EXPECT_STREQ(expire_days_label(0), "days (0: never)");
    EXPECT_STREQ(expire_days_label(1), "days");
    EXPECT_STREQ(expire_days_label(3650), "days");
}

TEST(BozoExpiry, LoweringTheDaysLeavesTheListToTheNextStart) {
    // The window keeps every row; the filter document drops the old ones
    // when asked (at start), and never those without a date.
    Filters f;
    f.bozo = {Bozo{"old", "", 1000}, Bozo{"new", "", 100 * 86400}, Bozo{"undated", "", 0}};
    f.bozo_expire_days = clamp_expire_days(30);
    // It is ten seconds into day 100, so the limit of 30 days falls on day 70. "old" dates from
    // day 0 and goes, "new" is ten seconds old and stays, and "undated" has no age to compare.
    ASSERT_TRUE(f.expire_bozos(100 * 86400 + 10));
    ASSERT_EQ(f.bozo.size(), 2u);
    EXPECT_EQ(f.bozo[0].name, "new");
    EXPECT_EQ(f.bozo[1].name, "undated");
}

}  // namespace
}  // namespace rv::filters_dialog
