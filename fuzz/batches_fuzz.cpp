// Batches text of any shape must give Batches or an error, never a crash;
// whatever reads back must write out and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/batches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto batches = rv::Batches::from_toml(text);
    if (batches) {
        auto again = rv::Batches::from_toml(batches->to_toml());
        if (!again || !(*again == *batches)) std::abort();
    } else {
        (void)batches.error().text();
    }
    return 0;
}
