// The system clock as the message base and the filters count time: whole
// seconds since 1970.
#pragma once

#include <chrono>
#include <cstdint>

namespace rv {

// Whole seconds since 1970 by the system clock; a clock set before 1970
// counts as 0.
inline std::int64_t unix_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace rv
