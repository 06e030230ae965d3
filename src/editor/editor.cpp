/*
 * Turns a frame's input events into changes of a text buffer, a cursor and an undo history, and
 * keeps a layout in step with them. A frame enters through handle, which makes undo points first,
 * then applies the events in order, then shows the result to the undoer. Every text change raises
 * the revision and notes what the layout has to catch up on; layout() does that work when next
 * asked. Positions are character offsets, and in a cursor range start is the fixed anchor while
 * end is the side that moves, so end may lie before start.
 */
#include "editor/editor.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "editor/chars.h"

namespace rv::editor {

namespace {

// Frames holding one of these keys are left out of the making of undo points.
bool is_undo_key(const InputEvent& e) {
    const auto* k = std::get_if<InputEvent::KeyPress>(&e.value);
    return k && k->modifiers.command && (k->key == Key::Z || k->key == Key::Y);
}

// The edit kind of an event that changes text, or none for the others.
std::optional<EditKind> kind_of(const InputEvent& e) {
    if (const auto* t = std::get_if<InputEvent::Text>(&e.value)) {
        return text::trim(t->text).empty() ? EditKind::Space : EditKind::Word;
    }
    if (const auto* k = std::get_if<InputEvent::KeyPress>(&e.value)) {
        if (k->key == Key::Backspace || k->key == Key::Delete) return EditKind::Delete;
        if (k->key == Key::Enter) return EditKind::Other;
        return std::nullopt;
    }
    if (std::holds_alternative<InputEvent::Cut>(e.value) || std::holds_alternative<InputEvent::Paste>(e.value)) {
        return EditKind::Other;
    }
    return std::nullopt;
}

// Whether the first edit of a frame starts a new undo point after an edit of
// the previous kind.
bool starts_point(EditKind previous, EditKind next) {
    if (next == EditKind::Other) return true;
    switch (previous) {
        case EditKind::None:
        case EditKind::Other:
            return true;
        // Typing "ab cd" letter by letter starts points before a and before c but not before the
        // space, so one undo takes a word together with the space after it.
        case EditKind::Word:
            return next == EditKind::Delete;
        case EditKind::Space:
            return next == EditKind::Word || next == EditKind::Delete;
        // A run of deletions shares the point made before its first one.
        case EditKind::Delete:
            return next == EditKind::Word || next == EditKind::Space;
    }
    return true;
}

// Each end is limited on its own, which keeps a backward selection backward: {7, 3} in a text of 5
// becomes {5, 3}.
CharRange clamp(CharRange r, std::size_t n) { return {std::min(r.start, n), std::min(r.end, n)}; }

}  // namespace

Editor::Editor(std::string_view text, EditorOptions options)
    : options_(options), buffer_(text), undoer_(options.undo) {}

// Replaces the whole text. No single edit describes that, so a pending one is dropped and the
// layout is rebuilt. The undo history is not touched; a caller who wants a point makes it
// beforehand.
void Editor::set_text(std::string_view text) {
    buffer_.assign(text);
    ++revision_;
    if (cursor_) cursor_ = clamp(*cursor_, buffer_.char_count());
    pending_edit_.reset();
    layout_stale_ = true;
}

// Without a cursor, edits and movements start from the end of the text.
CharRange Editor::cursor_or_end() const {
    if (cursor_) return *cursor_;
    return {buffer_.char_count(), buffer_.char_count()};
}

// Placing the cursor outright also forgets the column that vertical movement was keeping.
void Editor::set_cursor(std::optional<CharRange> cursor) {
    cursor_ = cursor ? std::optional(clamp(*cursor, buffer_.char_count())) : std::nullopt;
    desired_x_.reset();
}

void Editor::select_all() { set_cursor(CharRange{0, buffer_.char_count()}); }

std::string Editor::selected_text() const {
    if (!cursor_ || cursor_->empty()) return {};
    return std::string(buffer_.slice(*cursor_));
}

// To be called once the buffer has changed. One edit since the last layout can be applied to it in
// place. A second one arriving before layout() has run forces a rebuild, since the first describes
// a buffer that no longer exists. A pending edit and the stale flag are never both set here.
void Editor::apply(const Edit& edit) {
    ++revision_;
    if (!layout_stale_ && !pending_edit_) {
        pending_edit_ = edit;
    } else {
        pending_edit_.reset();
        layout_stale_ = true;
    }
}

std::string Editor::clean_input(std::string_view s) const {
    std::string out = text::is_valid_utf8(s) ? std::string(s) : text::to_utf8_lossy(s);
    if (!options_.multiline) {
        // A one-line box takes a pasted line break as a space.
        std::string flat;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Skips the CR of a CR LF pair so that its LF alone gives the space: "a\r\nb" becomes
            // "a b" with one space, not two.
            if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
            flat += out[i] == '\r' || out[i] == '\n' ? ' ' : out[i];
        }
        out = std::move(flat);
    }
    return out;
}

