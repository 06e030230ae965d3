/*
 * Exercises the spelling code end to end: dictionaries are built from embedded texts, from strings
 * in the tests or from files in a temporary folder, then queried through `check_word` and
 * `suggest`. Tests on the large built-in dictionaries share loaded instances through `built_in`,
 * while the parsing tests build small ones so that each affix rule and error line can be followed
 * by hand. Results of loading or parsing are tested for success before they are dereferenced. The
 * last test runs two loads in parallel and queries the results once both threads have joined.
 */
#include "spell/checker.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hunspell/hunspell.hxx>

#include "base/testing.h"

namespace rv::spell {
namespace {

// Loading a dictionary takes a good part of a second: each one is loaded
// once per test program.
const LoadedDictionary& built_in(const std::string& name) {
    // Holding each dictionary behind a `unique_ptr` keeps its address fixed, so returned
    // references stay valid until the program's statics are destroyed.
    static std::map<std::string, std::unique_ptr<LoadedDictionary>> cache;
    auto& slot = cache[name];
    if (!slot) {
        auto loaded = load_dictionary(DictionaryInfo{name, DictionaryInfo::BuiltIn{}});
        // On failure the slot stays null, so the next test asking for this name tries the load
        // again instead of dereferencing nothing.
        if (!loaded) throw std::runtime_error(loaded.error().text());
        slot = std::make_unique<LoadedDictionary>(std::move(*loaded));
    }
    return *slot;
}

// A small dictionary of our own: "cat" with a plural, "dog" with a plural,
// and a name.
constexpr std::string_view tiny_aff =
    "SET UTF-8\n"
    "TRY abcdefghijklmnopqrstuvwxyz\n"
    "ICONV 1\n"
    "ICONV \xE2\x80\x99 '\n"
    "SFX S Y 1\n"
    "SFX S 0 s .\n";
// The first line is the word count. The flag after the slash ties a word to the SFX S rule, which
// strips nothing and appends "s": "cat/S" gives both "cat" and "cats", while "hi" and "Smith" have
// no derived forms.
constexpr std::string_view tiny_dic = "4\ncat/S\ndog/S\nhi\nSmith\n";

TEST(CheckWord, BuiltInDictionariesTable) {
    struct Case {
        const char* word;
        bool correct;
    };
    // Only words with the same verdict in all four built-in dictionaries belong here; spellings
    // that differ by region, such as "color", are checked separately below.
    const Case common[] = {
        {"the", true},
        {"house", true},
        {"recieve", false},
        {"teh", false},
        {"I", true},           // short-word table
        {"a", true},
        {"ok", true},
        {"Mr", true},
        {"x", false},           // short, not in the table: not asked
        {"zq", false},
        {"MR", false},          // lower case "mr" is not in the table
        {"i", false},
        {"don't", true},
        {"don\xE2\x80\x99t", true},  // U+2019 folded
        {"it\xE2\x80\x99s", true},
        {"dog's", true},
        {"dogs'", true},         // plural possessive on a known plural
        {"Qwzxv's", false},
        {"'s", false},
        {"10th", true},          // ordinal compound rules
        {"21st", true},
        {"HOUSE", true},         // Hunspell's own case handling
        {"house's", true},
    };
    for (const char* name : {"en_US", "en_GB", "en_CA", "en_AU"}) {
        const LoadedDictionary& d = built_in(name);
        EXPECT_EQ(d.name(), name);
        for (const Case& c : common) EXPECT_EQ(check_word(d, c.word), c.correct) << name << " " << c.word;
    }
    EXPECT_TRUE(check_word(built_in("en_US"), "color"));
    EXPECT_TRUE(check_word(built_in("en_GB"), "colour"));
    EXPECT_FALSE(check_word(built_in("en_US"), "colour"));
    // HI is correct exactly when the checker accepts it.
    const LoadedDictionary& us = built_in("en_US");
    // The expected value is asked of the checker, so the test doesn't depend on whether this word
    // list happens to hold the capitals.
    EXPECT_EQ(check_word(us, "HI"), us.checker().spell(std::string("HI")));
}

TEST(CheckWord, ShortWordRulesOnlyForEnglishNames) {
    // Both dictionaries come from identical texts, so a different answer for "ok" can only come
    // from the name.
    auto en = parse_dictionary("en_XX", tiny_aff, tiny_dic);
    auto de = parse_dictionary("de_XX", tiny_aff, tiny_dic);
    ASSERT_TRUE(en && de);
    EXPECT_TRUE(check_word(*en, "ok"));    // the table, not the dictionary
    EXPECT_FALSE(check_word(*de, "ok"));
    EXPECT_TRUE(check_word(*en, "hi"));
    EXPECT_TRUE(check_word(*en, "HI"));    // lower case is in the table, checker accepts HI
    EXPECT_FALSE(check_word(*en, "Xy"));
    EXPECT_TRUE(check_word(*de, "hi"));
    EXPECT_TRUE(check_word(*en, "cats"));
    // The stem before the bare apostrophe is "cats", a known word ending in s. "cat'" below is
    // refused although "cat" is known, because its stem has no final s.
    EXPECT_TRUE(check_word(*en, "cats'"));
    EXPECT_TRUE(check_word(*en, "Smith's"));
    // Covers two things at once: the typographic apostrophe is folded before the possessive is
    // recognised, and a capital S counts as the ending too.
    EXPECT_TRUE(check_word(*en, "Smith\xE2\x80\x99S"));
    EXPECT_FALSE(check_word(*en, "cat'"));
    EXPECT_FALSE(check_word(*en, "bird"));
}

TEST(Suggest, AtMostEightAndTypographicApostrophes) {
    const LoadedDictionary& us = built_in("en_US");
    auto teh = suggest(us, "teh");
    EXPECT_FALSE(teh.empty());
    EXPECT_LE(teh.size(), 8u);
    EXPECT_NE(std::find(teh.begin(), teh.end(), "the"), teh.end());

    auto many = suggest(us, "ther");  // a word with many near neighbours
    EXPECT_LE(many.size(), 8u);

    auto typographic = suggest(us, "dont\xE2\x80\x99");
    ASSERT_FALSE(typographic.empty());
    // Every suggestion must follow the apostrophe style of the input, so a single ASCII apostrophe
    // left in any of them fails.
    for (const std::string& s : typographic) EXPECT_EQ(s.find('\''), std::string::npos) << s;
    EXPECT_NE(std::find(typographic.begin(), typographic.end(), "don\xE2\x80\x99t"), typographic.end());

    EXPECT_TRUE(suggest(us, std::string(361, 'a')).empty());
    // U+2019 takes three bytes, so this word is 120 + 3 + 237 = 360 bytes, the longest still
    // looked up. What comes back depends on the checker, hence only the upper bound is asserted.
    EXPECT_TRUE(suggest(us, std::string(120, 'q') + "\xE2\x80\x99" + std::string(237, 'q')).size() <= 8u);
}

TEST(FoldApostrophes, ReplacesEveryRightSingleQuote) {
    EXPECT_EQ(fold_apostrophes("it\xE2\x80\x99s"), "it's");
    // Neighbouring quotes and quotes at both ends are covered; each three-byte sequence shrinks to
    // one byte, so the text gets shorter as it is folded.
    EXPECT_EQ(fold_apostrophes("\xE2\x80\x99\xE2\x80\x99x\xE2\x80\x99"), "''x'");
    EXPECT_EQ(fold_apostrophes("plain"), "plain");
    EXPECT_EQ(fold_apostrophes(""), "");
}

TEST(AffEncoding, LabelsAndByteOrderMark) {
    // A lone 0xE9 is "é" in the Latin single-byte sets but an incomplete sequence in UTF-8, where
    // it decodes to U+FFFD. That makes it show which decoder ran.
    const std::string latin = "caf\xE9";
    struct Case {
        const char* what;
        std::optional<std::string_view> label;
        std::string bytes;
        std::string want;
    };
    // Byte 0x80 is the euro sign in windows-1252 but a control character in strict ISO 8859-1, and
    // 0xA4 is the euro sign in ISO 8859-15 but not in windows-1252, so these rows tell close
    // relatives apart. The literal before "a" is split because a hex escape would otherwise
    // swallow that letter as another digit.
    const Case cases[] = {
        {"ISO8859-1 is windows-1252", "ISO8859-1", latin + "\x80", "caf\xC3\xA9\xE2\x82\xAC"},
        {"microsoft-cp1251", "microsoft-cp1251", "\xC0", "\xD0\x90"},
        {"ISO8859-15 mended", "ISO8859-15", "\xA4", "\xE2\x82\xAC"},
        {"unknown label reads UTF-8", "NOT-A-CHARSET", latin, "caf\xEF\xBF\xBD"},
        {"no label reads UTF-8", std::nullopt, latin, "caf\xEF\xBF\xBD"},
        {"UTF-8 byte-order mark dropped", "UTF-8", "\xEF\xBB\xBFword", "word"},
        {"byte-order mark dropped before a single-byte decode", "ISO8859-1", "\xEF\xBB\xBF" "a", "a"},
        {"short microsoft- prefix is kept", "microsoft", "x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(aff_encoding(c.bytes, c.label), c.want) << c.what;
}

TEST(ParseDictionary, DecodesBySetLine) {
    // The same dictionary in ISO8859-1: its words come back as UTF-8, and a
    // non-ASCII one-character flag stays one flag.
    std::string aff = "SET ISO8859-1\nSFX \xE9 Y 1\nSFX \xE9 0 s .\n";
    // In the first word, the 0xE9 before the slash is a letter and the one after it is the flag.
    // The .dic names no encoding itself, so the .aff's label has to govern both texts for the
    // flags to match.
    std::string dic = "2\ncaf\xE9/\xE9\nna\xEFve\n";
    auto d = parse_dictionary("fr_XX", aff, dic);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_TRUE(check_word(*d, "caf\xC3\xA9"));
    EXPECT_TRUE(check_word(*d, "caf\xC3\xA9s"));
    EXPECT_TRUE(check_word(*d, "na\xC3\xAFve"));

    // A byte-order mark in front of both files changes nothing.
    auto bom = parse_dictionary("en_XX", "\xEF\xBB\xBF" + std::string(tiny_aff), "\xEF\xBB\xBF" + std::string(tiny_dic));
    ASSERT_TRUE(bom) << bom.error().text();
    EXPECT_TRUE(check_word(*bom, "cats"));
    EXPECT_TRUE(check_word(*bom, "Smith"));

    // Without a SET line the texts are UTF-8.
    auto no_set = parse_dictionary("xx", "SFX S Y 1\nSFX S 0 s .\n", "1\n\xC3\xA9t\xC3\xA9/S\n");
    ASSERT_TRUE(no_set) << no_set.error().text();
    EXPECT_TRUE(check_word(*no_set, "\xC3\xA9t\xC3\xA9s"));
}

TEST(ParseDictionary, MalformedFilesAreReported) {
    struct Case {
        const char* what;
        std::string aff;
        std::string dic;
        std::string want;
    };
    const std::string aff(tiny_aff);
    const std::string dic(tiny_dic);
    const Case cases[] = {
        {"empty .dic", aff, "", "dictionary xx: failed to parse .dic file on line 1: missing or bad word count"},
        {"word list without count", aff, "cat\ndog\n", "dictionary xx: failed to parse .dic file on line 1: missing or bad word count"},
        {"zero count", aff, "0\ncat\n", "dictionary xx: failed to parse .dic file on line 1: missing or bad word count"},
        {"affix header without count", "SET UTF-8\nSFX S Y\nSFX S 0 s .\n", dic,
         "dictionary xx: failed to parse .aff file on line 2: SFX header needs a flag, Y or N and an entry count"},
        {"affix entry of another flag", "SET UTF-8\nSFX S Y 2\nSFX S 0 s .\nSFX T 0 es .\n", dic,
         "dictionary xx: failed to parse .aff file on line 4: SFX table entry is malformed"},
        {"affix table cut short", "SET UTF-8\nPFX U Y 2\nPFX U 0 un .\n", dic,
         "dictionary xx: failed to parse .aff file: PFX table ends before its last entry"},
        {"REP entry missing", "SET UTF-8\nREP 2\nREP a b\nTRY abc\n", dic,
         "dictionary xx: failed to parse .aff file on line 4: REP table entry is malformed"},
        {"bad REP count", "SET UTF-8\nREP many\n", dic,
         "dictionary xx: failed to parse .aff file on line 2: REP header needs an entry count"},
        {"second SET line", "SET UTF-8\nTRY abc\nSET ISO8859-1\n", dic,
         "dictionary xx: failed to parse .aff file on line 3: more than one SET line"},
    };
    for (const Case& c : cases) {
        auto d = parse_dictionary("xx", c.aff, c.dic);
        // Must stop the test here: calling `error()` on a result that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(d) << c.what;
        EXPECT_EQ(d.error().text(), c.want) << c.what;
    }
}

TEST(LoadDictionary, FilesAndErrors) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "xx_YY.aff", tiny_aff);
    testing::write_file(dir.path() / "xx_YY.dic", tiny_dic);
    DictionaryInfo found{"xx_YY", DictionaryInfo::Found{dir.path() / "xx_YY.aff", dir.path() / "xx_YY.dic"}};
    auto d = load_dictionary(found);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->name(), "xx_YY");
    // Needs both files: the .dic supplies "dog/S" and the .aff supplies the suffix.
    EXPECT_TRUE(check_word(*d, "dogs"));

