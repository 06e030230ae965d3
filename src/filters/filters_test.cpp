/*
 * Checks reading TOML text into records and writing it back, saving and loading on disk with the
 * failures that can happen there, and the expiry of bozo-bin entries. The round-trip cases compare
 * whole documents with the defaulted operator==, so a field lost on the way shows up as a
 * difference. full_document() supplies the filled-in sample, and parse_ok() turns a parse result
 * into a plain value. Cases that write to disk work in a TempDir of their own.
 */
#include "filters/filters.h"
#include "base/testing.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace rv {
namespace {

using testing::TempDir;

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. On a failed parse the test is already marked failed with the error's
// text, and the empty document lets it run on.
Filters parse_ok(std::string_view text) {
    auto f = Filters::parse(text);
    EXPECT_TRUE(f.has_value()) << (f ? "" : f.error().text());
    return f ? *f : Filters{};
}

// The second filter and the second bozo entry leave fields at their defaults, so both filled-in
// and left-out keys are covered. Filter `b` still has one blank condition, which comes from the
// member initialiser.
Filters full_document() {
    Filters d;
    d.bozo_expire_days = 30;
    Filter a;
    a.name = "Spam";
    a.server = "news.example";
    a.groups = {"comp.*", "alt.test"};
    a.match = Match::Any;
    // Condition values are text for every field, so the line count is the string "500", not a
    // number.
    a.conditions = {Condition{Field::Subject, Op::Contains, "win*95", false},
                    Condition{Field::Lines, Op::Greater, "500", true}};
    a.action = Action::MarkRead;
    a.whole_thread = true;
    d.filter.push_back(a);
    Filter b;
    b.name = "only name";
    d.filter.push_back(b);
    d.bozo.push_back(Bozo{"Troll", "", 1700000000, BozoAction::Hide, true});
    d.bozo.push_back(Bozo{"", "*@spam.example", 0, BozoAction::MarkRead, false});
    d.notable.push_back(Notable{"Friend", "friend@example.org", 1600000000});
    return d;
}

TEST(FilterRecords, DefaultFilterIsTheTemplate) {
    Filter f = Filter::make_default();
    EXPECT_EQ(f.name, "");
    EXPECT_TRUE(f.enabled);
    EXPECT_FALSE(f.server);
    EXPECT_TRUE(f.groups.empty());
    EXPECT_EQ(f.match, Match::All);
    ASSERT_EQ(f.conditions.size(), 1u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(f.conditions[0], (Condition{Field::Subject, Op::Contains, "", false}));
    EXPECT_EQ(f.action, Action::Hide);
    EXPECT_FALSE(f.whole_thread);
    EXPECT_TRUE(f.has_empty_condition());
    // Blank covers Unicode spaces such as U+3000, not just ASCII ones.
    f.conditions[0].value = " \t\u3000";
    EXPECT_TRUE(f.has_empty_condition());
    f.conditions[0].value = " x ";
    EXPECT_FALSE(f.has_empty_condition());
    f.conditions.push_back(Condition{Field::Lines, Op::Less, " ", false});
    EXPECT_TRUE(f.has_empty_condition());
}

TEST(FilterRecords, SpellingsAndLabels) {
    EXPECT_EQ(filters::spelling(Field::MessageId), "message-id");
    EXPECT_EQ(filters::spelling(Op::NotContains), "not-contains");
    EXPECT_EQ(filters::spelling(Action::MarkRead), "mark-read");
    EXPECT_EQ(filters::spelling(BozoAction::Hide), "hide");
    EXPECT_EQ(filters::spelling(Match::Any), "any");
    EXPECT_EQ(filters::label(Field::Age), "Age (days)");
    EXPECT_EQ(filters::label(Field::Number), "Article number");
    EXPECT_EQ(filters::label(Field::MessageId), "Message-ID");
    EXPECT_FALSE(filters::is_number_field(Field::References));
    EXPECT_TRUE(filters::is_number_field(Field::Lines));
}

TEST(FiltersFile, ReadsEveryKey) {
    std::string text = testing::read_file(std::filesystem::path(RV_TEST_DATA) / "full.toml");
    // full.toml and full_document() describe the same document, so changing one calls for the same
    // change in the other.
    EXPECT_EQ(parse_ok(text), full_document());
}

TEST(FiltersFile, RoundTripsThroughText) {
    Filters d = full_document();
    // A missing `conditions` key reads as one blank condition, so the writer has to put down an
    // explicit empty list here; leaving the key out would bring back one condition.
    d.filter[1].conditions.clear();  // no conditions at all must stay so
    d.filter.push_back(Filter::make_default());
    d.filter.back().name = "quotes \" and \\ and\nnewline, é";
    d.filter.back().conditions[0].value = "[\"a\"]";
    // Times before 1970 are negative and must keep their sign.
    d.bozo.push_back(Bozo{"", "x", -5, BozoAction::Hide, false});
    auto text = d.to_toml();
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_ok(*text), d);
}

TEST(FiltersFile, LayoutLeavesOutDefaultsAsItShould) {
    Filters d;
    Filter f = Filter::make_default();
    f.name = "n";
    f.conditions[0].value = "v";
    d.filter.push_back(f);
    d.bozo.push_back(Bozo{"", "a@b", 5, BozoAction::MarkRead, false});
    d.notable.push_back(Notable{"N", "", 0});
    auto text = d.to_toml();
    ASSERT_TRUE(text);
    // Compared byte for byte. No server, an empty group list, a false case_sensitive and an empty
    // name or address are left out, while enabled, match, action, whole_thread, added and
    // bozo_expire_days are written even at their defaults.
    EXPECT_EQ(*text,
              "bozo_expire_days = 0\n"
              "\n[[filter]]\n"
              "name = \"n\"\n"
              "enabled = true\n"
              "match = \"all\"\n"
              "conditions = [\n"
              "    { field = \"subject\", op = \"contains\", value = \"v\" },\n"
              "]\n"
              "action = \"hide\"\n"
              "whole_thread = false\n"
              "\n[[bozo]]\n"
              "address = \"a@b\"\n"
              "added = 5\n"
              "action = \"mark-read\"\n"
              "whole_thread = false\n"
              "\n[[notable]]\n"
              "name = \"N\"\n"
              "added = 0\n");
}

TEST(FiltersFile, HeaderOnlyAndEmptyDocument) {
    EXPECT_EQ(parse_ok(std::string(filters_header) + "\n\n"), Filters{});
    EXPECT_EQ(parse_ok(""), Filters{});
    TempDir dir;
    auto path = dir.path() / "sub" / "filters.toml";
    ASSERT_TRUE(Filters{}.save(path));
    EXPECT_EQ(testing::read_file(path),
              "# Ravlo filters and bozo bin. Edit in Tools > Filters / Bozo bin, or by hand.\n\n"
              "bozo_expire_days = 0\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub" / "filters.toml.tmp"));
}

