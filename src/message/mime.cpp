/*
 * Turns the raw bytes of a mail message into a flat list of parts linked by index, with decoded
 * contents, parameters and display lists. parse_message runs parse_part over the whole input; that
 * reads a header block, then splits a multipart, parses an enclosed message with a second Parser,
 * or decodes a leaf. Once the tree is complete, classify walks it to fill the text, HTML and
 * attachment lists. The part and field counters are shared by reference with nested messages, so
 * the limits hold for the whole input. Parts are appended during recursion, so they are addressed
 * by index rather than by kept references.
 */
#include "message/mime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "base/charset.h"
#include "base/lexing.h"
#include "base/numbers.h"
#include "base/text.h"
#include "message/header.h"

namespace rv::mime {

namespace {

// Line breaks are left out on purpose; code that must also pass over CR or LF tests for them
// itself.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_hex(char c) { return text::hex_value(c) >= 0; }

// A plain parameter value. Many posting programs put RFC 2047 encoded words
// into quoted file names; those are decoded like any header text.
std::string plain_param_text(std::string_view bytes) {
    // The opening mark is looked for anywhere in the value, so a value that merely contains it
    // also goes through the encoded-word decoder.
    if (bytes.find("=?") != std::string_view::npos) return header::decode_encoded_words(bytes);
    return header::decode_text(bytes);
}

// ---------------------------------------------------------------------------
// Structured header values (Content-Type, Content-Disposition)

// Skips blanks, line breaks and (nested) comments.
void skip_cfws(std::string_view s, std::size_t& i) {
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '(') {
            // Counts open parentheses: in "(a(b)c)x" the level runs 1, 2, 1, 0 and i ends on the
            // "x". A comment that is not closed takes the rest of the string.
            int level = 0;
            while (i < s.size()) {
                if (s[i] == '\\') {
                    // An escaped parenthesis must not change the level, so the backslash and the
                    // byte after it are passed over together.
                    i += 2;
                    continue;
                }
                if (s[i] == '(') ++level;
                if (s[i] == ')' && --level == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            // A backslash as the last byte moves i to one past the size. Callers use i as an index
            // and a substr start, so it is brought back to the end.
            if (i > s.size()) i = s.size();
        } else {
            break;
        }
    }
}

// Returns an empty string and leaves i alone when the next byte is not a token character, so
// callers must cope with an empty type or subtype.
std::string read_token(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && text::is_token_char(s[i])) ++i;
    return std::string(s.substr(start, i - start));
}

// A parameter as written, before RFC 2231 sections are joined.
struct RawParam {
    std::string base;       // lower-case name without section and "*"
    int section = -1;       // -1: not sectioned
    bool extended = false;  // percent-encoded, maybe with charset'language'
    std::string value;      // bytes
};

// Counts the parameters kept, sections included; once it is reached the rest of the header value
// is not read.
constexpr std::size_t max_params = 1000;
constexpr int max_section = 9999;

// The result is bytes, not text: the charset is applied afterwards by the caller. A "%" without
// two hex digits after it is copied as it stands, so "100%" is unchanged while "a%20b" becomes "a
// b".
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out.push_back(static_cast<char>(text::hex_value(s[i + 1]) * 16 + text::hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Expects i just behind the ";" that ends the main value. Parameters come back in written order,
// duplicates included; join_params decides which of them count.
std::vector<RawParam> read_raw_params(std::string_view s, std::size_t i) {
    std::vector<RawParam> raw;
    while (i < s.size() && raw.size() < max_params) {
        skip_cfws(s, i);
        if (i >= s.size()) break;
        if (s[i] == ';') {
            ++i;
            continue;
        }
        // Attribute name: up to "=", ";" or a blank.
        const std::size_t name_start = i;
        // Stopping at a blank lets "name = x" work: the blanks are skipped next and the "=" is
        // then found.
        while (i < s.size() && s[i] != '=' && s[i] != ';' && !is_blank(s[i]) && s[i] != '\r' &&
               s[i] != '\n')
            ++i;
        std::string name = text::ascii_lower(s.substr(name_start, i - name_start));
        skip_cfws(s, i);
        if (i >= s.size() || s[i] != '=') {
            // Not a parameter: skip to the next ";".
            while (i < s.size() && s[i] != ';') ++i;
            continue;
        }
        ++i;  // "="
        skip_cfws(s, i);
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                // The backslash is dropped and the byte after it is taken literally, so an escaped
                // quote does not end the string. As the last byte of the input a backslash is
                // kept.
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                // Line breaks inside the quotes come from folding and are not part of the value.
                if (s[i] != '\r' && s[i] != '\n') value.push_back(s[i]);
                ++i;
            }
            // Anything between the closing quote and the next ";" is ignored. Without a closing
            // quote the value runs to the end of the string.
            if (i < s.size()) ++i;  // closing quote
            while (i < s.size() && s[i] != ';') ++i;
        } else {
            // Unquoted: up to ";" with surrounding blanks removed, so that
            // file names with spaces written without quotes survive.
            const std::size_t start = i;
            while (i < s.size() && s[i] != ';') ++i;
            std::string_view v = s.substr(start, i - start);
            auto trim_end = [](std::string_view& t) {
                while (!t.empty() && (is_blank(t.back()) || t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
            };
            trim_end(v);
            // A comment at the end of the value, after a blank, is not part of it.
            if (!v.empty() && v.back() == ')') {
                // The blank before the parenthesis is what marks a comment: "a.txt (draft)"
                // becomes "a.txt", while "a(1)" is kept whole.
                const auto open = v.rfind('(');
                if (open != std::string_view::npos && open > 0 && is_blank(v[open - 1])) {
                    v = v.substr(0, open);
                    trim_end(v);
                }
            }
            value.assign(v);
        }
        // The name is checked only after the value has been consumed, so skipping a bad parameter
        // leaves i at the next ";" and the loop goes on from there.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u > 32 && u < 127;
            }))
            continue;
        RawParam p;
        // The trailing "*" has to go first, or the section digits would not be at the end.
        // "filename*0*" gives base "filename", section 0, extended; "filename*1" gives section 1,
        // not extended; "filename*" is extended without a section.
        if (name.back() == '*') {
            p.extended = true;
            name.pop_back();
        }
        const auto star = name.rfind('*');
        // At most four digits are accepted, which keeps std::stoi within range. A suffix that is
        // not such a number stays in the name.
        if (star != std::string::npos && star + 1 < name.size() &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(star) + 1, name.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            name.size() - star - 1 <= 4) {
            p.section = std::stoi(name.substr(star + 1));
            name.resize(star);
        }
        if (p.section > max_section) continue;
        p.base = std::move(name);
        p.value = std::move(value);
        raw.push_back(std::move(p));
    }
    return raw;
}

