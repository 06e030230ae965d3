/*
 * Drives the undo history with made-up times and short texts, checking when points appear, how
 * undo and redo walk them, and how the limit trims them.
 */
#include "editor/undo.h"

#include <gtest/gtest.h>

namespace rv::editor {
namespace {

// The cursor is the size in bytes, which equals the character position only because the texts here
// are ASCII.
UndoState at_end(std::string text) {
    const std::size_t n = text.size();
    return {{n, n}, std::move(text)};
}

TEST(Undoer, AutomaticPointsAfterStableTimeOrLongChange) {
    Undoer u;
    u.feed_state(0.0, at_end(""));  // the first state is always a point
    EXPECT_EQ(u.point_count(), 1u);
    u.feed_state(0.1, at_end("a"));
    u.feed_state(0.5, at_end("ab"));
    EXPECT_TRUE(u.in_flux());
    u.feed_state(1.4, at_end("ab"));  // unchanged for 0.9 s: not yet
    EXPECT_EQ(u.point_count(), 1u);
    u.feed_state(1.5, at_end("ab"));  // 1 s stable
    EXPECT_EQ(u.point_count(), 2u);
    EXPECT_FALSE(u.in_flux());

    // Changing all the time: a point after 30 s all the same.
    std::string s = "ab";
    double t = 2.0;
    // The change starts at 2.0 and the last step here is 31.5, so 29.5 s have passed; the call at
    // 32.0 reaches exactly 30. Half seconds are exact in a double.
    for (; t < 31.9; t += 0.5) u.feed_state(t, at_end(s += "x"));
    EXPECT_EQ(u.point_count(), 2u);
    u.feed_state(32.0, at_end(s += "x"));
    EXPECT_EQ(u.point_count(), 3u);
}

TEST(Undoer, UndoRedoWalkThePointsAndAChangeDropsRedo) {
    Undoer u;
    u.add_undo(at_end(""));
    u.add_undo(at_end("one "));
    // This state is never made a point; undo() itself keeps it, which lets the second redo bring
    // it back.
    const UndoState current = at_end("one two");
    EXPECT_TRUE(u.has_undo(current));
    EXPECT_FALSE(u.has_redo(current));
    auto s = u.undo(current);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "one ");
    s = u.undo(*s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "");
    EXPECT_FALSE(u.has_undo(*s));
    EXPECT_FALSE(u.undo(*s));
    s = u.redo(*s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "one ");
    s = u.redo(*s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, "one two");
    EXPECT_FALSE(u.redo(*s));

    // Undo, then a different text: nothing to redo any more.
    s = u.undo(*s);
    EXPECT_FALSE(u.redo(at_end("one three")));
    // The refused redo has already cleared the redo states, so returning to the matching text does
    // not bring them back.
    EXPECT_FALSE(u.has_redo(*s));
}

TEST(Undoer, KeepsAtMostTheLimitAndNoDuplicates) {
    Undoer u;
    for (int i = 0; i < 150; ++i) u.add_undo(at_end(std::to_string(i)));
    u.add_undo(at_end("149"));
    // Of the points 0 to 149 the oldest 50 are gone, leaving 50 to 149; the repeated 149 added
    // nothing.
    EXPECT_EQ(u.point_count(), 100u);
    UndoState s = at_end("x");
    int steps = 0;
    // "x" is no point, so the first step gives 149 and the hundredth gives 50.
    while (auto back = u.undo(s)) {
        s = *back;
        ++steps;
    }
    EXPECT_EQ(s.text, "50");
    EXPECT_EQ(steps, 100);
}

}  // namespace
}  // namespace rv::editor
