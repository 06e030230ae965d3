/*
 * Turns drafts into complete article text for posting, and prepares what a reply or cancel needs.
 * build_article wraps the body first, because the transfer encoding is chosen from the wrapped
 * text, then writes the headers, a blank line, the text and the attachments. Internal text uses
 * LF, and CR LF appears only when lines go into an article. On the reply side quote_reply takes
 * the body through quotable_body and unflow, which undo the soft line breaks that wrap_flowed
 * makes. Message-IDs are made apart from this and passed in; they rest on a process-wide counter
 * and a key held per thread.
 */
#include "message/compose.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "base/lexing.h"
#include "base/siphash.h"
#include "base/text.h"
#include "message/date.h"
#include "message/header.h"

namespace rv::compose {

namespace {

// Splits at LF, dropping a CR before each LF; no empty piece after a final
// LF, so empty text has no lines at all.
std::vector<std::string_view> split_lines(std::string_view s) {
    // The pieces are views into s, so the text must outlive the returned vector.
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t lf = s.find('\n', pos);
        if (lf == std::string_view::npos) {
            // Text after the last LF is kept as it stands, including a CR at its end, since no LF
            // follows it.
            lines.push_back(s.substr(pos));
            break;
        }
        std::string_view line = s.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = lf + 1;
    }
    return lines;
}

// Characters (scalar values) in text; malformed bytes count one per
// maximal subpart.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    // next_scalar moves pos itself, so the loop header only counts.
    for (std::size_t pos = 0; pos < s.size(); ++n) text::next_scalar(s, pos);
    return n;
}