TEST(FiltersFile, MissingKeysTakeDefaults) {
    Filters d = parse_ok("[[filter]]\nname = \"x\"\n[[bozo]]\nname = \"b\"\n");
    ASSERT_EQ(d.filter.size(), 1u);
    Filter want = Filter::make_default();
    want.name = "x";
    EXPECT_EQ(d.filter[0], want);
    ASSERT_EQ(d.bozo.size(), 1u);
    EXPECT_EQ(d.bozo[0], (Bozo{"b", "", 0, BozoAction::MarkRead, false}));
}

TEST(FiltersFile, InlineTablesAndUnknownKeys) {
    // Inline arrays of tables must read the same as [[filter]] sections, and unknown keys are
    // passed over at the top level, in a filter, in a condition and in a bozo entry.
    Filters d = parse_ok(
        "# comment\n"
        "future = 1\n"
        "filter = [{ name = \"a\", colour = \"red\", conditions = [{ field = \"from\", value = \"x\", extra = [1] }] }]\n"
        "bozo = [{ address = \"q\", note = \"n\" }]\n"
        "notable = [{ name = \"n\" }]\n");
    ASSERT_EQ(d.filter.size(), 1u);
    EXPECT_EQ(d.filter[0].conditions, (std::vector<Condition>{{Field::From, Op::Contains, "x", false}}));
    EXPECT_EQ(d.bozo.size(), 1u);
    EXPECT_EQ(d.notable.size(), 1u);
    // Unknown keys are not carried in the records, so loading and saving a file drops them.
    auto again = d.to_toml();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find("colour"), std::string::npos);
    EXPECT_EQ(again->find("future"), std::string::npos);
}

