// The NNTP client against a scripted server, for faults a real server
// will not produce.
#include <mutex>
#include <zlib.h>

#include <gtest/gtest.h>

#include "nntp/client.h"
#include "nntp/coro_test.h"
#include "support/fault_server.h"
#include "support/inn_harness.h"
#include "support/memory_peak.h"

using namespace rv;
using namespace std::chrono_literals;
using rv::harness::FaultConnection;
using rv::harness::FaultServer;

namespace {

// Timeout tests pass a few hundred milliseconds here, and the rest keep 5 s as a backstop against
// hanging. Compression is off so that scripts can read and answer plain lines; a test that wants
// TLS, credentials or compression sets the field on the returned value.
ConnectOptions options(std::uint16_t port, std::chrono::milliseconds timeout = 5s) {
    ConnectOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.compress = false;
    o.timeout = timeout;
    return o;
}

// Commands the scripted server received, for checks after the exchange.
struct Log {
    // Guards `lines`, which the server's handler appends to while the test body may be reading.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& l) {
        std::lock_guard lock(mutex);
        lines.push_back(l);
    }
    // Returns a copy, so the caller can compare or count the lines after the lock is released.
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Answers CAPABILITIES with a short list (no MODE READER needed).
void greet(FaultConnection& c, std::string caps = "VERSION 2\r\nREADER\r\n") {
    // Scripts call this first. Once it returns, the next line they read is the first command after
    // the client's set-up, and the CAPABILITIES consumed here never reaches a test's log.
    c.send("200 scripted server ready\r\n");
    if (c.read_line() != "CAPABILITIES") return;
    // The closing dot is appended directly, so `caps` must end with a line break, or the dot would
    // join the last capability instead of ending the list.
    c.send("101 list\r\n" + caps + ".\r\n");
}

}  // namespace

// Each case gets its own server, which sends the greeting and returns. With the empty greeting the
// client therefore sees the connection close before any status line, while "hello there" fails
// because it does not begin with a status code.
TEST(FaultClient, BrokenGreeting) {
    struct Case {
        std::string greeting;
        std::string error;
    };
    const Case cases[] = {
        {"hello there\r\n", "protocol error: bad status line: hello there"},
        {"400 too busy\r\n", "server said 400: too busy"},
        {"", "server closed the connection"},
    };
    for (const auto& k : cases) {
        FaultServer server([&](FaultConnection& c) { c.send(k.greeting); });
        // The lambda is a temporary whose captures the coroutine uses after each suspension. This
        // is sound because run_test blocks until the body has finished, before the temporary is
        // destroyed at the end of the statement.
        run_test([&]() -> asio::awaitable<void> {
            auto c = co_await Client::connect(options(server.port()));
            CO_ASSERT_TRUE(!c);
            EXPECT_EQ(c.error().text(), k.error);
        }());
    }
}

// The server demands a login only after the group has been selected. The client has to log in, ask
// for the capabilities again, reselect the group and repeat the interrupted command, all inside
// one call to over().
TEST(FaultClient, LoginAfter480InTheMiddle) {
    Log log;
    FaultServer server([&](FaultConnection& c) {
        greet(c);
        while (auto l = c.read_line()) {
            // Logged before it is answered, so the size tested below includes the current command.
            // The first XOVER is entry 2 and gets 480; the repeated one is entry 7 and falls
            // through to the 224 branch. The 480 branch must therefore stay ahead of the other
            // XOVER branch.
            log.add(*l);
            if (*l == "GROUP misc.test") c.send("211 2 1 2 misc.test\r\n");
            else if (*l == "XOVER 1-2" && log.get().size() == 2) c.send("480 authentication required\r\n");
            else if (l->starts_with("AUTHINFO USER")) c.send("381 more\r\n");
            else if (l->starts_with("AUTHINFO PASS")) c.send("281 welcome\r\n");
            else if (*l == "CAPABILITIES") c.send("101 list\r\nREADER\r\n.\r\n");
            else if (*l == "XOVER 1-2") c.send("224 data\r\n1\ta\tb\tc\t<1@x>\t\t1\t1\r\n2\ta\tb\tc\t<2@x>\t\t1\t1\r\n.\r\n");
            else c.send("500 what\r\n");
        }
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.credentials = Credentials{Credentials::UserPass{"joe", "pw"}};
        auto c = co_await Client::connect(o);
        CO_ASSERT_OK(c);
        CO_ASSERT_OK(co_await c->group("misc.test"));
        auto over = co_await c->over(1, 2);
        CO_ASSERT_OK(over);
        EXPECT_EQ(over->size(), 2u);
    }());
    // The exact order matters: the second GROUP must come before the second XOVER, and neither
    // command may be sent a third time.
    EXPECT_EQ(log.get(), (std::vector<std::string>{"GROUP misc.test", "XOVER 1-2", "AUTHINFO USER joe",
                                                   "AUTHINFO PASS pw", "CAPABILITIES", "GROUP misc.test",
                                                   "XOVER 1-2"}));
}

