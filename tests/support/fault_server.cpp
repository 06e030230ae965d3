/*
 * Runs scripted TCP servers on the loopback address for tests of network faults. A FaultServer
 * accepts clients on its own thread and hands each to the script as a FaultConnection, one at a
 * time, so a second client waits until the script returns. Reads and writes go through TLS once
 * start_tls has been called, and through the plain socket before. A StalledListener never accepts,
 * so clients cannot get through to it.
 */
#include "support/fault_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace rv::harness {

namespace {

// Port 0 lets the system choose a free port, which getsockname then reads back into port in host
// byte order. The caller owns the returned descriptor.
int loopback_listener(int backlog, std::uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0)
        throw std::runtime_error("bind/listen failed");
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

FaultConnection::~FaultConnection() { close(); }

// May be called repeatedly, since each handle is reset once freed. SSL_free leaves the descriptor
// open, so it is closed separately. No TLS closing message is sent: the peer just sees the
// connection end.
void FaultConnection::close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Gives 0 for a closed peer, an error and a timeout alike, so callers cannot tell them apart.
long FaultConnection::raw_read(char* buf, std::size_t n) {
    if (fd_ < 0) return 0;
    if (ssl_) {
        int r = SSL_read(ssl_, buf, static_cast<int>(n));
        return r > 0 ? r : 0;
    }
    ssize_t r = ::recv(fd_, buf, n, 0);
    return r > 0 ? r : 0;
}

// Bytes after the line stay in pending_: "A\r\nB" gives "A" and keeps "B". A last line without LF
// gives nullopt but remains there for read_some.
std::optional<std::string> FaultConnection::read_line() {
    while (true) {
        auto lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char buf[4096];
        long n = raw_read(buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string FaultConnection::read_some() {
    if (!pending_.empty()) return std::exchange(pending_, {});
    char buf[4096];
    long n = raw_read(buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool FaultConnection::send(std::string_view bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        long n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                      : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // MSG_NOSIGNAL makes a plain write to a closed peer fail here instead of raising SIGPIPE.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

// Bytes already in pending_ do not reach the handshake, so nothing of it may have been read
// before. On failure close() frees what was created.
bool FaultConnection::start_tls(const std::string& cert_file, const std::string& key_file) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        return false;
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
}

void FaultConnection::wait_closed() {
    char buf[4096];
    while (raw_read(buf, sizeof buf) > 0) {
    }
}

FaultServer::FaultServer(Script script) : script_(std::move(script)) {
    listen_fd_ = loopback_listener(16, port_);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // Waking every 50 ms lets the thread notice stop_ without a client.
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            // A script must never hang the test program for long.
            timeval tv{20, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            FaultConnection conn(fd);
            script_(conn);
        }
    });
}

FaultServer::~FaultServer() {
    stop_ = true;
    // Joined before the descriptor is closed, because the thread still polls it; a running script
    // is waited for.
    thread_.join();
    ::close(listen_fd_);
}

StalledListener::StalledListener() {
    listen_fd_ = loopback_listener(0, port_);
    // Fill the accept queue; later connects then get no answer.
    for (int& f : fillers_) {
        // Non-blocking, so a connect that gets no answer does not hang the constructor. The
        // sockets stay open to keep their places in the queue.
        f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        (void)connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
}

StalledListener::~StalledListener() {
    for (int f : fillers_)
        if (f >= 0) ::close(f);
    ::close(listen_fd_);
}

}  // namespace rv::harness