// Does not look at read_only; the callers check it.
void Editor::replace_selection(std::string_view s) {
    const CharRange sel = cursor_or_end();
    // Replacing nothing with nothing must not raise the revision, or the frame would report a
    // changed text.
    if (sel.empty() && s.empty()) return;
    const Edit edit = buffer_.replace(sel, clean_input(s));
    apply(edit);
    // Taken from the edit, not from the length of s, because cleaning may have changed that
    // length.
    cursor_ = CharRange{edit.new_char_end, edit.new_char_end};
    desired_x_.reset();
}

void Editor::insert_text(std::string_view s) {
    if (options_.read_only) return;
    replace_selection(s);
}

void Editor::newline() {
    // A one-line box has to stop here, as clean_input would otherwise turn the break into a space.
    if (options_.read_only || !options_.multiline) return;
    replace_selection("\n");
}

void Editor::paste(std::string_view s) { insert_text(s); }

// Deletes the selection if there is one and ignores target; otherwise deletes between the cursor
// and target, which may lie on either side.
void Editor::delete_to(std::size_t target) {
    const CharRange sel = cursor_or_end();
    if (!sel.empty()) {
        replace_selection({});
        return;
    }
    // Nothing to delete, as at an edge of the text, so the revision stays as it is.
    if (target == sel.end) return;
    const CharRange range{std::min(target, sel.end), std::max(target, sel.end)};
    const Edit edit = buffer_.replace(range, {});
    apply(edit);
    cursor_ = CharRange{range.start, range.start};
    desired_x_.reset();
}

void Editor::backspace(Unit unit) {
    if (options_.read_only) return;
    const std::size_t at = cursor_or_end().end;
    delete_to(unit == Unit::Word ? buffer_.previous_word_start(at) : buffer_.previous_cluster(at));
}

void Editor::delete_forward(Unit unit) {
    if (options_.read_only) return;
    const std::size_t at = cursor_or_end().end;
    delete_to(unit == Unit::Word ? buffer_.next_word_end(at) : buffer_.next_cluster(at));
}

std::optional<std::string> Editor::copy() const {
    // Empty, not an empty string, so that copying without a selection leaves the clipboard alone.
    if (!cursor_ || cursor_->empty()) return std::nullopt;
    return selected_text();
}

std::optional<std::string> Editor::cut() {
    if (options_.read_only) return std::nullopt;
    auto copied = copy();
    if (copied) replace_selection({});
    return copied;
}

// A change made by the program rather than the user: s goes in as given, and read_only is not
// consulted. The cursor keeps its offsets, cut to the new length; the returned end of the inserted
// text lets the caller place it.
std::size_t Editor::replace(CharRange range, std::string_view s) {
    const Edit edit = buffer_.replace(range, s);
    apply(edit);
    if (cursor_) cursor_ = clamp(*cursor_, buffer_.char_count());
    return edit.new_char_end;
}

UndoState Editor::undo_state() const { return {cursor_or_end(), buffer_.text()}; }

// For use before a change made by the program. Marking the last edit as Other makes the user's
// next edit start a point of its own.
void Editor::remember_for_undo() {
    undoer_.add_undo(undo_state());
    last_kind_ = EditKind::Other;
}

bool Editor::can_undo() const { return undoer_.has_undo(undo_state()); }
bool Editor::can_redo() const { return undoer_.has_redo(undo_state()); }

bool Editor::undo() {
    auto state = undoer_.undo(undo_state());
    if (!state) return false;
    // Text before cursor, because set_cursor limits to the current text. Going back from 3
    // characters to 10 with the cursor at 10, the reverse order would leave it at 3.
    set_text(state->text);
    set_cursor(state->cursor);
    return true;
}

