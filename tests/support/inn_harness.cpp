/*
 * Runs the setup script at most once per process and turns the KEY=value lines it prints into an
 * InnServer. start() does the work, inn_server() keeps its result in a static, and inn() aborts
 * when that result is an error. A failure is kept like a success, so later calls get the same
 * error text and the script is not run again.
 */
#include "support/inn_harness.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace rv::harness {

namespace {

std::expected<InnServer, std::string> start() {
    // The quotes keep paths with spaces whole; 2>&1 puts the script's error output into the text
    // returned on failure.
    std::string cmd = std::string("'") + RV_INN_SCRIPT + "' setup '" + RV_INN_DIR + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::unexpected("could not run " + cmd);
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) return std::unexpected("inn-server setup failed:\n" + out);
    std::map<std::string, std::string> env;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        // Splits at the first '=', so PASS=a=b gives "a=b"; lines without one are skipped.
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A missing key reads as an empty string and gives port 0, which the check below rejects for
    // three ports.
    auto port = [&](const char* key) { return static_cast<std::uint16_t>(std::atoi(env[key].c_str())); };
    InnServer s;
    s.dir = env["INN_DIR"];
    s.host = env["HOST"];
    s.plain_port = port("PLAIN_PORT");
    s.tls_port = port("TLS_PORT");
    s.auth_port = port("AUTH_PORT");
    s.feed_port = port("FEED_PORT");
    s.ca_file = env["CA_FILE"];
    s.other_cert = env["OTHER_CERT"];
    s.other_key = env["OTHER_KEY"];
    s.user = env["USER"];
    s.pass = env["PASS"];
    s.user2 = env["USER2"];
    s.pass2 = env["PASS2"];
    if (!s.plain_port || !s.tls_port || !s.auth_port || s.ca_file.empty())
        return std::unexpected("inn-server setup printed no usable server:\n" + out);
    setenv("SSL_CERT_FILE", s.ca_file.c_str(), 1);
    return s;
}

}  // namespace

const std::expected<InnServer, std::string>& inn_server() {
    static const std::expected<InnServer, std::string> server = start();
    return server;
}

const InnServer& inn() {
    const auto& server = inn_server();
    if (!server) {
        std::fprintf(stderr, "the test news server could not be started: %s\n", server.error().c_str());
        std::abort();
    }
    return *server;
}

}  // namespace rv::harness
