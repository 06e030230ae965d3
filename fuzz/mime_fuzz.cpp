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

// Recurses into attached messages, whose part indexes count within their own part list, so each
// nested message is held to its own size.
void check(const rv::mime::Message& msg) {
    using namespace rv;
    const std::size_t n = msg.parts.size();
    // A parsed message needs at least one part, even when the input is empty. The count may go one
    // beyond max_parts but no further.
    if (n == 0 || n > mime::max_parts + 1) __builtin_trap();
    for (const auto* list : {&msg.text_body, &msg.html_body, &msg.attachments})
        for (const std::size_t i : *list)
            if (i >= n) __builtin_trap();
    // Runs after the range loop above because it uses these indexes on the part list.
    for (const std::size_t i : msg.text_body)
        if (msg.parts[i].kind != mime::PartKind::Text && msg.parts[i].kind != mime::PartKind::Html) __builtin_trap();
    for (const auto& p : msg.parts) {
        for (const std::size_t c : p.children)
            if (c >= n) __builtin_trap();
        // Only these two kinds promise text; the contents of other parts may be any bytes.
        if ((p.kind == mime::PartKind::Text || p.kind == mime::PartKind::Html) && !text::is_valid_utf8(p.contents))
            __builtin_trap();
        if (p.content_type)
            for (const auto& param : p.content_type->params)
                if (!text::is_valid_utf8(param.value)) __builtin_trap();
        if (p.message) check(*p.message);
    }
}

// Base64 with line breaks every 76 characters, to check the decoder against.
std::string encode_base64(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t col = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits and give four digits. A lone "M" (77) gives v = 0x4D0000,
        // digits 19 and 16, then two pads: "TQ==".
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
        // 76 digits hold 57 input bytes, so an input of exactly 57 bytes ends with a line break
        // that the decoder must accept.
        if ((col += 4) == 76) {
            out += "\r\n";
            col = 0;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;
    if (const auto msg = mime::parse_message(bytes)) check(*msg);
    (void)mime::parse_content_disposition(bytes);
    (void)mime::decode_quoted_printable(bytes);
    (void)mime::decode_base64(bytes);
    const auto round_trip = mime::decode_base64(encode_base64(bytes));
    if (!round_trip || *round_trip != bytes) __builtin_trap();
    // Invalid input may give invalid output; the trap is for valid input that the conversion
    // spoils.
    if (!text::is_valid_utf8(mime::html_to_text(bytes)) && text::is_valid_utf8(bytes)) __builtin_trap();
    // Decoding first makes the two checks below apply to every input, not only to bytes that were
    // already UTF-8.
    const std::string valid = mime::decode_charset(bytes, "");
    if (!text::is_valid_utf8(mime::html_to_text(valid))) __builtin_trap();
    if (!text::is_valid_utf8(mime::text_to_html(valid))) __builtin_trap();
    return 0;
}
