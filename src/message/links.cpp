#include "message/links.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace rv::links {

namespace {

// The scheme prefixes we make links of, tried in this order.
constexpr std::array<std::string_view, 7> schemes = {"https://", "http://", "ftp://", "nntp://",
                                                     "news:",    "mailto:", "www."};

bool starts_with_at(std::string_view s, std::size_t pos, std::string_view prefix) {
    return s.size() - pos >= prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

// The character that ends at byte b (b > 0). Bytes that are not a whole
// character ending there count as U+FFFD.
char32_t char_before(std::string_view s, std::size_t b) {
    std::size_t start = b - 1;
    while (start > 0 && b - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t c = text::next_scalar(s, pos);
    return pos == b ? c : text::replacement_char;
}

bool blocks_start(char32_t c) {
    return text::is_alphanumeric(c) || c == '-' || c == '.' || c == '/' || c == '@' || c == '_';
}

bool ends_link(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '<' || c == '>' || c == '`' ||
           text::is_white_space(c);
}

}  // namespace

namespace {

// The stretch of text from some position up to the next character that ends
// every link there, with what the trailing-punctuation rule needs to know,
// kept so that each stretch is looked at once however many schemes it holds
// (the time stays linear in the text).
class Stretch {
public:
    bool covers(std::size_t b) const { return valid_ && b < end_; }

    void compute(std::string_view s, std::size_t b) {
        valid_ = true;
        from_ = b;
        end_ = b;
        while (end_ < s.size()) {
            std::size_t next = end_;
            if (ends_link(text::next_scalar(s, next))) break;
            end_ = next;
        }
        tail_ = end_;
        while (tail_ > b && cuttable(s[tail_ - 1])) --tail_;
        for (auto& v : closes_in_tail_) v.clear();
        dots_from_.assign(end_ - tail_ + 1, 0);
        for (std::size_t i = end_; i-- > tail_;) {
            dots_from_[i - tail_] = dots_from_[i - tail_ + 1] + (s[i] == '.' ? 1 : 0);
            if (const int k = closing_kind(s[i]); k >= 0) closes_in_tail_[k].push_back(i);
        }
        open_.fill(0);
        close_.fill(0);
        ats_ = dots_ = 0;
        for (std::size_t i = b; i < end_; ++i) count(s[i], 1);
    }

    // Moves the start of the counted range forward to b.
    void advance(std::string_view s, std::size_t b) {
        for (; from_ < b; ++from_) count(s[from_], -1);
    }

    // End of the link that starts at b (the counted start) once trailing
    // punctuation is cut: a closing bracket stays once the link holds no
    // more of it than of its opening partner.
    std::size_t cut_end() const {
        std::size_t end = tail_;
        for (int k = 0; k < 3; ++k) {
            const std::size_t surplus = close_[k] > open_[k] ? close_[k] - open_[k] : 0;
            if (surplus < closes_in_tail_[k].size()) end = std::max(end, closes_in_tail_[k][surplus] + 1);
        }
        return end;
    }

    // "@" and "." between the counted start and `end` (a cut end).
    std::size_t ats() const { return ats_; }  // "@" is never cut
    std::size_t dots_before(std::size_t end) const { return dots_ - dots_from_[end - tail_]; }

private:
    static bool cuttable(char c) { return std::string_view("!'*,.:;?)]}").find(c) != std::string_view::npos; }
    static int closing_kind(char c) { return c == ')' ? 0 : c == ']' ? 1 : c == '}' ? 2 : -1; }

    void count(char c, int d) {
        switch (c) {
            case '(': open_[0] += d; break;
            case '[': open_[1] += d; break;
            case '{': open_[2] += d; break;
            case ')': close_[0] += d; break;
            case ']': close_[1] += d; break;
            case '}': close_[2] += d; break;
            case '@': ats_ += d; break;
            case '.': dots_ += d; break;
            default: break;
        }
    }

    bool valid_ = false;
    std::size_t from_ = 0;  // start of the counted range [from_, end_)
    std::size_t end_ = 0;   // the first character that ends a link, or the text's end
    std::size_t tail_ = 0;  // start of the trailing run of cuttable characters
    std::array<std::vector<std::size_t>, 3> closes_in_tail_;  // ) ] } in the tail, last first
    std::vector<std::size_t> dots_from_;  // "." in [tail_ + i, end_)
    std::array<std::size_t, 3> open_{}, close_{};
    std::size_t ats_ = 0, dots_ = 0;
};

bool first_is_alphanumeric(std::string_view s, std::size_t pos, std::size_t end) {
    if (pos >= end) return false;
    return text::is_alphanumeric(text::next_scalar(s, pos));
}

bool at_least_chars(std::string_view s, std::size_t pos, std::size_t end, std::size_t n) {
    std::size_t chars = 0;
    while (pos < end && chars < n) {
        text::next_scalar(s, pos);
        ++chars;
    }
    return chars >= n;
}

}  // namespace

std::vector<Link> find_links(std::string_view s) {
    std::vector<Link> found;
    if (s.empty()) return found;
    const std::string lower = text::ascii_lower(s);
    std::unordered_set<std::string_view> seen;
    Stretch stretch;

    std::size_t b = 0;
    auto step_one_char = [&] { text::next_scalar(s, b); };
    while (b < s.size()) {
        if (b != 0 && blocks_start(char_before(s, b))) {
            step_one_char();
            continue;
        }
        std::string_view scheme;
        for (const auto candidate : schemes) {
            if (starts_with_at(lower, b, candidate)) {
                scheme = candidate;
                break;
            }
        }
        if (scheme.empty()) {
            step_one_char();
            continue;
        }

        // A scheme starts with a letter, which neither ends a link nor is
        // cut, so the link's start lies before the stretch's cuttable tail.
        if (!stretch.covers(b)) stretch.compute(s, b);
        stretch.advance(s, b);
        const std::size_t end = stretch.cut_end();
        const std::size_t rest = b + scheme.size();

        bool ok = false;
        if (end >= rest) {
            if (scheme == "mailto:") {
                ok = stretch.ats() > 0;
            } else if (scheme == "news:") {
                ok = stretch.ats() > 0 || stretch.dots_before(end) > 0;
            } else if (scheme == "www.") {
                ok = at_least_chars(s, rest, end, 3) && stretch.dots_before(end) > 1;  // one is the scheme's
            } else {
                ok = first_is_alphanumeric(s, rest, end);
            }
        }
        if (!ok) {
            b = rest;
            continue;
        }
        const std::string_view candidate = s.substr(b, end - b);
        if (seen.insert(candidate).second) {
            Link link;
            link.text = std::string(candidate);
            link.url = scheme == "www." ? "http://" + link.text : link.text;
            found.push_back(std::move(link));
        }
        b = end;
    }
    return found;
}

}  // namespace rv::links
