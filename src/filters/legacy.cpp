/*
 * Turns two text formats into the records of the filters document: a list of bozo entries, one per
 * line, and single filter definitions of the form column,op,value. Input that cannot be carried
 * over does not stop the work: parse_bozo_list gathers notes beside the entries it could read, and
 * parse_registry_filter returns either a Filter or one note saying why not. Both cut their input
 * into views of the caller's text with split_first and copy what they keep.
 */
#include "filters/legacy.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/text.h"

namespace rv::legacy {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
__int128 days_from_civil(__int128 y, int m, int d) {
    // The year is counted from March, so the leap day falls at its end and January and February
    // belong to the year before.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe in
    // 0..399.
    __int128 era = (y >= 0 ? y : y - 399) / 400;
    __int128 yoe = y - era * 400;
    __int128 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The date an entry was added: three runs of digits read as day, month and
// year (or month, day, year; or year, month, day); `now` when unreadable.
std::int64_t read_added(std::string_view date, std::int64_t now) {
    std::int64_t n[3];
    int count = 0;
    std::size_t pos = 0;
    while (count < 3 && pos < date.size()) {
        if (date[pos] < '0' || date[pos] > '9') {
            ++pos;
            continue;
        }
        std::size_t start = pos;
        while (pos < date.size() && date[pos] >= '0' && date[pos] <= '9') ++pos;
        auto v = text::parse_signed(date.substr(start, pos - start));
        if (!v) return now;
        n[count++] = *v;
    }
    if (count < 3) return now;
    std::int64_t day = n[0], month = n[1], year = n[2];
    // A first number above 31 can only be a year, as in 1999-12-31; a second above 12 can only be
    // a day, as in 12/31/1999. When neither holds the order is day first, so 3/4/2001 is 3 April.
    if (n[0] > 31) {
        year = n[0];
        month = n[1];
        day = n[2];
    } else if (n[1] > 12) {
        month = n[0];
        day = n[1];
    }
    // Checked before days_from_civil, which needs a month in 1..12. Day 31 passes for every month,
    // so 31 April becomes 1 May below.
    if (month < 1 || month > 12 || day < 1 || day > 31) return now;
    if (year <= 99) year += 2000;
    // A day past the end of its month runs on into the next one.
    __int128 seconds = (days_from_civil(year, static_cast<int>(month), 1) + (day - 1)) * 86400;
    // A year so large that the moment has no 64-bit Unix time is as unreadable
    // as a missing one.
    if (seconds > std::numeric_limits<std::int64_t>::max() || seconds < std::numeric_limits<std::int64_t>::min())
        return now;
    return static_cast<std::int64_t>(seconds);
}

// Splits at the first `count` separators; the last piece keeps the rest.
std::vector<std::string_view> split_first(std::string_view s, char sep, std::size_t count) {
    // "a:b:c:d" with count 2 gives "a", "b" and "c:d". There is at least one piece, even for empty
    // input, so callers may read the first unchecked.
    std::vector<std::string_view> out;
    while (out.size() < count) {
        std::size_t at = s.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    return out;
}

bool flag_set(std::string_view flags, std::size_t i) { return i < flags.size() && flags[i] == '1'; }

}  // namespace

BozoList parse_bozo_list(std::string_view text, std::int64_t now) {
    BozoList out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (nl != std::string_view::npos && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = text::trim(raw);
        if (line.empty()) continue;

        // A line reads name:address:rest. Later colons stay in the rest, which is cut at each '~'
        // into date, flags, code and phrase.
        auto fields = split_first(line, ':', 2);
        std::string_view name = text::trim(fields[0]);
        std::string_view address = fields.size() > 1 ? text::trim(fields[1]) : std::string_view{};
        std::string_view rest = fields.size() > 2 ? fields[2] : std::string_view{};

        std::vector<std::string_view> sub;
        {
            std::string_view r = rest;
            for (;;) {
                std::size_t at = r.find('~');
                sub.push_back(r.substr(0, at));
                if (at == std::string_view::npos) break;
                r.remove_prefix(at + 1);
            }
        }
        std::string_view date = sub[0];
        // Without a flags piece the name and the address are used and the phrase is not; a piece
        // that is there but empty turns all three off.
        std::string_view flags = sub.size() > 1 ? sub[1] : std::string_view("110");
        std::uint32_t code = 0;
        if (sub.size() > 2) code = text::parse_unsigned<std::uint32_t>(text::trim(sub[2])).value_or(0);
        std::string_view phrase = sub.size() > 3 ? text::trim(sub[3]) : std::string_view{};

        std::string_view label = name.empty() ? address : name;
        if (flag_set(flags, 2) && !phrase.empty())
            out.notes.push_back(fmt::format("Bozo \"{}\": the key phrase \"{}\" isn't supported; all their posts are caught",
                                            label, phrase));
        Bozo b;
        if (flag_set(flags, 0)) b.name = std::string(name);
        if (flag_set(flags, 1)) b.address = std::string(address);
        // An empty pattern matches anyone, so an entry with both empty would catch every author.
        if (b.name.empty() && b.address.empty()) {
            out.notes.push_back(fmt::format("Bozo \"{}\" matched nothing; skipped", label));
            continue;
        }
        b.added = read_added(date, now);
        // Codes 2 and 3 reach the whole thread, 4 hides just the author's posts, and the rest,
        // including a missing or unreadable code, marks them read.
        if (code == 2 || code == 3) {
            b.action = BozoAction::MarkRead;
            b.whole_thread = true;
        } else if (code == 4) {
            b.action = BozoAction::Hide;
        } else {
            b.action = BozoAction::MarkRead;
        }
        out.bozos.push_back(std::move(b));
    }
    return out;
}

std::variant<Filter, FilterNote> parse_registry_filter(std::string_view name, std::string_view definition) {
    auto note = [&](std::string_view form) { return FilterNote{fmt::format(fmt::runtime(form), name)}; };
    auto damaged = [&] { return note("Filter \"{}\" is damaged; skipped"); };

    // The value keeps its own commas: "0,0,a,b" has the value "a,b".
    auto fields = split_first(definition, ',', 2);
    if (fields.size() < 2) return damaged();
    auto column = text::parse_unsigned<std::uint32_t>(text::trim(fields[0]));
    auto op = text::parse_unsigned<std::uint32_t>(text::trim(fields[1]));
    if (!column || !op) return damaged();
    std::string_view value = fields.size() > 2 ? fields[2] : std::string_view{};

    Condition c;
    bool number = false;
    switch (*column) {
        case 0: c.field = Field::Subject; break;
        case 1: c.field = Field::From; break;
        case 2: return note("Filter \"{}\" tests a fixed date; not supported, skipped");
        case 3: c.field = Field::Lines; number = true; break;
        case 4: return note("Filter \"{}\" tests the message body; not supported yet, skipped");
        case 5: c.field = Field::MessageId; break;
        case 6: return note("Filter \"{}\" tests all header lines; not supported, skipped");
        case 7: return note("Filter \"{}\" tests crossposting; not supported yet, skipped");
        case 8: c.field = Field::Number; number = true; break;
        default: return damaged();
    }

    // Op codes 0 and 1 are for text alone, 2 and 3 for numbers alone, 4 and 5 for both.
    if (!number) {
        switch (*op) {
            case 0: c.op = Op::Contains; break;
            case 1: c.op = Op::NotContains; break;
            case 4: c.op = Op::Is; break;
            case 5: c.op = Op::IsNot; break;
            default: return note("Filter \"{}\": less / greater on text isn't supported; skipped");
        }
        // Not trimmed, unlike a number, so spaces around the text are part of the value.
        c.value = std::string(value);
    } else {
        auto n = text::parse_signed(text::trim(value));
        if (!n) return FilterNote{fmt::format("Filter \"{}\": \"{}\" isn't a number; skipped", name, value)};
        switch (*op) {
            case 2: c.op = Op::Less; break;
            // "3,3,500" becomes Lines greater than 499, so a 500-line article still matches.
            case 3:
                c.op = Op::Greater;
                // "Not below n" is "greater than n - 1"; the smallest number
                // has no predecessor and stays as it is.
                if (*n != std::numeric_limits<std::int64_t>::min()) *n -= 1;
                break;
            case 4: c.op = Op::Is; break;
            case 5: c.op = Op::IsNot; break;
            default: return note("Filter \"{}\": \"contains\" on a number isn't supported; skipped");
        }
        c.value = std::to_string(*n);
    }

    Filter f = Filter::make_default();
    f.name = std::string(name);
    // Replaces the template's blank condition; left in, it would make the filter one that is
    // skipped.
    f.conditions = {std::move(c)};
    return f;
}

}  // namespace rv::legacy
