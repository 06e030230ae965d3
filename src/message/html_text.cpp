// HTML to text for showing a text/html part, and text to HTML for the
// reverse; a tolerant reader of the markup in one pass, not a full HTML
// parser (a tree builder's scope checks make deeply nested hostile markup
// cost the square of its length), with the whole table of named references.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "message/html_entities.h"
#include "message/mime.h"

namespace rv::mime {

namespace {

// Plain ranges do not depend on the locale, and they are defined for the negative char values that
// UTF-8 bytes can have, unlike std::isalnum.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Binary search, so the table must stay sorted by the bytes of the name. lower_bound gives the
// first name not less than the one sought, hence the equality test. Names are case-sensitive, and
// the pointer goes into the table itself, not the local span.
const NamedReference* find_reference(std::string_view name) {
    const auto table = named_references();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

// Decodes the numeric reference "&#…;" at s[i] == '&'; advances i past it.
// False (i unchanged) when it is not one.
bool read_numeric_reference(std::string_view s, std::size_t& i, std::string& out) {
    // References are short: look no further than a few bytes for the ";".
    const auto semi_rel = s.substr(i + 1, 12).find(';');
    // Twelve bytes leave room for "#", ten digits and the ";". Without a ";" in that window the
    // caller shows the "&" as text.
    if (semi_rel == std::string_view::npos) return false;
    const std::size_t semi = i + 1 + semi_rel;
    // For "&#xE9;" the body is "#xE9": index 0 is the "#", index 1 the "x", and the digits start
    // at index 2.
    const std::string_view body = s.substr(i + 1, semi - i - 1);
    std::uint32_t v = 0;
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Catches "&#;" and "&#x;". Since out and i are written only at the end, each early return
    // leaves both untouched.
    if (digits.empty()) return false;
    for (char c : digits) {
        if (hex ? text::hex_value(c) < 0 : !(c >= '0' && c <= '9')) return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? text::hex_value(c) : c - '0');
        // Pins an oversized value just above the Unicode range. It stays too large with each
        // further digit yet cannot overflow 32 bits, so a long number never wraps round to a valid
        // character.
        if (v > 0x10FFFF) v = 0x110000;
    }
    if (v == 0 || v > 0x10FFFF) v = text::replacement_char;
    text::append_utf8(out, static_cast<char32_t>(v));
    i = semi + 1;
    return true;
}

// Decodes the character reference at s[i] == '&'; advances i past it. False
// (i unchanged) when it is not a reference. Named ones come from the HTML
// Standard's whole table: a name with its ";", or one of the old names that
// stand without it, the longest that matches ("&copy2024" is "©2024").
bool read_reference(std::string_view s, std::size_t& i, std::string& out) {
    // No name starts with "#", so a failed numeric reference is final and the name lookup is not
    // tried.
    if (i + 1 < s.size() && s[i + 1] == '#') return read_numeric_reference(s, i, out);
    std::size_t j = i + 1;
    while (j < s.size() && j - (i + 1) <= longest_reference_name && is_ascii_alnum(s[j])) ++j;
    // The scan stops at 32 characters, one more than the longest name, which bounds the work on a
    // long run of letters.
    const std::string_view name = s.substr(i + 1, j - (i + 1));
    if (name.empty()) return false;
    // The full name with its ";" must be tried before the shorter old names: otherwise "&notin;"
    // would match "not" and leave "in;" behind.
    if (j < s.size() && s[j] == ';') {
        if (const NamedReference* r = find_reference(name)) {
            out.append(r->text);
            i = j + 1;
            return true;
        }
    }
    // For "&copy2024" this tries "copy20", "copy2" and then "copy", which matches; i moves on by
    // five bytes and "2024" remains as text.
    for (std::size_t n = std::min(name.size(), longest_legacy_reference_name); n >= 2; --n) {
        const NamedReference* r = find_reference(name.substr(0, n));
        // The flag matters because the table also holds names that need their ";": "&pitch" must
        // not become "π" followed by "tch".
        if (r != nullptr && r->without_semicolon) {
            out.append(r->text);
            i += 1 + n;
            return true;
        }
    }
    return false;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Collects the output. pending_space stands for a run of white space already read but not yet
// written; it becomes one space when more text arrives and is forgotten at a break, so lines do
// not end in collapsed blanks.
struct TextWriter {
    std::string out;
    bool pending_space = false;

    void trim_trailing_blanks() {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    void line_break() {
        trim_trailing_blanks();
        out.push_back('\n');
        pending_space = false;
    }
    // lines is the number of newlines the output should end with, not how many to add, so
    // neighbouring breaks merge: "</p><p>" asks for two twice and still gets two. At the very
    // start nothing is written.
    void block_break(int lines) {
        pending_space = false;
        trim_trailing_blanks();
        if (out.empty()) return;
        int have = 0;
        for (auto it = out.rbegin(); it != out.rend() && *it == '\n' && have < lines; ++it) ++have;
        for (; have < lines; ++have) out.push_back('\n');
    }
    bool at_line_start() const { return out.empty() || out.back() == '\n'; }
    // With pre set the text is copied unchanged after any space still owed; otherwise each run of
    // white space shrinks to one space, or to nothing at the start of a line.
    void put_text(std::string_view s, bool pre) {
        if (pre) {
            if (pending_space) out.push_back(' ');
            out.append(s);
            pending_space = false;
            return;
        }
        for (char c : s) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                if (!at_line_start()) pending_space = true;
            } else {
                if (pending_space) out.push_back(' ');
                pending_space = false;
                out.push_back(c);
            }
        }
    }
};

}  // namespace

// Walks the markup with i, which each branch moves forward, and feeds the visible text to the
// writer; a second loop then tidies the lines.
std::string html_to_text(std::string_view s) {
    TextWriter w;
    int pre = 0;
    // Set by a head tag and cleared by its end tag or by any body tag, so a page that never closes
    // its head still shows its body.
    bool in_head = false;
    std::size_t i = 0;
    std::string chunk;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '&') {
            chunk.clear();
            if (read_reference(s, i, chunk)) {
                if (!in_head) {
                    // A no-break space is kept as a plain space.
                    if (chunk == "\xC2\xA0") {
                        // Written directly instead of through put_text, which would collapse it:
                        // "a &nbsp;b" keeps two spaces.
                        if (w.pending_space) w.out.push_back(' ');
                        w.out.push_back(' ');
                        w.pending_space = false;
                    } else {
                        // Decoded characters are never collapsed or read as markup, so "&lt;b&gt;"
                        // shows as "<b>".
                        w.put_text(chunk, true);
                    }
                }
                continue;
            }
            if (!in_head) w.put_text("&", pre > 0);
            ++i;
            continue;
        }
        // A "<" opens markup only before a letter, "/", "!" or "?", so "a < b" stays text. The
        // search below starts one byte further on, so such a "<" is consumed and the loop
        // advances.
        if (c != '<' || i + 1 >= s.size() ||
            !(is_ascii_alpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!' || s[i + 1] == '?')) {
            // Ordinary text up to the next markup.
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '<' && s[j] != '&') ++j;
            if (!in_head) w.put_text(s.substr(i, j - i), pre > 0);
            i = j;
            continue;
        }
        // Must come before the general "<!" case, which would end a comment at the first ">"
        // inside it. An unclosed comment swallows the rest.
        if (s.compare(i, 4, "<!--") == 0) {
            const auto end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            continue;
        }
        if (s[i + 1] == '!' || s[i + 1] == '?') {
            const auto end = s.find('>', i);
            i = end == std::string_view::npos ? s.size() : end + 1;
            continue;
        }
        // A tag: its name, then attributes up to ">" (quotes respected).
        const bool closing = s[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        const std::size_t name_start = j;
        while (j < s.size() && (is_ascii_alpha(s[j]) || (s[j] >= '0' && s[j] <= '9'))) ++j;
        const std::string name = text::ascii_lower(s.substr(name_start, j - name_start));
        // Holds the quote character that is open, so the ">" in title="a>b" does not end the tag,
        // nor does an apostrophe inside double quotes close the value.
        char quote = 0;
        while (j < s.size()) {
            if (quote) {
                if (s[j] == quote) quote = 0;
            } else if (s[j] == '"' || s[j] == '\'') {
                quote = s[j];
            } else if (s[j] == '>') {
                break;
            }
            ++j;
        }
        i = j < s.size() ? j + 1 : s.size();
        if (name.empty()) continue;
        // Only opening tags count here: a stray "</title>" would otherwise drop the text after it.
        // If no end tag follows, the rest of the input is left out.
        if (!closing && (name == "script" || name == "style" || name == "title" || name == "textarea")) {
            // Raw text up to the matching end tag is left out.
            const std::string end_tag = "</" + name;
            std::size_t k = i;
            while (true) {
                k = s.find("</", k);
                if (k == std::string_view::npos) break;
                if (text::istarts_with_ascii(s.substr(k), end_tag)) break;
                k += 2;
            }
            if (k == std::string_view::npos) {
                i = s.size();
            } else {
                const auto gt = s.find('>', k);
                i = gt == std::string_view::npos ? s.size() : gt + 1;
            }
            continue;
        }
        if (name == "head") {
            in_head = !closing;
            continue;
        }
        if (name == "body") {
            in_head = false;
            continue;
        }
        // Stands after the head and body checks, which must still be able to end the head.
        if (in_head) continue;
        if (name == "br") {
            w.line_break();
        } else if (name == "p" || name == "pre" || name == "blockquote" || name == "ul" || name == "ol" ||
                   name == "table" || name == "dl" ||
                   (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
            w.block_break(2);
            // A depth rather than a flag, so nested pre elements work; the floor of 0 keeps a
            // stray "</pre>" from cancelling a later "<pre>".
            if (name == "pre") pre = closing ? std::max(0, pre - 1) : pre + 1;
        } else if (name == "div" || name == "li" || name == "tr" || name == "dd" || name == "dt" || name == "hr" ||
                   name == "section" || name == "article" || name == "header" || name == "footer" ||
                   name == "nav" || name == "form" || name == "address" || name == "figure" ||
                   name == "caption" || name == "center") {
            w.block_break(1);
        } else if ((name == "td" || name == "th") && !closing) {
            // Separates a cell from the one before it: "a" and "b" in one row give "a b", while
            // the first cell of a row gets no space.
            if (!w.at_line_start()) w.pending_space = true;
        }
    }
    // No blank lines at the ends; trailing blanks of lines dropped.
    std::string out;
    out.reserve(w.out.size());
    std::size_t pos = 0;
    int blank_run = 0;
    // The <= lets the last line through even without a newline after it; pos then becomes size + 1
    // and the loop ends.
    while (pos <= w.out.size()) {
        auto le = w.out.find('\n', pos);
        if (le == std::string::npos) le = w.out.size();
        std::string_view line(w.out.data() + pos, le - pos);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty()) {
            ++blank_run;
        } else {
            // Newlines are written only before a line with text, so blank lines at both ends
            // vanish and a longer run shrinks to one: "a", three blank lines and "b" give
            // "a\n\nb".
            if (!out.empty()) out.append(blank_run > 0 ? "\n\n" : "\n");
            blank_run = 0;
            out.append(line);
        }
        pos = le + 1;
    }
    return out;
}

std::string text_to_html(std::string_view t) {
    std::string out = "<html><body>";
    out.reserve(t.size() + t.size() / 8 + 32);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r':
                // This break leaves only the switch: the CR is skipped and the LF after it writes
                // the line break, so CR LF counts once and a lone CR also counts.
                if (i + 1 < t.size() && t[i + 1] == '\n') break;
                out += "<br>\n";
                break;
            case '\n': out += "<br>\n"; break;
            default: out.push_back(c);
        }
    }
    out += "</body></html>";
    return out;
}

}  // namespace rv::mime
