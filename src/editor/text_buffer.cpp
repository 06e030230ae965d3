/*
 * Converts between character positions and byte offsets in one UTF-8 string, and builds edits,
 * cursor steps and word and line ranges on that. Text is made valid before it is stored, because
 * the walks trust a lead byte for the length of its character. byte_of() and char_of() start from
 * a sparse table of marks that grows as lookups need it, so even const methods may write to
 * marks_, and threads sharing a buffer need a lock. The step and run methods look up the byte
 * offset once, then move offset and position together.
 */
#include "editor/text_buffer.h"

#include <algorithm>

#include "base/text.h"
#include "editor/chars.h"

namespace rv::editor {

namespace {

// With one mark per 256 characters, the walk from a mark to a wanted character passes at most 255
// others.
constexpr std::size_t mark_step = 256;

// Needs the first byte of a character: a continuation byte such as 0x80 would be taken for the
// lead of two bytes.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Advances byte past n scalars (or to the end).
std::size_t skip_chars(std::string_view text, std::size_t byte, std::size_t n) {
    const std::size_t size = text.size();
    while (n > 0 && byte < size) {
        byte += sequence_length(static_cast<unsigned char>(text[byte]));
        --n;
    }
    return std::min(byte, size);
}

std::size_t count_chars(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

enum class CharClass { Word, Space, LineFeed, Other };

CharClass class_of(char32_t c) {
    // Tested before white space, so that a line feed gets its own class and never joins a run of
    // spaces.
    if (c == '\n') return CharClass::LineFeed;
    if (chars::is_word_char(c)) return CharClass::Word;
    if (text::is_white_space(c)) return CharClass::Space;
    return CharClass::Other;
}

}  // namespace

TextBuffer::TextBuffer(std::string_view text) { assign(text); }

void TextBuffer::assign(std::string_view text) {
    text_ = text::is_valid_utf8(text) ? std::string(text) : text::to_utf8_lossy(text);
    chars_ = count_chars(text_, 0, text_.size());
    invalidate_marks(0);
}

void TextBuffer::invalidate_marks(std::size_t from_char) const {
    // Marks up to and including the one at or before from_char stay valid.
    marks_.resize(std::max<std::size_t>(1, from_char / mark_step + 1));
}

void TextBuffer::extend_marks(std::size_t index) const {
    // The next mark would stand at character size() * 256 and is added only if the text reaches
    // that far: 600 characters get marks for 0, 256 and 512.
    while (marks_.size() <= index && (marks_.size() - 1) * mark_step + mark_step <= chars_) {
        marks_.push_back(skip_chars(text_, marks_.back(), mark_step));
    }
}

std::size_t TextBuffer::byte_of(std::size_t char_pos) const {
    if (char_pos >= chars_) return text_.size();
    const std::size_t index = char_pos / mark_step;
    extend_marks(index);
    // For character 600 of a longer text the index is 2, so the walk starts at the mark for 512
    // and passes 88 characters.
    return skip_chars(text_, marks_[index], char_pos - index * mark_step);
}

std::size_t TextBuffer::char_of(std::size_t byte) const {
    if (byte >= text_.size()) return chars_;
    while (byte > 0 && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) --byte;
    // Make sure the marks reach past byte, then count from the nearest one.
    while (marks_.back() <= byte && (marks_.size() - 1) * mark_step + mark_step <= chars_) {
        marks_.push_back(skip_chars(text_, marks_.back(), mark_step));
    }
    // marks_[0] is 0, so upper_bound() cannot return begin() and stepping back by one is valid.
    const auto it = std::upper_bound(marks_.begin(), marks_.end(), byte) - 1;
    const auto index = static_cast<std::size_t>(it - marks_.begin());
    return index * mark_step + count_chars(text_, *it, byte);
}

bool TextBuffer::is_boundary(std::size_t byte) const {
    if (byte > text_.size()) return false;
    return byte == text_.size() || (static_cast<unsigned char>(text_[byte]) & 0xC0) != 0x80;
}

Edit TextBuffer::replace(CharRange range, std::string_view inserted) {
    std::string clean;
    if (!text::is_valid_utf8(inserted)) {
        // inserted views clean from here on, which is why clean is declared outside this block.
        clean = text::to_utf8_lossy(inserted);
        inserted = clean;
    }
    Edit edit;
    edit.char_start = std::min(range.min(), chars_);
    edit.old_char_end = std::min(range.max(), chars_);
    // Both offsets have to be taken before text_ and chars_ change, as they describe the old text.
    edit.byte_start = byte_of(edit.char_start);
    edit.old_byte_end = byte_of(edit.old_char_end);
    const std::size_t added = count_chars(inserted, 0, inserted.size());
    text_.replace(edit.byte_start, edit.old_byte_end - edit.byte_start, inserted);
    edit.new_byte_end = edit.byte_start + inserted.size();
    edit.new_char_end = edit.char_start + added;
    chars_ = chars_ - (edit.old_char_end - edit.char_start) + added;
    invalidate_marks(edit.char_start);
    return edit;
}

// The view points into text_, so it must not be used after a later replace() or assign().
std::string_view TextBuffer::slice(CharRange range) const {
    const std::size_t from = byte_of(range.min());
    const std::size_t to = byte_of(range.max());
    return std::string_view(text_).substr(from, to - from);
}

// Takes one character unconditionally, then goes on while the next one joins the one right before
// it; only neighbouring pairs are compared. A start between a letter and its accent therefore ends
// after the accent.
std::size_t TextBuffer::next_cluster(std::size_t char_pos) const {
    if (char_pos >= chars_) return chars_;
    std::size_t byte = byte_of(char_pos);
    char32_t c = chars::decode(text_, byte);
    std::size_t pos = char_pos + 1;
    while (byte < text_.size()) {
        std::size_t next = byte;
        const char32_t c2 = chars::decode(text_, next);
        if (!chars::joins_previous(c, c2)) break;
        byte = next;
        c = c2;
        ++pos;
    }
    return pos;
}

std::size_t TextBuffer::previous_cluster(std::size_t char_pos) const {
    char_pos = std::min(char_pos, chars_);
    if (char_pos == 0) return 0;
    std::size_t byte = chars::previous_start(text_, byte_of(char_pos));
    // decode() moves the offset it is given past the character, so it gets a copy and byte stays
    // at the start.
    std::size_t tmp = byte;
    char32_t c = chars::decode(text_, tmp);
    std::size_t pos = char_pos - 1;
    while (byte > 0) {
        const std::size_t before = chars::previous_start(text_, byte);
        tmp = before;
        const char32_t prev = chars::decode(text_, tmp);
        if (!chars::joins_previous(prev, c)) break;
        byte = before;
        c = prev;
        --pos;
    }
    return pos;
}

// Passes over anything that is not a word first, then through the word: in "foo, bar" position 3
// gives 8. With no word ahead the result is the end of the text.
std::size_t TextBuffer::next_word_end(std::size_t char_pos) const {
    std::size_t byte = byte_of(char_pos);
    std::size_t pos = std::min(char_pos, chars_);
    bool in_word = false;
    while (byte < text_.size()) {
        std::size_t next = byte;
        const bool word = chars::is_word_char(chars::decode(text_, next));
        if (in_word && !word) break;
        in_word = in_word || word;
        byte = next;
        ++pos;
    }
    return pos;
}

// The same walk backwards: in "foo, bar" position 5 passes the space and the comma and gives 0.
std::size_t TextBuffer::previous_word_start(std::size_t char_pos) const {
    std::size_t byte = byte_of(char_pos);
    std::size_t pos = std::min(char_pos, chars_);
    bool in_word = false;
    while (byte > 0) {
        const std::size_t before = chars::previous_start(text_, byte);
        std::size_t tmp = before;
        const bool word = chars::is_word_char(chars::decode(text_, tmp));
        if (in_word && !word) break;
        in_word = in_word || word;
        byte = before;
        --pos;
    }
    return pos;
}

CharRange TextBuffer::word_at(std::size_t char_pos) const {
    char_pos = std::min(char_pos, chars_);
    // An empty text has to leave here, since the step back below would wrap char_pos around from
    // 0.
    if (chars_ == 0) return {0, 0};
    std::size_t byte = byte_of(char_pos);
    auto char_at = [&](std::size_t b) {
        std::size_t tmp = b;
        return chars::decode(text_, tmp);
    };
    // At the end of a word (or of the text) the click belongs to what is
    // before it.
    if (byte == text_.size() ||
        (byte > 0 && class_of(char_at(byte)) != CharClass::Word &&
         class_of(char_at(chars::previous_start(text_, byte))) == CharClass::Word)) {
        byte = chars::previous_start(text_, byte);
        --char_pos;
    }
    const CharClass cls = class_of(char_at(byte));
    if (cls == CharClass::LineFeed) return {char_pos, char_pos + 1};
    std::size_t start = char_pos, start_byte = byte;
    while (start_byte > 0) {
        const std::size_t before = chars::previous_start(text_, start_byte);
        if (class_of(char_at(before)) != cls) break;
        start_byte = before;
        --start;
    }
    std::size_t end = char_pos, end_byte = byte;
    // Starts at the character itself rather than after it, so the range holds at least that one.
    while (end_byte < text_.size()) {
        std::size_t next = end_byte;
        if (class_of(chars::decode(text_, next)) != cls) break;
        end_byte = next;
        ++end;
    }
    return {start, end};
}

CharRange TextBuffer::line_at(std::size_t char_pos) const {
    const std::size_t byte = byte_of(char_pos);
    // Searching from byte - 1 leaves out a line feed at the position itself, which ends this line.
    // At byte 0 the subtraction would wrap and the search would cover the whole text.
    const std::size_t nl_before = byte == 0 ? std::string::npos : text_.rfind('\n', byte - 1);
    const std::size_t start_byte = nl_before == std::string::npos ? 0 : nl_before + 1;
    const std::size_t nl_after = text_.find('\n', byte);
    const std::size_t end_byte = nl_after == std::string::npos ? text_.size() : nl_after;
    const std::size_t start = char_of(start_byte);
    return {start, start + count_chars(text_, start_byte, end_byte)};
}

}  // namespace rv::editor
