// Finds links in arbitrary bytes: every link must be a piece of the text,
// unique, of a listed scheme, and its url must be its text (with "http://"
// in front for "www." links).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "message/links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    std::set<std::string> seen;
    for (const auto& link : links::find_links(bytes)) {
        if (link.text.empty() || bytes.find(link.text) == std::string_view::npos) __builtin_trap();
        if (!seen.insert(link.text).second) __builtin_trap();
        const std::string lower = text::ascii_lower(link.text);
        if (lower.starts_with("www.")) {
            if (link.url != "http://" + link.text) __builtin_trap();
        } else {
            if (link.url != link.text) __builtin_trap();
            const bool listed = lower.starts_with("https://") || lower.starts_with("http://") ||
                                lower.starts_with("ftp://") || lower.starts_with("nntp://") ||
                                lower.starts_with("news:") || lower.starts_with("mailto:");
            if (!listed) __builtin_trap();
        }
        for (const char c : link.text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == ' ') __builtin_trap();
        }
    }
    return 0;
}
