// COMPRESS DEFLATE reading: arbitrary server bytes, split into chunks by the
// first byte, read through DeflateStream into a small buffer.
#include <cstddef>
#include <cstdint>

#include "nntp/deflate.h"
#include "nntp/memory_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = data[0] % 64 + 1;
    std::size_t room = data[0] / 64 * 100 + 1;
    auto mem = std::make_unique<rv::MemoryTransport>();
    for (std::size_t i = 1; i < size; i += chunk)
        mem->chunks.emplace_back(reinterpret_cast<const char*>(data) + i, std::min(chunk, size - i));
    rv::DeflateStream stream(std::move(mem));
    rv::run_blocking([&]() -> asio::awaitable<int> {
        std::vector<char> buf(room);
        std::size_t total = 0;
        while (total < (std::size_t{16} << 20)) {
            auto n = co_await stream.read_some(buf);
            if (!n || *n == 0) break;
            total += *n;
        }
        co_return 0;
    }());
    return 0;
}
