/*
 * Builds small trees of .aff/.dic pairs in temporary folders and checks which dictionaries come
 * out, in what order and under which label. Some tests hand a folder straight to scan_folder;
 * others go through list_dictionaries, which merges built-ins, search roots and extra folders. The
 * merged list also depends on what the machine has installed, so those tests set XDG_CONFIG_HOME
 * and check positions, counts of one name or lower bounds instead of the whole list.
 */
#include "spell/dictionaries.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace rv::spell {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

void pair(const fs::path& folder, const std::string& name) {
    write_file(folder / (name + ".aff"), "SET UTF-8\n");
    write_file(folder / (name + ".dic"), "1\nword\n");
}

std::vector<std::string> names(const std::vector<DictionaryInfo>& list) {
    std::vector<std::string> out;
    for (const DictionaryInfo& d : list) out.push_back(d.name);
    return out;
}

using Names = std::vector<std::string>;

TEST(Dictionaries, BuiltInsComeFirstWithTheirLabels) {
    testing::Env env;
    // Keeps the user's own LibreOffice profile out of the result; the system folders can still add
    // entries after the built-ins.
    env.set("XDG_CONFIG_HOME", "/nonexistent-rv-test");
    auto list = list_dictionaries({});
    // Must stay an ASSERT: the lines below form all.begin() + 4 and read list[3], which a shorter
    // list would not allow.
    ASSERT_GE(list.size(), 4u);
    Names all = names(list);
    EXPECT_EQ(Names(all.begin(), all.begin() + 4), (Names{"en_US", "en_GB", "en_CA", "en_AU"}));
    EXPECT_EQ(list[0].label(), "en_US (built in)");
    EXPECT_EQ(list[3].label(), "en_AU (built in)");
    for (std::size_t i = 4; i < list.size(); ++i) EXPECT_FALSE(list[i].is_built_in());
    for (const BuiltInTexts& b : built_in_dictionaries()) {
        // The size floors catch a built-in text that is empty or cut short, which the name checks
        // above would not notice.
        EXPECT_GT(b.aff.size(), 1000u) << b.name;
        EXPECT_GT(b.dic.size(), 500000u) << b.name;
    }
}

TEST(Dictionaries, ScanFolderFindsPairsInDictSubfolders) {
    testing::TempDir dir;
    const fs::path& root = dir.path();
    pair(root, "de_DE_frami");
    pair(root, "EN_GB");                                    // extension case ignored below
    // Leaves EN_GB.aff beside EN_GB.DIC, so the pair is found only if the extension is matched
    // without regard to case.
    fs::rename(root / "EN_GB.dic", root / "EN_GB.DIC");
    // Complete pairs, yet both this one and th_en_US_v2 are absent from the expected names. Hyph_x
    // is present, so the hyph_ prefix is matched with case.
    pair(root, "hyph_de_DE");
    pair(root, "th_en_US_v2");
    pair(root, "Hyph_x");
    write_file(root / "lonely.dic", "1\nword\n");          // no .aff
    pair(root / "dict-fr", "fr_FR");
    pair(root / "dict-fr" / "dict-nested", "fr_BE");
    pair(root / "french", "fr_CH");                         // not a dict- folder
    fs::create_directories(root / "folder.aff");
    write_file(root / "folder.dic", "1\nx\n");             // its .aff is a folder
    // A link loop: dict-loop points back at the root and is never followed.
    fs::create_directory_symlink(root, root / "dict-loop");
    // A .dic whose .aff is a symbolic link is not taken.
    write_file(root / "real.aff", "SET UTF-8\n");
    fs::create_symlink(root / "real.aff", root / "linked.aff");
    write_file(root / "linked.dic", "1\nx\n");

    // Of the pairs written above, five survive. The order compares whole paths: 'E' (0x45) and 'H'
    // (0x48) sort before 'd' (0x64), and "de_DE_frami.dic" sorts before "dict-fr" because 'e'
    // comes before 'i'.
    std::vector<DictionaryInfo> found;
    scan_folder(root, found);
    // Paths in byte order: upper case first, and "dict-nested" before "fr_FR.dic".
    EXPECT_EQ(names(found), (Names{"EN_GB", "Hyph_x", "de_DE_frami", "fr_BE", "fr_FR"}));
    auto frami = std::find_if(found.begin(), found.end(), [](auto& d) { return d.name == "de_DE_frami"; });
    ASSERT_NE(frami, found.end());
    EXPECT_EQ(frami->location, (DictionaryInfo::Location{DictionaryInfo::Found{root / "de_DE_frami.aff", root / "de_DE_frami.dic"}}));
    EXPECT_EQ(frami->label(), "de_DE_frami (" + (root / "de_DE_frami.dic").string() + ")");
    auto gb = std::find_if(found.begin(), found.end(), [](auto& d) { return d.name == "EN_GB"; });
    // The .aff path keeps its own spelling although the other half is named .DIC.
    EXPECT_EQ(std::get<DictionaryInfo::Found>(gb->location).aff, root / "EN_GB.aff");
}

