/*
 * Checks the text helpers against tables of inputs and expected results. The loops use EXPECT
 * macros, so a failing row does not stop the rows after it, and the input streamed into the
 * message tells which row failed. No test leaves anything behind for another, so they can run in
 * any order.
 */
#include "app/text_helpers.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(TextHelpers, NormalizeNewlines) {
    // Only a CR directly followed by LF counts as one line end. In "a\r\r\nb" the first CR stands
    // alone and the second pairs up, and in "a\n\rb" nothing pairs, so both give two line feeds.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"no line ends", "no line ends"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},
        {"\r", "\n"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(app::normalize_newlines(in), want) << in;
}

TEST(TextHelpers, PastedTextsInOrderWithTheChosenLineEnds) {
    using E = app::InputEvent;
    const std::vector<E> events = {
        {E::Paste{"one\rtwo\r\nthree"}},
        {E::Other{}},
        {E::Paste{"x\n"}},
    };
    // Three events give two texts: the Other event is left out rather than adding an empty string.
    EXPECT_EQ(app::pasted_texts(events, true), (std::vector<std::string>{"one\ntwo\nthree", "x\n"}));
    EXPECT_EQ(app::pasted_texts(events, false), (std::vector<std::string>{"one\r\ntwo\r\nthree", "x\r\n"}));
    EXPECT_TRUE(app::pasted_texts(std::vector<E>{{E::Other{}}}, true).empty());
}

TEST(TextHelpers, SafeFileNameChars) {
    // The control U+0085 is two bytes in UTF-8 but gives a single underscore, because whole
    // characters are replaced, not bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report: final?.pdf", "report_ final_.pdf"},
        {"a\"b*c<d>e|f", "a_b_c_d_e_f"},
        {"tab\there\x7f", "tab_here_"},
        {"c1\xc2\x85x", "c1_x"},             // U+0085, a C1 control
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},     // U+00A0 is kept
        {"Ελληνικά 日本.txt", "Ελληνικά 日本.txt"},
        {"dir/sub\\name", "dir/sub\\name"},  // slashes are the callers' business
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(app::safe_file_name_chars(in), want) << in;
}

TEST(TextHelpers, AttachmentPathStaysInTheChosenFolder) {
    const std::filesystem::path folder = "/home/u/Downloads";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"picture.jpg", "picture.jpg"},
        {"../../.bashrc", "bashrc"},  // a leading dot would hide the file
        {"/etc/passwd", "passwd"},
        {"..", "attachment"},
        {".", "attachment"},
        {"", "attachment"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"what? now.txt", "what_ now.txt"},
    };
    for (const auto& [name, want] : cases) {
        const auto p = app::attachment_path(folder, name);
        EXPECT_EQ(p, folder / want) << name;
        // Holds only if the name adds a single component: "a/b" would make the parent a subfolder.
        EXPECT_EQ(p.parent_path(), folder) << name;
    }
}

TEST(TextHelpers, NameToFileStem) {
    // Replaced characters are not merged: the space and the bracket in "Jane (Work)" each give an
    // underscore, hence two in a row.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Jane (Work)", "Jane__Work_"},
        {"a-b_c.d", "a-b_c_d"},
        {"Jürgen Ωmega 42", "Jürgen_Ωmega_42"},
        {"日本語", "日本語"},
        {"٣ Ⅻ", "٣_Ⅻ"},  // digits and number letters of other scripts
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(app::name_to_file_stem(in), want) << in;
}

TEST(TextHelpers, IsListedAddress) {
    const std::vector<std::string> list = {"me@example.org", "other@example.net"};
    EXPECT_TRUE(app::is_listed_address("  Me@Example.ORG \t", list));
    EXPECT_TRUE(app::is_listed_address("other@example.net", list));
    // The whole address has to match; a listed one at its beginning is not enough.
    EXPECT_FALSE(app::is_listed_address("me@example.org.uk", list));
    EXPECT_FALSE(app::is_listed_address("", list));
    EXPECT_FALSE(app::is_listed_address("   ", std::vector<std::string>{""}));
    // Only ASCII letters are folded.
    EXPECT_FALSE(app::is_listed_address("ÄB@x", std::vector<std::string>{"äb@x"}));
}

TEST(TextHelpers, GroupMatchesFilter) {
    EXPECT_TRUE(app::group_matches_filter("comp.lang.c", ""));
    EXPECT_TRUE(app::group_matches_filter("Comp.Lang.C", "lang"));
    // Ü has to be folded as well, which lower-casing only ASCII letters, as for addresses, would
    // not do.
    EXPECT_TRUE(app::group_matches_filter("de.GRÜSSE", "grüsse"));
    EXPECT_FALSE(app::group_matches_filter("comp.lang.c", "rust"));
    EXPECT_FALSE(app::group_matches_filter("comp.lang.c", "LANG"));  // the filter is taken as given
}

TEST(TextHelpers, IsLessIgnoreCase) {
    struct Case {
        std::string a, b;
        bool less;
    };
    // "DejaVu" and "dejavu" are tried both ways round and neither is less: names differing only in
    // case count as equal, as a strict ordering for std::sort requires.
    const std::vector<Case> cases = {
        {"arial", "Bitstream", true},
        {"Bitstream", "arial", false},
        {"DejaVu", "dejavu", false},
        {"dejavu", "DejaVu", false},
        {"Deja", "DejaVu Sans", true},
        {"DejaVu Sans", "Deja", false},
        {"Zeta", "Ärial", true},  // bytes after lower-casing: "ä" is above ASCII
        {"Ärial", "ärial2", true},
    };
    for (const auto& c : cases) EXPECT_EQ(fonts::is_less_ignore_case(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace rv