// Splits "charset'language'value" of an extended value; false when the two
// quotes are missing.
bool split_extended(std::string_view v, std::string& charset_label, std::string_view& rest) {
    // Only the first two quotes separate; later ones belong to the value. "utf-8'en'it's" gives
    // the label "utf-8" and the rest "it's". On false neither output has been touched, so callers
    // keep the whole value and an empty label.
    const auto q1 = v.find('\'');
    if (q1 == std::string_view::npos) return false;
    const auto q2 = v.find('\'', q1 + 1);
    if (q2 == std::string_view::npos) return false;
    charset_label.assign(v.substr(0, q1));
    rest = v.substr(q2 + 1);
    return true;
}

// Takes the raw parameters by value and yields one Param for each distinct name, whatever mix of
// forms it was written in.
std::vector<Param> join_params(std::vector<RawParam> raw) {
    // Names in order of first appearance.
    std::vector<std::string> order;
    // The map points into raw, which must not grow or shrink while these pointers are in use. The
    // map sorts by name, hence the separate order list.
    std::map<std::string, std::vector<RawParam*>> by_name;
    for (auto& p : raw) {
        auto& list = by_name[p.base];
        if (list.empty()) order.push_back(p.base);
        list.push_back(&p);
    }
    std::vector<Param> out;
    out.reserve(order.size());
    for (const auto& name : order) {
        auto& list = by_name[name];
        // The RFC 2231 form, sectioned or extended, wins over a plain value.
        std::vector<RawParam*> sections;
        RawParam* extended_whole = nullptr;
        RawParam* plain = nullptr;
        // Among repeated whole values of the same form the first one wins.
        for (auto* p : list) {
            if (p->section >= 0) {
                sections.push_back(p);
            } else if (p->extended) {
                if (!extended_whole) extended_whole = p;
            } else if (!plain) {
                plain = p;
            }
        }
        Param result;
        result.name = name;
        if (!sections.empty()) {
            // Sections may arrive in any order. The stable sort keeps repeats of a number in
            // written order, so the first of them is the one used.
            std::stable_sort(sections.begin(), sections.end(),
                             [](const RawParam* a, const RawParam* b) { return a->section < b->section; });
            std::string bytes;
            std::string label;
            // Numbering must start at 0. Sections 0, 1, 3 give the text of 0 and 1; sections 1, 2
            // alone give an empty value, even when a plain value was also present.
            int expected = 0;
            for (auto* p : sections) {
                if (p->section != expected) break;  // a gap or a repeat ends the value
                ++expected;
                std::string_view v = p->value;
                if (p->extended) {
                    // Only section 0 carries the charset label; quotes in later sections are
                    // ordinary data.
                    if (p->section == 0) {
                        std::string_view rest;
                        if (split_extended(v, label, rest)) v = rest;
                    }
                    bytes += percent_decode(v);
                } else {
                    // Extended and literal sections can be mixed, so a "%" in a section without
                    // the "*" is left undecoded.
                    bytes += v;
                }
            }
            // The charset is applied to the joined bytes, because a multi-byte character may be
            // split between two sections.
            result.value = decode_charset(bytes, label);
        } else if (extended_whole) {
            std::string label;
            std::string_view v = extended_whole->value;
            std::string_view rest;
            // Splitting comes before percent-decoding, so that a quote written as "%27" is not
            // taken for a separator.
            if (split_extended(v, label, rest)) v = rest;
            result.value = decode_charset(percent_decode(v), label);
        } else if (plain) {
            result.value = plain_param_text(plain->value);
        }
        out.push_back(std::move(result));
    }
    return out;
}