// The status line and headers arrive whole, but the handler returns in the middle of a body line,
// without the final dot. The partial block must be reported as Closed and not returned as a short
// article.
TEST(FaultClient, BlockCutOff) {
    FaultServer server([](FaultConnection& c) {
        greet(c);
        if (c.read_line()) c.send("220 article follows\r\nPath: x\r\nSubject: cut\r\n\r\nhalf a li");
    });
    run_test([&]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(server.port()));
        CO_ASSERT_OK(c);
        auto r = co_await c->command("ARTICLE 1");
        CO_ASSERT_OK(r);
        auto block = co_await c->read_multiline();
        CO_ASSERT_TRUE(!block);
        EXPECT_TRUE(block.error().is<NntpError::Closed>()) << block.error().text();
    }());
}

TEST(FaultClient, OverlongStatusLine) {
    FaultServer server([](FaultConnection& c) {
        greet(c);
        // The four characters of "211 " put the line over the limit even before its line break is
        // counted.
        if (c.read_line()) c.send("211 " + std::string(max_line_bytes, 'x') + "\r\n");
        // Keeps the connection open, so that the client has to fail on the length and not on a
        // close.
        c.wait_closed();
    });
    run_test([&]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(server.port()));
        CO_ASSERT_OK(c);
        auto r = co_await c->group("a.b");
        CO_ASSERT_TRUE(!r);
        EXPECT_EQ(r.error().text(), "protocol error: line longer than 1048576 bytes");
    }());
}

// The handler never sends a byte. One server serves all three connections in turn: the plain one
// and the STARTTLS one wait for a greeting, the implicit TLS one for the handshake.
TEST(FaultClient, SilentServerTimesOut) {
    FaultServer server([](FaultConnection& c) { c.wait_closed(); });
    run_test([&]() -> asio::awaitable<void> {
        auto start = std::chrono::steady_clock::now();
        auto c = co_await Client::connect(options(server.port(), 300ms));
        CO_ASSERT_TRUE(!c);
        EXPECT_TRUE(c.error().is<NntpError::Timeout>()) << c.error().text();
        // A loose limit that only shows the wait was bounded; a tight one around 300 ms could fail
        // on a busy machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }());
    // The same before a TLS handshake, and during one.
    for (auto mode : {TlsMode::StartTls, TlsMode::Implicit}) {
        run_test([&]() -> asio::awaitable<void> {
            auto o = options(server.port(), 300ms);
            o.tls = mode;
            auto c = co_await Client::connect(o);
            CO_ASSERT_TRUE(!c);
            EXPECT_TRUE(c.error().is<NntpError::Timeout>()) << c.error().text();
        }());
    }
}

TEST(FaultClient, ConnectTimesOut) {
    // Here the time-out has to end the connection attempt itself, before there is any greeting to
    // wait for.
    rv::harness::StalledListener stalled;
    run_test([&]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(stalled.port(), 300ms));
        CO_ASSERT_TRUE(!c);
        EXPECT_TRUE(c.error().is<NntpError::Timeout>()) << c.error().text();
    }());
}