bool Editor::redo() {
    auto state = undoer_.redo(undo_state());
    if (!state) return false;
    set_text(state->text);
    set_cursor(state->cursor);
    return true;
}

void Editor::set_style(LayoutStyle style) {
    layout_.set_style(std::move(style));
    layout_stale_ = true;
    pending_edit_.reset();
}

// Brings the layout up to date on demand, so several edits between two calls cost one rebuild.
// While there is no usable layout, it is returned untouched and the notes about changes stay for
// later.
const Layout& Editor::layout() {
    if (!has_layout()) return layout_;
    if (layout_stale_ || layout_.needs_rebuild()) {
        layout_.rebuild(buffer_);
        layout_stale_ = false;
        pending_edit_.reset();
    } else if (pending_edit_) {
        layout_.apply_edit(buffer_, *pending_edit_);
        pending_edit_.reset();
    }
    return layout_;
}

// Neither limits pos nor touches the kept column; both are up to the caller.
void Editor::move_to(std::size_t pos, bool extend) {
    const CharRange cur = cursor_or_end();
    cursor_ = CharRange{extend ? cur.start : pos, pos};
}

std::size_t Editor::vertical_target(const CharRange& cur, float dy, bool by_rows) {
    const Layout& l = layout();
    if (l.rows().empty()) return cur.end;
    const Rect r = l.cursor_rect(buffer_, cur.end);
    // Set only at the start of a vertical run. Going down from x 80 through a row that ends at 30,
    // the cursor returns to 80 on the next longer row.
    if (!desired_x_) desired_x_ = r.left;
    const std::size_t row = l.row_of_char(cur.end);
    // Row steps use only the sign of dy. Up from the first row goes to the start of the text, down
    // from the last row to its end.
    if (by_rows) {
        if (dy < 0 && row == 0) return 0;
        if (dy > 0 && row + 1 >= l.rows().size()) return buffer_.char_count();
        return l.position_in_row(buffer_, dy < 0 ? row - 1 : row + 1, *desired_x_);
    }
    // Paging measures from the middle of the cursor's row: with top 40, bottom 60 and dy 200 the
    // target is y 250, while dy -200 gives -150 and so the start of the text.
    const float y = (r.top + r.bottom) / 2 + dy;
    if (y < 0) return 0;
    if (y >= l.height()) return buffer_.char_count();
    return l.position_at(buffer_, *desired_x_, y);
}

void Editor::handle_key(const InputEvent::KeyPress& k, float page_height) {
    const bool shift = k.modifiers.shift;
    const bool command = k.modifiers.command;
    const CharRange cur = cursor_or_end();
    const std::size_t at = cur.end;
    // Stays empty for every key but the vertical ones, so the assignment at the end forgets the
    // column after any other key.
    std::optional<float> keep_x;
    switch (k.key) {
        case Key::Left:
        case Key::Right: {
            const bool left = k.key == Key::Left;
            // A plain arrow drops the selection at its edge instead of stepping: with 2 to 6
            // selected, Left goes to 2 and Right to 6.
            if (!shift && !cur.empty() && !command) {
                move_to(left ? cur.min() : cur.max(), false);
            } else if (command) {
                move_to(left ? buffer_.previous_word_start(at) : buffer_.next_word_end(at), shift);
            } else {
                move_to(left ? buffer_.previous_cluster(at) : buffer_.next_cluster(at), shift);
            }
            break;
        }
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown: {
            const bool up = k.key == Key::Up || k.key == Key::PageUp;
            const bool page = k.key == Key::PageUp || k.key == Key::PageDown;
            std::size_t target;
            if (has_layout()) {
                // For Up and Down the height only supplies the direction, so page_height must be
                // above zero even when no page key is pressed.
                target = vertical_target(cur, up ? -page_height : page_height, !page);
                keep_x = desired_x_;
            } else {
                target = up ? 0 : buffer_.char_count();
            }
            move_to(target, shift);
            break;
        }
        case Key::Home:
        case Key::End: {
            const bool home = k.key == Key::Home;
            std::size_t target;
            if (command) {
                target = home ? 0 : buffer_.char_count();
            } else if (has_layout()) {
                const Layout& l = layout();
                const std::size_t row = l.row_of_char(at);
                // An infinite x asks for the last position the row offers, leaving it to the
                // layout where a wrapped row ends.
                target = home ? l.rows()[row].char_start
                              : l.position_in_row(buffer_, row, std::numeric_limits<float>::infinity());
            } else {
                // Without a layout there are no wrapped rows, so the whole line of the text stands
                // in.
                const CharRange line = buffer_.line_at(at);
                target = home ? line.start : line.end;
            }
            move_to(target, shift);
            break;
        }
        case Key::Backspace:
            backspace(command ? Unit::Word : Unit::Character);
            break;
        case Key::Delete:
            delete_forward(command ? Unit::Word : Unit::Character);
            break;
        case Key::Enter:
            newline();
            break;
        case Key::A:
            if (command) select_all();
            break;
        case Key::Z:
            if (command && !options_.read_only) {
                if (shift) {
                    redo();
                } else {
                    undo();
                }
            }
            break;
        case Key::Y:
            if (command && !options_.read_only) redo();
            break;
    }
    desired_x_ = keep_x;
}

