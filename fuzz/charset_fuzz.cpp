// Decodes arbitrary bytes with every encoding and looks them up as a label;
// every decoder must give valid UTF-8 and never fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    for (int i = 0; i < charset::encoding_count; ++i) {
        const auto e = static_cast<charset::Encoding>(i);
        const std::string out = charset::decode(e, bytes);
        if (!text::is_valid_utf8(out)) __builtin_trap();
        // Each input byte gives at most one character of at most four bytes
        // (Big5's pairs for two code points included).
        if (out.size() > 4 * bytes.size() + 3) __builtin_trap();
    }
    if (charset::decode_windows1252(bytes) != charset::decode(charset::Encoding::Windows1252, bytes)) __builtin_trap();
    if (const auto e = charset::lookup(bytes)) {
        if (charset::lookup(charset::name(*e)) != e) __builtin_trap();
    }
    return 0;
}