TEST(FaultClient, ConnectionRefusedAndBadNames) {
    std::uint16_t port;
    {
        // The server exists only to obtain a port number. Leaving the scope destroys it, so
        // nothing listens there when the client connects.
        FaultServer gone([](FaultConnection&) {});
        port = gone.port();
    }
    run_test([&]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(port));
        CO_ASSERT_TRUE(!c);
        EXPECT_TRUE(c.error().is<NntpError::Io>()) << c.error().text();
        auto o = options(port);
        // The .invalid domain is reserved and never resolves, so this fails in the name lookup. It
        // must give the same kind of error as a refused connection.
        o.host = "no-such-host.invalid";
        auto bad = co_await Client::connect(o);
        CO_ASSERT_TRUE(!bad);
        EXPECT_TRUE(bad.error().is<NntpError::Io>()) << bad.error().text();
    }());
}

TEST(FaultClient, CertificateForAnotherHost) {
    // Only the certificate and key come from the INN harness; the client talks to the scripted
    // server below.
    const auto& inn = rv::harness::inn_server();
    ASSERT_TRUE(inn) << inn.error();
    FaultServer server([&](FaultConnection& c) {
        if (c.start_tls(inn->other_cert, inn->other_key)) c.send("200 should never be read\r\n");
        c.wait_closed();
    });
    // The host is tried as a name and as a numeric address, since a certificate is matched
    // differently for each and both checks must refuse it.
    for (std::string host : {"localhost", "127.0.0.1"}) {
        run_test([&]() -> asio::awaitable<void> {
            auto o = options(server.port());
            o.host = host;
            o.tls = TlsMode::Implicit;
            auto c = co_await Client::connect(o);
            CO_ASSERT_TRUE(!c);
            EXPECT_TRUE(c.error().is<NntpError::Tls>()) << c.error().text();
            EXPECT_NE(c.error().text().find("mismatch"), std::string::npos) << c.error().text();
        }());
    }
}

TEST(FaultClient, StartTlsRefusedNeverFallsBack) {
    Log log;
    FaultServer server([&](FaultConnection& c) {
        c.send("200 ready\r\n");
        while (auto l = c.read_line()) {
            log.add(*l);
            // Every command gets the same refusal, so a client that carried on in plain text would
            // leave a second line in the log.
            c.send("502 no TLS here\r\n");
        }
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.tls = TlsMode::StartTls;
        auto c = co_await Client::connect(o);
        CO_ASSERT_TRUE(!c);
        EXPECT_EQ(c.error().text(), "TLS error: server refused STARTTLS: 502 no TLS here");
    }());
    // Exactly one command: nothing is sent in plain text before STARTTLS, and nothing after its
    // refusal.
    EXPECT_EQ(log.get(), std::vector<std::string>{"STARTTLS"});
}

TEST(FaultClient, StartTlsReplyIsReadByteByByteAndCut) {
    // The reply is cut after 4097 bytes; nothing past it is taken from the
    // socket, so the rest is still there for the TLS handshake (which then
    // fails on it).
    FaultServer server([&](FaultConnection& c) {
        c.send("200 ready\r\n");
        // The reply is 5006 bytes with its line break. After 4097 are read, 909 remain for the
        // handshake to fail on. Had the client swallowed them, the handshake would wait for bytes
        // that never come and end in a time-out instead of a TLS error.
        if (c.read_line()) c.send("382 " + std::string(5000, 'x') + "\r\n");
        c.wait_closed();
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.host = "localhost";
        o.tls = TlsMode::StartTls;
        auto c = co_await Client::connect(o);
        CO_ASSERT_TRUE(!c);
        EXPECT_TRUE(c.error().is<NntpError::Tls>()) << c.error().text();
    }());
    // A refusal makes the cut visible, because its text is quoted in the error: "502 " and 4093 of
    // the 5000 letters make 4097 bytes.
    FaultServer exact([&](FaultConnection& c) {
        c.send("200 ready\r\n");
        if (c.read_line()) c.send("502 " + std::string(5000, 'y') + "\r\n");
        c.wait_closed();
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(exact.port());
        o.tls = TlsMode::StartTls;
        auto c = co_await Client::connect(o);
        CO_ASSERT_TRUE(!c);
        EXPECT_EQ(c.error().text(), "TLS error: server refused STARTTLS: 502 " + std::string(4093, 'y'));
    }());
}

