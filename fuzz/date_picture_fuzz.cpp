// Fuzzes the reading of date and time pictures (from the settings file or
// the regional settings) and the formatting of a date with them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/datefmt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is the date picture, the rest the time picture.
    const auto split = text.find('\n');
    rv::DisplayFormat format;
    format.date_tokens = rv::datefmt::parse_windows_picture(text.substr(0, split));
    if (split != std::string_view::npos) format.time_tokens = rv::datefmt::parse_windows_picture(text.substr(split + 1));
    format.am = "vorm.";
    format.pm = "\xe5\x8d\x88\xe5\xbe\x8c";
    for (const rv::LocalDateTime& when : {rv::LocalDateTime{2025, 12, 2, 2, 50700}, rv::LocalDateTime{-44, 3, 15, 5, 0},
                                          rv::LocalDateTime{292277026596, 12, 31, 0, 86399}}) {
        const std::string out = rv::datefmt::format_date_time(format, when);
        if (out.empty()) __builtin_trap();  // the space between date and time is always there
    }
    return 0;
}
