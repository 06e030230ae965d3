// Fuzzes the Date header reader with arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "message/date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)rv::date::parse_date(text);
    (void)rv::date::parse_zone(text);
    return 0;
}
