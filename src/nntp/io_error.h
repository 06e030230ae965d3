// The I/O error of the NNTP client's byte streams.
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace rv {

// An I/O failure: the system's error code, with an optional text of our own
// that replaces the code's message ("compressed data: ...").
struct IoError {
    std::error_code code;
    std::string message;

    std::string text() const { return message.empty() ? code.message() : message; }
};

template <typename T>
using IoResult = std::expected<T, IoError>;

// The error of a write that took no byte.
IoError write_zero_error();

}  // namespace rv
