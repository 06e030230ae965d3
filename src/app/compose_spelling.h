// What a compose window does around its two checked text boxes (Subject and
// body), without the toolkit: where a misspelled word sits on screen and
// which word the pointer or the cursor is on, the wavy line's points, the
// next-misspelling search, the choices of the spelling menus and popups,
// the swap of the signature when the identity changes, and the undo points
// that make every edit of the program's own one undo step.
//
// The boxes' stored states (cursor, selection, undo history, focus) are the
// toolkit's; the logic reaches them through `TextBoxes`, so it runs and is
// tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/compose_window.h"
#include "app/spell_state.h"
#include "app/ui_host.h"
#include "editor/editor.h"
#include "spell/tokenize.h"

namespace rv {

// What the user chose for a misspelled word in the spelling menu or popup.
struct SpellingChoice {
    // Put this suggestion in place of the word.
    struct Replace {
        std::string replacement;
        bool operator==(const Replace&) const = default;
    };
    // Add the word to the personal word list.
    struct Add {
        bool operator==(const Add&) const = default;
    };
    // Do not mark the word again in this message.
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    std::variant<Replace, Add, Ignore> value;

    bool operator==(const SpellingChoice&) const = default;
};

// A range of one field.
struct FieldRange {
    ComposeField field = ComposeField::Body;
    tokenize::Range range;
    bool operator==(const FieldRange&) const = default;
};

// The stored states of a window's two boxes, as the toolkit keeps them.
class TextBoxes {
public:
    virtual ~TextBoxes() = default;
    // The box's editor, or nullptr before the box has a stored state.
    virtual editor::Editor* find(ComposeField field) = 0;
    // The box's editor; a fresh state (default undo settings, no cursor)
    // holding `text` is made when it has none.
    virtual editor::Editor& get(ComposeField field, std::string_view text) = 0;
    virtual bool focused(ComposeField field) = 0;
    // The box takes the keyboard focus in its next frame.
    virtual void focus(ComposeField field) = 0;
};

namespace compose {

// The number of characters before a byte offset: the offset is limited to
// the text and moved back to the start of the character it falls in.
std::size_t char_index(std::string_view text, std::size_t byte);

// Whether start <= end <= the text's length, both on character boundaries.
bool range_fits(std::string_view text, tokenize::Range range);

// The word's rectangle on screen: from the cursor before its start to the
// cursor before its end on the same row, or to the right edge of the text
// when it wraps (so a wrapped word is marked on its first row only); never
// narrower than 2 points. `origin` is the layout's top-left on screen.
editor::Rect range_rect(const editor::Layout& layout, const editor::TextBuffer& text, float origin_x, float origin_y,
                        tokenize::Range range);

// The first range that contains the character index, both ends counting.
std::optional<tokenize::Range> range_at(std::string_view text, const std::vector<tokenize::Range>& ranges,
                                        std::size_t char_index);

// The first range (other than `leave_out`) whose rectangle grown by 1 point
// on every side holds the pointer.
std::optional<tokenize::Range> range_under(const editor::Layout& layout, const editor::TextBuffer& text,
                                           float origin_x, float origin_y, const std::vector<tokenize::Range>& ranges,
                                           float pointer_x, float pointer_y,
                                           std::optional<tokenize::Range> leave_out = std::nullopt);

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// The wavy line under a rectangle: every 2 points from its left edge up to
// its right edge, alternately 3 and 1 points above its bottom.
std::vector<Point> wave_points(const editor::Rect& rect);

// The ranges of the scan that still fit the text.
std::vector<tokenize::Range> fitting_ranges(std::string_view text, const std::vector<tokenize::Range>& ranges);

// The text of a choice as the text menu reports it: "spelling: " and
// Replace("…"), Add or Ignore.
std::string describe(const SpellingChoice& choice);

// The next misspelled word from the focused box's cursor: subject first when
// the Subject box has the focus, wrapping to the top of the body; none when
// there is nothing to go to.
std::optional<FieldRange> next_misspelling(std::string_view subject, const std::vector<tokenize::Range>& subject_ranges,
                                           std::optional<std::size_t> subject_position,
                                           std::string_view body, const std::vector<tokenize::Range>& body_ranges,
                                           std::optional<std::size_t> body_position, bool subject_focused);

// One frame of an open popup's keep-or-close rules when no choice was made.
struct PopupFrame {
    bool escape = false;
    // The pointer, when it is over the window.
    std::optional<Point> pointer;
    // The popup's own rectangle as drawn last.
    std::optional<editor::Rect> popup_rect;
};
bool popup_stays(const SpellingPopup& popup, const PopupFrame& frame);
// Whether the popup's word still stands at its range in its field's text.
bool popup_still_fits(const SpellingPopup& popup, std::string_view field_text);

// Records an undo point of the box before an edit of the program's own
// (cursor range or end, current text), and makes the user's next typing
// start a point of its own.
void remember_for_undo(editor::Editor& box, std::string_view text);

// Where the last-edit kind of a box lives in the widget memory.
WidgetId undo_kind_id(WidgetId box);

// A replacement in one field: an undo point, the word replaced, the cursor
// after it. Nothing happens when the text at the range is no longer the
// word. Gives whether it replaced.
bool replace_word(editor::Editor& box, std::string& text, tokenize::Range range, std::string_view word,
                  std::string_view replacement);

// The steps of a box's frame that need no toolkit.
//
// After the box was drawn: a changed text notes where the user types and
// closes the popup; otherwise the typing mark of this box goes once its
// cursor moved, or the box lost its focus.
void note_typing(ComposeWindow& window, ComposeField field, bool changed,
                 const std::optional<editor::CharRange>& cursor, bool focused);
// The misspelled word being typed in this box, which is not marked.
std::optional<tokenize::Range> typed_range(const ComposeWindow& window, ComposeField field, std::string_view text,
                                           const std::vector<tokenize::Range>& ranges);
// The popup the search asked for in this box, when its range fits the
// text: the request is taken.
std::optional<tokenize::Range> take_popup_request(ComposeWindow& window, ComposeField field,
                                                  std::string_view text);

// What a frame's hover test leads to.
enum class HoverStep {
    Nothing,
    // The pointer has rested on the word long enough: open its popup.
    OpenPopup,
    // Draw again in a moment to see whether the pointer stays.
    RepaintSoon,
};
// Seconds the pointer rests on a word before its popup opens.
inline constexpr double hover_delay = 0.5;
// How soon to look again while waiting.
inline constexpr double hover_recheck = 0.1;
HoverStep hover_step(ComposeWindow& window, ComposeField field, std::optional<tokenize::Range> hit, double now);

// The word's rectangle as the popup keeps it, and back.
editor::Rect popup_rect(const SpellingPopup& popup);
void set_popup_rect(SpellingPopup& popup, const editor::Rect& rect);

// Where a new signature goes in the body: the bytes [start, end) to replace.
struct SignatureEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement;
    bool operator==(const SignatureEdit&) const = default;
};
// The edit that swaps `old_signature` for `new_signature` in the body, or
// none when the body is left alone (same signature, or the old one is no
// longer in the body).
std::optional<SignatureEdit> signature_edit(std::string_view body, std::string_view old_signature,
                                            std::string_view new_signature);

// The signature swap on an identity change: the body gets the new signature
// as one undo step; `signature` follows when the body changed.
void update_signature(editor::Editor& body_box, std::string& body, std::string& signature,
                      std::string_view new_signature);

}  // namespace compose
}  // namespace rv
