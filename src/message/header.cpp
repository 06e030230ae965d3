#include "message/header.h"

#include <algorithm>

#include "base/charset.h"
#include "base/numbers.h"
#include "base/text.h"

namespace rv::header {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// TABs become spaces and every run of CR/LF disappears, so the space that
// starts a continuation line is what separates the folded pieces.
std::string unfold(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\r' || c == '\n') continue;
        out.push_back(c == '\t' ? ' ' : c);
    }
    return out;
}

bool is_all_white_space(std::string_view text) {
    return text::trim_start(text).empty();
}

// Tries to read an encoded word "=?charset?X?text?=" at s[i]. On success
// returns its decoded text and sets `next` just past the closing "?=".
std::optional<std::string> encoded_word_at(std::string_view s, std::size_t i, std::size_t& next) {
    if (s.size() - i < 2 || s[i] != '=' || s[i + 1] != '?') return std::nullopt;
    const std::size_t cs_begin = i + 2;
    const std::size_t q1 = s.find('?', cs_begin);
    if (q1 == std::string_view::npos) return std::nullopt;
    std::string_view charset = s.substr(cs_begin, q1 - cs_begin);
    if (!text::is_valid_utf8(charset)) return std::nullopt;
    if (const auto star = charset.find('*'); star != std::string_view::npos) {
        charset = charset.substr(0, star);  // RFC 2231 language suffix
    }
    // "?", the encoding letter, "?", then at least two more bytes.
    if (s.size() < q1 + 3 + 2 || s[q1 + 2] != '?') return std::nullopt;
    const char letter = text::ascii_lower(s[q1 + 1]);
    const std::size_t t_begin = q1 + 3;
    const std::size_t t_end = s.find("?=", t_begin);
    if (t_end == std::string_view::npos) return std::nullopt;
    const std::string_view encoded = s.substr(t_begin, t_end - t_begin);
    if (encoded.find(' ') != std::string_view::npos) return std::nullopt;

    std::string bytes;
    if (letter == 'b') {
        auto decoded = decode_base64(encoded);
        if (!decoded) return std::nullopt;
        bytes = std::move(*decoded);
    } else if (letter == 'q') {
        bytes = decode_q(encoded);
    } else {
        return std::nullopt;
    }
    next = t_end + 2;
    if (const auto enc = charset::lookup(charset)) return charset::decode(*enc, bytes);
    return decode_text(bytes);
}

}  // namespace

std::string decode_text(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    return charset::decode_windows1252(bytes);
}

std::string decode_encoded_words(std::string_view raw) {
    // Most values need no unfolding and hold no encoded word: then the value
    // is one plain chunk.
    std::string unfolded;
    std::string_view s = raw;
    if (std::any_of(raw.begin(), raw.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; })) {
        unfolded = unfold(raw);
        s = unfolded;
    }
    if (s.find("=?") == std::string_view::npos) return decode_text(s);
    std::string result;
    result.reserve(s.size());
    std::string pending;  // white space after an encoded word, not yet known to be kept
    bool last_was_word = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        if (auto word = encoded_word_at(s, i, next)) {
            // White space between two adjacent encoded words disappears.
            if (!last_was_word) result += pending;
            pending.clear();
            result += *word;
            last_was_word = true;
            i = next;
            continue;
        }
        std::size_t end = s.find("=?", i + 1);
        if (end == std::string_view::npos) end = s.size();
        std::string chunk = decode_text(s.substr(i, end - i));
        if (last_was_word && is_all_white_space(chunk)) {
            pending = std::move(chunk);
        } else {
            result += pending;
            result += chunk;
            pending.clear();
            last_was_word = false;
        }
        i = end;
    }
    result += pending;
    return result;
}

std::string decode_q(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < bytes.size() && text::hex_value(bytes[i + 1]) >= 0 &&
                   text::hex_value(bytes[i + 2]) >= 0) {
            out.push_back(static_cast<char>(text::hex_value(bytes[i + 1]) * 16 + text::hex_value(bytes[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const int v = base64_value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

bool is_plain_text(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }) &&
           bytes.find("=?") == std::string_view::npos && text::is_valid_utf8(bytes);
}

std::pair<std::string, std::string> parse_from(std::string_view bytes) {
    // A plain value is its own decoded text: no copy of it is needed.
    std::string decoded;
    std::string_view s = bytes;
    if (!is_plain_text(bytes)) {
        decoded = decode_encoded_words(bytes);
        s = decoded;
    }
    s = text::trim(s);

    const std::size_t lt = s.rfind('<');
    const std::size_t gt = s.rfind('>');
    if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt) {
        std::string address(text::trim(s.substr(lt + 1, gt - lt - 1)));
        std::string_view raw_name = text::trim(s.substr(0, lt));
        std::string name;
        if (raw_name.size() >= 2 && raw_name.front() == '"' && raw_name.back() == '"') {
            raw_name = raw_name.substr(1, raw_name.size() - 2);
            // First \" then \\, in that order, each over the whole name.
            std::string unescaped;
            unescaped.reserve(raw_name.size());
            for (std::size_t k = 0; k < raw_name.size(); ++k) {
                if (raw_name[k] == '\\' && k + 1 < raw_name.size() && raw_name[k + 1] == '"') {
                    unescaped.push_back('"');
                    ++k;
                } else {
                    unescaped.push_back(raw_name[k]);
                }
            }
            name.reserve(unescaped.size());
            for (std::size_t k = 0; k < unescaped.size(); ++k) {
                name.push_back(unescaped[k]);
                if (unescaped[k] == '\\' && k + 1 < unescaped.size() && unescaped[k + 1] == '\\') ++k;
            }
        } else {
            name = std::string(raw_name);
        }
        if (name.empty()) name = address;
        return {std::move(name), std::move(address)};
    }

    const std::size_t open = s.find('(');
    const std::size_t close = s.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        std::string address(text::trim(s.substr(0, open)));
        std::string name(text::trim(s.substr(open + 1, close - open - 1)));
        if (name.empty()) name = address;
        return {std::move(name), std::move(address)};
    }
    return {std::string(s), std::string(s)};
}

namespace {

// Calls `found` with each Message-ID in `bytes` (already text), in order,
// until it gives false: each "<" with the next ">" after it, kept when
// what lies between is not empty and holds neither a space nor a "<".
template <class F>
void for_each_message_id(std::string_view s, F found) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t lt = s.find('<', pos);
        if (lt == std::string_view::npos) break;
        // One pass to the ">", noting a space or "<" on the way.
        std::size_t gt = lt + 1;
        bool clean = true;
        for (; gt < s.size() && s[gt] != '>'; ++gt) clean &= s[gt] != ' ' && s[gt] != '<';
        if (gt == s.size()) break;
        if (clean && gt > lt + 1 && !found(s.substr(lt, gt - lt + 1))) return;
        pos = gt + 1;
    }
}