TEST(FiltersFile, ErrorsForTheWholeFile) {
    struct Case {
        std::string text;
        std::string message;  // the reader's message, without the framing
    };
    // Spellings are matched exactly, including case and the hyphen. The values -1 and 4294967296
    // lie just outside the 32-bit unsigned range on either side, and 9223372036854775808 is one
    // above the largest signed 64-bit number. `highlight` is good for a filter's action but not
    // for a bozo entry's.
    std::vector<Case> cases = {
        {"[[filter]]\nmatch = \"ALL\"\n", "unknown variant `ALL`, expected `all` or `any`"},
        {"[[filter]]\naction = \"mark_read\"\n",
         "unknown variant `mark_read`, expected one of `hide`, `mark-read`, `highlight`, `interesting`"},
        {"bozo_expire_days = -1\n", "invalid value: integer `-1`, expected u32"},
        {"bozo_expire_days = 4294967296\n", "invalid value: integer `4294967296`, expected u32"},
        {"[[bozo]]\nadded = 9223372036854775808\n", "integer number overflowed"},
        {"[[filter]]\nenabled = \"yes\"\n", "invalid type: string \"yes\", expected a boolean"},
        {"[[filter]]\ngroups = \"comp.*\"\n", "invalid type: string \"comp.*\", expected a sequence"},
        {"[[filter]]\nconditions = [{ op = 5 }]\n", "invalid type: integer `5`, expected a string"},
        {"filter = [1979-05-27]\n", "invalid type: map, expected struct Filter"},
        {"[[bozo]]\naction = \"highlight\"\n", "unknown variant `highlight`, expected `hide` or `mark-read`"},
        {"[[notable]]\nadded = 1.5\n", "invalid type: floating point `1.5`, expected i64"},
    };
    for (const auto& c : cases) {
        auto r = Filters::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        const auto* parse = std::get_if<FiltersError::Parse>(&r.error().kind);
        ASSERT_TRUE(parse) << c.text;
        EXPECT_EQ(parse->error.message, c.message) << c.text;
        EXPECT_NE(r.error().text().find(c.message), std::string::npos);
    }
    // A key twice in one table.
    auto twice = Filters::parse("[[filter]]\nname = \"a\"\nname = \"b\"\n");
    ASSERT_FALSE(twice);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Parse>(twice.error().kind));
}

TEST(FiltersFile, ParseErrorTextIsTheFramedReport) {
    auto r = Filters::parse("[[filter]]\nmatch = \"ALL\"\n");
    ASSERT_FALSE(r);
    // The column counts from 1: `match = ` takes eight characters, so the value starts at column
    // 9, and the five carets cover ALL with its quotes.
    EXPECT_EQ(r.error().text(),
              "TOML parse error at line 2, column 9\n"
              "  |\n"
              "2 | match = \"ALL\"\n"
              "  |         ^^^^^\n"
              "unknown variant `ALL`, expected `all` or `any`");
}

TEST(FiltersFile, LoadMissingUnreadableAndBadText) {
    TempDir dir;
    auto missing = Filters::load(dir.path() / "filters.toml");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, Filters{});

    // A path that exists but is a folder is an error, unlike a missing one, which gives an empty
    // document.
    auto folder = Filters::load(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Io>(folder.error().kind));
    EXPECT_EQ(folder.error().text(), std::make_error_code(std::errc::is_a_directory).message());

    // Bytes that are not UTF-8 are reported as a reading failure (Io), not as a TOML error.
    testing::write_file(dir.path() / "bad.toml", "[[filter]]\nname = \"\xff\"\n");
    auto bad = Filters::load(dir.path() / "bad.toml");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Io>(bad.error().kind));

    testing::write_file(dir.path() / "broken.toml", "[[filter]\n");
    auto broken = Filters::load(dir.path() / "broken.toml");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Parse>(broken.error().kind));
}

