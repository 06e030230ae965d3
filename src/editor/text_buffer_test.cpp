#include "editor/text_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text.h"

namespace rv::editor {
namespace {

// a, é (2 bytes), 中 (3 bytes), 😀 (4 bytes), e + combining acute (1 + 2 bytes)
const std::string mixed = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80" "e\xcc\x81";

TEST(TextBuffer, CharacterAndByteOffsetsOfMixedText) {
    const TextBuffer b(mixed);
    EXPECT_EQ(b.char_count(), 6u);
    EXPECT_EQ(b.byte_size(), 13u);
    const std::size_t bytes_of_char[] = {0, 1, 3, 6, 10, 11, 13, 13};
    for (std::size_t c = 0; c < std::size(bytes_of_char); ++c) EXPECT_EQ(b.byte_of(c), bytes_of_char[c]) << c;
    // Offsets inside a character count as its start; past the end, the end.
    const std::size_t chars_of_byte[] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6, 6, 6};
    for (std::size_t o = 0; o < std::size(chars_of_byte); ++o) EXPECT_EQ(b.char_of(o), chars_of_byte[o]) << o;
    EXPECT_TRUE(b.is_boundary(6));
    EXPECT_FALSE(b.is_boundary(7));
    EXPECT_TRUE(b.is_boundary(13));
    EXPECT_FALSE(b.is_boundary(14));
}

TEST(TextBuffer, OffsetsStayRightInLongTextsAfterEdits) {
    // Long enough for several position marks, with edits that shift them.
    std::mt19937 rng(7);
    const char* pieces[] = {"a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\n", " "};
    std::string s;
    for (int i = 0; i < 5000; ++i) s += pieces[rng() % 6];
    TextBuffer b(s);
    for (int round = 0; round < 50; ++round) {
        const std::size_t at = rng() % (b.char_count() + 1);
        const std::size_t len = rng() % 40;
        std::string ins;
        for (std::size_t i = 0; i < rng() % 30; ++i) ins += pieces[rng() % 6];
        b.replace({at, at + len}, ins);
        // Compare against a plain walk for a sample of positions.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < b.byte_size(); ++i) {
            if ((static_cast<unsigned char>(b.text()[i]) & 0xC0) != 0x80) starts.push_back(i);
        }
        ASSERT_EQ(b.char_count(), starts.size());
        for (int k = 0; k < 20; ++k) {
            const std::size_t c = rng() % starts.size();
            ASSERT_EQ(b.byte_of(c), starts[c]);
            ASSERT_EQ(b.char_of(starts[c]), c);
        }
    }
}

TEST(TextBuffer, ReplaceKeepsCharactersAboveBmpIntactAndMendsBadInput) {
    TextBuffer b("x\xf0\x9f\x98\x80y");
    const Edit e = b.replace({1, 2}, "\xf0\x90\x8d\x88\xf0\x9f\x91\x8d");  // 𐍈👍
    EXPECT_EQ(b.text(), "x\xf0\x90\x8d\x88\xf0\x9f\x91\x8dy");
    EXPECT_EQ(b.char_count(), 4u);
    EXPECT_EQ(e.byte_start, 1u);
    EXPECT_EQ(e.old_byte_end, 5u);
    EXPECT_EQ(e.new_byte_end, 9u);
    EXPECT_EQ(e.new_char_end, 3u);
    // A reversed range is the same range; malformed bytes become U+FFFD.
    b.replace({3, 1}, "\xff");
    EXPECT_EQ(b.text(), "x\xef\xbf\xbdy");
    EXPECT_TRUE(text::is_valid_utf8(TextBuffer("\xc3(").text()));
}

TEST(TextBuffer, CursorStepsKeepCombiningSequencesWhole) {
    // e + acute, family emoji joined by ZWJs, CR LF, Hangul with a combining mark.
    const TextBuffer b("e\xcc\x81" "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9" "\r\n" "x");
    // Characters: e,◌́,👨,ZWJ,👩,CR,LF,x
    const std::size_t forward[] = {2, 2, 5, 5, 5, 7, 7, 8, 8};
    const std::size_t backward[] = {0, 0, 0, 2, 2, 2, 5, 5, 7};
    for (std::size_t p = 0; p <= 8; ++p) {
        EXPECT_EQ(b.next_cluster(p), forward[p]) << p;
        EXPECT_EQ(b.previous_cluster(p), backward[p]) << p;
    }
}

TEST(TextBuffer, WordStepsAndRuns) {
    const TextBuffer b("foo, b\xc3\xa4r_2  \xe4\xb8\xad\xe6\x96\x87\nx");
    // f o o , _ b ä r _ 2 _ _ 中 文 \n x  (0..16)
    struct Case {
        std::size_t at, next_end, previous_start;
        CharRange word;
    };
    const Case cases[] = {
        {0, 3, 0, {0, 3}},    {2, 3, 0, {0, 3}},     {3, 10, 0, {0, 3}},  // end of a word belongs to it
        {4, 10, 0, {4, 5}},   {5, 10, 0, {5, 10}},   {10, 14, 5, {5, 10}},
        {11, 14, 5, {10, 12}}, {12, 14, 5, {12, 14}}, {14, 16, 12, {12, 14}},
        {15, 16, 12, {15, 16}}, {16, 16, 15, {15, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.next_word_end(c.at), c.next_end) << c.at;
        EXPECT_EQ(b.previous_word_start(c.at), c.previous_start) << c.at;
        EXPECT_EQ(b.word_at(c.at), c.word) << c.at;
    }
    EXPECT_EQ(b.line_at(3), (CharRange{0, 14}));
    EXPECT_EQ(b.line_at(14), (CharRange{0, 14}));
    EXPECT_EQ(b.line_at(15), (CharRange{15, 16}));
    EXPECT_EQ(TextBuffer("a\n\nb").line_at(2), (CharRange{2, 2}));
}

}  // namespace
}  // namespace rv::editor