TEST(FaultClient, StartTlsBadGreeting) {
    Log log;
    FaultServer server([&](FaultConnection& c) {
        c.send("400 go away\r\n");
        while (auto l = c.read_line()) log.add(*l);
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.tls = TlsMode::StartTls;
        auto c = co_await Client::connect(o);
        CO_ASSERT_TRUE(!c);
        EXPECT_EQ(c.error().text(), "server said 400: go away");
    }());
    // After a bad greeting the client must give up without even trying STARTTLS.
    EXPECT_TRUE(log.get().empty());
}

TEST(FaultClient, BadTlsHostName) {
    FaultServer server([](FaultConnection& c) { c.wait_closed(); });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.host = "bad_host!";
        o.tls = TlsMode::Implicit;
        auto c = co_await Client::connect(o);
        CO_ASSERT_TRUE(!c);
        // The name may be rejected by the lookup or, if that lets it through, by the TLS host name
        // check, so either error is accepted.
        EXPECT_TRUE(c.error().text().starts_with("network error") ||
                    c.error().text().starts_with("TLS error: bad host name bad_host!: "))
            << c.error().text();
    }());
}

TEST(FaultClient, CorruptCompressedStream) {
    FaultServer server([](FaultConnection& c) {
        greet(c, "READER\r\nCOMPRESS DEFLATE\r\n");
        if (c.read_line() != "COMPRESS DEFLATE") return;
        c.send("206 compression on\r\n");
        // Waiting for the command ensures that compression is active on the client before the bad
        // bytes arrive, so they are inflated and not taken for a status line.
        c.read_some();  // the compressed command
        // The first byte has all bits set, which selects the reserved block type in raw deflate,
        // so inflating fails at once.
        c.send(std::string("\xff\xfe garbage that is not deflate", 30));
        c.wait_closed();
    });
    run_test([&]() -> asio::awaitable<void> {
        auto o = options(server.port());
        o.compress = true;
        auto c = co_await Client::connect(o);
        CO_ASSERT_OK(c);
        // Shows that compression was really negotiated; otherwise the garbage would only be tested
        // as a malformed plain line.
        CO_ASSERT_TRUE(c->compression_stats().has_value());
        auto r = co_await c->group("a.b");
        CO_ASSERT_TRUE(!r);
        EXPECT_TRUE(r.error().text().starts_with("network error: compressed data: ")) << r.error().text();
    }());
}

