// COMPRESS DEFLATE: a Transport that compresses what is written (raw
// DEFLATE, level 6, a sync flush per flush()) and inflates what is read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nntp/transport.h"

namespace rv {

// The four totals of one compressed connection.
struct CompressionStats {
    std::uint64_t read_compressed = 0;   // compressed bytes read
    std::uint64_t read_inflated = 0;     // bytes the inflater produced
    std::uint64_t written_plain = 0;     // bytes given to the compressor
    std::uint64_t written_compressed = 0;  // compressed bytes it produced

    bool operator==(const CompressionStats&) const = default;
};

// The totals shared between a DeflateStream and its client.
struct SharedCompressionStats {
    std::mutex mutex;
    CompressionStats totals;

    CompressionStats snapshot() {
        std::lock_guard lock(mutex);
        return totals;
    }
};

class DeflateStream final : public Transport {
public:
    explicit DeflateStream(std::unique_ptr<Transport> inner);
    ~DeflateStream() override;
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    void attach_stats(std::shared_ptr<SharedCompressionStats> stats);

    asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) override;
    // Takes all of `data` into the compressor; sends only when more than
    // 65536 compressed bytes were already pending.
    asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> data) override;
    asio::awaitable<IoResult<void>> flush() override;
    asio::awaitable<IoResult<void>> shutdown() override;
    int native_socket() override { return inner_->native_socket(); }

private:
    struct Zlib;

    asio::awaitable<IoResult<void>> write_pending();
    void publish();

    std::vector<char> input_;       // compressed bytes not yet inflated
    std::size_t input_len_ = 0;
    std::vector<char> pending_;     // compressed bytes not yet sent
    std::size_t pending_len_ = 0;
    std::size_t pending_sent_ = 0;  // how much of pending_ the inner stream took
    std::unique_ptr<Transport> inner_;
    std::unique_ptr<Zlib> z_;
    CompressionStats totals_;
    std::size_t input_pos_ = 0;
    std::shared_ptr<SharedCompressionStats> stats_;
    bool needs_flush_ = false;
    bool inner_ended_ = false;
    bool stream_ended_ = false;
};

}  // namespace rv
