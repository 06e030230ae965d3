// Feeds arbitrary bytes to every header-value function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "message/header.h"

// Checks results against each other as well as for valid UTF-8. The subject helpers at the end get
// the decoded text, not the raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    const std::string text = header::decode_text(bytes);
    if (!text::is_valid_utf8(text)) __builtin_trap();
    const std::string words = header::decode_encoded_words(bytes);
    if (!text::is_valid_utf8(words)) __builtin_trap();
    (void)header::decode_q(bytes);
    (void)header::decode_base64(bytes);
    const auto [name, address] = header::parse_from(bytes);
    if (!text::is_valid_utf8(name) || !text::is_valid_utf8(address)) __builtin_trap();
    const auto ids = header::parse_message_ids(bytes);
    // The shortcut for the first id must agree with the full list, and give an empty string when
    // the list is empty.
    if (header::first_message_id(bytes) != (ids.empty() ? std::string() : ids.front())) __builtin_trap();

    const std::string_view base = header::base_subject(text);
    if (base.size() > text.size()) __builtin_trap();
    if (const auto pc = header::find_part_counter(text)) {
        // The span must be non-empty and inside the text before it is handed to the two span
        // functions below.
        if (pc->start >= pc->end || pc->end > text.size()) __builtin_trap();
        // A counter such as 1/2 passes, while 0/5, 3/2 and 1/1 trap.
        if (pc->part < 1 || pc->part > pc->total || pc->total < 2) __builtin_trap();
        (void)header::remove_span(text, pc->start, pc->end);
        (void)header::replace_span(text, pc->start, pc->end, "x");
    }
    return 0;
}