std::string_view trim_end_spaces(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool has_high_byte(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The quote markers of a line beginning with ">": every ">" counts, and
// after the first one a space directly followed by ">" is skipped; one space
// after the last marker is dropped. Gives depth 0 and the whole line
// otherwise.
struct Quoted {
    std::size_t depth = 0;
    // A view into the line given to split_quote, not a copy.
    std::string_view content;
};

// For "> > >hi" the markers end at index 5, giving depth 3 and content "hi". For ">>  x" only one
// of the two spaces is dropped, so the content is " x" and its indentation survives.
Quoted split_quote(std::string_view line) {
    std::size_t i = 0;
    std::size_t depth = 0;
    while (i < line.size()) {
        if (line[i] == '>') {
            ++depth;
            ++i;
        } else if (depth > 0 && line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '>') {
            ++depth;
            i += 2;
        } else {
            break;
        }
    }
    if (depth > 0 && i < line.size() && line[i] == ' ') ++i;
    return {depth, line.substr(i)};
}

// Header values must never start a header line of their own: every control
// character except TAB (C0, DEL and the C1 range) becomes a space. This is
// the one place where header lines are written.
void write_header(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += ": ";
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then
        // pass the test for being below 0x20.
        const auto c = static_cast<unsigned char>(value[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            out += ' ';
        } else if (c == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
            out += ' ';
            // U+0080 to U+009F take two bytes in UTF-8, 0xc2 and one more. Both are consumed here,
            // so the pair leaves a single space and no stray continuation byte.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\r\n";
}

// The value of a header that is folded on purpose: each piece is cleaned
// like any header value, and the pieces are joined by CR LF and a space.
void write_folded_header(std::string& out, std::string_view name, const std::vector<std::string>& pieces) {
    // The CR LF of one piece and the space before the next form the fold. With no pieces nothing
    // is written, not even the name.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string line;
        write_header(line, "", pieces[i]);  // ": value\r\n"
        if (i == 0) {
            out += name;
            out += line;
        } else {
            out += ' ';
            // Skips the ": " that write_header put in front of the value; its CR LF stays.
            out += std::string_view(line).substr(2);
        }
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// A part's MIME type reduced to a clean "type/subtype" (parameters cut
// off); anything else becomes application/octet-stream, so the value can
// never carry parameters or lines of its own.
std::string clean_mime_type(std::string_view type) {
    // The parameters go before the check, so "text/plain; charset=x" passes as "text/plain". A
    // missing slash, or nothing on one side of it, leads to the fallback type.
    const std::size_t semi = type.find(';');
    if (semi != std::string_view::npos) type = type.substr(0, semi);
    type = text::trim_ascii(type);
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size())
        return "application/octet-stream";
    for (std::size_t i = 0; i < type.size(); ++i)
        if (i != slash && !text::is_token_char(type[i])) return "application/octet-stream";
    return std::string(type);
}

// format=flowed tells readers that a space at the end of a line means the paragraph goes on. That
// holds because wrap_words leaves such spaces on every line but the last and wrap_flowed trims the
// ones that were typed.
constexpr std::string_view text_part_type = "text/plain; charset=UTF-8; format=flowed";

}  // namespace

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over holds 8 bits, which fill two characters, and two bytes fill three; "="
    // pads to four. "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest == 1) {
        const std::uint32_t v = p[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// 57 bytes make exactly 76 characters, or 78 with CR LF. As 57 is a multiple of 3, padding can
// only appear on the last line and the lines decode as one stream. Empty input gives no line at
// all.
std::string base64_lines(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 56) / 57 * 78);
    for (std::size_t i = 0; i < bytes.size(); i += 57) {
        out += base64(bytes.substr(i, 57));
        out += "\r\n";
    }
    return out;
}

// Plain ASCII passes unchanged; other text becomes one or more MIME encoded words. 45 bytes make
// 60 base64 characters, and with the 12 characters around them 72, which stays below the limit of
// 75 for one encoded word.
std::string encode_header_text(std::string_view s) {
    if (!has_high_byte(s)) return std::string(s);
    constexpr std::size_t max_chunk = 45;
    std::string out;
    std::size_t start = 0;
    std::size_t pos = 0;
    auto flush = [&](std::size_t end) {
        // Decoders drop white space between adjacent encoded words, so this space doesn't show up
        // in the decoded text.
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?";
        out += base64(s.substr(start, end - start));
        out += "?=";
        start = end;
    };
    while (pos < s.size()) {
        std::size_t next = pos;
        text::next_scalar(s, next);
        // Cuts before the character that would pass the limit, so no character is split between
        // two words. With two-byte characters the first word ends after 22 of them, at 44 bytes,
        // because the next would make 46.
        if (next - start > max_chunk && pos > start) flush(pos);
        pos = next;
    }
    if (pos > start) flush(pos);
    return out;
}

std::string format_address(std::string_view value) {
    const auto [name, address] = header::parse_from(value);
    // Without a display name of its own the address stands bare, with no angle brackets.
    if (name.empty() || name == address) return address;
    std::string prepared;
    // Tested before the quoting branch, because an encoded word isn't recognised inside a quoted
    // string. Base64 also hides special characters, so such a name needs no quotes.
    if (has_high_byte(name)) {
        prepared = encode_header_text(name);
    } else if (name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos) {
        prepared = "\"";
        for (const char c : name) {
            if (c == '\\') {
                prepared += "\\\\";
            } else if (c == '"') {
                prepared += "\\\"";
            } else {
                prepared += c;
            }
        }
        prepared += '"';
    } else {
        prepared = name;
    }
    return prepared + " <" + address + ">";
}

std::string format_date(std::int64_t seconds) {
    static constexpr const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::int64_t days = seconds / 86400;
    std::int64_t secs = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step back. For -1, days 0 and secs
    // -1 become days -1 and secs 86399, which prints as Wed, 31 Dec 1969 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // 1970-01-01 was a Thursday (index 3 counting from Monday).
    const std::int64_t weekday = ((days + 3) % 7 + 7) % 7;

    const date::CivilDate d = date::civil_from_days(days);
    // Day and month names come from the fixed tables because the header needs English names
    // whatever the locale. The zone is +0000 as the seconds are split without any offset.
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", weekdays[weekday], d.day, months[d.month - 1],
                       d.year, secs / 3600, secs / 60 % 60, secs % 60);
}

// Breaks at spaces, counting characters and not bytes. Spaces stay at the end of the line they
// follow, which makes each break a soft one in flowed text; callers that don't want them must
// trim.
std::vector<std::string> wrap_words(std::string_view s, std::size_t width) {
    // Text that fits comes back untouched, trailing spaces included. Empty text gives one empty
    // piece, so blank lines survive in wrap_flowed.
    if (count_chars(s) <= width) return {std::string(s)};

    std::vector<std::string> lines;
    std::string line;
    std::size_t line_chars = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // One word: its characters up to the first space, then the spaces
        // that follow it (leading spaces of the text form a word alone).
        std::size_t end = pos;
        std::size_t word_chars = 0;
        while (end < s.size() && s[end] != ' ') {
            text::next_scalar(s, end);
            ++word_chars;
        }
        std::size_t with_spaces = end;
        while (with_spaces < s.size() && s[with_spaces] == ' ') ++with_spaces;
        const std::size_t spaces = with_spaces - end;

        // The spaces after the new word don't count here, so a line may pass the width by them.
        // With width 5, "ab cd ef" gives "ab cd " and "ef". A word longer than the width gets a
        // line of its own and is never cut.
        if (!line.empty() && line_chars + word_chars > width) {
            lines.push_back(std::move(line));
            line.clear();
            line_chars = 0;
        }
        line.append(s.substr(pos, with_spaces - pos));
        line_chars += word_chars + spaces;
        pos = with_spaces;
    }
    // The last line loses its spaces, or it would flow into whatever comes next.
    lines.emplace_back(trim_end_spaces(line));
    return lines;
}