// The field as text: itself when it is UTF-8 already (no copy), else
// decoded into `storage`.
std::string_view as_text(std::string_view bytes, std::string& storage) {
    if (text::is_valid_utf8(bytes)) return bytes;
    storage = charset::decode_windows1252(bytes);
    return storage;
}

}  // namespace

std::vector<std::string> parse_message_ids(std::string_view bytes) {
    std::string storage;
    std::vector<std::string> ids;
    for_each_message_id(as_text(bytes, storage), [&ids](std::string_view id) {
        ids.emplace_back(id);
        return true;
    });
    return ids;
}

std::string first_message_id(std::string_view bytes) {
    std::string storage;
    std::string first;
    for_each_message_id(as_text(bytes, storage), [&first](std::string_view id) {
        first = id;
        return false;
    });
    return first;
}

std::string_view base_subject(std::string_view subject) {
    std::string_view s = text::trim(subject);
    while (true) {
        if (s.size() < 4) break;
        // The first four bytes must be whole characters.
        if (s.size() > 4 && (static_cast<unsigned char>(s[4]) & 0xC0) == 0x80) break;
        char head[4];
        for (int k = 0; k < 4; ++k) head[k] = text::ascii_lower(s[k]);
        const std::string_view h(head, 4);
        if (h.starts_with("re:") || h.starts_with("aw:") || h.starts_with("sv:")) {
            s = text::trim_start(s.substr(3));
            continue;
        }
        if (h.starts_with("re[") || h.starts_with("re(")) {
            const std::size_t close = s.find_first_of("])");
            if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':') {
                s = text::trim_start(s.substr(close + 2));
                continue;
            }
        }
        break;
    }
    return s;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one to six digits at s[i]; returns the count read (0 when the run is
// empty or longer than six digits).
std::size_t digit_run(std::string_view s, std::size_t i, std::uint32_t& value) {
    std::size_t n = 0;
    value = 0;
    while (i + n < s.size() && is_digit(s[i + n])) {
        if (n == 6) return 0;
        value = value * 10 + static_cast<std::uint32_t>(s[i + n] - '0');
        ++n;
    }
    return n;
}

std::optional<PartCounter> scan_counter(std::string_view s, char open, char close) {
    std::optional<PartCounter> last;
    for (std::size_t j = 0; j + 1 < s.size(); ++j) {
        if (s[j] != open) continue;
        PartCounter c;
        std::size_t k = j + 1;
        const std::size_t n1 = digit_run(s, k, c.part);
        if (n1 == 0) continue;
        k += n1;
        if (k >= s.size() || s[k] != '/') continue;
        ++k;
        const std::size_t n2 = digit_run(s, k, c.total);
        if (n2 == 0) continue;
        k += n2;
        if (k >= s.size() || s[k] != close) continue;
        c.start = j;
        c.end = k + 1;
        last = c;
    }
    return last;
}

}  // namespace

std::optional<PartCounter> find_part_counter(std::string_view subject) {
    auto candidate = scan_counter(subject, '(', ')');
    if (!candidate) candidate = scan_counter(subject, '[', ']');
    if (!candidate) return std::nullopt;
    if (candidate->part < 1 || candidate->total < 2 || candidate->part > candidate->total) {
        return std::nullopt;
    }
    return candidate;
}

namespace {

// Keeps a span inside the subject so a stale span cannot read out of bounds.
void clamp_span(std::string_view s, std::size_t& start, std::size_t& end) {
    end = std::min(end, s.size());
    start = std::min(start, end);
}

}  // namespace

std::string remove_span(std::string_view subject, std::size_t start, std::size_t end) {
    clamp_span(subject, start, end);
    std::string out(text::trim_end(subject.substr(0, start)));
    out += subject.substr(end);
    return out;
}

std::string replace_span(std::string_view subject, std::size_t start, std::size_t end,
                         std::string_view replacement) {
    clamp_span(subject, start, end);
    std::string out;
    out.reserve(subject.size() - (end - start) + replacement.size());
    out += subject.substr(0, start);
    out += replacement;
    out += subject.substr(end);
    return out;
}

}  // namespace rv::header
