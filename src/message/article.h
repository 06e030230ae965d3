// Parsing a fetched article: its header list, the decoded summary fields, the
// text to show, its attachments (MIME parts, yEnc and uuencoded binaries) and
// a bounded display copy of its raw source.
//
// Every function here is pure and never fails: malformed input gives empty or
// partial fields. Any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/binary.h"

namespace rv {

// One header line of an article: the name as text (trimmed) and the value
// unfolded with its encoded words decoded.
struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

struct Article {
    std::vector<Header> headers;  // every header line, in order
    std::string subject;
    std::string from_name;
    std::string from_addr;
    std::optional<std::int64_t> date;  // Unix seconds
    std::string message_id;
    std::vector<std::string> newsgroups;
    std::vector<std::string> references;
    std::string body;  // the text to show, line ends LF
    // MIME attachments first, then the decoded yEnc and uuencoded binaries.
    std::vector<Attachment> attachments;
    std::string raw;  // display copy of the raw article (see article::raw_text)

    // The value of the first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

namespace article {

// A header as it stands in the article: the name as text and the value
// bytes with their continuation lines (CR LF before each).
struct RawHeader {
    std::string name;
    std::string value;

    bool operator==(const RawHeader&) const = default;
};

struct Split {
    std::vector<RawHeader> headers;
    std::string body;  // the bytes after the empty line; empty without one
};

// Header fields an article keeps at most; further header lines are skipped.
inline constexpr std::size_t max_header_fields = 10000;

// Cuts a raw article into its header lines and its body (the first
// max_header_fields headers).
Split split_header(std::string_view bytes);

// One raw article from the raw articles of a multi-part post: the first one
// whole, then only the bodies of the others, with CR LF between them where
// the text before does not end with LF.
std::string join_parts(const std::vector<std::string>& articles);

Article parse_article(std::string_view bytes);

// Display copy of raw bytes: UTF-8 when valid, else ISO-8859-1; CR LF as LF.
// Inputs over 262144 bytes are cut after their last LF within that bound and
// end with a line "[… SIZE more]".
std::string raw_text(std::string_view bytes);

// CR LF, then every remaining CR, become LF.
std::string unify_line_ends(std::string_view text);

// Bytes of source that raw_text keeps at most.
inline constexpr std::size_t raw_text_limit = 262144;

}  // namespace article
}  // namespace rv
