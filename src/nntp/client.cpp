// Connecting, TLS, set-up and the command exchange of the NNTP client.
#include "nntp/client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/log.h"
#include "base/text.h"

namespace rv {

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Errors come back as values in a tuple instead of exceptions. The `||` in before() waits for the
// first side to succeed, so a read that failed by throwing would lose to the timer and be reported
// as a timeout instead of as its own error.
constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);
// Size of the client's read buffer, and so the most that one fill() can take from the transport.
constexpr std::size_t reader_size = 8192;

std::shared_ptr<spdlog::logger> logger() { return log::get("rv_nntp::client"); }

NntpError io_error(std::error_code ec) { return NntpError::Io{IoError{ec, {}}}; }
NntpError io_error(IoError e) { return NntpError::Io{std::move(e)}; }

// Runs `op` until `deadline`; nothing when the deadline came first (the
// operation is then cancelled).
template <typename T>
asio::awaitable<std::optional<T>> before(asio::awaitable<T> op, Clock::time_point deadline) {
    // An absolute deadline lets a caller spread one limit over several calls, as read_line_until()
    // does with its repeated fills.
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // The awaited group finishes once both sides have ended, the loser by cancellation. A
    // timed-out operation therefore no longer touches the caller's buffers or locals when this
    // returns.
    auto r = co_await (std::move(op) || timer.async_wait(nothrow));
    if (r.index() == 0) co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

// Makes room in `list` for one more element, growing it as a vector does
// but never past `limit` bytes of room together with `other` bytes held
// elsewhere; false when no room is left within the limit.
template <typename T>
bool room_for_one(std::vector<T>& list, std::size_t other, std::size_t limit) {
    // Spare capacity was already counted against the limit when it was reserved, so using it needs
    // no new check.
    if (list.size() < list.capacity()) return true;
    // With limit 1000, other 200 and 32-byte elements, fits is 800 / 32 = 25. A full list of 16
    // wants 32 but gets 25; once those 25 are used, want is again 25, not more than the size, and
    // the answer is false. The comparison before the subtraction keeps the unsigned value from
    // wrapping when other is over the limit.
    const std::size_t fits = limit > other ? (limit - other) / sizeof(T) : 0;
    const std::size_t want = std::min(std::max<std::size_t>(16, list.capacity() * 2), fits);
    if (want <= list.size()) return false;
    list.reserve(want);
    return true;
}

// A failed TCP_QUICKACK only costs latency: the server's Nagle and our
// delayed ACK would add ~40 ms to each multi-line reply.
void quick_ack(int fd) {
    // Linux does not keep this option set for good, so both transports call this again before each
    // read.
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// Plain TCP stream. A read of 0 bytes means the end of the stream, or an empty buffer; failures
// come back as IoError. connect_tls() recognises this type and takes the socket out of it to put
// TLS on top.
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(tcp::socket socket) : socket_(std::move(socket)) {}

    asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) override {
        // Once the stream has ended, asio's edge-triggered reactor would wait
        // for a readiness event that never comes: answer from memory.
        if (buffer.empty() || ended_) co_return 0;
        quick_ack(socket_.native_handle());
        auto [ec, n] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), nothrow);
        if (ec == asio::error::eof) {
            ended_ = true;
            co_return 0;
        }
        if (ec) co_return std::unexpected(IoError{ec, {}});
        co_return n;
    }
    asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> data) override {
        // May accept fewer bytes than offered; write_all_to() loops over the rest.
        auto [ec, n] = co_await socket_.async_write_some(asio::buffer(data.data(), data.size()), nothrow);
        if (ec) co_return std::unexpected(IoError{ec, {}});
        co_return n;
    }
    // Nothing is buffered in this class, so there is nothing to push out.
    asio::awaitable<IoResult<void>> flush() override { co_return IoResult<void>{}; }
    asio::awaitable<IoResult<void>> shutdown() override {
        std::error_code ec;
        // Closes the sending half alone: the peer sees the end of our data, while what it still
        // sends can be read.
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) co_return std::unexpected(IoError{ec, {}});
        co_return IoResult<void>{};
    }
    int native_socket() override { return socket_.native_handle(); }

    tcp::socket& socket() { return socket_; }

private:
    tcp::socket socket_;
    bool ended_ = false;
};

// TLS over a TCP socket it owns, with the same conventions as TcpTransport: 0 bytes for the end,
// IoError for failure. The handshake is not done here; connect_tls() runs it through stream()
// before handing the object out.
class TlsTransport final : public Transport {
public:
    TlsTransport(std::unique_ptr<asio::ssl::context> context, tcp::socket socket)
        : context_(std::move(context)), stream_(std::move(socket), *context_) {}

    asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) override {
        // The end is remembered here too, so later reads answer 0 without going back to the TLS
        // stream.
        if (buffer.empty() || ended_) co_return 0;
        quick_ack(native_socket());
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buffer.data(), buffer.size()), nothrow);
        // A peer that closes without close_notify ends the stream all the same.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
            ended_ = true;
            co_return 0;
        }
        if (ec) co_return std::unexpected(IoError{ec, {}});
        co_return n;
    }
    asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> data) override {
        auto [ec, n] = co_await stream_.async_write_some(asio::buffer(data.data(), data.size()), nothrow);
        if (ec) co_return std::unexpected(IoError{ec, {}});
        co_return n;
    }
    asio::awaitable<IoResult<void>> flush() override { co_return IoResult<void>{}; }
    asio::awaitable<IoResult<void>> shutdown() override {
        // This sends close_notify and waits for the peer's. A peer that simply drops the
        // connection instead gives eof or stream_truncated, and both count as a finished shutdown.
        auto [ec] = co_await stream_.async_shutdown(nothrow);
        if (ec && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated)
            co_return std::unexpected(IoError{ec, {}});
        co_return IoResult<void>{};
    }
    int native_socket() override { return stream_.lowest_layer().native_handle(); }

    asio::ssl::stream<tcp::socket>& stream() { return stream_; }

private:
    // Must also be declared before stream_, because members are initialised in that order and the
    // constructor builds stream_ from *context_.
    std::unique_ptr<asio::ssl::context> context_;  // outlives the stream
    asio::ssl::stream<tcp::socket> stream_;
    bool ended_ = false;
};

// Writes every byte, each write bounded by `timeout`, then flushes.
asio::awaitable<NntpResult<void>> write_all_to(Transport& t, std::string_view bytes,
                                               std::chrono::milliseconds timeout) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The result has two layers: an empty optional is a timeout, and a filled one holds either
        // the byte count or the I/O error. The deadline is set anew for each write, so a long body
        // may take longer than the timeout as long as it keeps moving.
        auto n = co_await before(t.write_some(bytes.substr(done)), Clock::now() + timeout);
        if (!n) co_return std::unexpected(NntpError::Timeout{});
        if (!*n) co_return std::unexpected(io_error(n->error()));
        // A write that accepts nothing would leave `done` unchanged and the loop running for ever,
        // so it is treated as an error.
        if (**n == 0) co_return std::unexpected(io_error(write_zero_error()));
        done += **n;
    }
    auto f = co_await before(t.flush(), Clock::now() + timeout);
    if (!f) co_return std::unexpected(NntpError::Timeout{});
    if (!*f) co_return std::unexpected(io_error(f->error()));
    co_return NntpResult<void>{};
}

// A DNS name as TLS accepts it: dot-separated labels of letters, digits,
// hyphens and underscores, none empty or over 63 bytes, at most 253 in all.
std::optional<std::string> dns_name_problem(std::string_view host) {
    if (host.empty()) return "empty name";
    // One trailing dot marks a fully qualified name and is allowed. A lone "." becomes empty here
    // and is then refused as an empty label.
    if (host.back() == '.') host.remove_suffix(1);
    if (host.size() > 253) return "name too long";
    std::size_t start = 0;
    // The `<=` matters for a name that still ends in a dot. "a.." is cut to "a.", the second pass
    // starts at 2, equal to the size, and finds the empty label; with `<` the name would pass.
    while (start <= host.size()) {
        auto dot = host.find('.', start);
        auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) return "empty label";
        if (label.size() > 63) return "label too long";
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
            if (!ok) return "invalid character in name";
        }
        if (label.front() == '-' || label.back() == '-') return "label starts or ends with a hyphen";
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return std::nullopt;
}

// TLS client settings: the system's trusted roots (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured), peer verification, TLS 1.2 or newer, no client
// certificate. Made anew for every connection.
NntpResult<std::unique_ptr<asio::ssl::context>> tls_config() {
    // The asio calls report failure by throwing and the direct OpenSSL call by its return value;
    // both end up as NntpError::Tls.
    try {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
        if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1)
            return std::unexpected(NntpError::Tls{"could not require TLS 1.2"});
        ctx->set_default_verify_paths();
        // This checks the chain against the trusted roots. Which name or address the certificate
        // must carry is set per connection in connect_tls().
        ctx->set_verify_mode(asio::ssl::verify_peer);
        return ctx;
    } catch (const std::system_error& e) {
        return std::unexpected(NntpError::Tls{e.code().message()});
    }
}

}  // namespace

std::string_view to_string(TlsMode mode) {
    switch (mode) {
        case TlsMode::None: return "None";
        case TlsMode::Implicit: return "Implicit";
        case TlsMode::StartTls: return "StartTls";
    }
    // Reached for a value outside the enumerators; the switch has no default label.
    return "None";
}

