#include "message/links.h"

#include <array>
#include <unordered_set>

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

bool passes_check(std::string_view scheme, std::string_view rest) {
    if (scheme == "mailto:") return rest.find('@') != std::string_view::npos;
    if (scheme == "news:") return rest.find_first_of(".@") != std::string_view::npos;
    if (scheme == "www.") {
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < rest.size() && chars < 3; ++chars) text::next_scalar(rest, pos);
        return chars >= 3 && rest.find('.') != std::string_view::npos;
    }
    if (rest.empty()) return false;
    std::size_t pos = 0;
    return text::is_alphanumeric(text::next_scalar(rest, pos));
}

}  // namespace

std::vector<Link> find_links(std::string_view s) {
    std::vector<Link> found;
    if (s.empty()) return found;
    const std::string lower = text::ascii_lower(s);
    std::unordered_set<std::string_view> seen;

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

        std::size_t end = b;
        while (end < s.size()) {
            std::size_t next = end;
            if (ends_link(text::next_scalar(s, next))) break;
            end = next;
        }
        std::string_view candidate = s.substr(b, end - b);

        // Cut trailing punctuation; a closing bracket only when it has no
        // opening partner inside the link.
        std::size_t open_round = 0, close_round = 0, open_square = 0, close_square = 0, open_curly = 0,
                    close_curly = 0;
        for (const char c : candidate) {
            switch (c) {
                case '(': ++open_round; break;
                case ')': ++close_round; break;
                case '[': ++open_square; break;
                case ']': ++close_square; break;
                case '{': ++open_curly; break;
                case '}': ++close_curly; break;
                default: break;
            }
        }
        while (!candidate.empty()) {
            const char last = candidate.back();
            bool cut = false;
            switch (last) {
                case '!': case '\'': case '*': case ',': case '.': case ':': case ';': case '?': cut = true; break;
                case ')': cut = close_round > open_round; if (cut) --close_round; break;
                case ']': cut = close_square > open_square; if (cut) --close_square; break;
                case '}': cut = close_curly > open_curly; if (cut) --close_curly; break;
                default: break;
            }
            if (!cut) break;
            candidate.remove_suffix(1);
        }

        const std::string_view rest =
            candidate.size() > scheme.size() ? candidate.substr(scheme.size()) : std::string_view{};
        if (candidate.size() < scheme.size() || !passes_check(scheme, rest)) {
            b += scheme.size();
            continue;
        }
        if (seen.insert(candidate).second) {
            Link link;
            link.text = std::string(candidate);
            link.url = scheme == "www." ? "http://" + link.text : link.text;
            found.push_back(std::move(link));
        }
        b += std::max<std::size_t>(candidate.size(), 1);
    }
    return found;
}

}  // namespace rv::links
