// The client's reading of server replies: arbitrary server bytes, split into
// chunks by the first byte, read as the replies to a command, a multi-line
// block and an OVER, each block under a small memory bound that must hold.
#include <cstddef>
#include <cstdint>

#include "nntp/client.h"
#include "nntp/memory_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t bound = 64 * 1024;
    const std::size_t chunk = data[0] % 64 + 1;
    auto mem = std::make_unique<rv::MemoryTransport>();
    for (std::size_t i = 1; i < size; i += chunk)
        mem->chunks.emplace_back(reinterpret_cast<const char*>(data) + i, std::min(chunk, size - i));
    rv::ConnectOptions options;
    options.compress = false;
    rv::Client client = rv::Client::make(std::move(mem), options);
    rv::run_blocking([&]() -> asio::awaitable<int> {
        if (auto s = co_await client.send_command("ARTICLE 1"); !s) co_return 0;
        auto lines = co_await client.read_multiline(bound, bound);
        if (lines) {
            std::size_t held = 0;
            for (const auto& l : *lines) held += rv::client::held_bytes(l);
            if (held > bound) __builtin_trap();
        }
        auto over = co_await client.over(1, 2, bound);
        if (over) {
            std::size_t held = 0;
            for (const auto& o : *over) held += rv::client::held_bytes(o);
            if (held > bound) __builtin_trap();
        }
        co_return 0;
    }());
    return 0;
}
