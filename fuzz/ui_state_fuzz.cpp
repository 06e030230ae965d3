// A window-state file of any shape must parse or be refused, never crash;
// a parsed state must write out and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/ui_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto state = rv::ui_state::parse(text);
    if (!state) return 0;
    auto again = rv::ui_state::parse(rv::ui_state::format(*state));
    if (!again || !(*again == *state)) std::abort();
    return 0;
}