std::string wrap_flowed(std::string_view s, std::size_t width, std::size_t quote_column) {
    const std::size_t plain_width = std::max<std::size_t>(width, 20);
    // Quoted lines may run wider than plain ones, up to quote_column. The 2 leaves room for one
    // marker and a space: 72 and 100 give 98. The test against 2 keeps the unsigned subtraction
    // from wrapping around.
    const std::size_t wide = std::max(width, quote_column);
    const std::size_t quote_width = std::max<std::size_t>(wide >= 2 ? wide - 2 : 0, 20);

    std::string out;
    out.reserve(s.size() + s.size() / 16 + 16);
    for (const std::string_view line : split_lines(s)) {
        // The signature separator needs its trailing space, which trim_end below would take away.
        if (line == "-- ") {
            out += "-- \n";
            continue;
        }
        if (!line.empty() && line.front() == '>') {
            const Quoted q = split_quote(line);
            const std::string markers(q.depth, '>');
            // Every piece repeats the markers, since a reader joins flowed lines only at equal
            // quote depth. Trimming first keeps a typed space at the end from turning into a soft
            // break.
            for (const auto& piece : wrap_words(text::trim_end(q.content), quote_width)) {
                out += markers;
                out += ' ';
                out += piece;
                out += '\n';
            }
            continue;
        }
        const auto pieces = wrap_words(text::trim_end(line), plain_width);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            // Space-stuffing: a reader of flowed text removes one leading space, so a line that
            // begins with one needs another. "From " is shielded from mail software that alters
            // it. A ">" that wrapping moved to the start of a line would otherwise read as a
            // quote; a first piece can't begin with one, as such lines took the branch above.
            const bool stuff = piece.starts_with(' ') || piece.starts_with("From ") ||
                               (i > 0 && piece.starts_with('>'));
            if (stuff) out += ' ';
            out += piece;
            out += '\n';
        }
    }
    return out;
}

