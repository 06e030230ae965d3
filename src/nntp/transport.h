// The byte stream under one NNTP connection: plain TCP, TLS over TCP, or the
// COMPRESS DEFLATE layer over either. Every operation is a coroutine on the
// caller's executor.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>

#include "nntp/io_error.h"

namespace rv {

class Transport {
public:
    virtual ~Transport() = default;

    // Reads at least one byte into `buffer` when it has room; 0 means the
    // end of the stream (or an empty buffer).
    virtual asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) = 0;
    // Writes some of `data`; a result of 0 means nothing could be written.
    virtual asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> data) = 0;
    // Sends everything written so far.
    virtual asio::awaitable<IoResult<void>> flush() = 0;
    // Ends the sending direction (TLS close_notify, TCP shutdown).
    virtual asio::awaitable<IoResult<void>> shutdown() = 0;
    // The socket underneath, for socket options; -1 when there is none.
    virtual int native_socket() { return -1; }
};

}  // namespace rv
