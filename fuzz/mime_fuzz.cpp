// Any bytes as a message: the MIME parser must not crash, its indexes must
// stay inside the part list, text and HTML parts must hold valid UTF-8, and
// the HTML and text conversions must give valid UTF-8 too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "message/mime.h"

namespace {

void check(const rv::mime::Message& msg) {
    using namespace rv;
    const std::size_t n = msg.parts.size();
    if (n == 0 || n > mime::max_parts + 1) __builtin_trap();
    for (const auto* list : {&msg.text_body, &msg.html_body, &msg.attachments})
        for (const std::size_t i : *list)
            if (i >= n) __builtin_trap();
    for (const std::size_t i : msg.text_body)
        if (msg.parts[i].kind != mime::PartKind::Text && msg.parts[i].kind != mime::PartKind::Html) __builtin_trap();
    for (const auto& p : msg.parts) {
        for (const std::size_t c : p.children)
            if (c >= n) __builtin_trap();
        if ((p.kind == mime::PartKind::Text || p.kind == mime::PartKind::Html) && !text::is_valid_utf8(p.contents))
            __builtin_trap();
        if (p.content_type)
            for (const auto& param : p.content_type->params)
                if (!text::is_valid_utf8(param.value)) __builtin_trap();
        if (p.message) check(*p.message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;
    if (const auto msg = mime::parse_message(bytes)) check(*msg);
    (void)mime::parse_content_disposition(bytes);
    (void)mime::decode_quoted_printable(bytes);
    (void)mime::decode_base64(bytes);
    if (!text::is_valid_utf8(mime::html_to_text(bytes)) && text::is_valid_utf8(bytes)) __builtin_trap();
    const std::string valid = mime::decode_charset(bytes, "");
    if (!text::is_valid_utf8(mime::html_to_text(valid))) __builtin_trap();
    if (!text::is_valid_utf8(mime::text_to_html(valid))) __builtin_trap();
    return 0;
}