// Hides everything after the two login commands, matched without regard to case, so that neither
// user name nor password reaches the trace log. The prefixes are the ones authenticate() builds,
// so a change there must be repeated here. Other commands are escaped, since they can hold outside
// text.
std::string client::command_for_log(std::string_view command) {
    if (text::istarts_with_ascii(command, "AUTHINFO PASS")) return "> AUTHINFO PASS ***";
    if (text::istarts_with_ascii(command, "AUTHINFO USER")) return "> AUTHINFO USER ***";
    return "> " + log::escape_for_log(command);
}

NntpResult<void> client::check_greeting(const StatusLine& greeting) {
    // Both codes mean the server is ready; 201 adds that posting is not allowed, which does not
    // matter for connecting. Any other code is returned with the server's own text.
    if (greeting.code == 200 || greeting.code == 201) return {};
    return std::unexpected(NntpError::Server{greeting.code, greeting.text});
}

asio::awaitable<NntpResult<std::unique_ptr<Transport>>> client::connect_tcp(std::string_view host,
                                                                           std::uint16_t port,
                                                                           std::chrono::milliseconds timeout) {
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    tcp::socket socket(ex);
    std::string host_text(host);
    // Name lookup and connecting sit in one coroutine so that they share a single timeout. It
    // works through references to the locals around it, which is sound because before() returns
    // after the attempt has ended.
    auto attempt = [&]() -> asio::awaitable<NntpResult<void>> {
        auto [ec, results] = co_await resolver.async_resolve(host_text, std::to_string(port), nothrow);
        if (ec) co_return std::unexpected(io_error(ec));
        if (results.empty())
            co_return std::unexpected(io_error(IoError{std::make_error_code(std::errc::host_unreachable),
                                                       "could not resolve to any address"}));
        // Tries the resolved addresses in turn until one connects, so the error reported is that
        // of the last attempt.
        auto [cec, endpoint] = co_await asio::async_connect(socket, results, nothrow);
        (void)endpoint;
        if (cec) co_return std::unexpected(io_error(cec));
        co_return NntpResult<void>{};
    };
    auto r = co_await before(attempt(), Clock::now() + timeout);
    if (!r) co_return std::unexpected(NntpError::Timeout{});
    if (!*r) co_return std::unexpected(r->error());
    std::error_code ec;
    // Commands are short and each waits for its reply, so they should leave at once instead of
    // being held back to be joined with later data.
    socket.set_option(tcp::no_delay(true), ec);
    if (ec) co_return std::unexpected(io_error(ec));
    co_return std::make_unique<TcpTransport>(std::move(socket));
}

asio::awaitable<NntpResult<std::unique_ptr<Transport>>> client::connect_tls(std::unique_ptr<Transport> tcp_stream,
                                                                           std::string_view host,
                                                                           std::chrono::milliseconds timeout) {
    // The socket has to be moved out of the concrete class, so any other kind of transport, such
    // as one that already has TLS, is refused.
    auto* plain = dynamic_cast<TcpTransport*>(tcp_stream.get());
    if (!plain) co_return std::unexpected(NntpError::Tls{"TLS needs a plain TCP stream underneath"});
    std::string host_text(host);
    std::error_code addr_ec;
    // Whether the host parses as an address decides everything below: an address skips the DNS
    // name rules and SNI and is matched against the addresses in the certificate, a name against
    // its names.
    auto address = asio::ip::make_address(host_text, addr_ec);
    bool is_ip = !addr_ec;
    if (!is_ip) {
        if (auto problem = dns_name_problem(host))
            co_return std::unexpected(NntpError::Tls{fmt::format("bad host name {}: {}", host_text, *problem)});
    }
    auto ctx = tls_config();
    if (!ctx) co_return std::unexpected(ctx.error());
    // Takes the socket out of the old transport, leaving an empty shell that is then destroyed.
    // `plain` must not be used past the reset.
    auto tls = std::make_unique<TlsTransport>(std::move(*ctx), std::move(plain->socket()));
    tcp_stream.reset();
    // Borrowed from the TLS stream, which keeps ownership. The settings below must be made before
    // the handshake, which sends the server name and checks the certificate.
    SSL* ssl = tls->stream().native_handle();
    if (is_ip) {
        // No SNI for address literals; the certificate must name the address.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.to_string().c_str()) != 1)
            co_return std::unexpected(NntpError::Tls{"could not set the address to check"});
    } else {
        // Two separate jobs: the first call tells the server which name is wanted, the second
        // makes verification demand that name. Without the second, a valid certificate for some
        // other host would be accepted.
        if (SSL_set_tlsext_host_name(ssl, host_text.c_str()) != 1 || SSL_set1_host(ssl, host_text.c_str()) != 1)
            co_return std::unexpected(NntpError::Tls{"could not set the server name"});
        // A wildcard has to stand for a whole label: "*.b" can match, "w*.b" cannot.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    auto r = co_await before(tls->stream().async_handshake(asio::ssl::stream_base::client, nothrow),
                             Clock::now() + timeout);
    if (!r) co_return std::unexpected(NntpError::Timeout{});
    auto [ec] = *r;
    if (ec) {
        std::string text = ec.message();
        // The handshake error says little more than that verification failed; the verify result
        // adds the reason, such as an expired certificate.
        long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) text += fmt::format(": {}", X509_verify_cert_error_string(verify));
        co_return std::unexpected(NntpError::Tls{text});
    }
    co_return std::unique_ptr<Transport>(std::move(tls));
}

