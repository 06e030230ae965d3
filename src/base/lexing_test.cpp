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

TEST(Lexing, MimeTokenCharacters) {
    for (char c : std::string_view("azAZ09!#$%&'*+-.^_`{|}~")) EXPECT_TRUE(text::is_token_char(c)) << c;
    for (char c : std::string_view("()<>@,;:\\\"/[]?= \t\x7f\x80")) EXPECT_FALSE(text::is_token_char(c)) << int(c);
    EXPECT_FALSE(text::is_token_char('\0'));
}

}  // namespace
}  // namespace rv