TEST(Dictionaries, UnreadableOrMissingFoldersGiveNothing) {
    std::vector<DictionaryInfo> found;
    scan_folder("/nonexistent-rv-test/folder", found);
    EXPECT_TRUE(found.empty());
    testing::TempDir dir;
    write_file(dir.path() / "file.txt", "x");
    // A regular file given as the folder is treated like a missing one: nothing is added and
    // nothing is thrown.
    scan_folder(dir.path() / "file.txt", found);
    EXPECT_TRUE(found.empty());
}

TEST(Dictionaries, ExtraFoldersInOrderFirstNameWins) {
    testing::Env env;
    env.set("XDG_CONFIG_HOME", "/nonexistent-rv-test");
    testing::TempDir one;
    testing::TempDir two;
    pair(one.path(), "fr_FR");
    pair(two.path(), "fr_FR");
    pair(two.path(), "en_US");  // a built-in name always wins
    pair(two.path() / "dict-it", "it_IT");

    auto list = list_dictionaries({one.path(), two.path()});
    auto fr = std::find_if(list.begin(), list.end(), [](auto& d) { return d.name == "fr_FR"; });
    ASSERT_NE(fr, list.end());
    // Both folders hold fr_FR; the path shows that the pair from the first folder was kept.
    EXPECT_EQ(std::get<DictionaryInfo::Found>(fr->location).dic, one.path() / "fr_FR.dic");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& d) { return d.name == "en_US"; }), 1);
    EXPECT_TRUE(list.front().is_built_in());
    auto it = std::find_if(list.begin(), list.end(), [](auto& d) { return d.name == "it_IT"; });
    EXPECT_NE(it, list.end());
    // Iterators into the same vector compare by position: it_IT comes from the second folder, so
    // it follows fr_FR from the first.
    EXPECT_GT(it, fr);
}

TEST(Dictionaries, SearchRootsIncludeTheUsersLibreOfficeExtensions) {
    testing::TempDir dir;
    testing::Env env;
    env.set("XDG_CONFIG_HOME", dir.path().string());
    fs::path packages = dir.path() / "libreoffice/4/user/uno_packages/cache/uno_packages";
    pair(packages / "lu123.tmp_" / "dict-de.oxt", "de_CH_frami");
    // A plain file among the package folders must not disturb the walk over them.
    write_file(packages / "stray-file", "x");

    auto roots = search_roots();
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(roots[0], "/usr/share/hunspell");
    EXPECT_EQ(roots[1], "/usr/share/myspell");
    // The profile's folders come last, so this holds whatever system LibreOffice folders precede
    // them.
    EXPECT_EQ(roots.back(), packages / "lu123.tmp_" / "dict-de.oxt");

    auto list = list_dictionaries({});
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](auto& d) { return d.name == "de_CH_frami"; }), list.end());
}

}  // namespace
}  // namespace rv::spell
