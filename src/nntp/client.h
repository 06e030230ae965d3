// One NNTP connection: how it is opened (TCP, TLS or STARTTLS, greeting,
// capabilities, MODE READER, login, COMPRESS DEFLATE) and how it talks
// (commands, status lines, multi-line blocks, GROUP and OVER).
//
// Every read is bounded by the time-out, and so are the connect, the TLS
// handshake and each write that makes no progress. TLS always checks the
// server's certificate and name; nothing turns that off.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "nntp/deflate.h"
#include "nntp/reply.h"
#include "nntp/transport.h"

namespace rv {

enum class TlsMode { None, Implicit, StartTls };

// "None", "Implicit", "StartTls": how the mode is written in the log.
std::string_view to_string(TlsMode mode);

struct Credentials {
    struct None {};
    struct UserPass {
        std::string user;
        std::string password;
    };
    // Sent both as the user name and as the password.
    struct Passphrase {
        std::string secret;
    };
    std::variant<None, UserPass, Passphrase> value;

    bool is_none() const { return std::holds_alternative<None>(value); }
};

// The settings of one connection attempt.
struct ConnectOptions {
    std::string host;
    std::uint16_t port = 119;
    TlsMode tls = TlsMode::None;
    Credentials credentials;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    bool login_early = false;
    bool compress = true;
};

template <typename T>
using NntpResult = std::expected<T, NntpError>;

class Client {
public:
    // Resolves, connects, runs TLS as asked, reads the greeting and sets the
    // connection up. Runs on the calling coroutine's executor.
    static asio::awaitable<NntpResult<Client>> connect(ConnectOptions options);
    // A client in its first state over `transport`.
    static Client make(std::unique_ptr<Transport> transport, const ConnectOptions& options);
    // Reads the greeting over `transport` and runs the set-up.
    static asio::awaitable<NntpResult<Client>> handshake(std::unique_ptr<Transport> transport,
                                                         const ConnectOptions& options);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    // Capabilities, MODE READER, early login and compression.
    asio::awaitable<NntpResult<void>> setup();
    // Sends CAPABILITIES and stores the answer (an empty list on a refusal).
    asio::awaitable<NntpResult<void>> capabilities();
    // Logs in with the client's credentials.
    asio::awaitable<NntpResult<void>> authenticate();

    // Writes one command line (without line end) and reads its status line.
    // A command holding CR, LF or NUL is refused and nothing is sent.
    asio::awaitable<NntpResult<StatusLine>> send_command(std::string_view command);
    // send_command, answering a 480 with a login and one repeat.
    asio::awaitable<NntpResult<StatusLine>> command(std::string_view command);
    asio::awaitable<NntpResult<StatusLine>> read_status();
    // One line with its line end; longer than `max_bytes` is a protocol error.
    asio::awaitable<NntpResult<std::string>> read_line(std::size_t max_bytes = max_line_bytes);
    // A block up to its dot line, lines without line ends, dots unstuffed.
    // A block holding more than `max_block` bytes of memory (text, string
    // objects and list room) or a line above `max_line` bytes is a protocol
    // error. Each line has the time-out; so has the whole block, extended by
    // a second per min_reply_rate bytes received.
    asio::awaitable<NntpResult<std::vector<std::string>>> read_multiline(std::size_t max_block = max_article_bytes,
                                                                         std::size_t max_line = max_article_bytes);
    // Writes raw bytes (POST data from client::dot_stuff) and flushes.
    asio::awaitable<NntpResult<void>> send_data(std::string_view bytes);

    asio::awaitable<NntpResult<GroupInfo>> group(std::string_view name);
    // The overview lines of a range; like read_multiline, the parsed lines
    // may hold at most `max_block` bytes of memory.
    asio::awaitable<NntpResult<std::vector<OverviewLine>>> over(std::uint64_t first, std::uint64_t last,
                                                                std::size_t max_block = max_list_bytes);

    const StatusLine& greeting() const { return greeting_; }
    const Capabilities& capability_list() const { return capabilities_; }
    const std::optional<std::string>& current_group() const { return current_group_; }
    bool logged_in() const { return logged_in_; }
    std::optional<CompressionStats> compression_stats() const;

private:
    Client() = default;

    asio::awaitable<NntpResult<std::size_t>> fill(std::chrono::steady_clock::time_point deadline);
    asio::awaitable<NntpResult<void>> write_all(std::string_view bytes);
    asio::awaitable<NntpResult<std::string>> read_line_until(std::size_t max_bytes,
                                                            std::chrono::steady_clock::time_point deadline);
    // Reads a block up to its dot line under the bounds of read_multiline,
    // handing each line to `take`, which keeps what it wants and returns
    // the bytes it now holds for the whole block.
    asio::awaitable<NntpResult<void>> read_block(std::size_t max_block, std::size_t max_line,
                                                 std::function<std::size_t(std::string&&)> take);

    std::unique_ptr<Transport> transport_;
    std::vector<char> buffer_;  // the reader's buffer
    std::size_t buffer_pos_ = 0;
    std::size_t buffer_len_ = 0;
    StatusLine greeting_;
    Capabilities capabilities_;
    std::optional<std::string> current_group_;
    Credentials credentials_;
    std::chrono::milliseconds timeout_{60000};
    bool login_early_ = false;
    bool compress_ = false;
    std::shared_ptr<SharedCompressionStats> compression_;
    bool logged_in_ = false;
};

namespace client {

// Nothing for a 200 or 201 greeting, else the error Server with its code and text.
NntpResult<void> check_greeting(const StatusLine& greeting);

// Opens a TCP connection (resolve and connect bounded by `timeout`) with
// no-delay set; the transport is plain TCP.
asio::awaitable<NntpResult<std::unique_ptr<Transport>>> connect_tcp(std::string_view host, std::uint16_t port,
                                                                   std::chrono::milliseconds timeout);
// Runs the TLS handshake over a plain TCP transport made by connect_tcp,
// checking the certificate for `host`.
asio::awaitable<NntpResult<std::unique_ptr<Transport>>> connect_tls(std::unique_ptr<Transport> tcp,
                                                                   std::string_view host,
                                                                   std::chrono::milliseconds timeout);
// One status line read a byte at a time, so nothing after it is taken from
// the stream (used before a TLS handshake); at most 4097 bytes.
asio::awaitable<NntpResult<StatusLine>> read_with_timeout(Transport& stream, std::chrono::milliseconds timeout);

// The memory a value holds: its object and its heap blocks.
std::size_t held_bytes(const std::string& s);
std::size_t held_bytes(const OverviewLine& o);

// The text written to the log for a command: AUTHINFO USER/PASS masked.
std::string command_for_log(std::string_view command);

}  // namespace client

}  // namespace rv
