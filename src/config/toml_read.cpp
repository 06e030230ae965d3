/*
 * Turns settings text into a TOML table and its nodes into typed values, handing failures back as
 * values. A reader takes one node and gives its value or a ReadError with a message and a place in
 * the text; frame_error makes that into a report showing the line with carets below it.
 * secret_ranges finds password and passphrase values by scanning the raw text, because the text
 * may be the one that failed to parse. mask_line replaces those ranges in the line shown, and the
 * columns are then worked out again for the masked line.
 */
#include "config/toml_read.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "base/text.h"

namespace rv::toml_read {

namespace {

// Text as error messages quote it: between double quotes, with quotes,
// backslashes and control characters escaped.
std::string quote_for_message(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        // next_scalar moves pos on, so start keeps where the character began and its original
        // bytes can be copied unchanged.
        std::size_t start = pos;
        char32_t c = text::next_scalar(text, pos);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7f && c < 0xa0))
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                else
                    out.append(text.substr(start, pos - start));
        }
    }
    out += '"';
    return out;
}

// A double as messages show it: the shortest decimal form without exponent,
// with ".0" on whole numbers.
std::string float_for_message(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Without an exponent the largest doubles take 309 digits and the smallest over 320
    // characters, so a short buffer would not do.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, ec == std::errc{} ? end : buf);
    // A whole number such as 3 comes out as "3"; the added ".0" keeps it from looking like an
    // integer.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Gives empty text for a node of any other type, so read_text_table asks is_datetime first.
std::string datetime_text(const toml::node& value) {
    std::ostringstream os;
    if (auto* d = value.as_date()) os << d->get();
    else if (auto* t = value.as_time()) os << t->get();
    else if (auto* dt = value.as_date_time()) os << dt->get();
    return os.str();
}

bool is_datetime(const toml::node& value) {
    return value.is_date() || value.is_time() || value.is_date_time();
}

std::string type_name(const toml::node& value) {
    switch (value.type()) {
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::array: return "array";
        case toml::node_type::table: return "table";
        default: return "datetime";
    }
}

// The characters of a bare TOML key. secret_ranges uses this to run to the end of a key.
bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

// One name gives `a`, two give `a` or `b`, and three give one of `a`, `b`, `c`.
std::string expected_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2)
        return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

std::string describe(const toml::node& value) {
    if (auto* s = value.as_string()) return "string " + quote_for_message(s->get());
    if (auto* i = value.as_integer()) return fmt::format("integer `{}`", i->get());
    if (auto* f = value.as_floating_point()) return "floating point `" + float_for_message(f->get()) + "`";
    if (auto* b = value.as_boolean()) return b->get() ? "boolean `true`" : "boolean `false`";
    if (value.is_array()) return "sequence";
    return "map";  // a table, or a date-time (read as a table of one key)
}

ReadError invalid_type(const toml::node& value, std::string_view expected) {
    return ReadError{"invalid type: " + describe(value) + ", expected " + std::string(expected),
                     value.source(), {}};
}

ReadError unknown_field(std::string_view key, std::span<const std::string_view> keys,
                        const toml::source_region& where) {
    return ReadError{"unknown field `" + std::string(key) + "`, expected " + expected_list(keys), where, {}};
}

ReadError unknown_variant(std::string_view text, std::span<const std::string_view> names,
                          const toml::source_region& where) {
    return ReadError{"unknown variant `" + std::string(text) + "`, expected " + expected_list(names), where,
                     {}};
}

