/*
 * Feeds Editor scripted frames of input and checks what comes out: text, cursor, clipboard, and
 * the texts that repeated undo and redo give. Most sequences are rows of one table, run without a
 * layout, where the frame times matter because pauses make undo points. The fixture at the end
 * adds fixed metrics and a narrow wrap width, so that clicks, vertical moves and wrapped rows have
 * coordinates that can be worked out by hand.
 */
#include "editor/editor.h"

#include <gtest/gtest.h>

#include "editor/test_metrics.h"

namespace rv::editor {
namespace {

// One call of Editor::handle: its events share the time, which is in seconds. A frame with no
// events still runs the automatic undo check.
struct Frame {
    double time = 0;
    std::vector<InputEvent> events;
};
using Frames = std::vector<Frame>;

// Joins the frames but leaves their times alone, so each part of a sequence must be given start
// times that follow on from the part before.
Frames operator+(Frames a, const Frames& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Typing quickly: one character per frame, 50 ms apart.
Frames typed(std::string_view s, double t) {
    Frames out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        // Each event holds one whole UTF-8 character: the loop above takes in continuation bytes
        // (10xxxxxx), so a three-byte ideograph arrives as one event and not as three broken ones.
        out.push_back({t, {InputEvent{InputEvent::Text{std::string(s.substr(i, n))}}}});
        i += n;
        t += 0.05;
    }
    return out;
}

Frames event(InputEvent e, double t) { return {{t, {std::move(e)}}}; }
// The parameters are command, then shift, but Modifiers lists shift first, so the braces swap
// them: key(Key::Left, 0.3, false, true) is Shift+Left.
Frames key(Key k, double t, bool command = false, bool shift = false) {
    return event(InputEvent{InputEvent::KeyPress{k, {shift, command}}}, t);
}
Frames idle(double t) { return {{t, {}}}; }

// A script with its expected end state. Cursor ranges count characters, not bytes, and keep their
// direction: {6, 4} is a selection made backwards. An unset cursor leaves the box as if it had not
// been clicked yet.
struct Case {
    const char* name;
    std::string initial;
    std::optional<CharRange> cursor;
    Frames frames;
    std::string text;
    CharRange cursor_after;
    // The texts that successive undos give, down to the oldest point.
    std::vector<std::string> undos;
    // Left unset, it demands that no frame put anything on the clipboard.
    std::optional<std::string> clipboard = std::nullopt;
    EditorOptions options = {};
};

TEST(Editor, EditingSequencesAndTheirUndoSteps) {
    // In the first row "one two" undoes to "one " and then to "", with no stop at "one": a space
    // stays with the word before it, and the next word starts a new step.
    const Case cases[] = {
        {"words undo one at a time", "", std::nullopt, typed("one two", 0), "one two", {7, 7}, {"one ", ""}},
        {"typing, deleting, typing: three points", "", std::nullopt,
         typed("ab", 0) + key(Key::Backspace, 1.1) + typed("c", 1.2), "ac", {2, 2}, {"a", "ab", ""}},
        {"a pause of a second makes a point", "", std::nullopt, typed("abc", 0) + idle(1.5) + typed("d", 2),
         "abcd", {4, 4}, {"abc", ""}},
        {"enter is an edit of its own", "", std::nullopt, typed("ab", 0) + key(Key::Enter, 0.2) + typed("cd", 0.3),
         "ab\ncd", {5, 5}, {"ab\n", "ab", ""}},
        {"typing replaces the selection", "", std::nullopt,
         typed("hello", 0) + key(Key::Left, 0.3, false, true) + key(Key::Left, 0.35, false, true) + typed("p", 0.4),
         "help", {4, 4}, {""}},
        {"ctrl+backspace deletes a word", "", std::nullopt, typed("foo bar baz", 0) + key(Key::Backspace, 1, true),
         "foo bar ", {8, 8}, {"foo bar baz", "foo bar ", "foo ", ""}},
        {"ctrl+delete deletes to the word's end", "foo bar baz", CharRange{3, 3},
         key(Key::Delete, 0, true), "foo baz", {3, 3}, {"foo bar baz"}},
        {"cut and paste", "abc def", CharRange{0, 3},
         event({InputEvent::Cut{}}, 0) + key(Key::End, 0.1, true) + event({InputEvent::Paste{"abc"}}, 0.2),
         " defabc", {7, 7}, {" def", "abc def"}, "abc"},
        {"copy leaves the text", "abc def", CharRange{6, 4}, event({InputEvent::Copy{}}, 0), "abc def", {6, 4},
         {}, "de"},
        {"select all and type", "old text", CharRange{0, 0}, key(Key::A, 0, true) + typed("n", 0.1), "n", {1, 1},
         {"old text"}},
        {"backspace removes an ideograph", "", std::nullopt,
         typed("\xe4\xb8\xad\xe6\x96\x87", 0) + key(Key::Backspace, 0.2), "\xe4\xb8\xad", {1, 1},
         {"\xe4\xb8\xad\xe6\x96\x87", ""}},
        {"backspace removes a letter with its mark", "", std::nullopt,
         event({InputEvent::Text{"e\xcc\x81"}}, 0) + key(Key::Backspace, 0.1), "", {0, 0}, {"e\xcc\x81", ""}},
        {"a character above U+FFFF stays whole", "", std::nullopt,
         typed("a\xf0\x9f\x98\x80" "b", 0) + key(Key::Left, 0.2) + key(Key::Backspace, 0.3), "ab", {1, 1},
         {"a\xf0\x9f\x98\x80" "b", ""}},
        {"delete takes the whole cluster", "xe\xcc\x81y", CharRange{1, 1}, key(Key::Delete, 0), "xy", {1, 1},
         {"xe\xcc\x81y"}},
        {"left and right collapse a selection (a moved cursor is an undo step too)", "abcd", CharRange{1, 3},
         key(Key::Left, 0) + key(Key::Right, 0.1, false, true), "abcd", {1, 2}, {"abcd"}},
        {"ctrl+left and ctrl+right step by words", "one two three", CharRange{13, 13},
         key(Key::Left, 0, true) + key(Key::Left, 0.1, true) + key(Key::Right, 0.2, true, true), "one two three",
         {4, 7}, {"one two three"}},
        {"undo then redo", "", std::nullopt, typed("ab", 0) + key(Key::Z, 0.2, true) + key(Key::Y, 0.3, true), "ab",
         {2, 2}, {""}},
        {"ctrl+shift+z redoes", "", std::nullopt,
         typed("ab", 0) + key(Key::Z, 0.2, true) + key(Key::Z, 0.3, true, true), "ab", {2, 2}, {""}},
        {"typing after an undo drops the redo", "", std::nullopt,
         typed("ab", 0) + key(Key::Z, 0.2, true) + typed("c", 0.3) + key(Key::Y, 0.4, true), "c", {1, 1}, {""}},
        {"an empty text event keeps the selection", "abc", CharRange{0, 2}, event({InputEvent::Text{""}}, 0), "abc",
         {0, 2}, {}},
        {"a box without a cursor types at the end", "abc", std::nullopt, typed("d", 0), "abcd", {4, 4}, {"abc"}},
        {"read-only ignores edits but copies", "fixed", CharRange{0, 0},
         typed("x", 0) + key(Key::Backspace, 0.1) + event({InputEvent::Paste{"p"}}, 0.2) + key(Key::A, 0.3, true) +
             event({InputEvent::Cut{}}, 0.4) + event({InputEvent::Copy{}}, 0.5),
         "fixed", {0, 5}, {}, "fixed", {.read_only = true}},
        {"one-line box flattens line breaks", "", std::nullopt,
         event({InputEvent::Paste{"a\r\nb\nc"}}, 0) + key(Key::Enter, 0.1), "a b c", {5, 5}, {""}, std::nullopt,
         {.multiline = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case, so no undo history leaks from one to the next.
        Editor e(c.initial, c.options);
        e.set_cursor(c.cursor);
        std::optional<std::string> clipboard;
        for (const Frame& f : c.frames) {
            const FrameResult r = e.handle(f.events, f.time);
            // Later frames without a cut or copy report nothing, and must not wipe out what an
            // earlier one gave.
            if (r.clipboard) clipboard = r.clipboard;
        }
        EXPECT_EQ(e.text(), c.text);
        EXPECT_EQ(e.cursor_or_end(), c.cursor_after);
        EXPECT_EQ(clipboard, c.clipboard);
        // Undoing changes the text and the cursor, so this comes after the checks above. Comparing
        // the full list also proves that undo stops at the oldest expected point.
        std::vector<std::string> undos;
        while (e.undo()) undos.push_back(e.text());
        EXPECT_EQ(undos, c.undos);
    }
}

TEST(Editor, ProgramEditsUndoInOneStepAndStartANewWord) {
    // A signature swap in the middle of typing.
    Editor e("body\n\n-- \nA", {});
    e.set_cursor(CharRange{4, 4});
    e.handle(std::vector{InputEvent{InputEvent::Text{"x"}}}, 0);
    // Must come before the replace, since it records the text as it stands now, with the old
    // signature.
    e.remember_for_undo();
    EXPECT_EQ(e.last_edit_kind(), EditKind::Other);
    // With the "x" typed, the old signature covers characters 7 to 12. The new one is 7 characters
    // long, so it ends at 14.
    const std::size_t after = e.replace({7, 12}, "-- \nBee");
    EXPECT_EQ(after, 14u);
    EXPECT_EQ(e.text(), "bodyx\n\n-- \nBee");
    EXPECT_EQ(e.cursor(), (CharRange{5, 5}));  // the program's edit leaves the cursor alone
    // This follows the "x" by a tenth of a second and is also a word character, yet undoes apart
    // from it, because remember_for_undo set the last kind to Other.
    e.handle(std::vector{InputEvent{InputEvent::Text{"y"}}}, 0.1);
    EXPECT_EQ(e.text(), "bodyxy\n\n-- \nBee");
    // The three undos take back the "y", the signature swap and the "x", in that order; a fourth
    // finds nothing.
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text(), "bodyx\n\n-- \nBee");
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text(), "bodyx\n\n-- \nA");
    EXPECT_EQ(e.cursor(), (CharRange{5, 5}));
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text(), "body\n\n-- \nA");
    EXPECT_FALSE(e.undo());
    ASSERT_TRUE(e.redo());
    EXPECT_EQ(e.text(), "bodyx\n\n-- \nA");
}

TEST(Editor, FrameReportsChangesAndCursorMoves) {
    Editor e("ab");
    e.set_cursor(CharRange{0, 0});
    FrameResult r = e.handle(std::vector{InputEvent{InputEvent::KeyPress{Key::Right, {}}}}, 0);
    EXPECT_FALSE(r.text_changed);
    EXPECT_TRUE(r.cursor_changed);
    r = e.handle(std::vector{InputEvent{InputEvent::KeyPress{Key::Backspace, {}}}}, 0.1);
    EXPECT_TRUE(r.text_changed);
    // Backspace at the start has nothing to delete.
    r = e.handle(std::vector{InputEvent{InputEvent::KeyPress{Key::Backspace, {}}}}, 0.2);
    EXPECT_FALSE(r.text_changed);
    EXPECT_FALSE(r.cursor_changed);
}

// Gives the editor a layout in which a character is 10 wide and a row 20 high, so a wrap width of
// 60 holds six characters.
class EditorWithLayout : public ::testing::Test {
protected:
    void SetUp() override {
        LayoutStyle style;
        style.metrics = &metrics_;
        style.wrap_width = 60;
        editor_.set_style(style);
        editor_.set_cursor(CharRange{0, 0});
    }
    // The page height of 40 is two rows, which the Page Up and Page Down steps count on.
    void press(Key k, bool command = false, bool shift = false) {
        editor_.handle(std::vector{InputEvent{InputEvent::KeyPress{k, {shift, command}}}}, 0, 40);
    }
    void pointer(InputEvent::PointerPress p) { editor_.handle(std::vector{InputEvent{p}}, 0); }
    std::size_t at() const { return editor_.cursor_or_end().end; }

