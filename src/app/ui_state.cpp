/*
 * Turns a UiState into text and back, and moves that text to and from disk. Parser walks the text
 * once from left to right, and its first failure travels up as the error of std::expected, so no
 * half-read state gets out. load moves a file it cannot use out of the way before reporting the
 * error, because the next save would write over it. Whatever format writes, the parser has to
 * accept, so the two must change together.
 */
#include "app/ui_state.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/text.h"
#include "config/file_util.h"

namespace rv::ui_state {

namespace {

// Bytes from 0x80 up pass through unchanged, which lets text that is not UTF-8 survive a round
// trip. The loop takes them as unsigned char: as negative chars they would fall below 0x20 and be
// escaped.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Keeps a view of the text, which must outlive the parser. The helpers move pos_ forward only past
// what they accept, so an error's offset tells where reading stopped.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Fields may come in any order or be absent. A repeated storage field merges into the first
    // one, while a repeated imgui field replaces it.
    std::expected<UiState, std::string> document() {
        UiState state;
        skip_space();
        if (!eat('(')) return fail("expected '('");
        for (;;) {
            skip_space();
            // Tested before a name is read, so that "()" and a comma before the closing
            // parenthesis are both accepted.
            if (eat(')')) break;
            std::string name = identifier();
            if (name.empty()) return fail("expected a field name");
            skip_space();
            if (!eat(':')) return fail("expected ':'");
            skip_space();
            if (name == "storage") {
                if (auto r = map(state.storage); !r) return std::unexpected(r.error());
            } else if (name == "imgui") {
                auto v = string();
                if (!v) return std::unexpected(v.error());
                state.imgui = std::move(*v);
            } else {
                // The name and colon are already consumed, so the offset points at the value:
                // (other: "x") fails at byte 8.
                return fail("unknown field `" + name + "`");
            }
            skip_space();
            if (eat(')')) break;
            if (!eat(',')) return fail("expected ',' or ')'");
        }
        skip_space();
        if (pos_ != s_.size()) return fail("text after the end");
        return state;
    }

private:
    std::unexpected<std::string> fail(const std::string& what) const {
        return std::unexpected(what + " at byte " + std::to_string(pos_));
    }

    bool eat(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void skip_space() {
        // Loops because a comment can be followed by more space or another comment. The newline
        // ending a comment is left for the next round to skip.
        for (;;) {
            while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
                ++pos_;
            if (s_.substr(pos_, 2) == "//") {
                auto end = s_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? s_.size() : end;
                continue;
            }
            return;
        }
    }

    // Gives an empty string, consuming nothing, when no name starts here; document() reports that
    // as an error. The cast is needed because isalnum is undefined for negative values.
    std::string identifier() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    std::expected<std::string, std::string> string() {
        if (!eat('"')) return fail("expected a string");
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) return fail("unterminated string");
            char c = s_[pos_++];
            if (c == '"') return out;
            // Other bytes, raw line breaks among them, are taken as they stand.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return fail("unterminated string");
            char e = s_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'u': {
                if (!eat('{')) return fail("expected '{' after \\u");
                std::uint32_t cp = 0;
                std::size_t digits = 0;
                while (pos_ < s_.size() && digits < 6) {
                    int d = text::hex_value(s_[pos_]);
                    if (d < 0) break;
                    cp = cp * 16 + static_cast<std::uint32_t>(d);
                    ++pos_;
                    ++digits;
                }
                if (digits == 0 || !eat('}')) return fail("bad \\u escape");
                // Surrogates and values past the Unicode range have no valid UTF-8 form.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("bad \\u escape");
                text::append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: return fail("unknown escape");
            }
        }
    }

    // Fills out as it goes, so after a failure it may hold some entries; the caller then drops the
    // whole state. Of two equal keys the later one wins.
    std::expected<void, std::string> map(std::map<std::string, std::string, std::less<>>& out) {
        if (!eat('{')) return fail("expected '{'");
        for (;;) {
            skip_space();
            if (eat('}')) return {};
            auto key = string();
            if (!key) return std::unexpected(key.error());
            skip_space();
            if (!eat(':')) return fail("expected ':'");
            skip_space();
            auto value = string();
            if (!value) return std::unexpected(value.error());
            out.insert_or_assign(std::move(*key), std::move(*value));
            skip_space();
            if (eat('}')) return {};
            if (!eat(',')) return fail("expected ',' or '}'");
        }
    }

    std::string_view s_;
    // Never exceeds s_.size(), which substr in skip_space relies on: it throws beyond the end.
    std::size_t pos_ = 0;
};

}  // namespace

std::string format(const UiState& state) {
    std::string out = "(\n    storage: {\n";
    // The map iterates in key order, so equal states give identical text.
    for (const auto& [key, value] : state.storage) {
        out += "        ";
        append_quoted(out, key);
        out += ": ";
        append_quoted(out, value);
        out += ",\n";
    }
    out += "    },\n    imgui: ";
    append_quoted(out, state.imgui);
    out += ",\n)\n";
    return out;
}

std::expected<UiState, std::string> parse(std::string_view text) { return Parser(text).document(); }

std::filesystem::path set_aside_path(const std::filesystem::path& path) {
    auto bad = path;
    // Appended to the full name, keeping the old extension: ui-state.ron becomes ui-state.ron.bad.
    bad += ".bad";
    return bad;
}

std::expected<UiState, std::string> load(const std::filesystem::path& path) {
    std::string text;
    std::expected<UiState, std::string> state;
    if (auto ec = file_util::read_file(path, text)) {
        // Returns before the renaming below, as there is nothing to keep.
        if (ec == std::errc::no_such_file_or_directory) return UiState{};
        state = std::unexpected(ec.message());
    } else {
        state = parse(text);
    }
    if (state) return state;
    // The next save would replace the file: what it held is kept beside it
    // for whoever wants to look, the last such copy replaced.
    const auto bad = set_aside_path(path);
    std::error_code ec;
    // The error_code form does not throw, so a failed rename still reaches the caller, together
    // with the first error.
    std::filesystem::rename(path, bad, ec);
    if (ec) return std::unexpected(fmt::format("{}; could not keep it as {}: {}", state.error(), bad.string(), ec.message()));
    return std::unexpected(fmt::format("{}; kept as {}", state.error(), bad.string()));
}

std::error_code save(const std::filesystem::path& path, const UiState& state) {
    auto temporary = path;
    // Next to the target, so the final rename stays within one folder.
    temporary += ".tmp";
    return file_util::write_file_replacing(path, format(state), temporary);
}

}  // namespace rv::ui_state