// Gives byte ranges, end excluded and quotes included. For password = "abc" the key ends at byte
// 8, the equals sign is at 9 and the value starts at 11, so the range is 11 to 16. The ranges come
// out in ascending order without overlap, which mask_line and MaskedLine::map need.
std::vector<std::pair<std::size_t, std::size_t>> secret_ranges(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // Positions found in the lowered copy are used on the original text too, so lowering must not
    // change the number of bytes.
    const std::string lower = text::ascii_lower(text);
    const auto blank = [&](std::size_t i) { return i < lower.size() && (lower[i] == ' ' || lower[i] == '\t'); };
    std::size_t pos = 0;
    while (pos < lower.size()) {
        // npos is the largest value, so the smaller result is the nearer word, or npos when
        // neither is left.
        std::size_t hit = std::min(lower.find("password", pos), lower.find("passphrase", pos));
        if (hit == std::string::npos) break;
        // Find the end of the key holding the word: a bare key, or a quoted one.
        std::size_t k = hit;
        while (k < lower.size() && key_char(lower[k])) ++k;
        // Steps over the closing quote of a quoted key. The loop before it has taken in the rest
        // of a longer key, so password_old counts as well.
        if (k < lower.size() && (lower[k] == '"' || lower[k] == '\'')) ++k;
        std::size_t eq = k;
        while (blank(eq)) ++eq;
        // The word is not part of a key with a value, for instance in a comment, so the search
        // goes on one byte later.
        if (eq >= lower.size() || lower[eq] != '=') {
            pos = hit + 1;
            continue;
        }
        std::size_t start = eq + 1;
        while (blank(start)) ++start;
        std::size_t end = start;
        if (end < text.size() && (text[end] == '"' || text[end] == '\'')) {
            const char q = text[end];
            // Only a triple-quoted string goes on past its line.
            const bool triple = text.substr(end, 3) == std::string(3, q);
            // Steps over the opening quotes first, or they would be taken for the closing ones. An
            // empty "" then ends right at its second quote.
            end += triple ? 3 : 1;
            while (end < text.size()) {
                // In text that doesn't parse, the closing quote may be missing. Stopping at the
                // line break keeps the range from running on through the following settings.
                if (!triple && text[end] == '\n') break;
                // A backslash escapes only inside double quotes; in single quotes it is an
                // ordinary character. Skipping two bytes keeps an escaped quote from ending the
                // value.
                if (q == '"' && text[end] == '\\') {
                    end += 2;
                    continue;
                }
                if (text[end] == q && (!triple || text.substr(end, 3) == std::string(3, q))) {
                    end += triple ? 3 : 1;
                    break;
                }
                ++end;
            }
            // Skipping an escape can step past the end when the text stops right after a
            // backslash.
            end = std::min(end, text.size());
            // Keeps a line break out of the range. In text with "\r\n" an unclosed value would
            // otherwise take the "\r" with it.
            if (end > start && text[end - 1] == '\n') --end;
            if (end > start && text[end - 1] == '\r') --end;
        } else {
            // An unquoted value ends at a comma, a closing brace, a comment or the line break, so
            // the other entries of an inline table stay readable.
            while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != '#' &&
                   text[end] != '\n')
                ++end;
            while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
        }
        if (end > start) ranges.emplace_back(start, end);
        // Going on behind the value means that one of the words inside a hidden value starts no
        // second range.
        pos = std::max(end, hit + 1);
    }
    return ranges;
}

namespace {

// One line of settings text as the report shows it: every part of a secret
// value on it replaced by "***", and where each byte of the line went.
struct MaskedLine {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> hidden;  // byte ranges of the line

    // The byte offset in `text` of byte `at` of the line: a byte inside a
    // hidden range goes to the start of its "***", so no position tells the
    // hidden value's length.
    std::size_t map(std::size_t at) const {
        // With bytes 11 to 16 hidden, byte 13 maps to 11, and byte 16, the first one after the
        // value, maps to 14, just behind the "***".
        std::size_t removed = 0;
        for (const auto& [first, last] : hidden) {
            if (at < first) break;
            if (at < last) return first - removed;
            // For a value shorter than three bytes this wraps below zero, and the subtraction at
            // the end wraps back: a one-byte value moves what follows it two bytes to the right,
            // as it should.
            removed += (last - first) - 3;
        }
        return at - removed;
    }
};

// The ranges count from the start of the whole text, the line from line_start. A value spanning
// several lines is cut to this line, so a line in its middle shows as "***" alone.
MaskedLine mask_line(std::string_view line, std::size_t line_start,
                     const std::vector<std::pair<std::size_t, std::size_t>>& secrets) {
    MaskedLine out;
    const std::size_t line_end = line_start + line.size();
    std::size_t copied = 0;
    for (const auto& [first, last] : secrets) {
        if (last <= line_start || first >= line_end) continue;
        const std::size_t a = std::max(first, line_start) - line_start;
        const std::size_t b = std::min(last, line_end) - line_start;
        out.text.append(line.substr(copied, a - copied));
        out.text += "***";
        out.hidden.emplace_back(a, b);
        copied = b;
    }
    out.text.append(line.substr(copied));
    return out;
}

// Converts between 1-based character columns and byte offsets of a line
// (bytes when the line is not UTF-8).
std::size_t column_to_byte(std::string_view line, std::size_t column) {
    // The column must be at least 1, or the subtraction wraps around; frame_error raises a zero
    // column to 1 beforehand.
    if (!text::is_valid_utf8(line)) return std::min(column - 1, line.size());
    std::size_t at = 0;
    for (std::size_t n = 1; n < column && at < line.size(); ++n) text::next_scalar(line, at);
    // A column past the end keeps its distance, counted as one byte per column: on a line of three
    // ASCII letters, column 6 gives byte 5, which byte_to_column turns back into 6.
    return at + (column > text::char_count(line) + 1 ? column - 1 - text::char_count(line) : 0);
}

std::size_t byte_to_column(std::string_view line, std::size_t at) {
    if (at > line.size()) return at + 1;
    const std::string_view before = line.substr(0, at);
    // Only the part before the position is checked, so a broken byte later in the line does not
    // change how the column is counted.
    return (text::is_valid_utf8(before) ? text::char_count(before) : before.size()) + 1;
}

}  // namespace

