// The test programs' way to the project's private INN server
// (tests/inn/inn-server): started on first use in each program, shared by
// every program of one build through a folder under /tmp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace rv::harness {

struct InnServer {
    std::string dir;
    std::string host;  // 127.0.0.1
    std::uint16_t plain_port = 0;  // plain; STARTTLS, AUTHINFO and COMPRESS offered
    std::uint16_t tls_port = 0;    // TLS from the first byte
    std::uint16_t auth_port = 0;   // every command needs a login first
    std::uint16_t feed_port = 0;
    std::string ca_file;     // the test CA; SSL_CERT_FILE points here
    std::string other_cert;  // a certificate of the test CA for "other.invalid"
    std::string other_key;
    std::string user, pass;
    std::string user2, pass2;
};

// The running server, or why it could not be started. The first call runs
// "inn-server setup" (which installs INN when missing, starts it and posts
// the fixture articles once) and sets SSL_CERT_FILE to the test CA.
const std::expected<InnServer, std::string>& inn_server();

// The running server for tests that cannot go on without it: when it could
// not be started, the reason is printed and the test program stops.
const InnServer& inn();

}  // namespace rv::harness
