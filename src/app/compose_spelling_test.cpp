/*
 * Checks the compose spelling logic without a window. FakeBoxes keeps real editors in a map, and
 * Laid lays text out in fixed metrics so that rectangles can be worked out by hand. Rules with
 * many branches run through tables whose failures print the case's name or input. The tests of
 * whole actions build a ComposeWindow, write its scan ranges by hand, call one method, and then
 * look at the window, the editor and the focus together, since an action has to leave all three in
 * step.
 */
#include "app/compose_spelling.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "editor/test_metrics.h"

namespace rv {
namespace {

using compose::Point;
using editor::CharRange;
using tokenize::Range;

// Boxes as the toolkit would keep them, with a focus to set.
class FakeBoxes : public TextBoxes {
public:
    // A null result also shows a test that no state has been made for the box yet.
    editor::Editor* find(ComposeField field) override {
        auto it = boxes.find(field);
        return it == boxes.end() ? nullptr : &it->second;
    }
    editor::Editor& get(ComposeField field, std::string_view text) override {
        auto it = boxes.find(field);
        // An existing box keeps its own text and ignores the argument, so the code under test has
        // to bring an outdated box up to date itself.
        if (it == boxes.end()) it = boxes.emplace(field, editor::Editor(text, {field == ComposeField::Body, false, {}})).first;
        return it->second;
    }
    bool focused(ComposeField field) override { return focus_on == field; }
    // The focus moves at once here, so a test can read it right after the call.
    void focus(ComposeField field) override { focus_on = field; }

    // References into a std::map stay valid when another box is added, so a test can hold on to an
    // editor while the code makes the second one.
    std::map<ComposeField, editor::Editor> boxes;
    std::optional<ComposeField> focus_on;
};

// A laid-out text in the fixed test metrics (10 points a character, rows 20 high).
struct Laid {
    // The style takes the address of the metrics member, so the object is used where it was made
    // and not copied. With the infinite default wrap the text stays on one row.
    explicit Laid(std::string_view text, float wrap = std::numeric_limits<float>::infinity()) : buffer(text) {
        layout.set_style({&metrics, {}, 0, 0, wrap});
        layout.rebuild(buffer);
    }
    editor::FixedMetrics metrics;
    editor::TextBuffer buffer;
    editor::Layout layout;
};

TEST(ComposeSpelling, CharIndexAndFittingRanges) {
    // "é" is two bytes, "€" three.
    const std::string text = "a\xC3\xA9 \xE2\x82\xAC!";
    // The characters start at bytes 0, 1, 3, 4 and 7, and the text is 8 bytes long. Byte 2 falls
    // back to the start of "é" and gives 1, bytes 5 and 6 fall back to the start of "€" and give
    // 3, and 99 is cut to 8 and gives all 5.
    const struct {
        std::size_t byte, chars;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 4}, {8, 5}, {99, 5}};
    for (const auto& c : cases) EXPECT_EQ(compose::char_index(text, c.byte), c.chars) << c.byte;

