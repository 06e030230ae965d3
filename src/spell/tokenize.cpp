/*
 * Splits a post into the byte ranges a spell checker should look at. The function words walks the
 * text line by line, drops quoted and attribution lines, stops at the signature, and cuts the rest
 * into tokens at white space. scan_token discards tokens that look like addresses or paths and
 * splits the others into runs of word characters, which take_candidate trims, filters and appends.
 * Positions are byte offsets into the whole text throughout, so results need no conversion.
 */
#include "spell/tokenize.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace rv::tokenize {

namespace {

struct Char {
    char32_t c;
    std::size_t start;  // byte positions in the whole text
    std::size_t end;
};

// ASCII first: most of a post is ASCII, and the Unicode tables cost a call.
bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return text::is_alphanumeric(c);
}
bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return text::is_white_space(c);
}
bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }
bool is_word_char(char32_t c) { return is_alphanumeric(c) || is_apostrophe(c) || c == U'_'; }

bool is_attribution(std::string_view line) {
    std::string_view t = text::trim_end(line);
    return t.ends_with("wrote:") || t.ends_with("writes:") || t.ends_with("wrote :");
}

// White space before the mark is allowed, so an indented "> text" also counts as quoted.
bool is_quoted(std::string_view line) {
    std::string_view t = text::trim_start(line);
    return !t.empty() && (t.front() == '>' || t.front() == '|');
}

// Addresses, paths, host and file names: tested on the token without its
// leading and trailing non-alphanumeric characters.
bool skip_whole_token(const std::vector<Char>& chars, std::string_view text) {
    std::size_t first = 0;
    while (first < chars.size() && !is_alphanumeric(chars[first].c)) ++first;
    std::size_t last = chars.size();
    while (last > first && !is_alphanumeric(chars[last - 1].c)) --last;
    // Nothing but punctuation: there is no core to test, and chars[first] could lie past the end.
    if (first == last) return false;
    std::string_view core = text.substr(chars[first].start, chars[last - 1].end - chars[first].start);
    if (core.find("://") != std::string_view::npos || core.starts_with("www.") ||
        core.find('@') != std::string_view::npos || core.starts_with("news:") || core.starts_with("mailto:") ||
        core.find('/') != std::string_view::npos || core.find('\\') != std::string_view::npos) {
        return true;
    }
    // A dot between two alphanumerics marks a host or file name. "example.com," has the core
    // "example.com" and is skipped, while "end." is trimmed to "end" and stays. The bounds keep
    // both neighbours inside the core.
    for (std::size_t i = first + 1; i + 1 < last; ++i) {
        if (chars[i].c == U'.' && is_alphanumeric(chars[i - 1].c) && is_alphanumeric(chars[i + 1].c)) {
            return true;
        }
    }
    return false;
}

// Characters without case do not count against the word, so "DON'T" is all capitals, but "NASA's"
// is not because of its small s.
bool all_caps(const Char* begin, const Char* end) {
    for (const Char* ch = begin; ch != end; ++ch) {
        if (ch->c < 0x80) {
            if (ch->c >= 'a' && ch->c <= 'z') return false;
        } else if (text::is_alphabetic(ch->c) && !u_isUUppercase(static_cast<UChar32>(ch->c))) {
            return false;
        }
    }
    return true;
}

bool in_code_span(const std::vector<std::size_t>& ticks, std::size_t start, std::size_t end) {
    // Backticks pair up in order, 0 with 1, 2 with 3; an unpaired last one opens no span. With
    // ticks at 4 and 10, a word at [5, 10) is inside, since 4 < 5 and 10 <= 10.
    for (std::size_t i = 0; i + 1 < ticks.size(); i += 2) {
        if (ticks[i] < start && end <= ticks[i + 1]) return true;
    }
    return false;
}