std::string build_article(const PostDraft& draft, std::string_view message_id, std::uint64_t now,
                          std::string_view user_agent) {
    std::string body(draft.body);
    {
        std::string unified;
        unified.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            // Only a CR directly before an LF is dropped; any other CR stays in the body.
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
            unified += body[i];
        }
        body = std::move(unified);
    }
    const std::string wrapped = wrap_flowed(body, 72, draft.quote_wrap_column);
    const std::string_view bits = has_high_byte(wrapped) ? "8bit" : "7bit";
    const bool multipart = !draft.attachments.empty() && !draft.yenc;
    // Made from the Message-ID and the low 32 bits of the time, so the same input gives the same
    // boundary. Base64 has no "_", so an encoded attachment can't contain it.
    const std::string boundary =
        multipart ? fmt::format("=_Ravlo_{:08x}{:08x}", binary::crc32(message_id), now & 0xffffffffULL) : "";

    std::string out;
    write_header(out, "From", format_address(draft.from));
    write_header(out, "Newsgroups", join(draft.newsgroups, ","));
    if (!draft.followup_to.empty()) write_header(out, "Followup-To", join(draft.followup_to, ","));
    write_header(out, "Subject", encode_header_text(text::trim(draft.subject)));
    write_header(out, "Date", format_date(static_cast<std::int64_t>(now)));
    write_header(out, "Message-ID", message_id);
    // One reference per folded line, so a long thread doesn't make one very long header line.
    if (!draft.references.empty()) write_folded_header(out, "References", draft.references);
    if (draft.reply_to && !text::trim(*draft.reply_to).empty())
        write_header(out, "Reply-To", format_address(*draft.reply_to));
    if (draft.organization && !text::trim(*draft.organization).empty())
        write_header(out, "Organization", encode_header_text(text::trim(*draft.organization)));
    write_header(out, "User-Agent", user_agent);
    write_header(out, "MIME-Version", "1.0");
    if (multipart) {
        write_header(out, "Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    } else {
        write_header(out, "Content-Type", text_part_type);
        // Attachments on this branch are yEnc, whose data uses nearly all byte values, so the
        // article is 8bit even when its text is plain ASCII.
        write_header(out, "Content-Transfer-Encoding", draft.attachments.empty() ? bits : "8bit");
    }
    // The blank line that ends the headers; nothing after it is read as an article header.
    out += "\r\n";

    if (multipart) {
        // Stands before the first boundary, so only readers that don't know MIME show it.
        out += "This is a message with attachments in MIME format.\r\n\r\n";
        out += "--" + boundary + "\r\n";
        write_header(out, "Content-Type", text_part_type);
        write_header(out, "Content-Transfer-Encoding", bits);
        out += "\r\n";
    }
    // The wrapped text has bare LF; here each line gets CR LF, and its trailing space, the soft
    // break, is kept.
    for (const std::string_view line : split_lines(wrapped)) {
        out += line;
        out += "\r\n";
    }
    if (!multipart) {
        for (const auto& a : draft.attachments) {
            out += "\r\n";
            out += binary::encode_yenc(a.name, a.data);  // keeps line breaks out of name=
        }
        return out;
    }
    for (const auto& a : draft.attachments) {
        std::string quoted = "\"";
        // A quote or backslash would end or alter the quoted string, so each becomes "_": a"b.txt
        // turns into a_b.txt. Encoded words contain neither character and pass unchanged.
        for (const char c : encode_header_text(a.name)) quoted += (c == '"' || c == '\\') ? '_' : c;
        quoted += '"';
        out += "--" + boundary + "\r\n";
        write_header(out, "Content-Type", clean_mime_type(a.mime_type) + "; name=" + quoted);
        write_header(out, "Content-Disposition", "attachment; filename=" + quoted);
        write_header(out, "Content-Transfer-Encoding", "base64");
        out += "\r\n";
        out += base64_lines(a.data);
    }
    // The two extra hyphens mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string build_cancel(const Article& article, std::string_view message_id, std::uint64_t now,
                         std::string_view user_agent) {
    // The article's own From header is preferred; from_addr serves only when that header is
    // absent.
    const std::optional<std::string> from = article.header("From");
    std::string out;
    write_header(out, "From", format_address(from ? *from : article.from_addr));
    write_header(out, "Newsgroups", join(article.newsgroups, ","));
    write_header(out, "Subject", "cmsg cancel " + article.message_id);
    // The Control header carries the command and names the article to remove, while message_id is
    // the new ID of the cancel message itself.
    write_header(out, "Control", "cancel " + article.message_id);
    write_header(out, "Date", format_date(static_cast<std::int64_t>(now)));
    write_header(out, "Message-ID", message_id);
    write_header(out, "User-Agent", user_agent);
    write_header(out, "MIME-Version", "1.0");
    write_header(out, "Content-Type", "text/plain; charset=UTF-8");
    out += "\r\n";
    out += "This article was cancelled by its author.\r\n";
    return out;
}

