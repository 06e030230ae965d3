/*
 * Checks reading, writing and the file handling of batches through their public functions. The
 * first tests work on text alone: they parse literals, compare fields and write the result back.
 * The last one uses real folders under the system's temporary directory to check missing files,
 * round trips and the wording of errors. Many messages are compared word for word, so rewording
 * one in the readers means changing it here too.
 */
#include "config/batches.h"
#include "base/testing.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace rv {
namespace {

namespace fs = std::filesystem;

// The process number keeps runs at the same time apart. The folder is emptied first because a
// process number can come round again and bring old files with it.
fs::path temp_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("rv_batches_test_" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. On failure
// the caller gets an empty list, so tests check the size with ASSERT before they index.
Batches parse_ok(std::string_view text) {
    auto b = Batches::from_toml(text);
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().text());
    return b ? *b : Batches{};
}

TEST(Batches, EmptyAndDefaults) {
    EXPECT_TRUE(parse_ok("").batch.empty());
    // A file with only the header comment must read as no batches, since that is what saving an
    // empty list writes.
    EXPECT_TRUE(parse_ok(std::string(batches_header) + "\n\n").batch.empty());
    Batches b = parse_ok("[[batch]]\nname = \"Morning\"\n");
    ASSERT_EQ(b.batch.size(), 1u);
    Batch expected;
    expected.name = "Morning";
    EXPECT_EQ(b.batch[0], expected);
    EXPECT_EQ(b.to_toml(),
              "[[batch]]\nname = \"Morning\"\ngroups = []\naction = \"headers\"\nevery_minutes = 0\nat_startup = false\n");
    EXPECT_EQ(Batches{}.to_toml(), "");
}

TEST(Batches, GroupsAndUnknownKeys) {
    // Unknown keys appear at the top level, with a plain value in a batch and with a nested table.
    // The second group pair has one string too many, and both batches have the same name, which
    // reading allows.
    Batches b = parse_ok(
        "version = 2\n"
        "[[batch]]\n"
        "colour = \"red\"\n"
        "name = \"A\"\n"
        "groups = [[\"News\", \"alt.test\"], [\"News\", \"comp.misc\", \"x\"]]\n"
        "action = \"headers-and-text\"\n"
        "every_minutes = 30\n"
        "at_startup = true\n"
        "extra = { deep = [1, 2] }\n"
        "[[batch]]\n"
        "name = \"A\"\n"
        "action = { headers = {} }\n");
    ASSERT_EQ(b.batch.size(), 2u);
    EXPECT_EQ(b.batch[0].groups, (std::vector<std::pair<std::string, std::string>>{{"News", "alt.test"},
                                                                                   {"News", "comp.misc"}}));
    EXPECT_EQ(b.batch[0].action, BatchAction::HeadersAndText);
    EXPECT_EQ(b.batch[0].every_minutes, 30u);
    EXPECT_TRUE(b.batch[0].at_startup);
    EXPECT_EQ(b.batch[1].name, "A");
    // An action may also be written as a table whose single key names the variant.
    EXPECT_EQ(b.batch[1].action, BatchAction::Headers);
    std::string text = b.to_toml();
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_EQ(text.find("version"), std::string::npos);
    EXPECT_NE(text.find("groups = [[\"News\", \"alt.test\"], [\"News\", \"comp.misc\"]]\n"), std::string::npos) << text;
    // Unknown keys and the third string were dropped at the first read, so writing and reading
    // again changes nothing more.
    EXPECT_EQ(parse_ok(text), b);
    // A date-time in place of a batch table is a batch at its defaults.
    Batches dt = parse_ok("batch = [1979-05-27]\n");
    ASSERT_EQ(dt.batch.size(), 1u);
    EXPECT_EQ(dt.batch[0], Batch{});
}

// Each case breaks one rule and pins its message. 4294967296 is 2^32, one more than the u32 field
// can hold.
TEST(Batches, ReadErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[[batch]]\ngroups = [[\"alt.test\"]]", "invalid length 1, expected a tuple of size 2"},
        {"[[batch]]\ngroups = [[]]", "invalid length 0, expected a tuple of size 2"},
        {"[[batch]]\ngroups = [\"alt.test\"]", "invalid type: string \"alt.test\", expected a tuple of size 2"},
        {"[[batch]]\ngroups = [{a = 1}]", "invalid type: map, expected a tuple of size 2"},
        {"[[batch]]\ngroups = [[\"a\", 1]]", "invalid type: integer `1`, expected a string"},
        {"[[batch]]\ngroups = \"a\"", "invalid type: string \"a\", expected a sequence"},
        {"batch = 1", "invalid type: integer `1`, expected a sequence"},
        {"batch = [1]", "invalid type: integer `1`, expected struct Batch"},
        {"[[batch]]\nname = 1", "invalid type: integer `1`, expected a string"},
        {"[[batch]]\naction = \"Headers\"", "unknown variant `Headers`, expected `headers` or `headers-and-text`"},
        {"[[batch]]\naction = \"headers_and_text\"",
         "unknown variant `headers_and_text`, expected `headers` or `headers-and-text`"},
        {"[[batch]]\naction = 1", "wanted string or table"},
        {"[[batch]]\nevery_minutes = -5", "invalid value: integer `-5`, expected u32"},
        {"[[batch]]\nevery_minutes = 4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"[[batch]]\nat_startup = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        auto r = Batches::from_toml(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        // Only the start is compared, because the rest of the report depends on where the error
        // lies in each text.
        EXPECT_TRUE(r.error().report.starts_with("TOML parse error at line ")) << r.error().report;
    }
}

TEST(BatchesFile, LoadAndSave) {
    fs::path dir = temp_dir("file");
    // Missing file: no batches, nothing created.
    auto missing = Batches::load(dir / "batches.toml");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->batch.empty());
    EXPECT_FALSE(fs::exists(dir / "batches.toml"));

    // An empty list writes only the comment line and an empty line.
    fs::path path = dir / "new" / "batches.toml";  // folder made by save
    ASSERT_TRUE(Batches{}.save(path));
    // With no batches the text is just the header and the two line breaks that save adds.
    EXPECT_EQ(testing::read_file(path), "# Ravlo batches. Edit in Tools > Batches, or by hand.\n\n");
    EXPECT_FALSE(fs::exists(dir / "new" / "batches.toml.tmp"));

    Batches b;
    // Covers values that are easily damaged on the way: quotes inside a name, an empty server
    // name, a non-ASCII group and the largest u32.
    b.batch.push_back({"Night \"run\"", {{"News", "alt.test"}, {"", "é"}}, BatchAction::HeadersAndText, 4294967295u, true});
    // A batch without a name must survive too; neither load nor save asks for one.
    b.batch.push_back({});
    ASSERT_TRUE(b.save(path));
    auto back = Batches::load(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, b);

    // A file that fails to read names its path and the reader's message.
    testing::write_file(dir / "bad.toml", "[[batch]]\ngroups = [[\"alt.test\"]]\n");
    // The pair of length 1 stands on the second line of the file, and the report must say so.
    auto bad = Batches::load(dir / "bad.toml");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with((dir / "bad.toml").string() + ": TOML parse error at line 2")) << bad.error();
    EXPECT_TRUE(bad.error().ends_with("invalid length 1, expected a tuple of size 2")) << bad.error();

    // A folder is an error, unlike a missing file.
    auto folder = Batches::load(dir);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), dir.string() + ": Is a directory");

    // Save failures name the batches file, never the temporary one.
    testing::write_file(dir / "file", "x");
    // The parent of the target is a plain file, so the folder for the batches file can't be made.
    auto blocked = b.save(dir / "file" / "batches.toml");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), (dir / "file" / "batches.toml").string() + ": Not a directory");
    // A folder that isn't empty can't be replaced by a file, so the save must fail, leave no
    // temporary file and keep the folder's content. The cause is not compared here, only the path
    // in front of it.
    fs::create_directories(dir / "busy.toml" / "inside");
    auto busy = b.save(dir / "busy.toml");
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().starts_with((dir / "busy.toml").string() + ": ")) << busy.error();
    EXPECT_FALSE(fs::exists(dir / "busy.toml.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / "busy.toml" / "inside"));
}

}  // namespace
}  // namespace rv
