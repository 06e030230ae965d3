// Header field values: raw header bytes (from overview lines and article
// headers) turned into text for display, sorting and threading, plus the
// part counters posters put in subjects of multi-part binaries.
//
// Every function is pure and may be called from any thread. Bytes are raw
// header bytes as received; text is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rv {

// A part counter such as "(3/12)" or "[3/12]" inside a subject.
struct PartCounter {
    std::size_t start = 0;   // byte offset of the opening bracket
    std::size_t end = 0;     // byte offset just after the closing bracket
    std::uint32_t part = 0;  // the number before "/"
    std::uint32_t total = 0; // the number after "/"

    friend bool operator==(const PartCounter&, const PartCounter&) = default;
};

namespace header {

// The bytes as UTF-8 when the whole value is valid UTF-8, otherwise the whole
// value decoded as windows-1252 (never fails, never inserts U+FFFD).
std::string decode_text(std::string_view bytes);

// Unfolds a raw (possibly folded) value and decodes its RFC 2047 encoded
// words. Invalid encoded words are kept literally.
std::string decode_encoded_words(std::string_view bytes);

// Decodes the text of a Q-encoded word ("_" is a space, "=XX" a byte).
// Never fails: a stray "=" is kept as it is.
std::string decode_q(std::string_view bytes);

// Strict base64 (standard alphabet, no white space). Everything from the
// first "=" on is ignored; a single trailing character is dropped. Absent when
// a character outside the alphabet appears.
std::optional<std::string> decode_base64(std::string_view text);

// True when `decode_encoded_words` gives the value back unchanged: UTF-8
// without TAB, CR, LF or "=?".
bool is_plain_text(std::string_view bytes);

// Splits a raw From value into (display name, address). Either may repeat
// the other when the value carries only one of them.
std::pair<std::string, std::string> parse_from(std::string_view bytes);

// The Message-IDs ("<...>", brackets kept) of a raw References or
// Message-ID value, in order of appearance.
std::vector<std::string> parse_message_ids(std::string_view bytes);

// The first element of parse_message_ids, or empty text.
std::string first_message_id(std::string_view bytes);

// The subject without its reply prefixes ("Re:", "AW:", "SV:", "Re[2]:",
// "Re(3):"); a view into the argument.
std::string_view base_subject(std::string_view subject);

// The last "(part/total)" counter of a subject, else the last "[part/total]"
// one; only counters with 1 <= part <= total and total >= 2 count.
std::optional<PartCounter> find_part_counter(std::string_view subject);

// The subject without the span [start, end): the text before it with its
// trailing white space removed, then the text after it.
std::string remove_span(std::string_view subject, std::size_t start, std::size_t end);

// The subject with the span [start, end) replaced, without any trimming.
std::string replace_span(std::string_view subject, std::size_t start, std::size_t end,
                         std::string_view replacement);

}  // namespace header
}  // namespace rv
