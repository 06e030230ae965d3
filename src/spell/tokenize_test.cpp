/*
 * Checks which words `words` picks out of a message text and where it places them. The table and
 * the tests for capitals and broken UTF-8 go through one helper, which cuts the returned ranges
 * out of the input, so they compare readable strings. Only the range test looks at the offsets
 * themselves, since the helper would hide a shifted position that still gave the right text. The
 * tests share no state and can run in any order.
 */
#include "spell/tokenize.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rv::tokenize {
namespace {

// Turns the ranges back into text for comparing. The strings are copies, so the result does not
// depend on the input staying alive. The default for skip_all_caps is what the table runs with.
std::vector<std::string> word_texts(std::string_view text, bool skip_all_caps = true) {
    std::vector<std::string> out;
    // A range is half open: end is one past the last byte, so end - start is the length in bytes,
    // not in letters.
    for (const Range& r : words(text, skip_all_caps)) out.emplace_back(text.substr(r.start, r.end - r.start));
    return out;
}

using Words = std::vector<std::string>;

// One table row; `what` is printed when the row fails and takes no part in the check.
struct Case {
    const char* what;
    std::string text;
    Words want;
};

// Rows often touch more than one rule. One-letter words are dropped, so "e-mail" gives only
// "mail", and the row with two code spans between single letters gives nothing; the row after it
// uses longer words to show that text between two spans is kept.
TEST(TokenizeWords, Table) {
    const Case cases[] = {
        {"empty", "", {}},
        {"only white space", " \t\r\n\xC2\xA0\xE3\x80\x80\n", {}},
        {"signature cuts the rest", "hello world\n-- \nJohn Smith\nmore", {"hello", "world"}},
        {"signature without its space", "hello\n--\nJohn", {"hello"}},
        {"signature with CR LF", "hello\r\n-- \r\nJohn", {"hello"}},
        {"a dash line that is no signature", "hello\n--- \nJohn", {"hello", "John"}},
        {"quoted lines", "  > quoted text\n| piped text\nown words", {"own", "words"}},
        {"a > inside a line", "this > that", {"this", "that"}},
        {"attribution wrote:", "John Smith wrote:\nreply", {"reply"}},
        {"attribution writes: with trailing space", "Jane writes:  \nreply", {"reply"}},
        {"attribution wrote :", "Jane wrote :\nreply", {"reply"}},
        {"capital Wrote: is scanned", "Jane Wrote:", {"Jane", "Wrote"}},
        {"web address", "see http://example.com/page now", {"see", "now"}},
        {"www address", "see www.example.com now", {"see", "now"}},
        {"bracketed address", "see <https://example.com/x> now", {"see", "now"}},
        {"mail address", "mail john.smith@example.org today", {"mail", "today"}},
        {"news and mailto links", "news:comp.lang.c mailto:someone here", {"here"}},
        {"news link without dot", "news:alt mailto:x here", {"here"}},
        {"unix path", "edit /etc/fstab please", {"edit", "please"}},
        {"windows path", "open C:\\Temp\\file please", {"open", "please"}},
        {"host and file names", "ping example.com and open readme.txt", {"ping", "and", "open"}},
        {"abbreviation with inner dots", "that is e.g. fine", {"that", "is", "fine"}},
        {"decimal number", "costs 3.50 pounds", {"costs", "pounds"}},
        {"sentence full stop is no inner dot", "the end. Then", {"the", "end", "Then"}},
        {"contraction is one word", "don't stop", {"don't", "stop"}},
        {"typographic contraction", "it\xE2\x80\x99s fine", {"it\xE2\x80\x99s", "fine"}},
        {"hyphen separates", "well-known e-mail", {"well", "known", "mail"}},
        {"single quotes removed", "'quoted' word", {"quoted", "word"}},
        {"plural possessive keeps its apostrophe", "the dogs' bones", {"the", "dogs'", "bones"}},
        {"two trailing apostrophes both go", "dogs'' here", {"dogs", "here"}},
        {"apostrophe after a non-s goes", "John' here", {"John", "here"}},
        {"digits and underscores", "my_var v2 x86 abc123 word", {"word"}},
        {"superscript two", "m\xC2\xB2 area", {"area"}},
        {"code span", "use `foo bar` here", {"use", "here"}},
        {"two code spans", "a `one` b `two` c", {}},
        {"two code spans with words", "word `one` mid `two` end", {"word", "mid", "end"}},
        {"single backtick", "use `foo bar here", {"use", "foo", "bar", "here"}},
        {"unpaired third backtick", "`one` two `three", {"two", "three"}},
        {"all caps skipped, plural kept", "NASA and CDs", {"and", "CDs"}},
        {"non-breaking and ideographic spaces", "one\xC2\xA0two\xE3\x80\x80three", {"one", "two", "three"}},
        {"short words dropped", "I a am", {"am"}},
        {"brackets and punctuation", "(hello), \"world\"!", {"hello", "world"}},
        {"last line without LF", "first\nsecond", {"first", "second"}},
        {"non-latin letters", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 mir", {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "mir"}},
    };
    // EXPECT_EQ goes on after a failure, so one run reports each failing row by its name.
    for (const Case& c : cases) EXPECT_EQ(word_texts(c.text), c.want) << c.what;
}

TEST(TokenizeWords, AllCapsSwitchOffKeepsAbbreviations) {
    // The parentheses around Words{...} keep the preprocessor from taking the commas in the braces
    // as separators of macro arguments.
    EXPECT_EQ(word_texts("NASA and CDs", false), (Words{"NASA", "and", "CDs"}));
    // An apostrophe does not stop a word from counting as all capitals.
    EXPECT_EQ(word_texts("DON'T", true), Words{});
    EXPECT_EQ(word_texts("DON'T", false), Words{"DON'T"});
}

// Offsets count from the start of the whole text, even when earlier lines are skipped.
TEST(TokenizeWords, RangesCountFromTheWholeText) {
    std::string text = "> quoted\r\nab cd\r\n";
    auto ranges = words(text, true);
    // ASSERT stops the test here on a wrong count, as the lines below index into the vector.
    ASSERT_EQ(ranges.size(), 2u);
    // The quoted line takes bytes 0 to 7 and its CR LF bytes 8 and 9, so "ab" starts at 10; the
    // space at 12 puts "cd" at 13.
    EXPECT_EQ(ranges[0], (Range{10, 12}));
    EXPECT_EQ(ranges[1], (Range{13, 15}));
}

TEST(TokenizeWords, MalformedUtf8SeparatesWords) {
    // The literal is split after \xFF because a hex escape takes in the hex digits that follow,
    // and "bad" starts with some. \xC3 opens a two-byte sequence, but a space follows instead of
    // its second byte.
    std::string text = "good\xFF" "bad \xC3 ok";
    EXPECT_EQ(word_texts(text), (Words{"good", "bad", "ok"}));
}

}  // namespace
}  // namespace rv::tokenize