// Must run before the frame's events are applied, since undo_state() has to give the text before
// them.
void Editor::word_undo_points(std::span<const InputEvent> events) {
    if (std::any_of(events.begin(), events.end(), is_undo_key)) {
        // No point is made in a frame that undoes or redoes, and None makes the next edit start a
        // new one.
        last_kind_ = EditKind::None;
        return;
    }
    bool first = true;
    for (const InputEvent& e : events) {
        const auto kind = kind_of(e);
        if (!kind) continue;
        // Only the first edit can start a point, as the text between two events of a frame is not
        // available here. "a", a space and "b" in one frame make at most one point, and the last
        // kind ends as Word.
        if (first && starts_point(last_kind_, *kind)) undoer_.add_undo(undo_state());
        first = false;
        last_kind_ = *kind;
    }
}

FrameResult Editor::handle(std::span<const InputEvent> events, double time, float page_height) {
    FrameResult result;
    // Comparing revisions avoids comparing texts; an edit undone within the same frame still
    // counts as a change.
    const std::uint64_t before_revision = revision_;
    const std::optional<CharRange> before_cursor = cursor_;
    const bool editable = !options_.read_only;
    // Points are made against the text as it was before this frame.
    if (editable) word_undo_points(events);
    for (const InputEvent& e : events) {
        if (const auto* t = std::get_if<InputEvent::Text>(&e.value)) {
            // An empty text event inserts nothing and keeps the selection.
            if (!t->text.empty()) insert_text(t->text);
        } else if (const auto* k = std::get_if<InputEvent::KeyPress>(&e.value)) {
            handle_key(*k, page_height);
        } else if (std::holds_alternative<InputEvent::Cut>(e.value)) {
            // With several cuts or copies in a frame the last one that had a selection wins.
            if (auto s = cut()) result.clipboard = std::move(s);
        } else if (std::holds_alternative<InputEvent::Copy>(e.value)) {
            if (auto s = copy()) result.clipboard = std::move(s);
        } else if (const auto* p = std::get_if<InputEvent::Paste>(&e.value)) {
            paste(p->text);
        } else if (const auto* press = std::get_if<InputEvent::PointerPress>(&e.value)) {
            const std::size_t pos = has_layout() ? layout().position_at(buffer_, press->x, press->y) : 0;
            if (press->clicks >= 3) {
                set_cursor(buffer_.line_at(pos));
            } else if (press->clicks == 2) {
                set_cursor(buffer_.word_at(pos));
            } else {
                // Shift extends only from an existing cursor; without one, the anchor would be the
                // end of the text.
                move_to(pos, press->shift && cursor_.has_value());
                desired_x_.reset();
            }
        } else if (const auto* drag = std::get_if<InputEvent::PointerDrag>(&e.value)) {
            // The anchor is the start of the range the press left, so a drag after a double click
            // extends from the word's start.
            if (has_layout()) move_to(layout().position_at(buffer_, drag->x, drag->y), true);
        }
    }
    result.text_changed = revision_ != before_revision;
    result.cursor_changed = cursor_ != before_cursor;
    // Fed once per frame, after all events, so the undoer sees the settled text and not the steps
    // between.
    if (editable) feed_undo(time);
    return result;
}

void Editor::feed_undo(double time) {
    if (options_.read_only) return;
    undoer_.feed_state(time, undo_state());
}

}  // namespace rv::editor
