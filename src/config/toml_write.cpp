/*
 * Builds TOML text by appending to one string, with no document tree behind it, so the output
 * follows the order of the calls. table() writes a header and each value method turns its argument
 * into TOML text and hands it to line(). A line belongs to the last header written, so a table's
 * own keys must go out before the header of a subtable. Keys and strings share one escaping
 * routine, which records bad UTF-8 in the writer's lossy_ flag; nothing here clears that flag.
 */
#include "config/toml_write.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"

namespace rv::toml_write {

std::string key(std::string_view k, bool& lossy) {
    // An empty key cannot be bare, so it comes out as a pair of quotes.
    bool bare = !k.empty();
    for (char c : k)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            bare = false;
    if (bare) return std::string(k);
    return string(k, lossy);
}

std::string string(std::string_view text, bool& lossy) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = text::next_scalar(text, pos);
        // A U+FFFD that really stands in the text decodes to the same scalar as bad input does.
        // Only the source bytes tell them apart: EF BF BD is genuine, anything else was replaced.
        if (c == text::replacement_char && text.substr(start, pos - start) != "\xEF\xBF\xBD") lossy = true;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
                else
                    text::append_utf8(out, c);
        }
    }
    out += '"';
    return out;
}

std::string f32(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, end);
    // Without a point or exponent the text would read back as an integer: 13 becomes 13.0, while
    // 1e+20 stays as it is.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void Writer::table(std::initializer_list<std::string_view> path, bool array_element) {
    std::vector<std::string> p(path.begin(), path.end());
    table(p, array_element);
}

void Writer::table(const std::vector<std::string>& path, bool array_element) {
    if (!out_.empty()) out_ += '\n';
    out_ += array_element ? "[[" : "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out_ += '.';
        // Each part is quoted by itself, so a dot inside a name does not split it: server and a.b
        // give [server."a.b"].
        out_ += key(path[i], lossy_);
    }
    out_ += array_element ? "]]\n" : "]\n";
}

void Writer::line(std::string_view k, std::string_view value) {
    out_ += key(k, lossy_);
    out_ += " = ";
    // The value goes in unescaped; the caller must pass valid TOML.
    out_ += value;
    out_ += '\n';
}

void Writer::text(std::string_view k, std::string_view value) { line(k, string(value, lossy_)); }

void Writer::integer(std::string_view k, std::int64_t value) { line(k, std::to_string(value)); }

void Writer::boolean(std::string_view k, bool value) { line(k, value ? "true" : "false"); }

// The qualifier is needed: a plain f32 would find this member, not the free function.
void Writer::f32(std::string_view k, float value) { line(k, toml_write::f32(value)); }

void Writer::texts(std::string_view k, const std::vector<std::string>& values) {
    std::string v = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) v += ", ";
        v += string(values[i], lossy_);
    }
    v += "]";
    line(k, v);
}

void Writer::paths(std::string_view k, const std::vector<std::filesystem::path>& values) {
    std::vector<std::string> texts_;
    for (const auto& p : values) texts_.push_back(p.string());
    texts(k, texts_);
}

void Writer::text_pairs(std::string_view k, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string v = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) v += ", ";
        v += "[" + string(values[i].first, lossy_) + ", " + string(values[i].second, lossy_) + "]";
    }
    v += "]";
    line(k, v);
}

}  // namespace rv::toml_write
