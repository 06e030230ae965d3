// A scripted NNTP server on loopback for what a real server will not do:
// broken greetings, 480 in the middle of an exchange, replies cut short,
// silence, a certificate for another host, broken compression.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace rv::harness {

// One accepted connection, driven by a script on the server's thread.
class FaultConnection {
public:
    explicit FaultConnection(int fd) : fd_(fd) {}
    ~FaultConnection();

    // One line without its CR LF; nothing when the client closed.
    std::optional<std::string> read_line();
    // Whatever bytes arrive next (for compressed data); empty when closed.
    std::string read_some();
    // False when the client has gone and not every byte was sent.
    bool send(std::string_view bytes);
    // Runs the server side of a TLS handshake; false when it failed.
    bool start_tls(const std::string& cert_file, const std::string& key_file);
    // Reads until the client closes the connection.
    void wait_closed();
    // Closes the connection now.
    void close();

private:
    long raw_read(char* buf, std::size_t n);

    int fd_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string pending_;
};

// Serves connections one after another with `script` until destroyed.
class FaultServer {
public:
    using Script = std::function<void(FaultConnection&)>;
    explicit FaultServer(Script script);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    Script script_;
    std::thread thread_;
};

// A loopback listener whose accept queue is full and never drained, so a
// connect to it does not complete; for connect time-outs.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    std::uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    int fillers_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::uint16_t port_ = 0;
};

}  // namespace rv::harness
