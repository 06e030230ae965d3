/*
 * Turns the bytes of one article into an Article. split_header cuts the header lines from the
 * body, and the summary fields are parsed from the raw header values, the first header of a name
 * winning. The body is then searched for yEnc and uuencoded blocks if it is neither multipart nor
 * transfer-encoded; what is left goes to the MIME parser if a MIME header is present, and is
 * otherwise only decoded as text. join_parts comes before all this: it merges the articles of a
 * multi-part post into one that can be parsed the same way.
 */
#include "message/article.h"

#include <utility>

#include "base/charset.h"
#include "base/text.h"
#include "message/date.h"
#include "message/header.h"
#include "message/mime.h"

namespace rv {

namespace {

// Offset where the body starts: after the first empty line, or the end.
std::size_t body_offset(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lf = bytes.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        const std::size_t len = end - pos;
        // Empty means LF, CR LF, or a lone CR at the very end. In "B: 2\r\n\r\nsecond" the second
        // line starts at 6 with length 1, so the body starts at 8.
        if (len == 0 || (len == 1 && bytes[pos] == '\r')) return lf == std::string_view::npos ? bytes.size() : lf + 1;
        // Without this, npos + 1 would wrap to 0 and the search would start over.
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    return bytes.size();
}

const article::RawHeader* first_header(const std::vector<article::RawHeader>& headers, std::string_view name) {
    for (const auto& h : headers)
        if (text::iequals_ascii(h.name, name)) return &h;
    return nullptr;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // The cast keeps bytes from 0x80 up positive where char is signed; 0xE9 becomes U+00E9, two
    // bytes in UTF-8.
    for (const char c : bytes) text::append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

// A CR without LF stays, unlike in unify_line_ends.
std::string crlf_to_lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const auto cr = s.find("\r\n", pos);
        if (cr == std::string_view::npos) break;
        out.append(s.substr(pos, cr - pos));
        pos = cr + 1;  // the LF is copied with the next run
    }
    out.append(s.substr(pos));
    return out;
}

// Header bytes as a trimmed, ASCII-lower-cased text.
std::string normalized_value(const article::RawHeader* h) {
    // A missing header and a blank one both give an empty string.
    if (!h) return {};
    return text::ascii_lower(text::trim(header::decode_text(h->value)));
}

Attachment mime_attachment(mime::Part& part) {
    Attachment a;
    a.name = part.file_name().value_or("(unnamed)");
    // Moves the bytes out of the part, so a part can be converted only once. A multipart container
    // gets no data of its own.
    if (part.kind != mime::PartKind::Multipart) a.data = std::move(part.contents);
    std::string type = part.content_type ? text::ascii_lower(part.content_type->mime_type()) : std::string();
    if (type.empty() || type == "application/octet-stream") type = binary::sniff_mime_type(a.name, a.data);
    a.mime_type = std::move(type);
    a.encoding = attachment_encoding::none;
    return a;
}

}  // namespace

std::optional<std::string> Article::header(std::string_view name) const {
    for (const auto& h : headers)
        if (text::iequals_ascii(h.name, name)) return h.value;
    return std::nullopt;
}