    EXPECT_TRUE(compose::range_fits(text, {0, 3}));
    EXPECT_TRUE(compose::range_fits(text, {4, 8}));
    // An empty range at the very end is valid, as it is where a cursor can stand.
    EXPECT_TRUE(compose::range_fits(text, {8, 8}));
    EXPECT_FALSE(compose::range_fits(text, {0, 2}));  // inside é
    EXPECT_FALSE(compose::range_fits(text, {5, 8}));  // inside €
    EXPECT_FALSE(compose::range_fits(text, {3, 2}));
    EXPECT_FALSE(compose::range_fits(text, {4, 9}));
    // The first range ends inside "é" and the third runs past the end. The other two remain in
    // their order.
    EXPECT_EQ(compose::fitting_ranges(text, {{0, 2}, {0, 3}, {4, 9}, {4, 7}}), (std::vector<Range>{{0, 3}, {4, 7}}));
}

TEST(ComposeSpelling, RangeRectOnOneRowAndAtLeastTwoPointsWide) {
    Laid t("ab teh cat");
    const auto r = compose::range_rect(t.layout, t.buffer, 100, 50, {3, 6});
    // Characters 3 to 6 at 10 points each span 30 to 60. The origin adds 100 to x and 50 to y, and
    // the row is 20 high.
    EXPECT_EQ(r, (editor::Rect{130, 50, 160, 70}));
    // A word of no width still gets a rectangle 2 points wide.
    Laid marks("a \xCC\x81 b");  // a lone combining mark takes no room
    // The mark fills bytes 2 and 3, and the cursor stands at the same x before and after it, so
    // the width comes from the minimum alone.
    const auto narrow = compose::range_rect(marks.layout, marks.buffer, 0, 0, {2, 4});
    EXPECT_FLOAT_EQ(narrow.right - narrow.left, 2.0f);
    // Two points wide gives one point at the left edge and one at the right edge.
    EXPECT_EQ(compose::wave_points(narrow).size(), 2u);
}

TEST(ComposeSpelling, WrappedWordIsMarkedToTheRightEdgeOfItsFirstRow) {
    // Wrapping at 60 points breaks the long word inside itself.
    Laid t("ab abcdefghij xy", 60);
    ASSERT_GE(t.layout.rows().size(), 2u);
    // The ten letters need 100 points and a row holds 60, so the word cannot fit on one row
    // wherever it starts.
    const Range word{3, 13};
    const auto s = t.layout.cursor_rect(t.buffer, 3);
    const auto e = t.layout.cursor_rect(t.buffer, 13);
    // This makes sure the word really spans rows; otherwise the test would pass through the
    // one-row branch and show nothing about wrapping.
    ASSERT_NE(s.top, e.top);
    const auto r = compose::range_rect(t.layout, t.buffer, 0, 0, word);
    // The bottom is that of the first row too, so the line is drawn under the part of the word
    // that stands there.
    EXPECT_EQ(r, (editor::Rect{s.left, s.top, t.layout.width(), s.bottom}));
}

TEST(ComposeSpelling, PointerFindsAWordWithinOnePoint) {
    Laid t("ab teh cat teh");
    const std::vector<Range> ranges{{3, 6}, {11, 14}};
    // The first word spans x 30..60, y 0..20, drawn at (5, 5).
    const struct {
        float x, y;
        std::optional<Range> hit;
    } cases[] = {
        {40, 15, Range{3, 6}},  {40, 26, Range{3, 6}},  {40, 27, std::nullopt}, {34, 4, Range{3, 6}},
        {34, 3, std::nullopt},  {66, 15, Range{3, 6}},  {67, 15, std::nullopt}, {120, 10, Range{11, 14}},
        {5, 10, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose::range_under(t.layout, t.buffer, 5, 5, ranges, c.x, c.y), c.hit) << c.x << "," << c.y;
    // The word being typed is left out.
    EXPECT_EQ(compose::range_under(t.layout, t.buffer, 5, 5, ranges, 40, 15, Range{3, 6}), std::nullopt);
}

TEST(ComposeSpelling, WavyLineSwingsUnderTheRectangle) {
    // The first point is the higher one, 3 above the bottom of 20, and the heights alternate from
    // there.
    EXPECT_EQ(compose::wave_points({0, 0, 6, 20}), (std::vector<Point>{{0, 17}, {2, 19}, {4, 17}, {6, 19}}));
    // After 14 the next step would be 16, past the right edge at 15, so the line stops short of
    // it.
    EXPECT_EQ(compose::wave_points({10, 0, 15, 20}), (std::vector<Point>{{10, 17}, {12, 19}, {14, 17}}));
    EXPECT_EQ(compose::wave_points({10, 0, 11, 20}).size(), 1u);
}

TEST(ComposeSpelling, RangeAtCountsBothEnds) {
    const std::string text = "teh cat teh";
    const std::vector<Range> ranges{{0, 3}, {8, 11}};
    const struct {
        std::size_t at;
        // Position 3 is right behind the first word and still on it, while 4 is past it. Position
        // 7 is the space before the second word, and 12 lies beyond the text.
        std::optional<Range> found;
    } cases[] = {{0, Range{0, 3}}, {3, Range{0, 3}}, {4, std::nullopt}, {7, std::nullopt},
                 {8, Range{8, 11}}, {11, Range{8, 11}}, {12, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(compose::range_at(text, ranges, c.at), c.found) << c.at;
    EXPECT_EQ(compose::range_at(text, {}, 0), std::nullopt);
}

TEST(ComposeSpelling, ChoicesDescribeThemselves) {
    EXPECT_EQ(compose::describe({SpellingChoice::Replace{"the"}}), "spelling: Replace(\"the\")");
    EXPECT_EQ(compose::describe({SpellingChoice::Add{}}), "spelling: Add");
    EXPECT_EQ(compose::describe({SpellingChoice::Ignore{}}), "spelling: Ignore");
}

// The subject's words start at 2 and 6 and the body's at 0 and 15. Each row gives the ranges and
// cursors of both fields and which one has the focus, so a row can take away one field's words to
// reach a later fallback.
TEST(ComposeSpelling, NextMisspellingOrder) {
    const std::string subject = "a sbj wrd";
    const std::vector<Range> subj{{2, 5}, {6, 9}};
    const std::string body = "teh cat sat on teh mat";
    const std::vector<Range> bod{{0, 3}, {15, 18}};
    const auto S = [](Range r) { return FieldRange{ComposeField::Subject, r}; };
    const auto B = [](Range r) { return FieldRange{ComposeField::Body, r}; };
    // An empty position acts like 0. A cursor at 3 in the subject has passed the word that starts
    // at 2, so that search goes to 6. A cursor at 18 in the body has passed both words and wraps,
    // as the subject is empty in that row.
    const struct {
        const char* what;
        std::vector<Range> subject_ranges, body_ranges;
        std::optional<std::size_t> subject_pos, body_pos;
        bool subject_focused;
        std::optional<FieldRange> expected;
    } cases[] = {
        {"body from its start", {}, bod, {}, 0, false, B({0, 3})},
        {"body without a cursor", {}, bod, {}, {}, false, B({0, 3})},
        {"body after the first word", {}, bod, {}, 3, false, B({15, 18})},
        {"body wraps", {}, bod, {}, 18, false, B({0, 3})},
        {"body goes to the subject", subj, bod, {}, 19, false, S({2, 5})},
        {"subject from its cursor", subj, bod, 3, 0, true, S({6, 9})},
        {"subject on to the body", subj, bod, 7, 20, true, B({0, 3})},
        {"subject does not go back", subj, {}, 7, {}, true, std::nullopt},
        {"nothing at all", {}, {}, {}, {}, false, std::nullopt},
        {"body only before the cursor", {}, bod, {}, 22, false, B({0, 3})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose::next_misspelling(subject, c.subject_ranges, c.subject_pos, body, c.body_ranges, c.body_pos,
                                            c.subject_focused),
                  c.expected)
            << c.what;
}

// A new post's window with this body.
ComposeWindow window_with(std::string body, std::string subject = "") {
    // The body is set after create, so it replaces whatever create put there.
    auto w = ComposeWindow::create("news", std::nullopt, {"a.b"}, std::move(subject), {}, "", "");
    w.body = std::move(body);
    return w;
}

// Gives a range the three-part form in which popup_request stores it.
std::tuple<ComposeField, std::size_t, std::size_t> request(ComposeField field, Range r) {
    return {field, r.start, r.end};
}

TEST(ComposeSpelling, F7WalksTheBodyAndWraps) {
    auto w = window_with("teh cat sat on teh mat");
    // The ranges stand in for a finished scan of the body.
    w.body_scan.ranges = {{0, 3}, {15, 18}};
    FakeBoxes boxes;
    // The search reads only the scan's ranges, so it must work with the underlines off.
    w.show_underlines = false;
    w.typing_at = std::pair{ComposeField::Body, std::size_t{3}};
    w.spelling_popup = SpellingPopup{};
    // There is no box at first, so the search starts at 0. The selection then ends at 3, which
    // leads to 15, and after that at 18, which leads back to 0.
    const Range expected[] = {{0, 3}, {15, 18}, {0, 3}};
    for (const auto& r : expected) {
        w.select_next_misspelling(boxes);
        EXPECT_TRUE(w.check_requested);
        EXPECT_FALSE(w.spelling_popup);
        EXPECT_FALSE(w.typing_at);
        EXPECT_EQ(w.popup_request, request(ComposeField::Body, r));
        ASSERT_TRUE(boxes.find(ComposeField::Body));
        EXPECT_EQ(boxes.find(ComposeField::Body)->cursor(), (CharRange{r.start, r.end}));
        EXPECT_EQ(boxes.focus_on, ComposeField::Body);
        // Clearing the request makes the next round prove that it was made anew.
        w.popup_request.reset();
    }
}

TEST(ComposeSpelling, F7FromTheSubjectMovesToTheBodyOrStays) {
    auto w = window_with("fine", "teh x");
    w.subject_scan.ranges = {{0, 3}};
    FakeBoxes boxes;
    // The cursor stands behind the only misspelled word of the subject, and with the focus there
    // the search does not turn back to it.
    boxes.get(ComposeField::Subject, "teh x").set_cursor(CharRange{5, 5});
    boxes.focus_on = ComposeField::Subject;
    // Only a subject word before the cursor and nothing in the body.
    w.spelling_popup = SpellingPopup{};
    // Nothing is found, yet the popup closes all the same. The cursor and the request stay as they
    // were.
    w.select_next_misspelling(boxes);
    EXPECT_FALSE(w.spelling_popup);
    EXPECT_FALSE(w.popup_request);
    EXPECT_EQ(boxes.find(ComposeField::Subject)->cursor(), (CharRange{5, 5}));
    // A word in the body: the body gets the focus and the word.
    w.body = "ok wrod";
    w.body_scan.ranges = {{3, 7}};
    // The body's box does not exist before this call; it is made with the text just set and then
    // gets the selection.
    w.select_next_misspelling(boxes);
    EXPECT_EQ(boxes.focus_on, ComposeField::Body);
    EXPECT_EQ(boxes.find(ComposeField::Body)->cursor(), (CharRange{3, 7}));
    EXPECT_EQ(w.popup_request, request(ComposeField::Body, {3, 7}));
}

TEST(ComposeSpelling, ReplacingAWordUndoesInOneStep) {
    auto w = window_with("I saw teh cat.");
    FakeBoxes boxes;
    SpellState spell;
    editor::Editor& box = boxes.get(ComposeField::Body, w.body);
    // A cursor away from the word lets the undo below show that the old position comes back, and
    // not just the old text.
    box.set_cursor(CharRange{2, 2});
    w.spelling_popup = SpellingPopup{"teh", {"the"}, 6, 9, {}, ComposeField::Body, true};
    w.hover = std::tuple{ComposeField::Body, std::size_t{6}, std::size_t{9}, 1.0};
    // The chosen text differs from the popup's suggestion, so the result shows that the choice is
    // what counts.
    w.apply_spelling_choice(boxes, spell, ComposeField::Body, 6, 9, "teh", {SpellingChoice::Replace{"there"}});
    EXPECT_EQ(w.body, "I saw there cat.");
    EXPECT_EQ(box.text(), w.body);
    // The word started at 6 and "there" has 5 characters, so the cursor lands at 11.
    EXPECT_EQ(box.cursor(), (CharRange{11, 11}));
    EXPECT_EQ(boxes.focus_on, ComposeField::Body);
    EXPECT_FALSE(w.spelling_popup);
    EXPECT_FALSE(w.hover);
    // With this kind the next typing starts an undo point of its own instead of joining the
    // replacement.
    EXPECT_EQ(box.last_edit_kind(), editor::EditKind::Other);
    // A single undo has to bring back both text and cursor, which holds only if the point was
    // recorded before the edit.
    ASSERT_TRUE(box.undo());
    EXPECT_EQ(box.text(), "I saw teh cat.");
    EXPECT_EQ(box.cursor(), (CharRange{2, 2}));
}

TEST(ComposeSpelling, AReplacementInTheSubjectWithoutAStateYet) {
    auto w = window_with("", "Teh news");
    FakeBoxes boxes;
    SpellState spell;
    // No box was made beforehand. The replacement has to create one from the window's subject,
    // then edit it and copy the result back.
    w.apply_spelling_choice(boxes, spell, ComposeField::Subject, 0, 3, "Teh", {SpellingChoice::Replace{"The"}});
    EXPECT_EQ(w.subject, "The news");
    ASSERT_TRUE(boxes.find(ComposeField::Subject));
    EXPECT_EQ(boxes.find(ComposeField::Subject)->cursor(), (CharRange{3, 3}));
    EXPECT_EQ(boxes.focus_on, ComposeField::Subject);
}

TEST(ComposeSpelling, AStaleChoiceReplacesNothing) {
    auto w = window_with("I saw ten cat.");
    FakeBoxes boxes;
    SpellState spell;
    w.spelling_popup = SpellingPopup{"teh", {"the"}, 6, 9, {}, ComposeField::Body, false};
    // The range still fits, but "ten" stands where the popup knew "teh", so the comparison of the
    // words stops the edit.
    w.apply_spelling_choice(boxes, spell, ComposeField::Body, 6, 9, "teh", {SpellingChoice::Replace{"the"}});
    EXPECT_EQ(w.body, "I saw ten cat.");
    EXPECT_FALSE(w.spelling_popup);
    // A choice that changes nothing must not pull the focus to the box.
    EXPECT_FALSE(boxes.focus_on);
    // A range that no longer fits the text at all.
    w.apply_spelling_choice(boxes, spell, ComposeField::Body, 6, 90, "teh", {SpellingChoice::Replace{"the"}});
    EXPECT_EQ(w.body, "I saw ten cat.");
}

TEST(ComposeSpelling, AddAndIgnore) {
    auto w = window_with("Ravlo rocks");
    FakeBoxes boxes;
    SpellState spell;
    const auto before = spell.generation;
    w.apply_spelling_choice(boxes, spell, ComposeField::Body, 0, 5, "Ravlo", {SpellingChoice::Add{}});
    EXPECT_TRUE(spell.personal.contains("Ravlo"));
    // The generation goes up by one with the new word, so a scan made before the change can be
    // told from a later one.
    EXPECT_EQ(spell.generation, before + 1);
    // An ignored word belongs to this window alone and must not reach the personal list.
    w.apply_spelling_choice(boxes, spell, ComposeField::Body, 6, 11, "rocks", {SpellingChoice::Ignore{}});
    EXPECT_TRUE(w.ignored_words.contains("rocks"));
    EXPECT_FALSE(spell.personal.contains("rocks"));
    EXPECT_EQ(w.body, "Ravlo rocks");
}

TEST(ComposeSpelling, PopupKeepsOrCloses) {
    // The word's rectangle is x 10 to 40 and y 10 to 30. With its margin of 4 it holds the pointer
    // up to x = 44.
    SpellingPopup hovered{"teh", {}, 0, 3, {10, 10, 40, 30}, ComposeField::Body, false};
    SpellingPopup searched = hovered;
    searched.from_search = true;
    // With its margin of 6 the popup's rectangle holds the pointer up to x = 116. It starts 3
    // points below the word.
    const editor::Rect popup_rect{10, 33, 110, 93};
    const struct {
        const char* what;
        // The rows refer to the two popups above, which outlive the table.
        const SpellingPopup& popup;
        compose::PopupFrame frame;
        bool stays;
    } cases[] = {
        {"search popup, pointer away", searched, {false, Point{500, 500}, popup_rect}, true},
        {"search popup, pointer outside", searched, {false, std::nullopt, popup_rect}, true},
        {"search popup, Escape", searched, {true, Point{20, 20}, popup_rect}, false},
        {"hover popup on the word", hovered, {false, Point{20, 20}, popup_rect}, true},
        {"hover popup 4 points off", hovered, {false, Point{44, 20}, popup_rect}, true},
        {"hover popup 5 points off", hovered, {false, Point{45, 20}, std::nullopt}, false},
        {"hover popup near its own rect", hovered, {false, Point{116, 60}, popup_rect}, true},
        {"hover popup beyond its own rect", hovered, {false, Point{117, 60}, popup_rect}, false},
        {"hover popup, pointer outside", hovered, {false, std::nullopt, popup_rect}, false},
        {"hover popup, Escape", hovered, {true, Point{20, 20}, popup_rect}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(compose::popup_stays(c.popup, c.frame), c.stays) << c.what;

    // The same letters at the same range fit. "ten" has the right length but another word, and
    // "te" is too short for the range.
    EXPECT_TRUE(compose::popup_still_fits(hovered, "teh cat"));
    EXPECT_FALSE(compose::popup_still_fits(hovered, "ten cat"));
    EXPECT_FALSE(compose::popup_still_fits(hovered, "te"));
}

TEST(ComposeSpelling, TheWordBeingTypedIsNotMarked) {
    auto w = window_with("ok helo");
    const std::vector<Range> ranges{{3, 7}};
    w.spelling_popup = SpellingPopup{};
    // The text changed with the cursor at 7, right behind "helo", so the mark goes there and the
    // popup closes.
    compose::note_typing(w, ComposeField::Body, true, CharRange{7, 7}, true);
    EXPECT_EQ(w.typing_at, std::pair(ComposeField::Body, std::size_t{7}));
    EXPECT_FALSE(w.spelling_popup);
    EXPECT_EQ(compose::typed_range(w, ComposeField::Body, w.body, ranges), (Range{3, 7}));
    // The same text and ranges give nothing for the subject, as the mark belongs to the body.
    EXPECT_EQ(compose::typed_range(w, ComposeField::Subject, w.body, ranges), std::nullopt);
    // The other box leaves the mark alone; a frame without a move keeps it.
    compose::note_typing(w, ComposeField::Subject, false, std::nullopt, false);
    compose::note_typing(w, ComposeField::Body, false, CharRange{7, 7}, true);
    EXPECT_TRUE(w.typing_at);
    // Moving the cursor away marks the word again.
    compose::note_typing(w, ComposeField::Body, false, CharRange{2, 2}, true);
    EXPECT_FALSE(w.typing_at);
    EXPECT_EQ(compose::typed_range(w, ComposeField::Body, w.body, ranges), std::nullopt);
    // So does losing the focus, or the cursor.
    compose::note_typing(w, ComposeField::Body, true, CharRange{7, 7}, true);
    // The line before set the mark anew and the cursor has not moved, so the loss of focus alone
    // removes it.
    compose::note_typing(w, ComposeField::Body, false, CharRange{7, 7}, false);
    EXPECT_FALSE(w.typing_at);
    // A change without a cursor gives no place to mark.
    compose::note_typing(w, ComposeField::Body, true, std::nullopt, true);
    EXPECT_FALSE(w.typing_at);
}

TEST(ComposeSpelling, PopupRequestWaitsForItsWord) {
    auto w = window_with("");
    w.popup_request = request(ComposeField::Body, {4, 7});
    // The text would fit the request here, so it is refused for its field alone. The next call has
    // the right field but only 3 bytes, too few for a range that ends at 7.
    EXPECT_EQ(compose::take_popup_request(w, ComposeField::Subject, "abc teh"), std::nullopt);
    EXPECT_EQ(compose::take_popup_request(w, ComposeField::Body, "abc"), std::nullopt);
    EXPECT_TRUE(w.popup_request);
    // The same request is answered once the word is there, and it is gone afterwards.
    EXPECT_EQ(compose::take_popup_request(w, ComposeField::Body, "abc teh"), (Range{4, 7}));
    EXPECT_FALSE(w.popup_request);
}

TEST(ComposeSpelling, HoverOpensThePopupAfterHalfASecond) {
    auto w = window_with("");
    using compose::HoverStep;
    // The first hit stores 10.0 as the start of the wait.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{0, 3}, 10.0), HoverStep::RepaintSoon);
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{0, 3}, 10.3), HoverStep::RepaintSoon);
    // Another word starts the wait again.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{5, 8}, 10.6), HoverStep::RepaintSoon);
    // Only 0.4 seconds have passed since 10.6. Counted from 10.0 it would be a full second, so
    // this shows that the second word has its own wait.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{5, 8}, 11.0), HoverStep::RepaintSoon);
    // Both times lie between 8 and 16 and so round alike as doubles, which makes their difference
    // exactly 0.5. Reaching the delay is enough.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{5, 8}, 11.1), HoverStep::OpenPopup);
    // With a popup open nothing more happens.
    w.spelling_popup = SpellingPopup{};
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, Range{5, 8}, 12.0), HoverStep::Nothing);
    // Off the words: the other box's miss keeps this box's hover.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Subject, std::nullopt, 12.0), HoverStep::Nothing);
    EXPECT_TRUE(w.hover);
    // The same miss in the body, which owns the hover, clears it.
    EXPECT_EQ(compose::hover_step(w, ComposeField::Body, std::nullopt, 12.0), HoverStep::Nothing);
    EXPECT_FALSE(w.hover);
}

TEST(ComposeSpelling, SignatureEdits) {
    const std::string a = "-- \nA";
    const std::string b = "-- \nB";
    // An empty result means that body and signature both stay. In the row that removes the empty
    // line the signature starts at 4 and the cut at 3; in the next row only one line end stands
    // before it, so the cut starts at the signature itself. Both leave "hi\n".
    const struct {
        const char* what;
        std::string body, old_sig, new_sig;
        std::optional<std::string> result;
    } cases[] = {
        {"same signature", "hi\n\n-- \nA", a, a, std::nullopt},
        {"swap", "hi\n\n-- \nA", a, b, "hi\n\n-- \nB"},
        {"swap the last occurrence", "-- \nA\nquoted\n\n-- \nA", a, b, "-- \nA\nquoted\n\n-- \nB"},
        {"removed with its empty line", "hi\n\n-- \nA", a, "", "hi\n"},
        {"removed without an empty line", "hi\n-- \nA", a, "", "hi\n"},
        {"edited by the user", "hi\n\n-- \nX", a, b, std::nullopt},
        {"gained on an empty body", "", "", b, "\n\n-- \nB"},
        {"gained after a line end", "hi\n", "", b, "hi\n\n-- \nB"},
        {"gained without a line end", "hi", "", b, "hi\n\n-- \nB"},
    };
    for (const auto& c : cases) {
        std::string body = c.body;
        std::string signature = c.old_sig;
        // The box starts with the body's text, so the undo point holds exactly what the row began
        // with.
        editor::Editor box(body);
        compose::update_signature(box, body, signature, c.new_sig);
        EXPECT_EQ(body, c.result.value_or(c.body)) << c.what;
        // The signature must stay behind when the body was left alone, or the next change would
        // look for text that was never put in.
        EXPECT_EQ(signature, c.result ? c.new_sig : c.old_sig) << c.what;
        EXPECT_EQ(box.text(), body) << c.what;
        if (c.result) {
            // One undo brings back the whole body, whether the signature was swapped, added or
            // removed.
            ASSERT_TRUE(box.undo()) << c.what;
            EXPECT_EQ(box.text(), c.body) << c.what;
        }
    }
}

TEST(ComposeSpelling, IdentityChangeSwapsTheSignatureAsOneUndoStep) {
    // With a signature, create begins the body with two line ends, as the text after the undo
    // below shows.
    auto w = ComposeWindow::create("news", 0, {"a.b"}, "s", {}, "", "-- \nA");
    FakeBoxes boxes;
    w.identity = 1;
    // The old signature is found at byte 2, so the two line ends before it stay.
    w.update_signature(boxes, "-- \nB");
    EXPECT_EQ(w.signature_identity, w.identity);
    EXPECT_EQ(w.body, "\n\n-- \nB");
    EXPECT_EQ(w.signature, "-- \nB");
    editor::Editor* box = boxes.find(ComposeField::Body);
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->undo());
    EXPECT_EQ(box->text(), "\n\n-- \nA");
    // The user removed the signature: a further change leaves the body alone.
    w.body = "mine";
    w.identity = 0;
    w.update_signature(boxes, "-- \nA");
    EXPECT_EQ(w.body, "mine");
    // The window still remembers the last signature it put in, while the identity below moves on
    // regardless.
    EXPECT_EQ(w.signature, "-- \nB");
    EXPECT_EQ(w.signature_identity, w.identity);
}

TEST(ComposeSpelling, SignatureSwapKeepsTheCursorAndStartsANewTypingPoint) {
    std::string body = "hello\n\n-- \nA";
    std::string signature = "-- \nA";
    editor::Editor box(body);
    box.set_cursor(CharRange{5, 5});
    compose::update_signature(box, body, signature, "-- \nLonger");
    // The replaced part starts at 7, behind the cursor at 5, so a longer signature does not move
    // it.
    EXPECT_EQ(box.cursor(), (CharRange{5, 5}));
    EXPECT_EQ(box.last_edit_kind(), editor::EditKind::Other);
    // The two boxes must not share one entry, or typing in one would affect the undo points of the
    // other.
    EXPECT_NE(compose::undo_kind_id(WidgetId::named("a")), compose::undo_kind_id(WidgetId::named("b")));
}

}  // namespace
}  // namespace rv
