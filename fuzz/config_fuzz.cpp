// Settings text of any shape must give a Config or an error, never a crash;
// whatever reads back must write out and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = rv::Config::parse(text, "fuzz.toml");
    if (config) {
        (void)config->validate();
        auto again = rv::Config::from_toml(config->to_toml());
        if (!again) std::abort();
        // NaN font sizes compare unequal; the text must still be stable.
        if (again->to_toml() != config->to_toml()) std::abort();
    } else {
        (void)config.error().text();
    }
    return 0;
}
