// Any bytes as a raw article: parsing must not crash, every text field must
// be valid UTF-8, and the display copy must stay within its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "message/article.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;
    const Article a = article::parse_article(bytes);
    auto valid = [](const std::string& s) {
        if (!text::is_valid_utf8(s)) __builtin_trap();
    };
    for (const auto& h : a.headers) {
        valid(h.name);
        valid(h.value);
    }
    valid(a.subject);
    valid(a.from_name);
    valid(a.from_addr);
    valid(a.message_id);
    valid(a.body);
    valid(a.raw);
    for (const auto& g : a.newsgroups) valid(g);
    for (const auto& r : a.references) valid(r);
    for (const auto& at : a.attachments) {
        valid(at.name);
        valid(at.mime_type);
    }
    if (a.body.find('\r') != std::string::npos) __builtin_trap();
    if (a.raw.size() > 2 * article::raw_text_limit + 64) __builtin_trap();
    // Joining the article with itself keeps the first one whole.
    const std::string joined = article::join_parts({std::string(bytes), std::string(bytes)});
    if (joined.compare(0, bytes.size(), bytes) != 0) __builtin_trap();
    return 0;
}