// Reads a status line straight from the transport, before a Client and its buffer exist. It takes
// one byte at a time so that nothing past the line feed is consumed: after the STARTTLS reply the
// following bytes belong to the TLS handshake and must still be in the socket.
asio::awaitable<NntpResult<StatusLine>> client::read_with_timeout(Transport& stream,
                                                                 std::chrono::milliseconds timeout) {
    std::string line;
    line.reserve(128);
    while (true) {
        char byte = 0;
        // The timeout starts again with each byte.
        auto n = co_await before(stream.read_some(std::span<char>(&byte, 1)), Clock::now() + timeout);
        if (!n) co_return std::unexpected(NntpError::Timeout{});
        if (!*n) co_return std::unexpected(io_error(n->error()));
        if (**n == 0) co_return std::unexpected(NntpError::Closed{});
        line.push_back(byte);
        // Stops after at most 4097 bytes even without a line feed, and parses what there is.
        if (byte == '\n' || line.size() > 4096) break;
    }
    auto status = StatusLine::parse(line);
    if (status) {
        auto log = logger();
        if (log->should_log(spdlog::level::trace))
            log->trace("< {} {}", status->code, log::escape_for_log(status->text));
    }
    co_return status;
}

// ---------------------------------------------------------------- Client ---

Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

// Builds the client around a transport without any I/O. The caller still has to take care of the
// greeting and run setup() before the client is ready for use.
Client Client::make(std::unique_ptr<Transport> transport, const ConnectOptions& options) {
    Client c;
    c.transport_ = std::move(transport);
    c.buffer_.resize(reader_size);
    c.credentials_ = options.credentials;
    c.timeout_ = options.timeout;
    c.login_early_ = options.login_early;
    c.compress_ = options.compress;
    return c;
}

// The options are taken by value so that they live in this coroutine's frame; the steps below hold
// views of and references to them across suspensions.
asio::awaitable<NntpResult<Client>> Client::connect(ConnectOptions options) {
    auto tcp_stream = co_await client::connect_tcp(options.host, options.port, options.timeout);
    if (!tcp_stream) co_return std::unexpected(tcp_stream.error());
    logger()->debug("connected host=\"{}\" port={} tls={}", log::escape_for_log(options.host), options.port,
                    to_string(options.tls));
    switch (options.tls) {
        case TlsMode::None: co_return co_await handshake(std::move(*tcp_stream), options);
        // TLS comes first here, so the greeting is read inside the encrypted stream by
        // handshake().
        case TlsMode::Implicit: {
            auto tls = co_await client::connect_tls(std::move(*tcp_stream), options.host, options.timeout);
            if (!tls) co_return std::unexpected(tls.error());
            co_return co_await handshake(std::move(*tls), options);
        }
        // The server greets in clear text and does not greet again after the TLS handshake. This
        // branch therefore reads the greeting itself, keeps it for the client and calls setup()
        // directly, since handshake() would wait for a second greeting.
        case TlsMode::StartTls: {
            // Valid until the transport is moved into connect_tls() below.
            auto& bare = **tcp_stream;
            auto greeting = co_await client::read_with_timeout(bare, options.timeout);
            if (!greeting) co_return std::unexpected(greeting.error());
            if (auto ok = client::check_greeting(*greeting); !ok) co_return std::unexpected(ok.error());
            logger()->trace("> STARTTLS");
            auto w = co_await write_all_to(bare, "STARTTLS\r\n", options.timeout);
            if (!w) co_return std::unexpected(w.error());
            auto reply = co_await client::read_with_timeout(bare, options.timeout);
            if (!reply) co_return std::unexpected(reply.error());
            if (reply->code != 382)
                co_return std::unexpected(
                    NntpError::Tls{fmt::format("server refused STARTTLS: {} {}", reply->code, reply->text)});
            auto tls = co_await client::connect_tls(std::move(*tcp_stream), options.host, options.timeout);
            if (!tls) co_return std::unexpected(tls.error());
            Client c = make(std::move(*tls), options);
            c.greeting_ = std::move(*greeting);
            auto s = co_await c.setup();
            if (!s) co_return std::unexpected(s.error());
            co_return c;
        }
    }
    co_return std::unexpected(NntpError::Protocol{"unknown TLS mode"});
}

