/*
 * Checks the personal word list against real files: parsing, rewriting after an added word, and
 * the error cases. Most tests load a list from a temporary folder, call add_word and compare the
 * file's bytes, since order and line endings are part of the result. Failures are provoked with
 * invalid bytes or with a folder standing where a file is expected.
 */
#include "spell/personal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv::spell {
namespace {

using testing::read_file;
using testing::write_file;

TEST(PersonalList, ReadsWordsSkippingCommentsAndBlankLines) {
    testing::TempDir dir;
    auto path = dir.path() / "user.dic";
    // Mixes CR LF and LF, padding, a line holding just a tab, and a curly apostrophe, which must
    // come back as the plain one.
    write_file(path, "# my words\r\n\r\n   zebu  \r\nit\xE2\x80\x99s\n\t\n");
    auto list = load_personal_list(path);
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(list->file, path);
    EXPECT_EQ(list->words, (std::set<std::string>{"it's", "zebu"}));
}

TEST(PersonalList, AddRewritesTheFileInByteOrder) {
    testing::TempDir dir;
    auto path = dir.path() / "user.dic";
    write_file(path, "# comment\n\n  zebu \n");
    auto list = load_personal_list(path);
    ASSERT_TRUE(list);
    ASSERT_TRUE(add_word(*list, "Zanzibar"));
    // The comment and the padding are gone because the file is rewritten from the set. 'Z' (0x5A)
    // sorts before 'z' (0x7A).
    EXPECT_EQ(read_file(path), "Zanzibar\nzebu\n");
    // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
    // \x99 escape.
    ASSERT_TRUE(add_word(*list, "o\xE2\x80\x99" "clock"));
    EXPECT_EQ(read_file(path), "Zanzibar\no'clock\nzebu\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "user.dic.tmp"));
}

TEST(PersonalList, MissingFileAndFolderAreCreatedByTheFirstWord) {
    testing::TempDir dir;
    auto path = dir.path() / "settings" / "deeper" / "user.dic";
    auto list = load_personal_list(path);
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_TRUE(list->words.empty());
    ASSERT_TRUE(add_word(*list, "zebu"));
    // Two folder levels were missing as well, so the write has to create them.
    EXPECT_EQ(read_file(path), "zebu\n");
}

TEST(PersonalList, UnreadableOrNotUtf8IsAnError) {
    testing::TempDir dir;
    auto bad = dir.path() / "latin.dic";
    // 0xE9 opens a three-byte UTF-8 sequence, and the line feed after it cannot continue one.
    write_file(bad, "caf\xE9\n");
    auto list = load_personal_list(bad);
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().text().starts_with("could not read " + bad.string() + ": ")) << list.error().text();

    auto folder = dir.path() / "folder.dic";
    std::filesystem::create_directories(folder);
    // A folder exists at the path, so this is a read error and not the missing-file case that
    // gives an empty list.
    EXPECT_FALSE(load_personal_list(folder));
}

TEST(PersonalList, ListWithoutFileOnlyChangesTheSet) {
    PersonalWordList list;
    // With no file set, add_word reports success right after the insert and writes nothing.
    ASSERT_TRUE(add_word(list, "zebu"));
    EXPECT_TRUE(list.contains("zebu"));
}

// A crash while the list is rewritten leaves at most a half-written
// temporary file: the list itself still holds the old words, and the next
// rewrite replaces the leftover.
TEST(PersonalList, SurvivesACrashDuringRewrite) {
    testing::TempDir dir;
    auto path = dir.path() / "user.dic";
    write_file(path, "alpha\nbeta\n");
    write_file(dir.path() / "user.dic.tmp", "alp");  // what the crash left

    auto list = load_personal_list(path);
    ASSERT_TRUE(list);
    // The list comes from user.dic alone; "alp" in the leftover must not show up as a word.
    EXPECT_EQ(list->words, (std::set<std::string>{"alpha", "beta"}));
    ASSERT_TRUE(add_word(*list, "gamma"));
    EXPECT_EQ(read_file(path), "alpha\nbeta\ngamma\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "user.dic.tmp"));
}

TEST(PersonalList, FailedRewriteKeepsTheOldFileAndTheWord) {
    testing::TempDir dir;
    auto path = dir.path() / "user.dic";
    write_file(path, "alpha\n");
    auto list = load_personal_list(path);
    ASSERT_TRUE(list);
    // The temporary file cannot be created: a folder is in its place.
    std::filesystem::create_directories(dir.path() / "user.dic.tmp");
    auto added = add_word(*list, "beta");
    ASSERT_FALSE(added);
    EXPECT_TRUE(added.error().text().starts_with("could not write " + path.string() + ": ")) << added.error().text();
    EXPECT_EQ(read_file(path), "alpha\n");
    // add_word inserts before it writes, so the word counts for this session although the file
    // still holds the old list.
    EXPECT_TRUE(list->contains("beta"));
}

TEST(PersonalList, ContainsFoldsCaseOfTheFirstLetterOnly) {
    PersonalWordList list;
    list.words = {"zebu", "Zanzibar", "\xC3\xA9t\xC3\xA9", "it's"};
    struct Case {
        const char* word;
        bool covered;
    };
    // "It's" passes by both rules at once: its 'I' is lowered to match the stored "it's".
    // "zanzibar" fails because a stored capital is not matched by a small letter.
    const Case cases[] = {
        {"zebu", true},        {"Zebu", true},       {"ZEBU", false},
        {"Zanzibar", true},    {"zanzibar", false},  {"\xC3\x89t\xC3\xA9", true},
        {"it\xE2\x80\x99s", true}, {"It's", true},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.contains(c.word), c.covered) << c.word;
}

}  // namespace
}  // namespace rv::spell
