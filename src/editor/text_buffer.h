// The editor's text: UTF-8 with positions both as character indexes (Unicode
// scalar values, what cursors and selections count) and as byte offsets (what
// spelling ranges and layout sections use).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rv::editor {

// A range of character positions; either end may come first.
struct CharRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t min() const { return start < end ? start : end; }
    std::size_t max() const { return start < end ? end : start; }
    bool empty() const { return start == end; }
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

// One replacement in the buffer, in both kinds of positions, as a layout
// needs it to re-wrap only what changed.
struct Edit {
    std::size_t byte_start = 0;
    std::size_t old_byte_end = 0;
    std::size_t new_byte_end = 0;
    std::size_t char_start = 0;
    std::size_t old_char_end = 0;
    std::size_t new_char_end = 0;
};

class TextBuffer {
public:
    TextBuffer() = default;
    // Malformed UTF-8 is stored with U+FFFD in place of each maximal subpart,
    // so the buffer always holds valid text.
    explicit TextBuffer(std::string_view text);

    const std::string& text() const { return text_; }
    std::size_t byte_size() const { return text_.size(); }
    std::size_t char_count() const { return chars_; }

    // Byte offset of a character position (clamped to the end of the text).
    std::size_t byte_of(std::size_t char_pos) const;
    // Character position of a byte offset: the offset is clamped to the text
    // and moved back to the start of the character it falls in.
    std::size_t char_of(std::size_t byte_offset) const;
    // True when the offset lies on a character boundary within the text.
    bool is_boundary(std::size_t byte_offset) const;

    // Replaces the characters between the range's ends by text (made valid
    // first) and describes the change.
    Edit replace(CharRange range, std::string_view text);
    void assign(std::string_view text);

    // The text between two character positions.
    std::string_view slice(CharRange range) const;

    // Cursor steps over user-perceived characters (a base character with its
    // combining marks stays whole).
    std::size_t next_cluster(std::size_t char_pos) const;
    std::size_t previous_cluster(std::size_t char_pos) const;
    // Word steps: to the end of the next word, to the start of the previous one.
    std::size_t next_word_end(std::size_t char_pos) const;
    std::size_t previous_word_start(std::size_t char_pos) const;
    // The run of word characters, of white space or of other characters at a
    // position (a double click selects it).
    CharRange word_at(std::size_t char_pos) const;
    // The line (between line feeds, without its line feed) at a position.
    CharRange line_at(std::size_t char_pos) const;

private:
    void invalidate_marks(std::size_t from_char) const;
    void extend_marks(std::size_t char_pos) const;

    std::string text_;
    std::size_t chars_ = 0;
    // marks_[i] is the byte offset of character i * mark_step; the entries
    // after an edit are recomputed on demand.
    mutable std::vector<std::size_t> marks_{0};
};

}  // namespace rv::editor