// Unlike the STARTTLS path, the greeting is read through the client's own buffer. Bytes that
// arrive along with it stay there for the next read.
asio::awaitable<NntpResult<Client>> Client::handshake(std::unique_ptr<Transport> transport,
                                                      const ConnectOptions& options) {
    Client c = make(std::move(transport), options);
    auto greeting = co_await c.read_status();
    if (!greeting) co_return std::unexpected(greeting.error());
    c.greeting_ = std::move(*greeting);
    if (auto ok = client::check_greeting(c.greeting_); !ok) co_return std::unexpected(ok.error());
    auto s = co_await c.setup();
    if (!s) co_return std::unexpected(s.error());
    co_return c;
}

// Runs after the greeting, in a fixed order: capabilities, MODE READER, login, compression. Each
// step depends on what the one before it changed, and login has to come before compression because
// authenticate() refuses a compressed connection.
asio::awaitable<NntpResult<void>> Client::setup() {
    auto caps = co_await capabilities();
    if (!caps) co_return caps;
    // An empty list means that CAPABILITIES was refused or told us nothing, so MODE READER is
    // tried on the chance that it is needed. A refusal of it is not an error; a success may change
    // what the server offers, so the list is fetched again.
    if (capabilities_.has("MODE-READER") || capabilities_.lines.empty()) {
        auto r = co_await send_command("MODE READER");
        if (!r) co_return std::unexpected(r.error());
        if (r->code == 200 || r->code == 201) {
            auto again = co_await capabilities();
            if (!again) co_return again;
        }
    }
    if (login_early_ && !credentials_.is_none()) {
        auto a = co_await authenticate();
        if (!a) co_return a;
    }
    if (!compress_) co_return NntpResult<void>{};
    bool deflate = false;
    for (auto arg : capabilities_.args("COMPRESS")) deflate = deflate || text::iequals_ascii(arg, "DEFLATE");
    if (!deflate) co_return NntpResult<void>{};
    // With login_early_ off, login would normally wait for a 480 reply, but once compression is on
    // it is too late, so it is done now.
    if (!credentials_.is_none() && !logged_in_) {
        auto a = co_await authenticate();
        if (!a) {
            // Rejected credentials cost just the compression: the connection goes on uncompressed.
            // Other errors, such as a timeout or a closed connection, end the set-up.
            if (auto* failed = a.error().get<NntpError::AuthFailed>()) {
                logger()->warn("not compressing: couldn't log in first ({})", log::escape_for_log(failed->text));
                co_return NntpResult<void>{};
            }
            co_return a;
        }
    }
    auto r = co_await send_command("COMPRESS DEFLATE");
    if (!r) co_return std::unexpected(r.error());
    if (r->code != 206) {
        logger()->debug("server didn't compress: {} {}", r->code, log::escape_for_log(r->text));
        co_return NntpResult<void>{};
    }
    // Bytes already buffered would belong to the compressed layer.
    if (buffer_pos_ < buffer_len_)
        co_return std::unexpected(NntpError::Protocol{"server sent data before compression started"});
    auto stats = std::make_shared<SharedCompressionStats>();
    // The compressing stream takes over the old transport, so later reads and writes pass through
    // it. The statistics object is shared between the stream and this client.
    auto stream = std::make_unique<DeflateStream>(std::move(transport_));
    stream->attach_stats(stats);
    transport_ = std::move(stream);
    // The buffer keeps its full size, because fill() reads as much as the buffer is long.
    buffer_.assign(reader_size, '\0');
    buffer_pos_ = buffer_len_ = 0;
    // A non-null compression_ is also the sign that compression is on: authenticate() and
    // compression_stats() test it.
    compression_ = std::move(stats);
    logger()->debug("compression on");
    co_return NntpResult<void>{};
}

asio::awaitable<NntpResult<void>> Client::capabilities() {
    auto r = co_await send_command("CAPABILITIES");
    if (!r) co_return std::unexpected(r.error());
    if (r->code != 101) {
        // A server without the command is not an error. The old list is dropped so that nothing
        // relies on capabilities from an earlier state.
        capabilities_ = Capabilities{};
        co_return NntpResult<void>{};
    }
    // The line limit serves as the limit for the whole block too.
    auto block = co_await read_multiline(max_line_bytes, max_line_bytes);
    if (!block) co_return std::unexpected(block.error());
    capabilities_ = Capabilities::parse(*block);
    co_return NntpResult<void>{};
}