    // The style holds a pointer to this, so it is declared before the editor and thus destroyed
    // after it.
    FixedMetrics metrics_;
    // Rows: "alpha " (0-6), "be" (6-8, then LF), "gamma " (9-15), "delta" (15-20)
    Editor editor_{"alpha be\ngamma delta"};
};

TEST_F(EditorWithLayout, UpAndDownKeepTheColumn) {
    editor_.set_cursor(CharRange{4, 4});  // x = 40 on "alpha "
    press(Key::Down);
    EXPECT_EQ(at(), 8u);  // "be" is shorter: its end
    press(Key::Down);
    EXPECT_EQ(at(), 13u);  // back at x = 40
    // Shift moves the end alone: the start stays at 13, and column 4 of "delta" is 15 + 4 = 19.
    press(Key::Down, false, true);
    EXPECT_EQ(editor_.cursor(), (CharRange{13, 19}));
    press(Key::Down);
    EXPECT_EQ(at(), 20u);  // below the last row: the end
    // The last Down ended at 20, column 5, but Up still aims for x = 40 and so lands on 13.
    press(Key::Up);
    EXPECT_EQ(at(), 13u);
    press(Key::PageUp);  // 40 points: two rows up
    EXPECT_EQ(at(), 4u);
    press(Key::PageDown);
    EXPECT_EQ(at(), 13u);
}

TEST_F(EditorWithLayout, HomeAndEndWorkOnRows) {
    editor_.set_cursor(CharRange{11, 11});
    press(Key::End);
    EXPECT_EQ(at(), 14u);  // a wrapped row ends before its hanging space
    press(Key::Home);
    EXPECT_EQ(at(), 9u);
    press(Key::End, true);
    EXPECT_EQ(at(), 20u);
    // The selection runs backwards, from the start at 20 to the cursor at 0.
    press(Key::Home, true, true);
    EXPECT_EQ(editor_.cursor(), (CharRange{20, 0}));
}

TEST_F(EditorWithLayout, ClicksSelectPositionsWordsAndLines) {
    // The third character spans 20 to 30. As 26 is past its middle, the cursor goes behind it, to
    // 3.
    pointer({26, 5, 1, false});
    EXPECT_EQ(editor_.cursor(), (CharRange{3, 3}));
    pointer({4, 25, 1, true});  // shift-click extends
    EXPECT_EQ(editor_.cursor(), (CharRange{3, 6}));
    pointer({12, 45, 2, false});
    EXPECT_EQ(editor_.cursor(), (CharRange{9, 14}));
    // A line here is the whole paragraph, so both wrapped rows of "gamma delta" are selected, not
    // just the clicked one.
    pointer({12, 65, 3, false});
    EXPECT_EQ(editor_.cursor(), (CharRange{9, 20}));
    pointer({4, 5, 1, false});
    // The press put the start at 0. At y = 25 the drag is on "be", and x = 16 is past the middle
    // of the "e", so the end is 8.
    editor_.handle(std::vector{InputEvent{InputEvent::PointerDrag{16, 25}}}, 0);
    EXPECT_EQ(editor_.cursor(), (CharRange{0, 8}));
    EXPECT_EQ(editor_.selected_text(), "alpha be");
}

TEST_F(EditorWithLayout, LayoutFollowsEdits) {
    editor_.set_cursor(CharRange{8, 8});
    editor_.handle(std::vector{InputEvent{InputEvent::Text{"ta"}}}, 0);
    const Layout& l = editor_.layout();
    ASSERT_EQ(l.rows().size(), 4u);
    EXPECT_EQ(l.rows()[1].char_end, 10u);
    EXPECT_EQ(l.cursor_rect(editor_.buffer(), at()), (Rect{40, 20, 40, 40}));
    // "beta xy" would be 70 wide, over the limit of 60, so "xy" moves to a row of its own.
    editor_.handle(std::vector{InputEvent{InputEvent::Text{" xy"}}}, 0);
    EXPECT_EQ(editor_.layout().rows().size(), 5u);
}

}  // namespace
}  // namespace rv::editor