namespace {

// A compressor for the server side of COMPRESS DEFLATE (raw deflate, a sync
// flush after each piece).
struct Deflater {
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, as COMPRESS
    // DEFLATE requires.
    Deflater() { deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&z); }
    std::string operator()(std::string_view in) {
        // Leaves room for input that does not shrink, so one deflate call takes it all: a 13-byte
        // status line gets 13 + 0 + 64 = 77 bytes.
        std::string out(in.size() + in.size() / 100 + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // The sync flush pushes out everything given so far and ends on a byte boundary without
        // closing the stream, so the receiver can decode each piece as it arrives.
        deflate(&z, Z_SYNC_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    }
};

// A server that answers every command after the set-up with `status` and
// then `line` for ever, compressed when `compress` is set.
FaultServer endless_reply(std::string status, std::string line, bool compress) {
    // Captures by copy because the handler runs after this function has returned and its
    // parameters are gone.
    return FaultServer([=](FaultConnection& c) {
        // Made before the client connects, so the test's measure does not
        // count the server's own buffers.
        std::string chunk;
        while (chunk.size() < 65536) chunk += line;
        Deflater deflate;
        // Both pieces go through the same Deflater in the order they are sent, since the client
        // inflates the connection as one continuous stream.
        const std::string head = compress ? deflate(status) : status;
        const std::string piece = compress ? deflate(chunk) : chunk;
        chunk = std::string();
        greet(c, compress ? "READER\r\nCOMPRESS DEFLATE\r\n" : "READER\r\n");
        if (compress) {
            if (c.read_line() != "COMPRESS DEFLATE") return;
            c.send("206 compression on\r\n");
            c.read_some();  // the compressed command
        } else if (!c.read_line()) {
            return;
        }
        if (!c.send(head)) return;
        // Ends only when a send fails, which happens once the client has given up and closed the
        // connection.
        while (c.send(piece)) {
        }
    });
}

}  // namespace

// A reply without end costs no more memory than its bound, whatever its
// lines: empty lines, dot lines and minimal overview lines, plain and
// compressed (where a few bytes on the wire make megabytes of lines).
TEST(FaultClient, EndlessReplyStaysWithinItsBound) {
    // This is 1048576, the number in the expected error text; change both together.
    constexpr std::size_t bound = std::size_t{1} << 20;
    struct Case {
        std::string line;
        bool over;
    };
    // The doubled dot is an escaped line holding one dot, so it does not end the reply. Empty
    // lines carry no text at all, so they reach the bound only if the client also counts a cost
    // for each line.
    const Case cases[] = {
        {"\r\n", false},
        {"..\r\n", false},
        {"x\r\n", false},
        {"1\t\t\t\t\t\t\t\r\n", true},
    };
    for (bool compress : {false, true}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << "line " << testing::PrintToString(k.line) << " compressed " << compress);
            FaultServer server = endless_reply(k.over ? "224 overview\r\n" : "220 article\r\n", k.line, compress);
            run_test([&]() -> asio::awaitable<void> {
                auto o = options(server.port());
                o.compress = compress;
                auto c = co_await Client::connect(o);
                CO_ASSERT_OK(c);
                CO_ASSERT_TRUE(c->compression_stats().has_value() == compress);
                // Created after connecting, so that the measured growth covers reading the reply
                // and not the set-up.
                rv::harness::HeapPeak peak;
                std::string error;
                if (k.over) {
                    auto r = co_await c->over(1, 1000000000, bound);
                    CO_ASSERT_TRUE(!r);
                    error = r.error().text();
                } else {
                    CO_ASSERT_OK(co_await c->send_command("ARTICLE 1"));
                    auto r = co_await c->read_multiline(bound, bound);
                    CO_ASSERT_TRUE(!r);
                    error = r.error().text();
                }
                EXPECT_EQ(error, "protocol error: reply longer than 1048576 bytes");
                // The lines held, the room of their list, the reader's and
                // the inflater's buffers: a small multiple of the bound.
                EXPECT_LT(peak.growth(), 2 * bound);
            }());
        }
    }
}

// A server that sends a line well within the time-out, again and again, is
// cut off once the reply as a whole has taken too long.
TEST(FaultClient, TricklingReplyTimesOut) {
    // Each line comes 150 ms after the last, well inside the 400 ms time-out, so a timer restarted
    // by every read would never fire. The full reply would take 100 × 150 ms = 15 s.
    FaultServer server([](FaultConnection& c) {
        greet(c);
        if (!c.read_line()) return;
        c.send("220 article\r\n");
        for (int i = 0; i < 100; ++i) {
            if (!c.send("a line\r\n")) return;
            std::this_thread::sleep_for(150ms);
        }
        c.send(".\r\n");
    });
    run_test([&]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(server.port(), 400ms));
        CO_ASSERT_OK(c);
        CO_ASSERT_OK(co_await c->send_command("ARTICLE 1"));
        const auto start = std::chrono::steady_clock::now();
        auto r = co_await c->read_multiline();
        CO_ASSERT_TRUE(!r);
        EXPECT_TRUE(r.error().is<NntpError::Timeout>()) << r.error().text();
        // Far below the 15 s of the whole reply, so passing shows that the client stopped early.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }());
}
