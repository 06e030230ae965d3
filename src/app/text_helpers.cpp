/*
 * Cleans up pasted text and names and answers yes-or-no questions about addresses, group names and
 * sort order, with no state between calls. Names are read one Unicode scalar at a time by
 * text::next_scalar, which also moves the position on, while line ends are handled byte by byte.
 * Pasted text goes through normalize_newlines before its line ends are chosen.
 */
#include "app/text_helpers.h"

#include "base/text.h"
#include "message/binary.h"

namespace rv::app {

std::string normalize_newlines(std::string_view text) {
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // The CR has already given the line feed, so the LF of its pair is skipped: "a\r\r\nb"
        // becomes "a\n\nb", not three line ends.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::vector<std::string> pasted_texts(std::span<const InputEvent> events, bool line_feeds_only) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        const auto* paste = std::get_if<InputEvent::Paste>(&event.value);
        if (!paste) continue;
        std::string text = normalize_newlines(paste->text);
        if (!line_feeds_only) {
            std::string crlf;
            crlf.reserve(text.size() + text.size() / 16);
            for (char c : text) {
                // No CR is left in the text at this point, otherwise a CR LF pair would come out
                // as CR CR LF.
                if (c == '\n') crlf.push_back('\r');
                crlf.push_back(c);
            }
            text = std::move(crlf);
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::string safe_file_name_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = text::next_scalar(text, pos);
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool forbidden = c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
        if (control || forbidden) out.push_back('_');
        else text::append_utf8(out, c);
    }
    return out;
}

std::filesystem::path attachment_path(const std::filesystem::path& folder, std::string_view name) {
    return folder / binary::safe_file_name(name);
}

std::string name_to_file_stem(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = text::next_scalar(text, pos);
        if (c == '-' || text::is_alphanumeric(c)) text::append_utf8(out, c);
        else out.push_back('_');
    }
    return out;
}

bool is_listed_address(std::string_view text, std::span<const std::string> lower_case_list) {
    const std::string_view trimmed = text::trim(text);
    // Returns before the search, so an empty entry in the list cannot match blank text.
    if (trimmed.empty()) return false;
    const std::string lower = text::ascii_lower(trimmed);
    for (const auto& entry : lower_case_list) {
        if (entry == lower) return true;
    }
    return false;
}

bool group_matches_filter(std::string_view group, std::string_view lower_case_filter) {
    if (lower_case_filter.empty()) return true;
    // The filter is not lower-cased here: one with capital ASCII letters finds nothing.
    return text::to_lower(group).find(lower_case_filter) != std::string::npos;
}

}  // namespace rv::app

namespace rv::fonts {

bool is_less_ignore_case(std::string_view a, std::string_view b) {
    // std::string compares as unsigned bytes (char_traits<char>), so this is
    // a byte order and a prefix sorts first.
    return text::to_lower(a) < text::to_lower(b);
}

}  // namespace rv::fonts