    // `found` holds only paths, so the same entry can be loaded again to meet the missing file.
    std::filesystem::remove(dir.path() / "xx_YY.aff");
    auto gone = load_dictionary(found);
    ASSERT_FALSE(gone);
    // Only the start is compared, because the system's wording of the error varies between
    // platforms.
    EXPECT_TRUE(gone.error().text().starts_with("could not read " + (dir.path() / "xx_YY.aff").string() + ": "))
        << gone.error().text();

    auto unknown = load_dictionary(DictionaryInfo{"en_NZ", DictionaryInfo::BuiltIn{}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "no dictionary called en_NZ");
}

// Two compose windows with different dictionaries load them on two threads
// at once; each ends up a working checker.
TEST(LoadDictionary, TwoLoaderThreadsAtOnce) {
    // `LoadedDictionary` has no default constructor, so the optional provides an empty place for a
    // thread to fill. Each of the two is written by one thread only.
    std::optional<std::expected<LoadedDictionary, SpellError>> gb;
    std::optional<std::expected<LoadedDictionary, SpellError>> custom;
    {
        // The threads join at the end of the enclosing block, which makes it safe to read both
        // results after it without a lock.
        std::jthread a([&] { gb.emplace(load_dictionary(DictionaryInfo{"en_GB", DictionaryInfo::BuiltIn{}})); });
        std::jthread b([&] {
            // Each pass builds a new checker and then destroys the previous one inside `emplace`,
            // so setup and release both get repeated chances to overlap with the larger load.
            for (int i = 0; i < 20; ++i) custom.emplace(parse_dictionary("en_XX", tiny_aff, tiny_dic));
        });
    }
    ASSERT_TRUE(*gb && *custom);
    // The first dereference opens the optional, the second the expected result.
    EXPECT_TRUE(check_word(**gb, "colour"));
    EXPECT_TRUE(check_word(**custom, "dogs"));
}

}  // namespace
}  // namespace rv::spell
