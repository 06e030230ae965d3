/*
 * Checks the text format in memory first, through round trips, exact output and damaged input,
 * then the file handling in a temporary folder. The file tests follow one path through several
 * saves and loads, so their steps depend on the order they stand in.
 */
#include "app/ui_state.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

TEST(UiState, FormatThenParseGivesTheSameState) {
    // The last case passes an explicit length, since a string built from the bare literal would
    // end at the zero byte inside it.
    const std::vector<UiState> cases = {
        {},
        {{{"ravlo_last_group", "news.example\ncomp.lang.c"}}, "[Window][Main]\nPos=0,0\nSize=1280,820\n\n"},
        {{{"ravlo_last_group", ""}}, ""},
        // Quotes, backslashes, control bytes, UTF-8 and bytes that are not UTF-8.
        {{{"k\"ey\\", "tab\there\r\n\x01\x7f"}, {"Ελληνικά", "Кириллица — ✓"}}, std::string("bad \xff\xfe utf-8 \0 nul", 19)},
    };
    for (const auto& state : cases) {
        auto text = ui_state::format(state);
        auto back = ui_state::parse(text);
        // Has to stop the test on failure, because the comparison below dereferences the result.
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        EXPECT_EQ(*back, state) << text;
    }
}

TEST(UiState, FormatIsReadableRon) {
    UiState state{{{"ravlo_last_group", "s\ng"}}, "[Window][A]\n"};
    // Pins the exact layout, including indentation and the trailing commas, so a change in
    // format's spacing fails here even if parse still reads it.
    EXPECT_EQ(ui_state::format(state),
              "(\n    storage: {\n        \"ravlo_last_group\": \"s\\ng\",\n    },\n"
              "    imgui: \"[Window][A]\\n\",\n)\n");
}

TEST(UiState, ParseAcceptsRonVariantsAndRejectsDamage) {
    // Differs from format's output in its leading comment, the field order, the spacing and the
    // missing last comma.
    auto ok = ui_state::parse("// comment\n( imgui: \"\\u{48}\\u{416}\\u{1F600}\" , storage:{\"a\":\"b\"} )");
    ASSERT_TRUE(ok) << ok.error();
    // The three escapes take one, two and four bytes in UTF-8, seven together.
    EXPECT_EQ(ok->imgui, "H\xD0\x96\xF0\x9F\x98\x80");
    EXPECT_EQ(ok->storage.at("a"), "b");
    EXPECT_TRUE(ui_state::parse("()"));
    EXPECT_TRUE(ui_state::parse("(storage: {},)"));

    // Each text breaks the grammar in its own way, such as a missing bracket, colon or comma, a
    // wrong value type, a surrogate, or text after the end.
    for (std::string_view bad : {"", "(", "(storage: {\"a\": \"b\"", "(imgui: \"open", "(imgui: 3)",
                                 "(other: \"x\")", "(imgui: \"\\q\")", "(imgui: \"\\u{D800}\")",
                                 "(imgui: \"\\u{110000}\")", "(imgui: \"\\u{}\")", "() trailing",
                                 "(storage: {\"a\" \"b\"})", "(imgui: \"x\" storage: {})"}) {
        EXPECT_FALSE(ui_state::parse(bad)) << bad;
    }
    auto err = ui_state::parse("(other: \"x\")");
    EXPECT_NE(err.error().find("unknown field `other`"), std::string::npos) << err.error();
}

TEST(UiState, SaveReplacesTheFileAndLoadReadsIt) {
    testing::TempDir dir;
    auto path = dir.path() / "data" / "ui-state.ron";
    auto missing = ui_state::load(path);
    // The folder is missing too, and that still counts as an empty state.
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, UiState{});

    UiState state{{{"ravlo_last_group", "s\ng"}}, "[Table][0x1]\n"};
    // save returns an error_code, which is true on failure, so false means it worked. The first
    // save also has to create the data folder.
    ASSERT_FALSE(ui_state::save(path, state));
    state.storage["ravlo_last_group"] = "";
    ASSERT_FALSE(ui_state::save(path, state));
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "ui-state.ron.tmp"));
    auto back = ui_state::load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);

}

TEST(UiState, AnUnreadableFileIsKeptBesideAsBad) {
    testing::TempDir dir;
    const auto path = dir.path() / "ui-state.ron";
    const auto bad = dir.path() / "ui-state.ron.bad";
    testing::write_file(bad, "an older unreadable state");
    testing::write_file(path, "(imgui: 1)");
    auto damaged = ui_state::load(path);
    ASSERT_FALSE(damaged);
    // Only the ending is compared, leaving the parser's wording free to change.
    EXPECT_TRUE(damaged.error().ends_with("; kept as " + bad.string())) << damaged.error();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testing::read_file(bad), "(imgui: 1)");  // the older copy replaced

    // Starting afresh then saving leaves the kept copy alone.
    ASSERT_FALSE(ui_state::save(path, UiState{}));
    EXPECT_EQ(testing::read_file(bad), "(imgui: 1)");
    EXPECT_TRUE(ui_state::load(path));

    // Not a file at all: kept aside the same way.
    fs::remove(path);
    // The older copy is a plain file, and a folder cannot be renamed over one.
    fs::remove(bad);
    // A folder at the file's path exists but cannot be read as a file, so it is no missing file.
    // Its child shows that the rename moves the contents along.
    fs::create_directories(path / "inside");
    auto folder = ui_state::load(path);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().starts_with("Is a directory; kept as ")) << folder.error();
    EXPECT_TRUE(fs::is_directory(bad / "inside"));
}

}  // namespace
}  // namespace rv
