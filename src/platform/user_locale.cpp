/*
 * Finds the user's locale names in the environment and turns a locale's strftime formats into
 * picture formats. regional_formats picks the name, and regional_formats_of loads that locale into
 * an object of its own and reads its formats. convert splits a format into a list of Pieces that
 * keeps fields and literal text apart, so that without_seconds can cut the seconds out before join
 * quotes the literals and writes one string. Nothing is kept between calls.
 */
#include "platform/user_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <vector>

namespace rv::user_locale {
namespace {

// An empty variable counts as not set: LC_ALL="" with LANG="de_DE" gives "de_DE". The pointer
// leads into the environment itself, so callers must copy the text before a variable is changed.
const char* first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return nullptr;
}

bool names_no_language(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("C@") ||
           name.starts_with("POSIX.") || name.starts_with("POSIX@");
}

// One piece of a converted format: a picture field ("dd", "tt") or literal
// text.
struct Piece {
    // Decides what join does with the text: a field is written as it is, literal text goes through
    // quote_literal.
    bool field = false;
    // Not empty in the lists built here: add_literal ignores empty text and drop_trailing_blanks
    // removes a piece it has emptied. without_seconds relies on this when it calls front().
    std::string text;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void add_literal(std::vector<Piece>& out, std::string_view s) {
    if (s.empty()) return;
    // Literal text grows in one piece, so convert never leaves two literals side by side: "den %d"
    // gives the literal "den " and one field, although it arrives character by character.
    if (!out.empty() && !out.back().field) out.back().text += s;
    else out.push_back({false, std::string(s)});
}

// Drops the blanks at the end of the literal text so far (before a dropped
// conversion, so "%H:%M %Z" gives no trailing blank).
void drop_trailing_blanks(std::vector<Piece>& out) {
    if (out.empty() || out.back().field) return;
    auto& t = out.back().text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.empty()) out.pop_back();
}

// Appends to `out` in one pass over the bytes. No byte of a multi-byte UTF-8 character equals "%",
// so text such as "年" is taken over byte by byte and comes out whole. `depth` is 0 for the
// caller's format and grows by one for each combined conversion that is expanded.
void convert(std::string_view format, std::string_view am_pm_format, int depth, std::vector<Piece>& out) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            add_literal(out, format.substr(i, 1));
            continue;
        }
        if (i + 1 >= format.size()) {
            add_literal(out, "%");
            break;
        }
        // Flags, a width and an E or O modifier may stand between the "%"
        // and the conversion (glibc's "%-d", "%_H", "%Ey").
        std::size_t j = i + 1;
        // The last of several flags counts. A "0" right after the "%" is taken as a flag, not as
        // part of the width, so "%02d" has flag "0" and width 2.
        char flag = 0;
        while (j < format.size() && std::string_view("_-0^#").find(format[j]) != std::string_view::npos) {
            flag = format[j];
            ++j;
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        // The modifier is skipped and not used: "%Ey" gives the same as "%y".
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) ++j;
        if (j >= format.size()) {
            // The format ends before a conversion letter, as in "%-", so what is there stays as
            // literal text.
            add_literal(out, format.substr(i));
            break;
        }
        // Moves to the conversion letter; the loop's own ++i then goes on behind it.
        i = j;
        // The pictures have no padding with blanks, so "_" is treated like "-": "%_H" and "%-H"
        // both give "H".
        const bool unpadded = flag == '-' || flag == '_';
        const bool zero = flag == '0';
        auto field = [&](std::string_view padded, std::string_view plain, bool pad) {
            out.push_back({true, std::string(pad ? padded : plain)});
        };
        auto expand = [&](std::string_view inner) {
            // Bounds the nesting, so formats that lead back to each other come to an end; below
            // the second level nothing more is added.
            if (depth < 2) convert(inner, am_pm_format, depth + 1, out);
        };
        switch (format[j]) {
            case 'd': field("dd", "d", !unpadded); break;
            // strftime pads %e, like %k and %l, with a blank, not a zero, so the short picture is
            // the normal one and only the "0" flag asks for "dd".
            case 'e': field("dd", "d", zero); break;
            case 'm': field("MM", "M", !unpadded); break;
            case 'y': case 'g': field("yy", "y", !unpadded); break;
            case 'Y': case 'G': field("yyyy", "yyyy", true); break;
            case 'b': case 'h': field("MMM", "MMM", true); break;
            case 'B': field("MMMM", "MMMM", true); break;
            case 'a': field("ddd", "ddd", true); break;
            case 'A': field("dddd", "dddd", true); break;
            case 'H': field("HH", "H", !unpadded); break;
            case 'k': field("HH", "H", zero); break;
            case 'I': field("hh", "h", !unpadded); break;
            case 'l': field("hh", "h", zero); break;
            case 'M': field("mm", "m", !unpadded); break;
            case 'S': field("ss", "s", !unpadded); break;
            case 'p': case 'P': field("tt", "tt", true); break;
            case 'D': expand("%m/%d/%y"); break;
            case 'F': expand("%Y-%m-%d"); break;
            case 'T': expand("%H:%M:%S"); break;
            case 'R': expand("%H:%M"); break;
            // A 12-hour format that itself contains %r would expand into itself, so the fixed
            // format takes its place.
            case 'r': expand(am_pm_format.find("%r") == std::string_view::npos ? am_pm_format : "%I:%M:%S %p"); break;
            case 'n': case 't': add_literal(out, " "); break;
            case '%': add_literal(out, "%"); break;
            default:
                // Time zone, week and day numbers, the locale's own
                // combined formats: nothing in the picture letters.
                drop_trailing_blanks(out);
                break;
        }
    }
}