// ---- Replies and quoting -------------------------------------------------------

std::string reply_subject(std::string_view subject) {
    // Only the prefix is normalised, so "RE: x" becomes "Re: x" and replies to replies don't pile
    // up prefixes.
    const std::string_view s = text::trim(subject);
    if (text::istarts_with_ascii(s, "re:")) return "Re:" + std::string(s.substr(3));
    return "Re: " + std::string(s);
}

std::vector<std::string> reply_references(const std::vector<std::string>& references,
                                          std::string_view message_id) {
    constexpr std::size_t max_references = 21;
    std::vector<std::string> out = references;
    if (!message_id.empty()) out.emplace_back(message_id);
    if (out.size() > max_references) {
        // Keeps the first reference, the root of the thread, and the newest 20. With 30 references
        // and the new ID there are 31 entries, and the ten after the first are erased.
        out.erase(out.begin() + 1, out.end() - static_cast<std::ptrdiff_t>(max_references - 1));
    }
    return out;
}

std::vector<std::string> reply_groups(const Article& article) {
    std::vector<std::string> groups;
    bool poster = false;
    if (const auto followup = article.header("Followup-To")) {
        std::string_view rest = *followup;
        while (true) {
            const std::size_t comma = rest.find(',');
            const std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) {
                // "poster" is a keyword asking for answers by mail, not a group. One such entry
                // sets the whole list aside, and the article's own groups are returned, as they
                // are for an empty list.
                if (text::iequals_ascii(piece, "poster")) poster = true;
                groups.emplace_back(piece);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (groups.empty() || poster) return article.newsgroups;
    return groups;
}

std::optional<std::string> content_type_param(std::string_view content_type, std::string_view name) {
    // Starting at the first semicolon skips the media type itself. The name is compared with exact
    // case, so quotable_body lowers the whole header first. If a parameter occurs twice, the first
    // one counts.
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = content_type.find(';', pos + 1);
        const std::string_view piece =
            content_type.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        pos = next;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || text::trim(piece.substr(0, eq)) != name) continue;
        std::string_view value = text::trim(piece.substr(eq + 1));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

std::string quotable_body(const Article& article) {
    const auto content_type = article.header("Content-Type");
    if (!content_type) return article.body;
    const std::string lower = text::ascii_lower(*content_type);
    // An absent parameter also differs from "flowed", so such bodies are returned with their line
    // breaks as they are.
    if (content_type_param(lower, "format") != "flowed") return article.body;
    return unflow(article.body, content_type_param(lower, "delsp") == "yes");
}

// Joins soft-broken lines into one line per paragraph. "> ab " followed by "> cd" becomes "> ab
// cd". open and open_depth describe the paragraph being collected, and close writes it out.
std::string unflow(std::string_view s, bool delsp) {
    std::string out;
    out.reserve(s.size());
    bool open = false;
    std::size_t open_depth = 0;
    std::string paragraph;

    auto close = [&] {
        if (!open) return;
        open = false;
        // Keeps the trailing space, because quote_reply finds the signature by this exact line.
        if (open_depth == 0 && paragraph == "-- ") {
            out += "-- \n";
            return;
        }
        if (open_depth > 0) {
            out.append(open_depth, '>');
            if (!paragraph.empty()) out += ' ';
        }
        out += trim_end_spaces(paragraph);
        out += '\n';
    };

    for (const std::string_view line : split_lines(s)) {
        std::size_t depth = 0;
        std::string_view content = line;
        if (!line.empty() && line.front() == '>') {
            const Quoted q = split_quote(line);
            depth = q.depth;
            content = q.content;
        } else if (!content.empty() && content.front() == ' ') {
            // Only for unquoted lines; in quoted ones split_quote has already dropped the space
            // after the markers.
            content.remove_prefix(1);  // undo space-stuffing
        }
        // The signature separator ends in a space too, but must not pull the next line up to it.
        const bool soft = !content.empty() && content.back() == ' ' && content != "-- ";
        // With delsp=yes the space was added only to mark the break and isn't part of the text.
        if (soft && delsp) content.remove_suffix(1);

        if (open && open_depth == depth) {
            paragraph += content;
        } else {
            // A change of quote depth ends the paragraph even after a soft line. close must run
            // before open_depth changes, as it writes the old depth.
            close();
            open = true;
            open_depth = depth;
            paragraph.assign(content);
        }
        if (!soft) close();
    }
    // Writes a paragraph whose last line was soft and had nothing after it.
    close();
    return out;
}

std::string quote_reply(const Article& article, std::optional<std::string_view> selected,
                        std::string_view attribution, std::size_t width) {
    // A named copy, since the lines below are views into it.
    const std::string source = selected ? std::string(*selected) : quotable_body(article);
    std::vector<std::string_view> lines = split_lines(source);

    // The whole body is cut at its last signature separator; a selection is quoted as chosen,
    // signature included.
    if (!selected) {
        for (std::size_t i = lines.size(); i-- > 0;) {
            if (lines[i] == "-- ") {
                lines.resize(i);
                break;
            }
        }
    }
    // Blank lines at both ends are dropped. If nothing else is there, first equals last and only
    // the attribution is written.
    std::size_t first = 0;
    while (first < lines.size() && text::trim(lines[first]).empty()) ++first;
    std::size_t last = lines.size();
    while (last > first && text::trim(lines[last - 1]).empty()) --last;

    std::string out;
    if (!attribution.empty()) {
        out += attribution;
        out += '\n';
    }

    std::vector<QuoteLine> quoted;
    quoted.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const std::string_view line = lines[i];
        std::size_t markers = 0;
        std::string_view content = line;
        if (!line.empty() && line.front() == '>') {
            const Quoted q = split_quote(line);
            markers = q.depth;
            content = q.content;
        }
        const std::size_t length = count_chars(text::trim_end(line));
        QuoteLine q;
        q.text = std::string(text::trim_end(content));
        q.depth = markers + 1;
        // Measured with the existing markers but without the one being added. At width 72 a line
        // fits up to 72 characters and counts as short up to 90; a longer one is taken as a
        // paragraph of its own.
        q.fits = length <= width;
        q.is_short = length <= width + width / 4;
        quoted.push_back(std::move(q));
    }

    std::size_t i = 0;
    while (i < quoted.size()) {
        const QuoteLine& head = quoted[i];
        if (head.text.empty()) {
            out.append(head.depth, '>');
            out += '\n';
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // Gathers neighbouring short lines of the same depth into one paragraph, up to a blank
        // line, a change of depth or a long line.
        if (head.is_short) {
            while (end < quoted.size() && quoted[end].depth == head.depth && !quoted[end].text.empty() &&
                   quoted[end].is_short)
                ++end;
        }
        bool all_fit = true;
        for (std::size_t k = i; k < end; ++k) all_fit = all_fit && quoted[k].fits;

        std::vector<std::string> pieces;
        // If every line fits, the breaks stay as written, which keeps lists and verse intact. One
        // line that doesn't fit makes the whole group reflow, so no short leftovers stand between
        // full lines.
        if (all_fit) {
            for (std::size_t k = i; k < end; ++k) pieces.push_back(quoted[k].text);
        } else {
            std::string joined;
            for (std::size_t k = i; k < end; ++k) {
                if (k > i) joined += ' ';
                joined += quoted[k].text;
            }
            // Room for the markers and one space: width 72 at depth 1 leaves 70. The comparison
            // stops the subtraction from wrapping around at great depth, and 20 is the floor.
            const std::size_t wrap_width = std::max<std::size_t>(width > head.depth + 1 ? width - head.depth - 1 : 0, 20);
            pieces = wrap_words(joined, wrap_width);
        }
        for (const auto& piece : pieces) {
            out.append(head.depth, '>');
            out += ' ';
            // Removes the spaces wrap_words leaves, so the quoted lines end hard.
            out += trim_end_spaces(piece);
            out += '\n';
        }
        i = end;
    }
    return out;
}

namespace {

// The words match anywhere in the lowered line, even inside longer words, so this is a guess and
// not a parse.
bool looks_like_attribution(std::string_view line) {
    const std::string lower = text::to_lower(text::trim_end(line));
    if (lower.ends_with(':') || lower.ends_with("...") || lower.ends_with("\u2026")) return true;
    for (const std::string_view word : {"wrote", "writes", "said", "says", "posted"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Looks for a quote at the top followed by the writer's own text. In "A wrote:", three quoted
// lines and "Hi", the result is true with the offset of the third quoted line. Fewer than three,
// or a signature right after them, gives false with that offset.
LeadingQuote find_leading_quote(std::string_view s) {
    std::size_t offset = 0;
    std::size_t counted = 0;
    std::size_t remembered = 0;
    std::size_t candidates = 0;
    std::optional<std::string_view> candidate;

    while (offset < s.size()) {
        const std::size_t lf = s.find('\n', offset);
        const std::size_t next = lf == std::string_view::npos ? s.size() : lf + 1;
        std::string_view line = s.substr(offset, next - offset);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const std::size_t start = offset;
        // Moved on before the checks, so each continue below goes to the next line.
        offset = next;

        if (text::trim(line).empty()) continue;
        const std::string_view body = text::trim_start(line);
        if (body.front() == '>') {
            if (text::trim(split_quote(body).content).empty()) continue;
            ++counted;
            remembered = start;
            // Checked once, at the first quoted line with content: the nearest text above it must
            // look like an attribution, or the quote isn't a leading one.
            if (counted == 1 && candidate && !looks_like_attribution(*candidate)) return {false, 0};
            continue;
        }
        if (counted > 0) return {counted >= 3 && line != "-- ", remembered};
        candidate = line;
        // Up to three lines of text may stand above the quote; a fourth ends the search.
        if (++candidates == 4) return {false, 0};
    }
    return {false, remembered};
}

// ---- Message-IDs -----------------------------------------------------------

namespace {

std::atomic<std::uint64_t> message_id_counter{0};

// Drawn once per thread; the first half moves on for every further use so
// that no two Message-IDs of a thread share a key.
siphash::Key next_key() {
    thread_local bool drawn = false;
    thread_local siphash::Key key;
    if (!drawn) {
        key = siphash::random_key();
        drawn = true;
    } else {
        ++key.k0;
    }
    return key;
}

std::string_view usable_domain(std::string_view address) {
    const std::size_t at = address.rfind('@');
    // The domain goes straight into the Message-ID, so one without a dot, such as "localhost", or
    // with other characters than ASCII letters, digits, "-" and "." gives way to fallback_domain.
    // The result may be a view into address, which must outlive it.
    if (at == std::string_view::npos) return fallback_domain;
    const std::string_view domain = text::trim(address.substr(at + 1));
    if (domain.find('.') == std::string_view::npos) return fallback_domain;
    for (const char c : domain) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return fallback_domain;
    }
    return domain;
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
    // Lowest byte first whatever the machine's byte order, with a fixed length, so the fields of
    // the hash input can't run into each other.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string make_message_id(std::string_view sender, std::uint64_t now) {
    const auto [name, address] = header::parse_from(sender);
    const std::string_view domain = usable_domain(address);

    std::string time_text;
    std::uint64_t t = now;
    // Base 36, lowest digit first, hence the insertion at the front: 71 gives "1z". The loop runs
    // at least once, so 0 gives "0".
    do {
        time_text.insert(time_text.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[t % 36]);
        t /= 36;
    } while (t != 0);

    // Relaxed order is enough, because only distinct values matter and no other data depends on
    // the counter.
    const std::uint64_t counter = message_id_counter.fetch_add(1, std::memory_order_relaxed);
    std::string input;
    put_le(input, now, 8);
    put_le(input, counter, 8);
    // Separates processes that have the same time and counter value. The ID shows the time openly,
    // but the counter and process number only through the keyed hash.
    put_le(input, static_cast<std::uint32_t>(::getpid()), 4);
    const std::uint64_t hash = siphash::hash13(next_key(), input);

    return fmt::format("<ravlo.{}.{:x}@{}>", time_text, hash, domain);
}

}  // namespace rv::compose
