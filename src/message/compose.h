// Building what we post: the article text of a new post or reply with its
// header block, format=flowed body and attachments; our Message-IDs; cancel
// messages; and the header helpers these share.
//
// Texts built for posting end every line with CR LF and are not dot-stuffed
// (doubling leading dots and the final "." line are the NNTP client's job).
// Every function is pure apart from make_message_id's process-wide counter;
// any thread may call any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/article.h"
#include "message/binary.h"

namespace rv {

// What the compose window hands over to build a post.
struct PostDraft {
    std::string from;                     // as typed or as the identity gives it
    std::vector<std::string> newsgroups;  // target groups
    std::vector<std::string> followup_to; // empty when none
    std::string subject;
    std::vector<std::string> references;  // Message-IDs with brackets, oldest first
    std::string body;
    std::vector<Attachment> attachments;  // only name, mime_type and data are read
    std::optional<std::string> reply_to;
    std::optional<std::string> organization;
    std::uint32_t quote_wrap_column = 72;
    bool yenc = false;  // attachments as yEnc blocks in a text body, else as MIME parts
};

// One line of the text being quoted in a reply (a working record of
// compose::quote_reply). `short` is a C++ keyword, hence `is_short`.
struct QuoteLine {
    std::string text;        // content after the quote markers, trailing white space removed
    std::size_t depth = 0;   // quote markers plus one: the depth in the reply
    bool fits = false;       // the whole line has at most `width` characters
    bool is_short = false;   // ... at most width + width / 4 characters

    bool operator==(const QuoteLine&) const = default;
};

namespace compose {

inline constexpr std::string_view user_agent = "Ravlo/1.0.2";

// The complete article text: headers, an empty line, the body; every line
// ends with CR LF. Header values never carry control characters (other than
// TAB): any that arrive in the draft or the arguments become spaces.
std::string build_article(const PostDraft& draft, std::string_view message_id, std::uint64_t now,
                          std::string_view user_agent);

// A From or Reply-To value: the address alone, or the display name (quoted
// or encoded when needed), a space and the address in angle brackets.
std::string format_address(std::string_view value);

// ASCII text unchanged; anything else as RFC 2047 "B" encoded words of at
// most 45 bytes each, never cutting a character, joined by single spaces.
std::string encode_header_text(std::string_view text);

// RFC 5322 date in UTC: "Thu, 01 Jan 1970 00:00:00 +0000".
std::string format_date(std::int64_t seconds);

// Wraps text as format=flowed (RFC 3676): plain lines at max(width, 20),
// quoted lines at max(width, quote_column) - 2 (at least 20); every output
// line ends with LF.
std::string wrap_flowed(std::string_view text, std::size_t width, std::size_t quote_column);

// Greedy word wrap counting characters; inner lines keep their trailing
// spaces (soft breaks), the last loses them. Never splits a word.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// Standard base64 with padding, on one line.
std::string base64(std::string_view bytes);

// Base64 in lines of at most 76 characters, each ending with CR LF.
std::string base64_lines(std::string_view bytes);

// A new Message-ID "<ravlo.TIME.HASH@DOMAIN>": the time in base 36, a
// SipHash-1-3 of the time, a process-wide counter and the process id under a
// per-thread random key, and the sender's domain (or a fixed domain under
// ".invalid" when it has no usable one).
std::string make_message_id(std::string_view sender, std::uint64_t now);

// The control article that cancels one of our own articles: sender from the
// article's first From header (else its from_addr), its groups, "cmsg cancel"
// subject and Control header with its Message-ID; every line ends CR LF.
std::string build_cancel(const Article& article, std::string_view message_id, std::uint64_t now,
                         std::string_view user_agent);

// The domain used when the sender gives none that is usable.
inline constexpr std::string_view fallback_domain = "ravlo.invalid";

// ---- Replies and quoting ------------------------------------------------------

// "Re: " before the trimmed subject, or its own "re:" prefix written "Re:".
std::string reply_subject(std::string_view subject);

// The parent's References and Message-ID; above 21 entries only the first
// and the last 20 are kept.
std::vector<std::string> reply_references(const std::vector<std::string>& references,
                                          std::string_view message_id);

// The parent's Followup-To groups, or its Newsgroups when there are none or
// when "poster" is among them.
std::vector<std::string> reply_groups(const Article& article);

// The text shown and quoted: the body with format=flowed soft breaks joined
// when the Content-Type says so.
std::string quotable_body(const Article& article);

// A Content-Type parameter's value (key compared exactly, quotes at both
// ends removed); values holding ";" are not supported.
std::optional<std::string> content_type_param(std::string_view content_type, std::string_view name);

// Joins the soft line breaks of format=flowed text (RFC 3676) into
// paragraphs, one line each; every output line ends with LF.
std::string unflow(std::string_view text, bool delsp);

// The quoted text that opens a reply: the selection, or the parent's body
// without its signature, one quote level deeper, re-flowed only where a
// paragraph holds a line longer than `width`. Lines end with LF.
std::string quote_reply(const Article& article, std::optional<std::string_view> selected,
                        std::string_view attribution, std::size_t width);

struct LeadingQuote {
    bool found = false;
    std::size_t offset = 0;  // where the quotation's last line begins; meaningless when not found

    bool operator==(const LeadingQuote&) const = default;
};

// Does the text open with an (optional) attribution line and a quotation of
// at least three lines that text follows?
LeadingQuote find_leading_quote(std::string_view text);

}  // namespace compose
}  // namespace rv