std::string mask_secrets(std::string_view line) { return mask_line(line, 0, secret_ranges(line)).text; }

TomlError frame_error(std::string_view source, ReadError error) {
    TomlError out;
    out.message = error.message;
    out.keys = error.keys;
    if (!error.where || error.where->begin.line == 0) {
        out.report = error.message;
        if (!error.keys.empty()) {
            std::string path;
            for (const auto& k : error.keys) path += (path.empty() ? "" : ".") + k;
            out.report += "\nin `" + path + "`";
        }
        return out;
    }
    const auto& begin = error.where->begin;
    const auto& end = error.where->end;
    // The offending line, without its line break.
    std::string_view line;
    std::size_t line_start = 0;
    {
        std::size_t start = 0;
        // Steps from line break to line break up to the wanted line. If the text has fewer lines,
        // start becomes npos and the line shown stays empty.
        for (std::uint32_t n = 1; n < begin.line && start != std::string_view::npos; ++n) {
            start = source.find('\n', start);
            if (start != std::string_view::npos) ++start;
        }
        // A start equal to the size is allowed: it is the empty last line after a final line
        // break, where an unexpected end of the text can be reported.
        if (start != std::string_view::npos && start <= source.size()) {
            std::size_t stop = source.find('\n', start);
            line = source.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line_start = start;
        }
    }
    // Secrets are masked across the whole text, so the inner lines of a
    // multi-line value are hidden too; the columns shown are those of the
    // masked line.
    const MaskedLine shown = mask_line(line, line_start, secret_ranges(source));
    const std::size_t raw_column = begin.column == 0 ? 1 : begin.column;
    // Goes from column to byte, to the byte in the masked line, and back to a column. In password
    // = "abc" x, the x in column 18 is byte 17, then byte 15 once masked, and so shows in column
    // 16.
    const std::size_t column = byte_to_column(shown.text, shown.map(column_to_byte(line, raw_column)));
    std::size_t carets = 1;
    // The end column is excluded, so columns 3 to 7 give four carets. An error that ends on
    // another line gets a single caret, as does one whose two ends fall into the same hidden
    // value.
    if (end.line == begin.line && end.column > begin.column) {
        const std::size_t end_column = byte_to_column(shown.text, shown.map(column_to_byte(line, end.column)));
        carets = end_column > column ? end_column - column : 1;
    }
    std::size_t line_chars = text::is_valid_utf8(shown.text) ? text::char_count(shown.text) : shown.text.size();
    // Carets stop at the end of the shown line, except when the error itself lies past it.
    if (line_chars + 1 > column) carets = std::min(carets, line_chars + 1 - column);
    carets = std::max<std::size_t>(carets, 1);

    std::string number = std::to_string(begin.line);
    std::string gutter(number.size() + 1, ' ');
    out.report = fmt::format("TOML parse error at line {}, column {}\n", begin.line, column);
    out.report += gutter + "|\n";
    out.report += number + " | " + shown.text + "\n";
    // The shown text starts one space after the bar, so column 1 needs one space before its caret.
    out.report += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
    out.report += error.message;
    return out;
}

std::expected<toml::table, TomlError> parse_document(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        // The tests below match the wording of the parsing library. A description that fits
        // neither is passed on unchanged.
        std::string message(e.description());
        // Word the two value overflows plainly.
        if (message.find("is not representable in 64 bits") != std::string::npos)
            message = "integer number overflowed";
        else if (message.starts_with("Error while parsing floating-point") &&
                 message.find("could not be interpreted as a value") != std::string::npos)
            message = "floating-point number overflowed";
        return std::unexpected(frame_error(text, ReadError{message, e.source(), {}}));
    }
}