TEST(FiltersFile, SaveAndLoadBack) {
    TempDir dir;
    auto path = dir.path() / "a" / "b" / "filters.toml";
    Filters d = full_document();
    ASSERT_TRUE(d.save(path));
    EXPECT_TRUE(testing::read_file(path).starts_with(std::string(filters_header) + "\n\n"));
    auto back = Filters::load(path);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, d);
    // Saving again replaces the file whole.
    d.filter.clear();
    // The document is now shorter, so any tail of the old file left behind would show in the
    // reload.
    ASSERT_TRUE(d.save(path));
    EXPECT_EQ(*Filters::load(path), d);
}

TEST(FiltersFile, FailedSavesKeepTheOldFile) {
    TempDir dir;
    auto path = dir.path() / "filters.toml";
    ASSERT_TRUE(full_document().save(path));
    std::string before = testing::read_file(path);

    Filters bad;
    bad.filter.push_back(Filter::make_default());
    // A UTF-8 lead byte with nothing after it, so to_toml cannot write the name.
    bad.filter[0].name = "\xc3";
    auto r = bad.save(path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Serialize>(r.error().kind));
    EXPECT_EQ(testing::read_file(path), before);

    // The temporary file's name is taken by a folder: the move cannot happen.
    std::filesystem::create_directories(dir.path() / "filters.toml.tmp" / "x");
    // The inner `x` keeps the folder from being empty, so a plain remove cannot clear it out of
    // the way.
    auto io = Filters{}.save(path);
    ASSERT_FALSE(io);
    EXPECT_TRUE(std::holds_alternative<FiltersError::Io>(io.error().kind));
    EXPECT_EQ(testing::read_file(path), before);

    // A folder at the file's own name: the rename fails, and the complete
    // temporary file goes with the failure.
    std::filesystem::create_directories(dir.path() / "busy" / "filters.toml" / "x");
    auto busy = Filters{}.save(dir.path() / "busy" / "filters.toml");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().text(), std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "busy" / "filters.toml.tmp"));
}

TEST(BozoExpiry, CutOffAndOrder) {
    const std::int64_t now = 1'800'000'000;
    const std::int64_t day = 86400;
    Filters d;
    // With 30 days the cut-off is 1,797,408,000. `a` is one second before it and goes, `b` is
    // exactly on it and stays, `c` has 0 and never expires, `d` is new, and `e` at 1 is long past.
    d.bozo = {Bozo{"a", "", now - 30 * day - 1}, Bozo{"b", "", now - 30 * day}, Bozo{"c", "", 0},
              Bozo{"d", "", now}, Bozo{"e", "", 1}};
    Filters never = d;
    // Zero days turns expiry off, so even `e` stays.
    EXPECT_FALSE(never.expire_bozos(now));
    EXPECT_EQ(never, d);

    d.bozo_expire_days = 30;
    EXPECT_TRUE(d.expire_bozos(now));
    std::vector<std::string> names;
    for (const auto& b : d.bozo) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_FALSE(d.expire_bozos(now));

    auto kept = filters::retain_unexpired_bozos({Bozo{"x", "", 5}, Bozo{"y", "", 0}, Bozo{"z", "", 4}}, 5);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "x");
    EXPECT_EQ(kept[1].name, "y");

    // A clock at the bottom of the range does not wrap the cut-off around.
    Filters edge;
    edge.bozo_expire_days = 1;
    edge.bozo = {Bozo{"x", "", std::numeric_limits<std::int64_t>::min()}};
    // Taking a day from a time five seconds above the minimum would overflow; a wrapped cut-off
    // would land near the maximum and drop the entry.
    EXPECT_FALSE(edge.expire_bozos(std::numeric_limits<std::int64_t>::min() + 5));
}

}  // namespace
}  // namespace rv