// An empty optional means the parameter is absent; a parameter present without text comes back as
// an empty string.
std::optional<std::string> find_param(const std::vector<Param>& params, std::string_view name) {
    for (const auto& p : params)
        if (text::iequals_ascii(p.name, name)) return p.value;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The message tree

bool is_text_plain(const Part& p) {
    if (p.kind != PartKind::Text) return false;
    // A missing or unreadable Content-Type counts as plain text, matching the default that
    // parse_part uses.
    if (!p.content_type || p.content_type->type.empty()) return true;
    const auto& ct = *p.content_type;
    // A multipart that could not be split is shown as plain text.
    return (ct.type == "text" && (ct.subtype == "plain" || ct.subtype.empty())) || ct.type == "multipart";
}

// Boundaries are at most 70 characters; longer ones are not honoured.
constexpr std::size_t max_boundary = 200;

// Works on one message. It owns nothing: the bytes, the message and both counters must outlive it,
// and a nested message gets its own Parser over the enclosing part's decoded contents.
struct Parser {
    std::string_view bytes;
    Message& msg;
    std::size_t& budget;  // parts made so far, nested messages included
    std::size_t& fields;  // header fields kept so far, nested messages included

    // The encoding name must already be trimmed and in lower case, as parse_part stores it. Names
    // other than the two handled here leave the body unchanged.
    static std::string decode_transfer(std::string_view body, const std::string& cte, bool& failed) {
        failed = false;
        if (cte == "base64") {
            // A body that does not decode is handed on as written, with the flag set, so its
            // contents are not lost.
            if (auto d = decode_base64(body)) return std::move(*d);
            failed = true;
            return std::string(body);
        }
        if (cte == "quoted-printable") return decode_quoted_printable(body);
        return std::string(body);
    }

    // Returns an index because growing msg.parts can move the parts and invalidate references. It
    // counts the part but enforces no limit; callers compare budget with max_parts beforehand.
    std::size_t new_part(std::size_t begin, std::size_t end) {
        ++budget;
        msg.parts.emplace_back();
        auto& p = msg.parts.back();
        p.header_offset = begin;
        p.body_offset = begin;
        p.end_offset = end;
        return msg.parts.size() - 1;
    }

    // Everything in [begin, end) as one undivided binary part.
    std::size_t opaque_part(std::size_t begin, std::size_t end) {
        const std::size_t idx = new_part(begin, end);
        auto& p = msg.parts[idx];
        p.kind = PartKind::Binary;
        p.contents.assign(bytes.substr(begin, end - begin));
        return idx;
    }

    // The type is passed in, not read from the part, because it may be a default or a fallback: a
    // multipart that cannot be split arrives here as text/plain while its content_type still says
    // multipart.
    void make_leaf(std::size_t idx, std::string_view type, std::string_view subtype) {
        auto& p = msg.parts[idx];
        const std::string_view body = bytes.substr(p.body_offset, p.end_offset - p.body_offset);
        std::string decoded = decode_transfer(body, p.transfer_encoding, p.decode_failed);
        if (type == "text") {
            std::string label;
            if (p.content_type)
                if (auto c = p.content_type->param("charset")) label = *c;
            // The order matters: the transfer encoding yields bytes, and only those can be read in
            // the declared charset. With no charset parameter the label is empty and
            // decode_charset falls back to header::decode_text.
            p.contents = decode_charset(decoded, label);
            p.kind = subtype == "html" ? PartKind::Html : PartKind::Text;
        } else {
            p.contents = std::move(decoded);
            // Only an explicit "inline" disposition makes inline binary; a missing one or any
            // other value gives plain binary.
            p.kind = p.content_disposition && p.content_disposition->type == "inline" ? PartKind::InlineBinary
                                                                                      : PartKind::Binary;
        }
    }

    // Adds the part for [begin, end) and everything below it, and returns its index. in_digest
    // changes the default type, and lenient_start makes an invalid first line the start of the
    // body instead of a line to skip.
    std::size_t parse_part(std::size_t begin, std::size_t end, int depth, bool in_digest, bool lenient_start) {
        const std::size_t idx = new_part(begin, end);
        {
            // The reference to the part lives only in this block, since later steps may append to
            // msg.parts.
            HeaderBlock hb = read_header_impl(bytes.substr(begin, end - begin), lenient_start, fields);
            auto& p = msg.parts[idx];
            p.headers = std::move(hb.fields);
            // The header reader saw only a slice, so its offset is moved back to a position in
            // bytes.
            p.body_offset = begin + hb.body_offset;
            // When one of these three fields is repeated, the last one counts.
            for (const auto& f : p.headers) {
                if (text::iequals_ascii(f.name, "Content-Type")) {
                    p.content_type = parse_content_type(f.value);
                } else if (text::iequals_ascii(f.name, "Content-Disposition")) {
                    p.content_disposition = parse_content_disposition(f.value);
                } else if (text::iequals_ascii(f.name, "Content-Transfer-Encoding")) {
                    // decode_transfer compares exact lower-case names, so folding, outer blanks
                    // and case are removed here.
                    p.transfer_encoding = text::ascii_lower(text::trim_ascii(unfold(f.value)));
                }
            }
        }
        std::string type = in_digest ? "message" : "text";
        std::string subtype = in_digest ? "rfc822" : "plain";
        if (const auto& ct = msg.parts[idx].content_type; ct && !ct->type.empty()) {
            type = ct->type;
            subtype = ct->subtype;
        }
        if (type == "multipart") {
            // Ends the recursion for deeply nested multiparts; the part is kept as raw binary
            // instead.
            if (depth >= max_depth) return make_opaque(idx);
            const auto boundary = msg.parts[idx].content_type->param("boundary");
            // split_multipart must come last in this chain because it adds parts. When it returns
            // false it has changed nothing, so the part can still be made a text leaf.
            if (!boundary || boundary->empty() || boundary->size() > max_boundary || !split_multipart(idx, *boundary, depth, subtype == "digest"))
                make_leaf(idx, "text", "plain");
            return idx;
        }
        if (type == "message" && (subtype == "rfc822" || subtype == "global")) {
            auto& p = msg.parts[idx];
            p.kind = PartKind::Message;
            const std::string_view body = bytes.substr(p.body_offset, p.end_offset - p.body_offset);
            p.contents = decode_transfer(body, p.transfer_encoding, p.decode_failed);
            // When a limit is reached the part is still a message with its decoded contents, only
            // without a parsed tree.
            if (depth < max_depth && budget < max_parts) {
                auto nested = std::make_shared<Message>();
                // The inner parser reads straight from p.contents, which must not change while it
                // runs. The reference p stays valid because the nested parts are added to the
                // nested message, not to msg.
                Parser inner{p.contents, *nested, budget, fields};
                inner.parse_part(0, p.contents.size(), depth + 1, false, false);
                // Without header fields the contents are not treated as a message and the nested
                // tree is dropped. The parts it made stay counted in budget.
                if (!nested->parts.front().headers.empty()) {
                    inner.classify();
                    msg.parts[idx].message = std::move(nested);
                }
            }
            return idx;
        }
        make_leaf(idx, type, subtype);
        return idx;
    }

    // A multipart beyond the cap keeps its raw bytes, header included.
    std::size_t make_opaque(std::size_t idx) {
        // The range starts at header_offset rather than body_offset, and the transfer encoding is
        // not undone.
        auto& p = msg.parts[idx];
        p.kind = PartKind::Binary;
        p.contents.assign(bytes.substr(p.header_offset, p.end_offset - p.header_offset));
        return idx;
    }

    // Finds the delimiter lines of the boundary inside the part's body and
    // parses the parts between them. False when there is no delimiter line.
    bool split_multipart(std::size_t idx, const std::string& boundary, int depth, bool digest) {
        // Copied out because parsing the children can move the part.
        const std::size_t b = msg.parts[idx].body_offset;
        const std::size_t e = msg.parts[idx].end_offset;
        const std::string delim = "--" + boundary;
        struct Delim {
            std::size_t content_end;  // where the text before it ends (its line break excluded)
            std::size_t next_start;   // where the line after it starts
            bool close;
        };
        std::vector<Delim> delims;
        // Only line starts are looked at, so each nesting level costs one
        // pass over its bytes whatever the boundary looks like.
        std::size_t next_line = b;
        while (next_line < e) {
            const std::size_t p = next_line;
            const auto lf = bytes.substr(p, e - p).find('\n');
            next_line = lf == std::string_view::npos ? e : p + lf + 1;
            // The test for "-" rejects most lines without a full comparison, and the length test
            // keeps the comparison inside the part.
            if (e - p < delim.size() || bytes[p] != '-' || bytes.compare(p, delim.size(), delim) != 0) continue;
            std::size_t q = p + delim.size();
            bool close = false;
            // Two dashes straight after the boundary close the multipart; whatever follows them on
            // the line is ignored.
            if (q + 2 <= e && bytes[q] == '-' && bytes[q + 1] == '-') {
                close = true;
                q += 2;
            }
            std::size_t line_end = q;
            while (line_end < e && bytes[line_end] != '\n') ++line_end;
            if (!close) {
                // Only transport padding may follow a delimiter.
                bool ok = true;
                // Rules out a longer boundary that starts with this one: with boundary "ab" the
                // line "--abc" is ordinary content.
                for (std::size_t k = q; k < line_end; ++k)
                    if (!is_blank(bytes[k]) && bytes[k] != '\r') ok = false;
                if (!ok) continue;
            }
            std::size_t content_end = p;
            // The line break before a delimiter belongs to the delimiter, so "text", CRLF, "--b"
            // gives the content "text" without a final line break. A delimiter at the very start
            // of the body has no such break.
            if (p != b) {
                --content_end;  // the LF
                if (content_end > b && bytes[content_end - 1] == '\r') --content_end;
            }
            delims.push_back({content_end, line_end < e ? line_end + 1 : e, close});
            // Later delimiter lines are part of the epilogue.
            if (close) break;
        }
        // Only a closing line, or nothing: not a usable multipart.
        if (delims.empty() || delims.front().close) return false;

        {
            auto& p = msg.parts[idx];
            p.kind = PartKind::Multipart;
            p.preamble.assign(bytes.substr(b, delims.front().content_end - b));
            // Without a closing line there is no epilogue, and the last part runs to the end of
            // the body.
            if (delims.back().close) p.epilogue.assign(bytes.substr(delims.back().next_start, e - delims.back().next_start));
        }
        for (std::size_t k = 0; k < delims.size(); ++k) {
            if (delims[k].close) break;
            const std::size_t start = delims[k].next_start;
            // With two delimiter lines in a row the second one's content_end lies before this
            // start, as the shared line break was taken off. Raising it to start gives an empty
            // part instead of a negative length.
            const std::size_t stop = k + 1 < delims.size() ? std::max(start, delims[k + 1].content_end) : e;
            std::size_t child;
            // Checked before each child. The single piece runs to the closing line and keeps the
            // delimiter lines still inside it; it adds one part beyond the limit.
            if (budget >= max_parts) {
                // Out of parts: the rest of this multipart stays in one piece.
                const std::size_t rest_end = delims.back().close ? delims.back().content_end : e;
                child = opaque_part(start, std::max(start, rest_end));
                msg.parts[idx].children.push_back(child);
                break;
            }
            // Children use the lenient start, so a part written without a header or empty line
            // keeps its first line as text.
            child = parse_part(start, stop, depth + 1, digest, true);
            // The parent is looked up again by index because parse_part may have moved it.
            msg.parts[idx].children.push_back(child);
        }
        return true;
    }

    // What a reader shows: the body lists and the attachments, in the order
    // of the RFC 8621 (JMAP) body-structure rules, except that only
    // text/plain and text/html leaves can be body parts.
    void classify() {
        std::vector<std::size_t>* text = &msg.text_body;
        std::vector<std::size_t>* html = &msg.html_body;
        // The root is treated as the only child of a mixed multipart, so a message of one text
        // part lands in both body lists.
        walk({0}, "mixed", false, html, text, 0);
    }

    // A null html or text means that list takes no more parts. The pointers are passed by value,
    // so closing a list affects the rest of this call and its nested calls, but not the caller.
    void walk(const std::vector<std::size_t>& parts, const std::string& multipart_type, bool in_alternative,
              std::vector<std::size_t>* html, std::vector<std::size_t>* text, int level) {
        // The lengths on entry show later whether this multipart added anything to either list.
        const std::size_t text_len = text ? text->size() : 0;
        const std::size_t html_len = html ? html->size() : 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t idx = parts[i];
            const Part& part = msg.parts[idx];
            if (part.kind == PartKind::Multipart) {
                const std::string sub = part.content_type ? part.content_type->subtype : std::string();
                if (level < max_depth + 1)
                    walk(part.children, sub, in_alternative || sub == "alternative", html, text, level + 1);
                continue;
            }
            const bool plain = is_text_plain(part);
            const bool is_html = part.kind == PartKind::Html;
            const bool attachment_disposition =
                part.content_disposition && part.content_disposition->type == "attachment";
            // The first child can be body text even with a file name. Later ones must have no file
            // name and must not sit in a related multipart, where they serve the first part.
            const bool is_inline = !attachment_disposition && (plain || is_html) &&
                                   (i == 0 || (multipart_type != "related" && !part.file_name()));
            // Enclosed messages and binary parts also end up here, since they are neither plain
            // text nor HTML.
            if (!is_inline) {
                msg.attachments.push_back(idx);
                continue;
            }
            // Direct alternatives go to the list of their own kind only, so a plain and an HTML
            // version are not both shown.
            if (multipart_type == "alternative") {
                if (plain && text) text->push_back(idx);
                if (is_html && html) html->push_back(idx);
                continue;
            }
            // Covers a multipart inside an alternative. For a plain part beside a related part
            // holding HTML, the HTML closes the text list here, so it goes to the HTML body only.
            if (in_alternative) {
                if (plain) html = nullptr;
                if (is_html) text = nullptr;
            }
            // Outside an alternative both lists are open, so one part appears in the text body and
            // in the HTML body.
            if (text) text->push_back(idx);
            if (html) html->push_back(idx);
        }
        if (multipart_type == "alternative" && text && html) {
            // Only HTML found: it also serves as the text body, and the other way round.
            if (text_len == text->size() && html_len != html->size())
                for (std::size_t k = html_len; k < html->size(); ++k) text->push_back((*html)[k]);
            // At most one of the two copies runs: the first needs new HTML entries, this one needs
            // none.
            if (html_len == html->size() && text_len != text->size())
                for (std::size_t k = text_len; k < text->size(); ++k) html->push_back((*text)[k]);
        }
    }

    // Header block reader: the body starts after the empty line, or at the
    // first line that is neither a field nor a continuation (a part written
    // without its empty line keeps its text). Only a message's very first
    // line may be skipped instead, unless lenient_start, where it too starts
    // the body. `fields` counts the fields kept across the whole message;
    // past max_header_fields further fields are passed over.
    static HeaderBlock read_header_impl(std::string_view s, bool lenient_start, std::size_t& fields) {
        HeaderBlock hb;
        std::size_t pos = 0;
        bool first = true;
        bool dropping = false;  // the field being read was passed over
        while (pos < s.size()) {
            std::size_t le = s.find('\n', pos);
            const std::size_t next = le == std::string_view::npos ? s.size() : le + 1;
            if (le == std::string_view::npos) le = s.size();
            std::string_view line = s.substr(pos, le - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // An empty line right at the start gives no fields and a body that begins after it.
            if (line.empty()) {
                hb.body_offset = next;
                return hb;
            }
            // A blank at the start of the very first line has nothing to continue, so that line is
            // tested as a field instead.
            if (is_blank(line.front()) && !first) {
                // Without the dropping test, the continuation of a field that was passed over
                // would be appended to the last field kept.
                if (!hb.fields.empty() && !dropping) {
                    // The fold is stored as CRLF plus the line with its leading blank; unfold
                    // takes the line break out again when the value is parsed.
                    hb.fields.back().value += "\r\n";
                    hb.fields.back().value += line;
                }
                pos = next;
                continue;
            }
            const auto colon = line.find(':');
            bool valid = colon != std::string_view::npos;
            std::string_view name;
            if (valid) {
                name = line.substr(0, colon);
                while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
                // Blanks and control characters are refused, so a sentence such as "See this: x"
                // is not taken for a field. Bytes above 127 are allowed.
                valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                    const auto u = static_cast<unsigned char>(c);
                    return u > 32 && u != 127;
                });
            }
            if (!valid) {
                if (first && !lenient_start) {
                    first = false;
                    dropping = true;
                    pos = next;
                    continue;
                }
                // The offset is that of the line itself, so its text stays in the body.
                hb.body_offset = pos;
                return hb;
            }
            first = false;
            pos = next;
            // Reading goes on past the limit because the end of the header must still be found.
            dropping = fields >= max_header_fields;
            if (dropping) continue;
            ++fields;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
            hb.fields.push_back({std::string(name), std::string(value)});
        }
        // The input ended inside the header, so the body is empty.
        hb.body_offset = s.size();
        return hb;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::string> ContentType::param(std::string_view name) const { return find_param(params, name); }

std::string ContentType::mime_type() const { return subtype.empty() ? type : type + "/" + subtype; }

std::optional<std::string> ContentDisposition::param(std::string_view name) const {
    return find_param(params, name);
}

// The disposition's file name comes before the name in the content type, and it wins even when it
// is empty.
std::optional<std::string> Part::file_name() const {
    if (content_disposition)
        if (auto f = content_disposition->param("filename")) return f;
    if (content_type)
        if (auto n = content_type->param("name")) return n;
    return std::nullopt;
}

// Gives the first field of that name, compared without regard to case. The value may still contain
// folds, so pass it through unfold before parsing it.
std::optional<std::string_view> Message::header(std::string_view name) const {
    for (const auto& f : headers())
        if (text::iequals_ascii(f.name, name)) return std::string_view(f.value);
    return std::nullopt;
}

// Removes only CR and LF. The blank that began the continuation line stays and separates the
// words: "a", CRLF, " b" becomes "a b".
std::string unfold(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// Does not fail: without a readable type or a slash the strings stay empty, and parse_part falls
// back to its default when the type is empty.
ContentType parse_content_type(std::string_view value) {
    const std::string s = unfold(value);
    ContentType ct;
    std::size_t i = 0;
    skip_cfws(s, i);
    ct.type = text::ascii_lower(read_token(s, i));
    skip_cfws(s, i);
    if (i < s.size() && s[i] == '/') {
        ++i;
        skip_cfws(s, i);
        ct.subtype = text::ascii_lower(read_token(s, i));
    }
    // Searching on from i passes over stray text between the subtype and the first ";".
    const auto semi = s.find(';', i);
    if (semi != std::string::npos) ct.params = join_params(read_raw_params(s, semi + 1));
    return ct;
}

// Like parse_content_type, but with a single token before the parameters.
ContentDisposition parse_content_disposition(std::string_view value) {
    const std::string s = unfold(value);
    ContentDisposition cd;
    std::size_t i = 0;
    skip_cfws(s, i);
    cd.type = text::ascii_lower(read_token(s, i));
    const auto semi = s.find(';', i);
    if (semi != std::string::npos) cd.params = join_params(read_raw_params(s, semi + 1));
    return cd;
}

// Reads a block on its own, with a fresh field count and the rule for a message's first line.
HeaderBlock read_header(std::string_view bytes) {
    std::size_t fields = 0;
    return Parser::read_header_impl(bytes, false, fields);
}

std::optional<Message> parse_message(std::string_view bytes) {
    Message msg;
    std::size_t budget = 0;
    std::size_t fields = 0;
    Parser parser{bytes, msg, budget, fields};
    parser.parse_part(0, bytes.size(), 0, false, false);
    // parse_part has made at least the root part, so front() exists even for empty input; that
    // input has no header fields and gives no message.
    if (msg.parts.front().headers.empty()) return std::nullopt;
    parser.classify();
    return msg;
}

// Has no failure result: an "=" that starts no valid escape is copied through. Line breaks keep
// the form they had, LF or CRLF.
std::string decode_quoted_printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t le = s.find('\n', pos);
        const bool has_lf = le != std::string_view::npos;
        if (!has_lf) le = s.size();
        std::string_view line = s.substr(pos, le - pos);
        std::string_view ending = has_lf ? "\n" : "";
        // A CR at the very end of the input, with no LF after it, is dropped.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            if (has_lf) ending = "\r\n";
        }
        // Blanks at a line end were added in transport.
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        bool soft = false;
        // Tested after the trailing blanks are gone, so "ab= " still counts as a soft break.
        // "ab=", CRLF, "cd" becomes "abcd".
        if (!line.empty() && line.back() == '=') {
            soft = true;
            line.remove_suffix(1);
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            // "=3D" gives 3 * 16 + 13 = 61, the "=" character itself; "=ZZ" stays as written.
            if (line[i] == '=' && i + 2 < line.size() && is_hex(line[i + 1]) && is_hex(line[i + 2])) {
                out.push_back(static_cast<char>(text::hex_value(line[i + 1]) * 16 + text::hex_value(line[i + 2])));
                i += 2;
            } else {
                out.push_back(line[i]);
            }
        }
        if (!soft) out.append(ending);
        pos = has_lf ? le + 1 : s.size();
    }
    return out;
}