// One candidate: a maximal run of word characters.
void take_candidate(const Char* begin, const Char* end, const std::vector<std::size_t>& ticks, bool skip_all_caps,
                    std::vector<Range>& out) {
    while (begin != end && is_apostrophe(begin->c)) ++begin;
    const Char* trimmed = end;
    while (trimmed != begin && is_apostrophe((trimmed - 1)->c)) --trimmed;
    // A single trailing apostrophe after an s stays: the plural possessive.
    if (end - trimmed == 1 && trimmed != begin && (((trimmed - 1)->c == U's') || ((trimmed - 1)->c == U'S'))) {
        // "dogs'" keeps its apostrophe, while "dogs''" loses both. A closing quote after an s
        // looks the same, so "'dogs'" becomes "dogs'".
        trimmed = end;
    }
    end = trimmed;
    // Counts characters, not bytes, so a lone "é" is dropped although it takes two bytes.
    if (end - begin < 2) return;
    for (const Char* ch = begin; ch != end; ++ch) {
        // One digit or underscore drops the whole run: "foo_bar" is not checked as "foo" and
        // "bar". This is why "_" counts as a word character.
        if ((ch->c >= U'0' && ch->c <= U'9') || ch->c == U'_' || (ch->c >= 0x80 && text::is_numeric(ch->c))) return;
    }
    std::size_t start = begin->start;
    std::size_t stop = (end - 1)->end;
    if (in_code_span(ticks, start, stop)) return;
    if (skip_all_caps && all_caps(begin, end)) return;
    out.push_back(Range{start, stop});
}

void scan_token(const std::vector<Char>& chars, std::string_view text, const std::vector<std::size_t>& ticks,
                bool skip_all_caps, std::vector<Range>& out) {
    if (chars.empty() || skip_whole_token(chars, text)) return;
    const Char* p = chars.data();
    const Char* end = p + chars.size();
    // Other characters separate candidates: "state-of-the-art" gives "state", "of", "the" and
    // "art".
    while (p != end) {
        if (!is_word_char(p->c)) {
            ++p;
            continue;
        }
        const Char* run = p;
        while (p != end && is_word_char(p->c)) ++p;
        take_candidate(run, p, ticks, skip_all_caps, out);
    }
}

}  // namespace

// For "It's `foo` x.y." the ticks are at 5 and 9. "It's" gives [0, 4), "foo" at [6, 9) lies in the
// code span, and "x.y." is skipped for its inner dot, so one range is returned.
std::vector<Range> words(std::string_view text, bool skip_all_caps) {
    std::vector<Range> out;
    std::vector<std::size_t> ticks;
    std::vector<Char> token;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t lf = text.find('\n', line_start);
        // Taken before the line ending is stripped, so the loop moves past the ending and makes
        // progress on empty lines too.
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
        while (line_end > line_start && (text[line_end - 1] == '\r' || text[line_end - 1] == '\n')) --line_end;
        std::string_view line = text.substr(line_start, line_end - line_start);

        // Compared with the untrimmed line, so an indented "--" or one followed by text does not
        // end the scan.
        if (line == "-- " || line == "--") break;  // the signature and all after it
        if (!is_quoted(line) && !is_attribution(line)) {
            // Cleared per line, so an unclosed backtick cannot hide words on later lines.
            ticks.clear();
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '`') ticks.push_back(line_start + i);
            }
            token.clear();
            // Ends at the line's end, so decoding a cut-off multi-byte character cannot run into
            // the next line. It starts at byte 0 of the text to keep pos an absolute offset.
            std::string_view line_text = text.substr(0, line_end);
            std::size_t pos = line_start;
            while (pos < line_end) {
                std::size_t start = pos;
                char32_t c = static_cast<unsigned char>(text[pos]);
                if (c < 0x80) ++pos;
                else c = text::next_scalar(line_text, pos);
                if (is_white_space(c)) {
                    // Repeated spaces lead here with an empty token, which scan_token ignores.
                    scan_token(token, text, ticks, skip_all_caps, out);
                    token.clear();
                } else {
                    token.push_back(Char{c, start, pos});
                }
            }
            // The last token of a line has no white space after it and has to be handed over here.
            scan_token(token, text, ticks, skip_all_caps, out);
        }
        line_start = next;
    }
    return out;
}

}  // namespace rv::tokenize
