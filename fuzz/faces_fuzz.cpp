// Reads arbitrary bytes as a raw article for its sender's picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/faces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    (void)rv::faces::header_value(raw, "X-Face");
    auto picture = rv::faces::sender_picture(raw);
    if (picture && (!picture->png || !picture->png->starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))))
        std::abort();
    return 0;
}