// Logs in and refreshes the capabilities, which may differ afterwards. Called from setup(), or
// from command() when the server demands a login.
asio::awaitable<NntpResult<void>> Client::authenticate() {
    if (credentials_.is_none()) co_return std::unexpected(NntpError::AuthRequired{});
    if (compression_) co_return std::unexpected(NntpError::AuthFailed{"can't log in on a compressed connection"});
    std::string user, password;
    if (auto* up = std::get_if<Credentials::UserPass>(&credentials_.value)) {
        user = up->user;
        password = up->password;
    } else if (auto* pp = std::get_if<Credentials::Passphrase>(&credentials_.value)) {
        // A passphrase is sent as both user name and password.
        user = password = pp->secret;
    }
    auto r = co_await send_command("AUTHINFO USER " + user);
    if (!r) co_return std::unexpected(r.error());
    // 381 asks for the password. A server content with the name alone answers 281 at once, and the
    // password is then not sent.
    if (r->code == 381) {
        r = co_await send_command("AUTHINFO PASS " + password);
        if (!r) co_return std::unexpected(r.error());
    }
    if (r->code != 281)
        co_return std::unexpected(NntpError::AuthFailed{fmt::format("{} {}", r->code, r->text)});
    // Set before the capabilities are read, so even if that fails command() will not try to log in
    // again.
    logged_in_ = true;
    logger()->debug("authenticated");
    co_return co_await capabilities();
}

std::optional<CompressionStats> Client::compression_stats() const {
    if (!compression_) return std::nullopt;
    return compression_->snapshot();
}

asio::awaitable<NntpResult<void>> Client::write_all(std::string_view bytes) {
    co_return co_await write_all_to(*transport_, bytes, timeout_);
}

// Sends one command and reads its status line; the body of a multi-line reply is left for
// read_block(). The set of forbidden characters is given with its length of 3, since a plain
// literal would end at the NUL and leave that character unchecked.
asio::awaitable<NntpResult<StatusLine>> Client::send_command(std::string_view command) {
    // A command is one line: outside text must not be able to end it early
    // and smuggle in a second command.
    if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        co_return std::unexpected(NntpError::Protocol{"refusing to send a command containing CR, LF or NUL"});
    auto log = logger();
    if (log->should_log(spdlog::level::trace)) log->trace("{}", client::command_for_log(command));
    std::string line;
    line.reserve(command.size() + 2);
    // Command and line end go out in one buffer; with no_delay set, two writes could become two
    // packets.
    line.append(command).append("\r\n");
    auto w = co_await write_all(line);
    if (!w) co_return std::unexpected(w.error());
    co_return co_await read_status();
}

// The bytes go out as they are: no dot-stuffing or closing dot line is added, and no reply is
// read. All of that is up to the caller.
asio::awaitable<NntpResult<void>> Client::send_data(std::string_view bytes) { co_return co_await write_all(bytes); }

asio::awaitable<NntpResult<StatusLine>> Client::read_status() {
    auto line = co_await read_line(max_line_bytes);
    if (!line) co_return std::unexpected(line.error());
    auto status = StatusLine::parse(*line);
    if (status) {
        auto log = logger();
        if (log->should_log(spdlog::level::trace))
            log->trace("< {} {}", status->code, log::escape_for_log(status->text));
    }
    co_return status;
}

// Replaces the buffer's contents, so it may be called only when everything in it has been used. A
// result of 0 means the end of the stream.
asio::awaitable<NntpResult<std::size_t>> Client::fill(Clock::time_point deadline) {
    // Cleared before the read, so that a timeout or error leaves an empty buffer and not old bytes
    // that would be read twice.
    buffer_pos_ = buffer_len_ = 0;
    auto n = co_await before(transport_->read_some(std::span<char>(buffer_.data(), buffer_.size())), deadline);
    if (!n) co_return std::unexpected(NntpError::Timeout{});
    if (!*n) co_return std::unexpected(io_error(n->error()));
    buffer_len_ = **n;
    co_return **n;
}

