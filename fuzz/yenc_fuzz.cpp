// Fuzzes the yEnc and uuencode scanner with arbitrary article bodies, and
// checks that a file written by the yEnc writer always reads back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/binary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto scanned = rv::binary::extract_binaries(bytes);
    for (const auto& a : scanned.attachments) (void)rv::binary::safe_file_name(a.name);

    const auto round = rv::binary::extract_binaries(rv::binary::encode_yenc("fuzz.bin", bytes));
    if (round.attachments.size() != 1 || round.attachments[0].data != bytes || round.attachments[0].damage ||
        !round.text.empty()) {
        std::abort();
    }
    return 0;
}
