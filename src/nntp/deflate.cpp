/*
 * Wraps a transport so that what is written through it is compressed and what is read is inflated,
 * with separate zlib state for each direction. Reads inflate what is already buffered before they
 * wait for more from the inner transport. Writes collect compressed bytes in `pending_`, and a
 * flush must follow before the peer can count on seeing them. Both directions add to the same
 * totals, which are copied to the shared statistics under a mutex.
 */
#include "nntp/deflate.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace rv {

namespace {

constexpr std::size_t inner_read_size = 16384;
// Compressed bytes that may pile up before write_some sends them without waiting for a flush.
constexpr std::size_t pending_limit = 65536;

IoError compressor_error(int ret, const z_stream& s) {
    std::string what = s.msg ? s.msg : zError(ret);
    return IoError{std::make_error_code(std::errc::io_error), "compressor failed: " + what};
}

}  // namespace

// Lives on the heap because zlib's state points back to its z_stream, so the structs must not move
// once initialized.
struct DeflateStream::Zlib {
    z_stream in{};
    z_stream out{};
    Zlib() {
        // Negative window bits select raw deflate, without zlib header or checksum; both
        // directions use it.
        if (inflateInit2(&in, -15) != Z_OK) throw std::bad_alloc();
        if (deflateInit2(&out, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            // The destructor does not run when the constructor throws, so the inflater is released
            // by hand.
            inflateEnd(&in);
            throw std::bad_alloc();
        }
    }
    ~Zlib() {
        inflateEnd(&in);
        deflateEnd(&out);
    }
};

DeflateStream::DeflateStream(std::unique_ptr<Transport> inner)
    : input_(inner_read_size), pending_(4096), inner_(std::move(inner)), z_(std::make_unique<Zlib>()) {}

DeflateStream::~DeflateStream() = default;

void DeflateStream::attach_stats(std::shared_ptr<SharedCompressionStats> stats) {
    stats_ = std::move(stats);
    // Publishes at once, so the shared copy is current before the next transfer.
    publish();
}

void DeflateStream::publish() {
    if (!stats_) return;
    std::lock_guard lock(stats_->mutex);
    stats_->totals = totals_;
}

asio::awaitable<IoResult<std::size_t>> DeflateStream::read_some(std::span<char> buffer) {
    if (buffer.empty()) co_return 0;
    z_stream& s = z_->in;
    while (true) {
        std::size_t consumed = 0;
        if (!stream_ended_) {
            // The pointers are set anew for every call because `input_` may have been reallocated
            // and the caller's buffer changes.
            std::size_t avail = input_len_ - input_pos_;
            s.next_in = reinterpret_cast<Bytef*>(input_.data() + input_pos_);
            s.avail_in = static_cast<uInt>(avail);
            s.next_out = reinterpret_cast<Bytef*>(buffer.data());
            s.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
            uInt out_before = s.avail_out;
            // Comes before any read from the inner transport: zlib may still hold output that did
            // not fit the last buffer, and waiting for new bytes could then block for nothing.
            // With no input it reports Z_BUF_ERROR, which is not treated as a failure.
            int ret = inflate(&s, Z_SYNC_FLUSH);
            consumed = avail - s.avail_in;
            std::size_t produced = out_before - s.avail_out;
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                std::string what = ret == Z_NEED_DICT ? "a preset dictionary was requested"
                                   : s.msg            ? s.msg
                                                      : zError(ret);
                co_return std::unexpected(
                    IoError{std::make_error_code(std::errc::illegal_byte_sequence), "compressed data: " + what});
            }
            if (ret == Z_STREAM_END) stream_ended_ = true;
            totals_.read_compressed += consumed;
            totals_.read_inflated += produced;
            input_pos_ += consumed;
            if (input_pos_ == input_len_) input_pos_ = input_len_ = 0;
            if (produced > 0) {
                publish();
                co_return produced;
            }
        }
        if (stream_ended_ || inner_ended_) co_return 0;
        // Input can be used up without giving output, as with block headers, so inflate is tried
        // again before waiting.
        if (consumed > 0) continue;
        if (input_.size() < input_len_ + inner_read_size) input_.resize(input_len_ + inner_read_size);
        auto n = co_await inner_->read_some(std::span<char>(input_.data() + input_len_, inner_read_size));
        if (!n) co_return std::unexpected(n.error());
        if (*n == 0) inner_ended_ = true;
        input_len_ += *n;
    }
}

