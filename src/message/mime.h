// Our own MIME and RFC 5322 message parser: header fields, Content-Type and
// Content-Disposition with their parameters (RFC 2231 continuations and
// charsets included), multipart bodies with preamble and epilogue, nested
// messages, quoted-printable and base64, charset decoding, and the ordered
// lists of text body parts, HTML body parts and attachments that a reader
// shows. Also the two conversions between HTML and plain text.
//
// Input is untrusted: nesting is capped at max_depth levels and a message
// holds at most max_parts parts; whatever lies deeper or beyond becomes one
// opaque binary part instead of being split further. HTML is only ever turned
// into text, never rendered or run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::mime {

// Multipart and nested-message levels that are still split (the root is 0).
inline constexpr int max_depth = 32;
// Parts of one parse, nested messages included.
inline constexpr std::size_t max_parts = 10000;
// Header fields of one parse, all parts and nested messages together;
// further fields are passed over.
inline constexpr std::size_t max_header_fields = 100000;

// One header field as it stands: the name (bytes before the first ":",
// surrounding blanks removed) and the raw value (leading blanks removed,
// continuation lines kept with their line breaks).
struct HeaderField {
    std::string name;
    std::string value;
};

// A parameter of Content-Type or Content-Disposition: the name in lower case
// (without RFC 2231 section or charset markers) and the value as UTF-8 text.
struct Param {
    std::string name;
    std::string value;
};

struct ContentType {
    std::string type;     // lower case; empty when the value held no type
    std::string subtype;  // lower case; empty when there was no "/"
    std::vector<Param> params;

    // The value of the first parameter of that name (ASCII case ignored).
    std::optional<std::string> param(std::string_view name) const;
    // "type/subtype", or the type alone when there is no subtype.
    std::string mime_type() const;
};

struct ContentDisposition {
    std::string type;  // lower case: "inline", "attachment", ...
    std::vector<Param> params;

    std::optional<std::string> param(std::string_view name) const;
};

enum class PartKind {
    Text,          // a text/* leaf: contents are UTF-8 text
    Html,          // a text/html leaf: contents are the HTML source as UTF-8 text
    Binary,        // any other leaf: contents are the decoded bytes
    InlineBinary,  // a binary leaf marked "inline"
    Message,       // message/rfc822 (or message/global): contents are the nested message's raw text
    Multipart,     // multipart/*: no contents of its own, see children
};

struct Message;

struct Part {
    PartKind kind = PartKind::Text;
    std::vector<HeaderField> headers;
    // From the last header of each name, as RFC-conforming messages have one.
    std::optional<ContentType> content_type;
    std::optional<ContentDisposition> content_disposition;
    std::string transfer_encoding;  // trimmed, lower case; empty when absent
    // Decoded contents (see PartKind). When a transfer encoding cannot be
    // decoded strictly, the undecoded bytes are kept and decode_failed is set.
    std::string contents;
    bool decode_failed = false;
    // Multipart: the children's indexes into Message::parts, and the text
    // before the first and after the closing delimiter line.
    std::vector<std::size_t> children;
    std::string preamble;
    std::string epilogue;
    // A nested message, parsed (absent beyond the nesting or part caps).
    std::shared_ptr<const Message> message;
    // Byte offsets into the parsed bytes: start of the header, start of the
    // body, end of the part.
    std::size_t header_offset = 0;
    std::size_t body_offset = 0;
    std::size_t end_offset = 0;

    // "filename" of Content-Disposition, else "name" of Content-Type.
    std::optional<std::string> file_name() const;
};

struct Message {
    std::vector<Part> parts;  // parts[0] is the root part; parents come before children
    // What a reader shows, as indexes into parts, in display order: the text
    // body (plain text preferred), the HTML body (HTML preferred) and the
    // attachments. Only Text and Html parts are in the two body lists.
    std::vector<std::size_t> text_body;
    std::vector<std::size_t> html_body;
    std::vector<std::size_t> attachments;

    const std::vector<HeaderField>& headers() const { return parts.front().headers; }
    // The raw value of the first header of that name (ASCII case ignored).
    std::optional<std::string_view> header(std::string_view name) const;
};

// Parses a whole message. Nothing when the bytes hold no header field at all.
std::optional<Message> parse_message(std::string_view bytes);

// Reads a header block: its fields and the offset where the body starts
// (after the empty line; at the first line that is neither a field nor a
// continuation; or at the end of the bytes).
struct HeaderBlock {
    std::vector<HeaderField> fields;
    std::size_t body_offset = 0;
};
HeaderBlock read_header(std::string_view bytes);

// Removes the line breaks of a folded value (the continuation's leading
// blank stays).
std::string unfold(std::string_view value);

// Parses a raw (possibly folded) Content-Type or Content-Disposition value.
ContentType parse_content_type(std::string_view value);
ContentDisposition parse_content_disposition(std::string_view value);

// Quoted-printable: "=XX" (hex digits in either case) gives that byte, "="
// at a line end is a soft break, blanks at line ends are dropped; an "="
// that starts neither stays as it is. Line breaks are kept as they came.
std::string decode_quoted_printable(std::string_view bytes);

// Base64 of a body: the standard alphabet; blanks and line breaks are
// skipped; "=" padding may only end the data. Any other character, or data
// after the padding, makes the result absent. A single leftover character
// at the end (a cut-off body) is dropped.
std::optional<std::string> decode_base64(std::string_view bytes);

// Bytes in a declared charset to UTF-8 text: a label the WHATWG Encoding
// Standard knows decodes with that encoding; no label or an unknown one gives
// UTF-8 when the bytes are valid UTF-8, else windows-1252.
std::string decode_charset(std::string_view bytes, std::string_view label);

// Plain-text rendering of HTML: tags dropped, scripts, styles and the head
// left out, block elements and <br> as line breaks, white space collapsed
// outside <pre>, character references decoded. Nothing is fetched or run.
std::string html_to_text(std::string_view html);

// HTML rendering of plain text: the text escaped, each line break as <br>.
std::string text_to_html(std::string_view text);

}  // namespace rv::mime
