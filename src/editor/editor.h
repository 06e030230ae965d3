// The editor core behind the program's text boxes (compose subject and body,
// article text, raw message): a text buffer with a cursor and selection, the
// editing operations, the undo history with its points, and the layout. The
// toolkit widget feeds it one frame of input at a time and draws from its
// layout; nothing here needs a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "editor/layout.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"

namespace rv::editor {

// The kind of the last edit typed into a box; a change of kind makes an undo
// point, so typing undoes word by word.
enum class EditKind : std::uint8_t {
    None = 0,    // nothing typed yet, or after an undo or redo key
    Word = 1,    // text with at least one character that is not white space
    Space = 2,   // white space only
    Delete = 3,  // Backspace or Delete
    Other = 4,   // Enter, cut, paste, or an edit of the program's own
};

enum class Key { Left, Right, Up, Down, Home, End, PageUp, PageDown, Backspace, Delete, Enter, A, Z, Y };

struct Modifiers {
    bool shift = false;
    bool command = false;  // Ctrl
};

struct InputEvent {
    struct Text {
        std::string text;
    };
    struct KeyPress {
        Key key;
        Modifiers modifiers;
    };
    struct Cut {};
    struct Copy {};
    struct Paste {
        std::string text;
    };
    // Pointer positions are relative to the layout's top-left corner.
    struct PointerPress {
        float x = 0;
        float y = 0;
        int clicks = 1;  // 2 selects a word, 3 a line
        bool shift = false;
    };
    struct PointerDrag {
        float x = 0;
        float y = 0;
    };
    std::variant<Text, KeyPress, Cut, Copy, Paste, PointerPress, PointerDrag> value;
};

struct FrameResult {
    bool text_changed = false;
    bool cursor_changed = false;
    // Text a cut or copy put on the clipboard.
    std::optional<std::string> clipboard;
};

struct EditorOptions {
    bool multiline = true;
    bool read_only = false;
    UndoSettings undo;
};

enum class Unit { Character, Word };

class Editor {
public:
    explicit Editor(std::string_view text = {}, EditorOptions options = {});

    const std::string& text() const { return buffer_.text(); }
    // Changes whenever the text changes (a drawing side can cache by it).
    std::uint64_t revision() const { return revision_; }
    const TextBuffer& buffer() const { return buffer_; }
    // Replaces the whole text from outside (no undo point); the cursor keeps
    // its positions, limited to the new text.
    void set_text(std::string_view text);

    bool read_only() const { return options_.read_only; }
    void set_read_only(bool read_only) { options_.read_only = read_only; }
    bool multiline() const { return options_.multiline; }

    // The cursor range: start is where the selection began, end is where the
    // cursor stands. None until the box is first clicked or given a cursor.
    const std::optional<CharRange>& cursor() const { return cursor_; }
    // The cursor range, or a cursor at the end of the text when there is none.
    CharRange cursor_or_end() const;
    void set_cursor(std::optional<CharRange> cursor);
    void select_all();
    std::string selected_text() const;

    // Editing as the user does it: each replaces the selection, moves the
    // cursor after the change, and does nothing in a read-only box.
    void insert_text(std::string_view text);
    void backspace(Unit unit);
    void delete_forward(Unit unit);
    void newline();
    std::optional<std::string> cut();
    std::optional<std::string> copy() const;
    void paste(std::string_view text);

    // An edit of the program's own: the range is replaced and the cursor
    // keeps its positions (limited to the text). Returns the character
    // position after the inserted text. Call remember_for_undo first to make
    // it one undo step.
    std::size_t replace(CharRange range, std::string_view text);
    // Records (cursor range or end, text) as an undo point before a program
    // edit, and makes the next typing start a point of its own.
    void remember_for_undo();

    bool can_undo() const;
    bool can_redo() const;
    bool undo();
    bool redo();
    Undoer& undoer() { return undoer_; }
    EditKind last_edit_kind() const { return last_kind_; }
    void set_last_edit_kind(EditKind kind) { last_kind_ = kind; }

    // Fonts, colours, layouter and wrap width; the layout is redone lazily.
    void set_style(LayoutStyle style);
    // The layout of the current text (brought up to date first).
    const Layout& layout();

    // One frame of input: word-by-word undo points, the events in order, then
    // the automatic undo point check at the frame's time. page_height is the
    // distance Page Up and Page Down move.
    FrameResult handle(std::span<const InputEvent> events, double time, float page_height = 0);
    // The automatic undo point check alone (a frame without input).
    void feed_undo(double time);

private:
    UndoState undo_state() const;
    void apply(const Edit& edit);
    void replace_selection(std::string_view text);
    void delete_to(std::size_t target);
    void move_to(std::size_t pos, bool extend);
    std::size_t vertical_target(const CharRange& cursor, float dy, bool by_rows);
    bool has_layout() const { return layout_.style().metrics != nullptr; }
    std::string clean_input(std::string_view text) const;
    void word_undo_points(std::span<const InputEvent> events);
    void handle_key(const InputEvent::KeyPress& key, float page_height);

    EditorOptions options_;
    TextBuffer buffer_;
    std::optional<CharRange> cursor_;
    Undoer undoer_;
    EditKind last_kind_ = EditKind::None;
    Layout layout_;
    std::optional<Edit> pending_edit_;
    // Counts changes of the text, so a frame can tell whether it edited.
    std::uint64_t revision_ = 0;
    bool layout_stale_ = true;
    // The x coordinate Up and Down keep while moving over shorter rows.
    std::optional<float> desired_x_;
};

}  // namespace rv::editor