// Literal text as the picture parser reads it back unchanged.
std::string quote_literal(std::string_view s) {
    // Only ASCII letters call for quotes, and then one pair goes round the whole literal: " h "
    // becomes "' h '", while "년 " stays bare. A single quote is doubled in both cases: "'" gives
    // "''", and " o'clock" gives "' o''clock'".
    bool needs_quotes = false;
    for (char c : s) {
        if (is_ascii_letter(c)) needs_quotes = true;
    }
    std::string out;
    if (!needs_quotes) {
        for (char c : s) {
            if (c == '\'') out += "''";
            else out += c;
        }
        return out;
    }
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += "''";
        else out += c;
    }
    out += '\'';
    return out;
}

// Works on its own copy of the list, so the caller can go on using the pieces after the blanks are
// trimmed here.
std::string join(std::vector<Piece> pieces) {
    // No blanks at either end.
    while (!pieces.empty() && !pieces.front().field) {
        auto& t = pieces.front().text;
        const auto start = t.find_first_not_of(" \t");
        if (start != std::string::npos) {
            t.erase(0, start);
            break;
        }
        // This literal was nothing but blanks, so it goes and the next piece is looked at.
        pieces.erase(pieces.begin());
    }
    drop_trailing_blanks(pieces);
    std::string out;
    for (const auto& p : pieces) out += p.field ? p.text : quote_literal(p.text);
    return out;
}

// Blanks and letters do not count, so the Korean "분 " before the seconds is no separator and
// stays.
bool is_punctuation_only(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c != ':' && c != '.' && c != ',') return false;
    }
    return true;
}

// The time without its seconds: the seconds field goes with the separator
// before it ("HH:mm:ss" gives "HH:mm") or, with none, with the word after it
// (a unit such as the Korean "초").
std::vector<Piece> without_seconds(std::vector<Piece> pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only %S yields a field that begins with a small "s".
        if (!pieces[i].field || pieces[i].text.front() != 's') continue;
        // The pieces from `from` up to but not including `to` are removed. In "HH:mm:ss" the
        // seconds are piece 4 and the ":" before them piece 3, so 3 and 4 go. In "HH시 mm분 ss초" the
        // word after them goes instead, and join drops the blank left behind "분".
        std::size_t from = i, to = i + 1;
        if (i > 0 && !pieces[i - 1].field && is_punctuation_only(pieces[i - 1].text)) {
            from = i - 1;
        } else if (i + 1 < pieces.size() && !pieces[i + 1].field && pieces[i + 1].text.front() != ' ') {
            // Only the word up to a blank goes with it.
            auto& next = pieces[i + 1].text;
            const auto blank = next.find(' ');
            if (blank == std::string::npos) to = i + 2;
            else next.erase(0, blank);
        }
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.begin() + static_cast<std::ptrdiff_t>(to));
        i = from;
        if (i > 0) --i;
        // Two literals may now stand side by side: merge them.
        for (std::size_t k = 0; k + 1 < pieces.size();) {
            if (!pieces[k].field && !pieces[k + 1].field) {
                pieces[k].text += pieces[k + 1].text;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k + 1));
            } else {
                ++k;
            }
        }
    }
    return pieces;
}

std::optional<std::string> non_empty(const char* s) {
    if (s == nullptr || *s == '\0') return std::nullopt;
    return std::string(s);
}

}  // namespace

std::optional<std::string> language_name() {
    const char* name = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
    // The search ends at the first variable that is set, even when it names no language: LC_ALL=C
    // with LANG=de_DE.UTF-8 gives none.
    if (name == nullptr || names_no_language(name)) return std::nullopt;
    return std::string(name);
}

std::string picture_from_strftime(std::string_view format, std::string_view am_pm_format) {
    std::vector<Piece> pieces;
    convert(format, am_pm_format, 0, pieces);
    return join(std::move(pieces));
}

std::optional<RegionalFormats> regional_formats_of(const std::string& locale_name) {
    if (names_no_language(locale_name)) return std::nullopt;
    // Loads only the time category; the base locale is null, so the others are those of "C".
    locale_t loc = ::newlocale(LC_TIME_MASK, locale_name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
    // Copied at once, since the text belongs to `loc` and must not be used after freelocale.
    const std::string am_pm = ::nl_langinfo_l(T_FMT_AMPM, loc);
    const std::string date = ::nl_langinfo_l(D_FMT, loc);
    const std::string time = ::nl_langinfo_l(T_FMT, loc);
    RegionalFormats f;
    if (!date.empty()) f.short_date = picture_from_strftime(date, am_pm);
    if (!time.empty()) {
        std::vector<Piece> pieces;
        convert(time, am_pm, 0, pieces);
        // Passes a copy, because the same pieces are needed again for the short time.
        f.time_format = join(pieces);
        f.short_time = join(without_seconds(std::move(pieces)));
    }
    f.am_designator = non_empty(::nl_langinfo_l(AM_STR, loc));
    f.pm_designator = non_empty(::nl_langinfo_l(PM_STR, loc));
    // A format made only of dropped conversions comes out empty and then counts as missing.
    for (auto* v : {&f.short_date, &f.short_time, &f.time_format}) {
        if (*v && (*v)->empty()) v->reset();
    }
    ::freelocale(loc);
    return f;
}

std::optional<RegionalFormats> regional_formats() {
    const char* name = first_set({"LC_ALL", "LC_TIME", "LANG"});
    // With no variable set, "C" leads to the same answer as a locale that names no language: none.
    return regional_formats_of(name != nullptr ? name : "C");
}

}  // namespace rv::user_locale
