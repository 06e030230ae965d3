// Feeds arbitrary bytes, line by line, through the overview-line parser and
// into the stored summary the header fetch makes of each line; the whole
// input also goes through the command-word check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "core/worker.h"
#include "nntp/reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace rv;

    const bool safe = worker::safe_command_word(bytes);
    if (safe && (bytes.empty() || bytes.find_first_of(" \t\r\n") != std::string_view::npos)) __builtin_trap();

    std::size_t pos = 0;
    while (pos <= bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        if (const auto line = OverviewLine::parse(bytes.substr(pos, end - pos))) {
            const ArticleSummary a = worker::summary_from_overview(*line);
            if (!text::is_valid_utf8(a.subject) || !text::is_valid_utf8(a.from_name) ||
                !text::is_valid_utf8(a.from_addr)) {
                __builtin_trap();
            }
            if (a.bytes < 0 || a.lines < 0 || a.artnum < 0) __builtin_trap();
            if (a.read || a.flagged || a.hidden || a.highlighted || a.bozo || a.notable) __builtin_trap();
        }
        pos = end + 1;
    }
    return 0;
}
