/*
 * Turns byte ranges from a spell scan into screen rectangles, cursor moves and text edits for the
 * two compose boxes. Ranges count bytes while the editor counts characters, so they pass through
 * char_index on the way to a layout or an editor. The free functions hold the rules and take their
 * state as arguments; the ComposeWindow methods at the end join them to the stored boxes. An edit
 * records an undo point first, then changes the box, and last copies the box's text back into the
 * window's string, so the two agree again.
 */
#include "app/compose_spelling.h"

#include <algorithm>
#include <cmath>

namespace rv {
namespace compose {

namespace {

// In UTF-8 a byte that continues a character has the top bits 10. 0xA9, the second byte of "é",
// masks to 0x80; 0xC3, its first byte, masks to 0xC0 and counts as a start.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of the text is a boundary although no byte stands there, so it is tested before
// text[byte] is read. An offset past the end is none.
bool on_boundary(std::string_view text, std::size_t byte) {
    return byte == text.size() || (byte < text.size() && !is_continuation(text[byte]));
}

// The first range whose start is at or after the character position.
std::optional<tokenize::Range> first_from(std::string_view text, const std::vector<tokenize::Range>& ranges,
                                          std::size_t position) {
    // The result is the nearest word only when the ranges come in text order. A word that starts
    // exactly at the position counts.
    for (const auto& r : ranges)
        if (char_index(text, r.start) >= position) return r;
    return std::nullopt;
}

std::optional<tokenize::Range> first_of(const std::vector<tokenize::Range>& ranges) {
    if (ranges.empty()) return std::nullopt;
    return ranges.front();
}

// The edges count as inside: with right = 60 and a margin of 1, x = 61 is near and x = 62 is not.
bool near(const editor::Rect& r, float margin, Point p) {
    return p.x >= r.left - margin && p.x <= r.right + margin && p.y >= r.top - margin && p.y <= r.bottom + margin;
}

}  // namespace

std::size_t char_index(std::string_view text, std::size_t byte) {
    // An offset past the end becomes the text's length, which needs no step back because it is a
    // boundary already.
    std::size_t b = std::min(byte, text.size());
    while (b > 0 && b < text.size() && is_continuation(text[b])) --b;
    std::size_t n = 0;
    // Only bytes that start a character are counted. In "aé" byte 2 falls inside "é", so b went
    // back to 1 and the result is 1.
    for (std::size_t i = 0; i < b; ++i)
        if (!is_continuation(text[i])) ++n;
    return n;
}

bool range_fits(std::string_view text, tokenize::Range range) {
    // The order and length tests come first, so a range that passes can be given to substr, which
    // throws when the start lies past the end.
    return range.start <= range.end && range.end <= text.size() && on_boundary(text, range.start) &&
           on_boundary(text, range.end);
}

editor::Rect range_rect(const editor::Layout& layout, const editor::TextBuffer& text, float origin_x, float origin_y,
                        tokenize::Range range) {
    const auto s = layout.cursor_rect(text, char_index(text.text(), range.start));
    const auto e = layout.cursor_rect(text, char_index(text.text(), range.end));
    // A word that wraps is marked to the text's right edge on its first row.
    float right = std::abs(e.top - s.top) < 1.0f ? e.left : layout.width();
    // The minimum is applied in layout coordinates, before the origin is added. It also gives
    // wave_points room for two points, the fewest that make a line.
    right = std::max(right, s.left + 2.0f);
    return {s.left + origin_x, s.top + origin_y, right + origin_x, s.bottom + origin_y};
}

std::optional<tokenize::Range> range_at(std::string_view text, const std::vector<tokenize::Range>& ranges,
                                        std::size_t char_pos) {
    // Counting the end keeps a cursor right behind the last letter on its word, which typed_range
    // depends on. Where two ranges touch, the earlier one wins.
    for (const auto& r : ranges)
        if (char_index(text, r.start) <= char_pos && char_index(text, r.end) >= char_pos) return r;
    return std::nullopt;
}

std::optional<tokenize::Range> range_under(const editor::Layout& layout, const editor::TextBuffer& text,
                                           float origin_x, float origin_y, const std::vector<tokenize::Range>& ranges,
                                           float pointer_x, float pointer_y, std::optional<tokenize::Range> leave_out) {
    for (const auto& r : ranges) {
        if (leave_out && *leave_out == r) continue;
        if (near(range_rect(layout, text, origin_x, origin_y, r), 1.0f, {pointer_x, pointer_y})) return r;
    }
    return std::nullopt;
}

std::vector<Point> wave_points(const editor::Rect& rect) {
    std::vector<Point> points;
    const float bottom = rect.bottom;
    bool up = true;
    // The right edge is included: from 0 to 6 the points stand at x = 0, 2, 4 and 6, and a
    // rectangle 1 point wide gets a single point.
    for (float x = rect.left; x <= rect.right; x += 2.0f) {
        points.push_back({x, up ? bottom - 3.0f : bottom - 1.0f});
        up = !up;
    }
    return points;
}

std::vector<tokenize::Range> fitting_ranges(std::string_view text, const std::vector<tokenize::Range>& ranges) {
    std::vector<tokenize::Range> out;
    for (const auto& r : ranges)
        if (range_fits(text, r)) out.push_back(r);
    return out;
}

std::string describe(const SpellingChoice& choice) {
    if (const auto* r = std::get_if<SpellingChoice::Replace>(&choice.value))
        return "spelling: Replace(\"" + r->replacement + "\")";
    if (std::holds_alternative<SpellingChoice::Add>(choice.value)) return "spelling: Add";
    return "spelling: Ignore";
}

std::optional<FieldRange> next_misspelling(std::string_view subject, const std::vector<tokenize::Range>& subject_ranges,
                                           std::optional<std::size_t> subject_position, std::string_view body,
                                           const std::vector<tokenize::Range>& body_ranges,
                                           std::optional<std::size_t> body_position, bool subject_focused) {
    const auto in_subject = [](tokenize::Range r) { return FieldRange{ComposeField::Subject, r}; };
    const auto in_body = [](tokenize::Range r) { return FieldRange{ComposeField::Body, r}; };
    if (subject_focused) {
        // Earlier words of the subject are not gone back to.
        if (auto r = first_from(subject, subject_ranges, subject_position.value_or(0))) return in_subject(*r);
        if (auto r = first_of(body_ranges)) return in_body(*r);
        return std::nullopt;
    }
    // The subject comes before the body's own top. With body words at 0 and 15 and the cursor at
    // 19, the search goes to the first subject word, and to body word 0 only when the subject has
    // none. A missing position searches from 0.
    if (auto r = first_from(body, body_ranges, body_position.value_or(0))) return in_body(*r);
    if (auto r = first_of(subject_ranges)) return in_subject(*r);
    if (auto r = first_of(body_ranges)) return in_body(*r);
    return std::nullopt;
}

bool popup_still_fits(const SpellingPopup& popup, std::string_view field_text) {
    const tokenize::Range range{popup.start, popup.end};
    // range_fits has to come first, because the text may have become shorter than popup.start. The
    // word is compared too, since an edit can leave another word at the same range.
    return range_fits(field_text, range) && field_text.substr(range.start, range.end - range.start) == popup.word;
}

bool popup_stays(const SpellingPopup& popup, const PopupFrame& frame) {
    if (frame.escape) return false;
    // Escape was tested before this, so it closes a popup from the search as well; the pointer
    // does not.
    if (popup.from_search) return true;
    if (!frame.pointer) return false;
    // The margins let the pointer cross from the word to the popup. With the word ending at y = 30
    // and the popup starting at 33, they reach 34 and 27, so they overlap in the gap.
    return near(popup_rect(popup), 4.0f, *frame.pointer) || (frame.popup_rect && near(*frame.popup_rect, 6.0f, *frame.pointer));
}

void remember_for_undo(editor::Editor& box, std::string_view text) {
    // The point must hold the text as the window has it now.
    if (box.text() != text) box.set_text(text);
    // This must follow the set_text above, or an undo would bring back the box's older text.
    box.remember_for_undo();
}

// Mixing the box's id into the fixed name gives each box an entry of its own.
WidgetId undo_kind_id(WidgetId box) { return WidgetId::named("ravlo_undo_last_edit").with(box); }

bool replace_word(editor::Editor& box, std::string& text, tokenize::Range range, std::string_view word,
                  std::string_view replacement) {
    if (!range_fits(text, range) || std::string_view(text).substr(range.start, range.end - range.start) != word)
        return false;
    // From here the box and text hold the same string, so character positions counted in text are
    // right for the box. For that reason text is renewed only after the replacement.
    remember_for_undo(box, text);
    const std::size_t after =
        box.replace(editor::CharRange{char_index(text, range.start), char_index(text, range.end)}, replacement);
    // replace gives the character position behind the new text: "there" put in at 6 gives 11.
    box.set_cursor(editor::CharRange{after, after});
    text = box.text();
    return true;
}

void note_typing(ComposeWindow& window, ComposeField field, bool changed,
                 const std::optional<editor::CharRange>& cursor, bool focused) {
    if (changed) {
        // The mark is a character position, not a byte offset, as range_at expects.
        if (cursor) window.typing_at = std::pair{field, cursor->end};
        else window.typing_at.reset();
        window.spelling_popup.reset();
        return;
    }
    // Both boxes share one mark, so a frame of the other box must leave it alone.
    if (!window.typing_at || window.typing_at->first != field) return;
    const std::size_t at = window.typing_at->second;
    // A selection drops the mark too: with the mark at 7, a cursor of 7 to 7 keeps it and one of 5
    // to 7 does not.
    if (!cursor || cursor->start != at || cursor->end != at || !focused) window.typing_at.reset();
}

std::optional<tokenize::Range> typed_range(const ComposeWindow& window, ComposeField field, std::string_view text,
                                           const std::vector<tokenize::Range>& ranges) {
    if (!window.typing_at || window.typing_at->first != field) return std::nullopt;
    return range_at(text, ranges, window.typing_at->second);
}

std::optional<tokenize::Range> take_popup_request(ComposeWindow& window, ComposeField field, std::string_view text) {
    if (!window.popup_request || std::get<0>(*window.popup_request) != field) return std::nullopt;
    const tokenize::Range range{std::get<1>(*window.popup_request), std::get<2>(*window.popup_request)};
    // A request whose word is not there (yet) waits for a new one.
    if (!range_fits(text, range)) return std::nullopt;
    // Clearing the request only once its range fits lets it wait over several frames and be handed
    // out a single time.
    window.popup_request.reset();
    return range;
}

HoverStep hover_step(ComposeWindow& window, ComposeField field, std::optional<tokenize::Range> hit, double now) {
    if (!hit) {
        // A miss in one box must not end the wait on a word in the other, so only the field that
        // owns the hover clears it.
        if (window.hover && std::get<0>(*window.hover) == field) window.hover.reset();
        return HoverStep::Nothing;
    }
    if (window.hover && std::get<0>(*window.hover) == field && std::get<1>(*window.hover) == hit->start &&
        std::get<2>(*window.hover) == hit->end) {
        if (window.spelling_popup) return HoverStep::Nothing;
        // The hover stays stored, so OpenPopup is given again on later calls until a popup is set
        // or the pointer leaves the word.
        return now - std::get<3>(*window.hover) >= hover_delay ? HoverStep::OpenPopup : HoverStep::RepaintSoon;
    }
    // The time belongs to the first hit on this word. Moving to another word or field stores a new
    // one, so waits do not add up.
    window.hover = std::tuple{field, hit->start, hit->end, now};
    return HoverStep::RepaintSoon;
}

editor::Rect popup_rect(const SpellingPopup& popup) {
    return {popup.rect[0], popup.rect[1], popup.rect[2], popup.rect[3]};
}

// The order left, top, right, bottom must match the one popup_rect reads.
void set_popup_rect(SpellingPopup& popup, const editor::Rect& rect) {
    popup.rect[0] = rect.left;
    popup.rect[1] = rect.top;
    popup.rect[2] = rect.right;
    popup.rect[3] = rect.bottom;
}

std::optional<SignatureEdit> signature_edit(std::string_view body, std::string_view old_signature,
                                            std::string_view new_signature) {
    if (new_signature == old_signature) return std::nullopt;
    if (old_signature.empty()) {
        // An empty line goes between text and signature: "hi" gains two line ends and "hi\n" one.
        // An empty body gains two, which leaves room to write above the signature.
        std::string added = body.empty() || body.back() != '\n' ? "\n" : "";
        added += "\n";
        added += new_signature;
        return SignatureEdit{body.size(), body.size(), std::move(added)};
    }
    // Searching from the end picks the last copy, so the same lines quoted further up stay. An
    // empty old signature was dealt with above, as rfind would match it at the end of any body.
    const std::size_t p = body.rfind(old_signature);
    // The user edited or removed the signature: the body is theirs.
    if (p == std::string_view::npos) return std::nullopt;
    // For "hi\n\n-- \nA" the signature starts at 4. Removing it moves start to 3, so one line end
    // goes and "hi\n" remains.
    std::size_t start = p;
    // Without a new signature the empty line that set the old one apart goes too.
    if (new_signature.empty() && p >= 2 && body.substr(p - 2, 2) == "\n\n") start = p - 1;
    return SignatureEdit{start, p + old_signature.size(), std::string(new_signature)};
}

void update_signature(editor::Editor& body_box, std::string& body, std::string& signature,
                      std::string_view new_signature) {
    const auto edit = signature_edit(body, signature, new_signature);
    // The signature keeps its old value here, so a later change still looks for the text that was
    // put in last.
    if (!edit) return;
    remember_for_undo(body_box, body);
    body_box.replace(editor::CharRange{char_index(body, edit->start), char_index(body, edit->end)}, edit->replacement);
    body = body_box.text();
    signature = std::string(new_signature);
}

}  // namespace compose

void ComposeWindow::update_signature(TextBoxes& boxes, std::string_view new_signature) {
    // The identity is noted even when the body stays as it is.
    signature_identity = identity;
    // Asking first avoids making an editor state for a body that will not change.
    if (!compose::signature_edit(body, signature, new_signature)) return;
    compose::update_signature(boxes.get(ComposeField::Body, body), body, signature, new_signature);
}

void ComposeWindow::select_next_misspelling(TextBoxes& boxes) {
    check_requested = true;
    const auto position = [&](ComposeField field) -> std::size_t {
        editor::Editor* box = boxes.find(field);
        // Starting from the far end of the selection moves past the word the last call selected:
        // with 0 to 3 selected, the search begins at 3.
        return box && box->cursor() ? box->cursor()->max() : 0;
    };
    const auto found =
        compose::next_misspelling(subject, subject_scan.ranges, position(ComposeField::Subject), body,
                                  body_scan.ranges, position(ComposeField::Body), boxes.focused(ComposeField::Subject));
    spelling_popup.reset();
    if (!found) return;
    const std::string& text = found->field == ComposeField::Subject ? subject : body;
    editor::Editor& box = boxes.get(found->field, text);
    box.set_cursor(editor::CharRange{compose::char_index(text, found->range.start),
                                     compose::char_index(text, found->range.end)});
    boxes.focus(found->field);
    // Without this the selected word could still count as the one being typed.
    typing_at.reset();
    popup_request = std::tuple{found->field, found->range.start, found->range.end};
}

void ComposeWindow::apply_spelling_choice(TextBoxes& boxes, SpellState& spell, ComposeField field, std::size_t start,
                                          std::size_t end, std::string_view word, const SpellingChoice& choice) {
    // The popup goes before word and choice are read, so neither may refer to anything it holds.
    spelling_popup.reset();
    hover.reset();
    if (std::holds_alternative<SpellingChoice::Add>(choice.value)) {
        spell::add_to_dictionary(spell, word);
    } else if (std::holds_alternative<SpellingChoice::Ignore>(choice.value)) {
        ignored_words.emplace(word);
    } else if (const auto* r = std::get_if<SpellingChoice::Replace>(&choice.value)) {
        std::string& text = field == ComposeField::Subject ? subject : body;
        const tokenize::Range range{start, end};
        // A stale choice stops before boxes.get, which would otherwise make a state, and leaves
        // the focus where it was.
        if (!compose::range_fits(text, range) ||
            std::string_view(text).substr(range.start, range.end - range.start) != word)
            return;
        if (compose::replace_word(boxes.get(field, text), text, range, word, r->replacement)) boxes.focus(field);
    }
}

}  // namespace rv