Read<std::string> read_text(const toml::node& value) {
    if (auto* s = value.as_string()) return s->get();
    return std::unexpected(invalid_type(value, "a string"));
}

Read<std::filesystem::path> read_path(const toml::node& value) {
    if (auto* s = value.as_string()) return std::filesystem::path(s->get());
    return std::unexpected(invalid_type(value, "path string"));
}

Read<bool> read_bool(const toml::node& value) {
    if (auto* b = value.as_boolean()) return b->get();
    return std::unexpected(invalid_type(value, "a boolean"));
}

// Integers are taken as well, so a setting may be written 1 or 1.0. A value with more digits than
// a float holds is rounded, not refused.
Read<float> read_f32(const toml::node& value) {
    if (auto* f = value.as_floating_point()) return static_cast<float>(f->get());
    if (auto* i = value.as_integer()) return static_cast<float>(i->get());
    return std::unexpected(invalid_type(value, "f32"));
}

Read<std::int64_t> read_integer_in(const toml::node& value, std::int64_t max, std::string_view name) {
    if (auto* i = value.as_integer()) {
        std::int64_t v = i->get();
        // Checked on the full 64 bits, so the caller can narrow the result to the type that max
        // stands for. A number out of range is reported as an invalid value, anything but an
        // integer as an invalid type.
        if (v < 0 || v > max)
            return std::unexpected(
                ReadError{fmt::format("invalid value: integer `{}`, expected {}", v, name), value.source(), {}});
        return v;
    }
    return std::unexpected(invalid_type(value, name));
}

Read<TextTable> read_text_table(const toml::node& value) {
    TextTable out;
    if (const toml::table* table = value.as_table()) {
        // Goes in the order of the file so that, with several bad entries, the first one in the
        // text is the one reported.
        for (auto [key, node] : entries_in_file_order(*table)) {
            auto r = read_entry_value(key->str(), *node, read_text);
            if (!r) return std::unexpected(std::move(r.error()));
            out.insert_or_assign(std::string(key->str()), std::move(*r));
        }
        return out;
    }
    if (is_datetime(value)) {
        out.emplace(std::string(datetime_key), datetime_text(value));
        return out;
    }
    return std::unexpected(invalid_type(value, "a map"));
}

// The pointers refer to keys and nodes inside the table, so the table must outlive the list and
// not be changed meanwhile.
std::vector<std::pair<const toml::key*, const toml::node*>> entries_in_file_order(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> out;
    out.reserve(table.size());
    for (auto&& [key, node] : table) out.emplace_back(&key, &node);
    // The table iterates in key order, so the order of writing has to be rebuilt from the source
    // positions. Keys with equal positions stay in key order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        if (pa.line != pb.line) return pa.line < pb.line;
        return pa.column < pb.column;
    });
    return out;
}

// Reads a choice written as a table with a single key: the key is the variant's name and the node
// its value. The node pointer refers into the given table.
Read<EnumTableForm> enum_table_form(const toml::node& value) {
    const toml::table* table = value.as_table();
    if (!table) return std::unexpected(ReadError{"wanted string or table", value.source(), {}});
    if (table->empty())
        return std::unexpected(ReadError{"wanted exactly 1 element, found 0 elements", value.source(), {}});
    if (table->size() > 1)
        return std::unexpected(ReadError{"wanted exactly 1 element, more than 1 element", value.source(), {}});
    // The size is exactly one here, so the loop returns on its first pass.
    for (auto&& [key, node] : *table) return EnumTableForm{std::string(key.str()), key.source(), &node};
    return std::unexpected(ReadError{"wanted string or table", value.source(), {}});
}

// For a variant that carries no value: an empty table or an empty array is accepted. The number 1,
// for example, gives "expected table, found integer".
Done check_unit_value(const toml::node& unit) {
    if (const auto* t = unit.as_table()) {
        if (t->empty()) return {};
        return std::unexpected(ReadError{"expected empty table", unit.source(), {}});
    }
    if (const auto* a = unit.as_array()) {
        if (a->empty()) return {};
        return std::unexpected(ReadError{"expected empty array", unit.source(), {}});
    }
    return std::unexpected(ReadError{"expected table, found " + type_name(unit), unit.source(), {}});
}

}  // namespace rv::toml_read
