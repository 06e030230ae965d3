#include "base/lexing.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(Lexing, WordsSplitAtRunsOfUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"<a@x> <b@x>", {"<a@x>", "<b@x>"}},
        {"  lead\ttrail  ", {"lead", "trail"}},
        {"one\u00a0two\u3000three", {"one", "two", "three"}},
        // Not white space: C0 controls beyond TAB..CR, and malformed UTF-8.
        {"a\x1f" "b \xff\xfe c", {"a\x1f" "b", "\xff\xfe", "c"}},
        {"caf\u00e9 na\u00efve", {"caf\u00e9", "na\u00efve"}},
    };
    for (const Case& c : cases) EXPECT_EQ(text::split_words(c.text), c.words) << c.text;
}

// Long words are read several bytes at a time: a separator, or a character
// that only looks like one, is found at every offset within and across
// those steps.
TEST(Lexing, WordsSplitAtEveryOffsetOfALongRun) {
    const std::string word(40, 'x');
    for (std::size_t p = 0; p < word.size(); ++p) {
        for (std::string_view separator : {" ", "\t", "\n", "\u00a0", "\u2028"}) {
            const std::string text = word.substr(0, p) + std::string(separator) + word.substr(p);
            std::vector<std::string_view> expected;
            if (p > 0) expected.push_back(std::string_view(text).substr(0, p));
            expected.push_back(std::string_view(text).substr(p + separator.size()));
            EXPECT_EQ(text::split_words(text), expected) << p << " " << int(separator[0]);
        }
        // Not separators: part of the word wherever they stand.
        for (std::string_view inner : {"\u00e9", "\x1f", "\x7f", "!", "\xff"}) {
            const std::string text = word.substr(0, p) + std::string(inner) + word.substr(p);
            EXPECT_EQ(text::split_words(text), std::vector<std::string_view>{text}) << p << " " << int(inner[0]);
        }
    }
}

TEST(Lexing, MimeTokenCharacters) {
    for (char c : std::string_view("azAZ09!#$%&'*+-.^_`{|}~")) EXPECT_TRUE(text::is_token_char(c)) << c;
    for (char c : std::string_view("()<>@,;:\\\"/[]?= \t\x7f\x80")) EXPECT_FALSE(text::is_token_char(c)) << int(c);
    EXPECT_FALSE(text::is_token_char('\0'));
}

}  // namespace
}  // namespace rv