namespace article {

Split split_header(std::string_view bytes) {
    Split out;
    // Set at the first header past the bound. Its continuation lines must then be dropped too, or
    // they would be appended to the last header kept.
    bool full = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lf = bytes.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
        std::string_view line = bytes.substr(pos, (lf == std::string_view::npos ? bytes.size() : lf) - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = next;
        if (line.empty()) {
            out.body.assign(bytes.substr(next));
            return out;
        }
        // A line of blanks only is a continuation line, not the end of the header.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!out.headers.empty() && !full) {
                // The fold is stored as CR LF even if the input line ended in a bare LF.
                out.headers.back().value += "\r\n";
                out.headers.back().value += line;
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Each header costs far more memory than a short line of input, so
        // past the bound the rest of the header block is only passed over.
        if (out.headers.size() == max_header_fields) {
            full = true;
            continue;
        }
        RawHeader h;
        h.name = std::string(text::trim(charset::decode(charset::Encoding::Utf8, line.substr(0, colon))));
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        h.value.assign(value);
        out.headers.push_back(std::move(h));
    }
    return out;
}

std::string join_parts(const std::vector<std::string>& articles) {
    if (articles.empty()) return {};
    std::string out = articles.front();
    for (std::size_t i = 1; i < articles.size(); ++i) {
        if (out.empty() || out.back() != '\n') out += "\r\n";
        const std::string_view a = articles[i];
        out += a.substr(body_offset(a));
    }
    return out;
}

std::string unify_line_ends(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t pos = 0;
    while (true) {
        const auto cr = t.find('\r', pos);
        if (cr == std::string_view::npos) break;
        out.append(t.substr(pos, cr - pos));
        out.push_back('\n');
        pos = cr + 1;
        // Skips the LF of a pair, so CR LF gives one LF while CR CR LF gives two.
        if (pos < t.size() && t[pos] == '\n') ++pos;
    }
    out.append(t.substr(pos));
    return out;
}

std::string raw_text(std::string_view bytes) {
    auto whole = [](std::string_view b) {
        return crlf_to_lf(text::is_valid_utf8(b) ? std::string(b) : latin1_to_utf8(b));
    };
    if (bytes.size() <= raw_text_limit) return whole(bytes);
    // The cut is made before the conversion and right after an LF, so it can't split a UTF-8
    // sequence, and the UTF-8 test sees just the bytes kept. With no LF in range, nothing but the
    // closing line is left.
    const auto lf = bytes.substr(0, raw_text_limit).rfind('\n');
    const std::size_t kept = lf == std::string_view::npos ? 0 : lf + 1;
    std::string out = whole(bytes.substr(0, kept));
    out += "[\xE2\x80\xA6 ";
    out += binary::format_size(bytes.size() - kept);
    out += " more]\n";
    return out;
}

Article parse_article(std::string_view bytes) {
    Article art;
    art.raw = raw_text(bytes);

    Split split = split_header(bytes);
    art.headers.reserve(split.headers.size());
    // These are decoded copies. The fields below start from the raw values, whose encoded words
    // are still intact.
    for (const auto& h : split.headers) art.headers.push_back({h.name, header::decode_encoded_words(h.value)});

    const auto& raw_headers = split.headers;
    if (const auto* h = first_header(raw_headers, "Subject")) art.subject = header::decode_encoded_words(h->value);
    if (const auto* h = first_header(raw_headers, "From")) {
        auto [name, addr] = header::parse_from(h->value);
        art.from_name = std::move(name);
        art.from_addr = std::move(addr);
    }
    if (const auto* h = first_header(raw_headers, "Date")) art.date = date::parse_date(header::decode_text(h->value));
    if (const auto* h = first_header(raw_headers, "Message-ID")) art.message_id = header::first_message_id(h->value);
    if (const auto* h = first_header(raw_headers, "Newsgroups")) {
        // Needs its own variable, since rest and piece are views into it.
        const std::string groups = header::decode_text(h->value);
        std::string_view rest = groups;
        while (true) {
            const auto comma = rest.find(',');
            // At the last piece comma is npos and substr takes the whole rest. "a.b,,  c.d ,"
            // gives a.b and c.d; empty pieces are dropped.
            const std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) art.newsgroups.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (const auto* h = first_header(raw_headers, "References")) art.references = header::parse_message_ids(h->value);

    const auto* content_type_header = first_header(raw_headers, "Content-Type");
    const auto* encoding_header = first_header(raw_headers, "Content-Transfer-Encoding");
    // Tests for presence, not for a value, so a blank Content-Type also selects the MIME path.
    const bool is_mime = content_type_header || encoding_header;
    const std::string transfer_encoding = normalized_value(encoding_header);
    const std::string content_type = normalized_value(content_type_header);

    // yEnc and uuencoded blocks live in plain (not multipart, not encoded) text.
    std::vector<Attachment> binaries;
    std::string body = std::move(split.body);
    // The body is a suffix of bytes, so the difference is the length of the header with its empty
    // line. It must be taken before body is replaced below.
    const std::size_t header_size = bytes.size() - body.size();
    if (!content_type.starts_with("multipart/") &&
        (transfer_encoding.empty() || transfer_encoding == "7bit" || transfer_encoding == "8bit" ||
         transfer_encoding == "binary")) {
        binary::Extracted extracted = binary::extract_binaries(body);
        binaries = std::move(extracted.attachments);
        if (!binaries.empty()) body = std::move(extracted.text);
    }

    if (is_mime) {
        std::optional<mime::Message> msg;
        if (binaries.empty()) {
            msg = mime::parse_message(bytes);
        } else {
            // The MIME parser gets the header with the stripped body, so the blocks don't show up
            // again as text.
            std::string input(bytes.substr(0, header_size));
            input += body;
            msg = mime::parse_message(input);
        }
        if (msg) {
            std::string chosen;
            if (!msg->text_body.empty()) {
                // text_body holds indexes into parts, and just the first is shown. It can name an
                // HTML part, which is then reduced to text.
                const auto& part = msg->parts[msg->text_body.front()];
                if (part.kind == mime::PartKind::Html) {
                    chosen = mime::html_to_text(part.contents);
                } else {
                    chosen = part.contents;
                }
            } else if (!msg->html_body.empty()) {
                const auto& part = msg->parts[msg->html_body.front()];
                if (part.kind == mime::PartKind::Html) {
                    chosen = part.contents;
                } else {
                    chosen = mime::text_to_html(part.contents);
                }
            }
            // The body is built before the next loop moves contents out of the parts.
            art.body = unify_line_ends(chosen);
            art.attachments.reserve(msg->attachments.size() + binaries.size());
            for (const std::size_t idx : msg->attachments) art.attachments.push_back(mime_attachment(msg->parts[idx]));
        }
    } else {
        art.body = unify_line_ends(header::decode_text(body));
    }
    // Outside both branches, so the binaries are kept even when the MIME parser returns nothing.
    for (auto& b : binaries) art.attachments.push_back(std::move(b));
    return art;
}

}  // namespace article
}  // namespace rv