asio::awaitable<NntpResult<std::string>> Client::read_line_until(std::size_t max_bytes,
                                                                 Clock::time_point deadline) {
    std::string line;
    while (true) {
        if (buffer_pos_ < buffer_len_) {
            const char* start = buffer_.data() + buffer_pos_;
            std::size_t avail = buffer_len_ - buffer_pos_;
            auto* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
            // For "ab\ncd" take is 3: the line is "ab\n", and "cd" stays in the buffer for the
            // next call. Without a line feed everything available is taken and the loop reads on.
            std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : avail;
            // Checked before anything is copied, so the line never grows past max_bytes, line feed
            // included. On failure the rest of the line is still unread, and a further read would
            // start in the middle of it.
            if (line.size() + take > max_bytes)
                co_return std::unexpected(NntpError::Protocol{fmt::format("line longer than {} bytes", max_bytes)});
            // A line found whole in the buffer is allocated at its size, so
            // a block of short lines holds no unused room.
            if (line.empty()) line.assign(start, take);
            else line.append(start, take);
            buffer_pos_ += take;
            if (lf) co_return line;
        }
        auto n = co_await fill(deadline);
        if (!n) co_return std::unexpected(n.error());
        if (*n == 0) {
            // A last line without a line feed is still returned, so callers cannot count on one
            // being there. With nothing collected, the connection counts as closed.
            if (line.empty()) co_return std::unexpected(NntpError::Closed{});
            co_return line;
        }
    }
}

asio::awaitable<NntpResult<std::string>> Client::read_line(std::size_t max_bytes) {
    // One deadline covers the whole line, however many fills it takes.
    co_return co_await read_line_until(max_bytes, Clock::now() + timeout_);
}

std::size_t client::held_bytes(const std::string& s) {
    // A short string lives inside its own object; a longer one also holds a
    // heap block of its capacity plus the allocator's header.
    const auto* self = reinterpret_cast<const char*>(&s);
    // Data that points into the object itself means the short form. For a 32-byte string object
    // with capacity 100 on the heap, the result is 32 + 101 + 16 = 149, the 1 being the
    // terminating NUL.
    const bool inline_text = s.data() >= self && s.data() < self + sizeof s;
    return sizeof s + (inline_text ? 0 : s.capacity() + 1 + 16);
}

std::size_t client::held_bytes(const OverviewLine& o) {
    std::size_t n = sizeof o;
    // sizeof o already includes the string objects, so only what each holds outside itself is
    // added. The same goes for xref, whose string lies inside the optional.
    for (const std::string* s : {&o.subject, &o.from, &o.date, &o.message_id, &o.references})
        n += held_bytes(*s) - sizeof *s;
    if (o.xref) n += held_bytes(*o.xref) - sizeof *o.xref;
    return n;
}

// Reads a multi-line reply up to its dot line and passes each line, without line end and
// dot-stuffing, to `take`. `take` must return the total number of bytes the caller now holds; a
// value above max_block ends the reading with an error, which is also how a callback refuses a
// line.
asio::awaitable<NntpResult<void>> Client::read_block(std::size_t max_block, std::size_t max_line,
                                                     std::function<std::size_t(std::string&&)> take) {
    // The bound is on what the caller holds, not on the bytes received: a
    // line costs its string object and heap block whatever its length.
    std::size_t held = 0;
    // Each line has the time-out; the whole reply has it too, extended by one
    // second per min_reply_rate bytes received, so a server that trickles
    // lines cannot hold the connection for ever.
    const auto started = Clock::now();
    // Counts bytes as they arrived, including line ends and stuffed dots, because it measures the
    // server's speed, not memory.
    std::uint64_t received = 0;
    const auto too_long = [&] {
        return std::unexpected(NntpError::Protocol{fmt::format("reply longer than {} bytes", max_block)});
    };
    while (true) {
        // Multiplying before dividing keeps fractions of a second: half of min_reply_rate bytes
        // adds 500 ms, three times as many as the rate adds 3000 ms.
        const auto reply_deadline =
            started + timeout_ + std::chrono::milliseconds(received * 1000 / min_reply_rate);
        const auto deadline = std::min(Clock::now() + timeout_, reply_deadline);
        // The dot line and the line end are not held; past the room left the
        // reply is refused without reading the rest of the line.
        const std::size_t room = max_block - held + 3;
        auto line = co_await read_line_until(std::min(max_line, room), deadline);
        if (!line) {
            // When the room was the smaller limit, the line was refused because of the whole
            // reply's bound, so the error names that bound and not an odd line length.
            if (line.error().is<NntpError::Protocol>() && room < max_line) co_return too_long();
            co_return std::unexpected(line.error());
        }
        received += line->size();
        std::string& l = *line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // Must be tested before the dot is removed: a content line of a single dot arrives as ".."
        // and would otherwise be taken for the end.
        if (l == ".") co_return NntpResult<void>{};
        // A leading dot is doubled by the sender, so "..x" becomes ".x".
        if (l.size() > 1 && l.front() == '.') l.erase(0, 1);
        held = take(std::move(l));
        if (held > max_block) co_return too_long();
    }
}

