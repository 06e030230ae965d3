// HTML to text for showing a text/html part, and text to HTML for the
// reverse; a tolerant reader of the markup, not a full HTML parser.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "message/mime.h"

namespace rv::mime {

namespace {

constexpr std::array<std::pair<std::string_view, char32_t>, 32> k_entities = {{
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},
    {"apos", U'\''},     {"nbsp", 0xA0},      {"copy", 0xA9},      {"reg", 0xAE},
    {"trade", 0x2122},   {"hellip", 0x2026},  {"mdash", 0x2014},   {"ndash", 0x2013},
    {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"ldquo", 0x201C},   {"rdquo", 0x201D},
    {"laquo", 0xAB},     {"raquo", 0xBB},     {"euro", 0x20AC},    {"pound", 0xA3},
    {"yen", 0xA5},       {"cent", 0xA2},      {"deg", 0xB0},       {"middot", 0xB7},
    {"bull", 0x2022},    {"times", 0xD7},     {"divide", 0xF7},    {"sect", 0xA7},
    {"para", 0xB6},      {"shy", 0xAD},       {"zwnj", 0x200C},    {"zwj", 0x200D},
}};

// Decodes the character reference at s[i] == '&'; advances i past it. False
// (i unchanged) when it is not a reference we know.
bool read_reference(std::string_view s, std::size_t& i, std::string& out) {
    // References are short: look no further than a few bytes for the ";".
    const auto semi_rel = s.substr(i + 1, 12).find(';');
    if (semi_rel == std::string_view::npos) return false;
    const std::size_t semi = i + 1 + semi_rel;
    const std::string_view body = s.substr(i + 1, semi - i - 1);
    if (body.empty()) return false;
    if (body[0] == '#') {
        std::uint32_t v = 0;
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char c : digits) {
            if (hex ? text::hex_value(c) < 0 : !(c >= '0' && c <= '9')) return false;
            v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? text::hex_value(c) : c - '0');
            if (v > 0x10FFFF) v = 0x110000;
        }
        if (v == 0 || v > 0x10FFFF) v = text::replacement_char;
        text::append_utf8(out, static_cast<char32_t>(v));
        i = semi + 1;
        return true;
    }
    for (const auto& [name, c] : k_entities) {
        if (body == name) {
            text::append_utf8(out, c);
            i = semi + 1;
            return true;
        }
    }
    return false;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
    void block_break(int lines) {
        pending_space = false;
        trim_trailing_blanks();
        if (out.empty()) return;
        int have = 0;
        for (auto it = out.rbegin(); it != out.rend() && *it == '\n' && have < lines; ++it) ++have;
        for (; have < lines; ++have) out.push_back('\n');
    }
    bool at_line_start() const { return out.empty() || out.back() == '\n'; }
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

std::string html_to_text(std::string_view s) {
    TextWriter w;
    int pre = 0;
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
                        if (w.pending_space) w.out.push_back(' ');
                        w.out.push_back(' ');
                        w.pending_space = false;
                    } else {
                        w.put_text(chunk, true);
                    }
                }
                continue;
            }
            if (!in_head) w.put_text("&", pre > 0);
            ++i;
            continue;
        }
        if (c != '<' || i + 1 >= s.size() ||
            !(is_ascii_alpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!' || s[i + 1] == '?')) {
            // Ordinary text up to the next markup.
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != '<' && s[j] != '&') ++j;
            if (!in_head) w.put_text(s.substr(i, j - i), pre > 0);
            i = j;
            continue;
        }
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
        if (in_head) continue;
        if (name == "br") {
            w.line_break();
        } else if (name == "p" || name == "pre" || name == "blockquote" || name == "ul" || name == "ol" ||
                   name == "table" || name == "dl" ||
                   (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
            w.block_break(2);
            if (name == "pre") pre = closing ? std::max(0, pre - 1) : pre + 1;
        } else if (name == "div" || name == "li" || name == "tr" || name == "dd" || name == "dt" || name == "hr" ||
                   name == "section" || name == "article" || name == "header" || name == "footer" ||
                   name == "nav" || name == "form" || name == "address" || name == "figure" ||
                   name == "caption" || name == "center") {
            w.block_break(1);
        } else if ((name == "td" || name == "th") && !closing) {
            if (!w.at_line_start()) w.pending_space = true;
        }
    }
    // No blank lines at the ends; trailing blanks of lines dropped.
    std::string out;
    out.reserve(w.out.size());
    std::size_t pos = 0;
    int blank_run = 0;
    while (pos <= w.out.size()) {
        auto le = w.out.find('\n', pos);
        if (le == std::string::npos) le = w.out.size();
        std::string_view line(w.out.data() + pos, le - pos);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty()) {
            ++blank_run;
        } else {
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