asio::awaitable<IoResult<void>> DeflateStream::write_pending() {
    while (pending_sent_ < pending_len_) {
        auto n = co_await inner_->write_some(
            std::span<const char>(pending_.data() + pending_sent_, pending_len_ - pending_sent_));
        if (!n) co_return std::unexpected(n.error());
        // A write of zero bytes would otherwise repeat this loop for ever.
        if (*n == 0) co_return std::unexpected(write_zero_error());
        // Progress is kept in the member, so after a failed write the bytes already sent are not
        // sent twice.
        pending_sent_ += *n;
    }
    pending_sent_ = pending_len_ = 0;
    co_return IoResult<void>{};
}

asio::awaitable<IoResult<std::size_t>> DeflateStream::write_some(std::span<const char> data) {
    // Checked before compressing, so one large write can still take `pending_` past the limit.
    if (pending_len_ > pending_limit) {
        auto w = co_await write_pending();
        if (!w) co_return std::unexpected(w.error());
    }
    z_stream& s = z_->out;
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t remaining = data.size() - done;
        // A first guess that the loop can correct: 1000 bytes left ask for 756 bytes of room.
        std::size_t room = remaining / 2 + 256;
        if (pending_.size() - pending_len_ < room) pending_.resize(pending_len_ + room);
        std::size_t avail_in = std::min<std::size_t>(remaining, UINT32_MAX);
        std::size_t avail_out = std::min<std::size_t>(pending_.size() - pending_len_, UINT32_MAX);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + done));
        s.avail_in = static_cast<uInt>(avail_in);
        s.next_out = reinterpret_cast<Bytef*>(pending_.data() + pending_len_);
        s.avail_out = static_cast<uInt>(avail_out);
        int ret = deflate(&s, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_BUF_ERROR) co_return std::unexpected(compressor_error(ret, s));
        std::size_t consumed = avail_in - s.avail_in;
        std::size_t produced = avail_out - s.avail_out;
        totals_.written_plain += consumed;
        totals_.written_compressed += produced;
        pending_len_ += produced;
        done += consumed;
        if (ret == Z_BUF_ERROR && consumed == 0 && produced == 0) {
            // No progress for lack of room: give the compressor more.
            pending_.resize(pending_.size() * 2);
        }
    }
    needs_flush_ = true;
    co_return data.size();
}

asio::awaitable<IoResult<void>> DeflateStream::flush() {
    // Without new data no further sync marker is produced, but leftover pending bytes are still
    // written below.
    if (needs_flush_) {
        z_stream& s = z_->out;
        while (true) {
            if (pending_.size() - pending_len_ < 256) pending_.resize(pending_len_ + 256);
            std::size_t avail_out = std::min<std::size_t>(pending_.size() - pending_len_, UINT32_MAX);
            s.next_in = nullptr;
            s.avail_in = 0;
            s.next_out = reinterpret_cast<Bytef*>(pending_.data() + pending_len_);
            s.avail_out = static_cast<uInt>(avail_out);
            // Z_SYNC_FLUSH ends the output on a byte boundary, so the peer can inflate everything
            // written so far.
            int ret = deflate(&s, Z_SYNC_FLUSH);
            if (ret != Z_OK && ret != Z_BUF_ERROR) co_return std::unexpected(compressor_error(ret, s));
            std::size_t produced = avail_out - s.avail_out;
            totals_.written_compressed += produced;
            pending_len_ += produced;
            // Room left over means the compressor has nothing more to give; a full buffer calls
            // for another round.
            if (s.avail_out > 0) break;
        }
        needs_flush_ = false;
        publish();
    }
    auto w = co_await write_pending();
    if (!w) co_return w;
    co_return co_await inner_->flush();
}

asio::awaitable<IoResult<void>> DeflateStream::shutdown() {
    // Flushes first because bytes accepted by write_some may still be waiting in `pending_`.
    auto f = co_await flush();
    if (!f) co_return f;
    co_return co_await inner_->shutdown();
}

}  // namespace rv