asio::awaitable<NntpResult<std::vector<std::string>>> Client::read_multiline(std::size_t max_block,
                                                                             std::size_t max_line) {
    std::vector<std::string> lines;
    std::size_t text = 0;
    // The total is made of the text outside the string objects plus the vector's full capacity,
    // spare room included. With 32-byte strings and a large enough limit, the first short line
    // already counts 16 * 32 = 512 bytes.
    auto r = co_await read_block(max_block, max_line, [&](std::string&& l) {
        // One more than the bound makes read_block() stop with its too-long error; the line is not
        // stored.
        if (!room_for_one(lines, text, max_block)) return max_block + 1;
        lines.push_back(std::move(l));
        text += client::held_bytes(lines.back()) - sizeof(std::string);
        return text + lines.capacity() * sizeof(std::string);
    });
    if (!r) co_return std::unexpected(r.error());
    co_return lines;
}

// Sends a command and, if the server answers 480, logs in and sends it once more. The view must
// stay valid throughout, as the command may be sent twice.
asio::awaitable<NntpResult<StatusLine>> Client::command(std::string_view command) {
    auto r = co_await send_command(command);
    if (!r || r->code != 480) co_return r;
    if (logged_in_ || credentials_.is_none()) co_return std::unexpected(NntpError::AuthRequired{});
    auto a = co_await authenticate();
    if (!a) co_return std::unexpected(a.error());
    // The group is selected again after the login so that the repeated command runs against the
    // same group as before. A GROUP command selects its own, so it needs no such step.
    if (current_group_ && !text::istarts_with_ascii(command, "GROUP ")) {
        auto g = co_await send_command("GROUP " + *current_group_);
        if (!g) co_return g;
        if (g->code != 211) co_return std::unexpected(NntpError::Server{g->code, g->text});
    }
    r = co_await send_command(command);
    // A second 480 after a successful login is reported instead of starting another round.
    if (r && r->code == 480) co_return std::unexpected(NntpError::AuthRequired{});
    co_return r;
}

asio::awaitable<NntpResult<GroupInfo>> Client::group(std::string_view name) {
    auto r = co_await command("GROUP " + std::string(name));
    if (!r) co_return std::unexpected(r.error());
    if (r->code == 211) {
        auto info = client::parse_group_reply(r->text);
        // Remembered for the reselection in command(). It changes only after a 211 reply that
        // could be parsed, so a failed attempt keeps the earlier name, and it is taken from the
        // reply, not from the argument.
        if (info) current_group_ = info->name;
        co_return info;
    }
    if (r->code == 411) co_return std::unexpected(NntpError::NoSuchGroup{});
    co_return std::unexpected(NntpError::Server{r->code, r->text});
}

asio::awaitable<NntpResult<std::vector<OverviewLine>>> Client::over(std::uint64_t first, std::uint64_t last,
                                                                   std::size_t max_block) {
    // XOVER is the older name of the same command and is used when OVER was not advertised, which
    // includes servers without a capability list.
    const char* verb = capabilities_.has("OVER") ? "OVER" : "XOVER";
    // Both ends are included: 5 and 9 give "OVER 5-9".
    auto r = co_await command(fmt::format("{} {}-{}", verb, first, last));
    if (!r) co_return std::unexpected(r.error());
    if (r->code == 224) {
        // Parsed as the lines come, so only the parsed values are held.
        std::vector<OverviewLine> out;
        std::size_t fields = 0;
        // A skipped line costs what a kept one would, so a reply of nothing
        // but invalid lines meets the same bound as any other.
        std::size_t skipped = 0;
        auto block = co_await read_block(max_block, max_line_bytes, [&](std::string&& line) {
            if (auto parsed = OverviewLine::parse(line)) {
                // The skipped bytes count as used here as well, so the vector cannot grow into
                // room they have already taken.
                if (!room_for_one(out, fields + skipped, max_block)) return max_block + 1;
                out.push_back(std::move(*parsed));
                fields += client::held_bytes(out.back()) - sizeof(OverviewLine);
            } else {
                // A malformed line is dropped with a warning and the rest of the reply is still
                // read, so one bad article does not lose the whole range.
                skipped += sizeof(OverviewLine) + line.size();
                logger()->warn("skipping malformed overview line: {}",
                               log::escape_for_log(client::lossy_utf8(line)));
            }
            return fields + skipped + out.capacity() * sizeof(OverviewLine);
        });
        if (!block) co_return std::unexpected(block.error());
        co_return out;
    }
    if (r->code == 412) co_return std::unexpected(NntpError::Protocol{"no group selected"});
    // No articles in the range is an ordinary outcome and gives an empty list, not an error.
    if (r->code == 420 || r->code == 423) co_return std::vector<OverviewLine>{};
    co_return std::unexpected(NntpError::Server{r->code, r->text});
}

}  // namespace rv