// Line breaks and blanks are skipped anywhere. Any other character outside the alphabet, or
// misplaced padding, gives nullopt instead of a partial result.
std::optional<std::string> decode_base64(std::string_view s) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int k = 0; k < 64; ++k) t[static_cast<unsigned char>(alphabet[k])] = static_cast<std::int8_t>(k);
        // Alphabet characters map to 0..63. The rest are negative: -1 invalid, -2 skipped, -3
        // padding, so a single sign test tells data from everything else.
        t[' '] = -2;
        t['\t'] = -2;
        t['\r'] = -2;
        t['\n'] = -2;
        t['='] = -3;
        return t;
    }();
    // Large enough for unpadded input, as the writes below are not bounds-checked: 7 characters
    // decode to 5 bytes and 7 / 4 * 3 + 3 = 6 are reserved. The excess is cut off at the end.
    std::string out(s.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::uint32_t acc = 0;
    int have = 0;  // characters in acc
    bool padding = false;
    int pad_count = 0;
    std::size_t i = 0;
    while (i < n) {
        // Whole groups of four alphabet characters, the common case.
        while (have == 0 && !padding && i + 4 <= n) {
            const std::int8_t a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
            // The combined value is negative as soon as one entry is. Nothing has been consumed
            // yet, so the loop below handles these characters one by one.
            if ((a | b | c | d) < 0) break;
            // "TWFu" maps to 19, 22, 5, 46, which combine to 0x4D616E, the bytes "Man".
            const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                                    (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
            o[0] = static_cast<char>(v >> 16);
            o[1] = static_cast<char>(v >> 8);
            o[2] = static_cast<char>(v);
            o += 3;
            i += 4;
        }
        if (i >= n) break;
        // Takes one character at a time around line breaks and padding. When have is back at 0,
        // the next pass returns to the fast loop.
        const std::int8_t v = table[in[i++]];
        if (v >= 0) {
            if (padding) return std::nullopt;  // data after the padding
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            if (++have == 4) {
                o[0] = static_cast<char>(acc >> 16);
                o[1] = static_cast<char>(acc >> 8);
                o[2] = static_cast<char>(acc);
                o += 3;
                acc = 0;
                have = 0;
            }
        } else if (v == -2) {
            continue;
        } else if (v == -3) {
            // Padding completes a group of two or three characters.
            if (!padding && have < 2) return std::nullopt;
            padding = true;
            if (++pad_count > 2) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Two characters hold 12 bits, of which the top 8 are a byte: "TQ" is 19 * 64 + 16 = 1232, and
    // 1232 >> 4 = 77, "M". Three hold 18 bits and give two bytes. This does not depend on padding
    // being present.
    if (have == 2) {
        *o++ = static_cast<char>(acc >> 4);
    } else if (have == 3) {
        *o++ = static_cast<char>(acc >> 10);
        *o++ = static_cast<char>(acc >> 2);
    }
    // have == 1: a lone character of a cut-off body carries no whole byte.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

// An unknown label is handled like an empty one, so a wrong charset name does not lose the text.
std::string decode_charset(std::string_view bytes, std::string_view label) {
    if (!label.empty())
        if (auto enc = charset::lookup(label)) return charset::decode(*enc, bytes);
    return header::decode_text(bytes);
}

}  // namespace rv::mime
