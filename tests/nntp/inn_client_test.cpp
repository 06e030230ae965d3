// The NNTP client against a real INN on loopback.
#include <chrono>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "nntp/client.h"
#include "nntp/coro_test.h"
#include "support/inn_harness.h"

using namespace rv;
using namespace std::chrono_literals;

namespace {

using harness::inn;

// Runs the client through connecting, logging in, reading, posting and compression against a live
// server. options() gives plain, uncompressed settings that a test then alters, and
// read_fixtures() is the shared proof that a connection, however it was set up, can select a group
// and read articles. Each test hands one or more coroutines to run_test and checks a result before
// dereferencing it. The server from inn() is shared by the tests, so counts of ravlo.test are
// compared with lower bounds.
ConnectOptions options(std::uint16_t port, TlsMode tls = TlsMode::None, std::string host = "127.0.0.1") {
    ConnectOptions o;
    o.host = std::move(host);
    o.port = port;
    o.tls = tls;
    o.compress = false;
    o.timeout = 20s;
    return o;
}

Credentials login(const std::string& user, const std::string& pass) {
    return Credentials{Credentials::UserPass{user, pass}};
}

// GROUP, OVER, ARTICLE, HEAD and BODY on a connected client.
asio::awaitable<void> read_fixtures(Client& c) {
    // The order matters: selecting the group gives the number range for over() and sets the group
    // in which the later HEAD by number is looked up.
    auto g = co_await c.group("ravlo.test");
    CO_ASSERT_OK(g);
    EXPECT_EQ(g->name, "ravlo.test");
    EXPECT_GE(g->count, 3u);
    auto over = co_await c.over(g->low, g->high);
    CO_ASSERT_OK(over);
    // Stops here when there are fewer than three entries, because the checks below index 0 to 2
    // directly.
    CO_ASSERT_TRUE(over->size() >= 3u);
    EXPECT_EQ((*over)[0].subject, "First test article");
    EXPECT_EQ((*over)[0].message_id, "<first@ravlo.test>");
    EXPECT_EQ((*over)[1].references, "<first@ravlo.test>");
    // The subject is expected as UTF-8, where the bytes c3 a9 are one accented letter.
    EXPECT_EQ((*over)[2].subject, "Caf\xc3\xa9 au lait");
    EXPECT_GT((*over)[0].bytes, 0u);
    EXPECT_TRUE((*over)[0].xref.has_value());

    // command() yields just the status line. The text block behind it has to be taken with
    // read_multiline() before the next command, or its lines would be read as the next reply.
    auto a = co_await c.command("ARTICLE <first@ravlo.test>");
    CO_ASSERT_OK(a);
    EXPECT_EQ(a->code, 220);
    auto article = co_await c.read_multiline();
    CO_ASSERT_OK(article);
    EXPECT_NE(std::find(article->begin(), article->end(), "Subject: First test article"), article->end());
    // The last element is the last body line, so the lone dot that ends the block on the wire must
    // not appear in the result.
    EXPECT_EQ(article->back(), "Second line.");

    // The number comes from the second overview entry, and the Message-ID check below shows that
    // it leads to the same article.
    auto h = co_await c.command(fmt::format("HEAD {}", (*over)[1].number));
    CO_ASSERT_OK(h);
    EXPECT_EQ(h->code, 221);
    auto head = co_await c.read_multiline();
    CO_ASSERT_OK(head);
    EXPECT_NE(std::find(head->begin(), head->end(), "Message-ID: <dots@ravlo.test>"), head->end());

    auto b = co_await c.command("BODY <dots@ravlo.test>");
    CO_ASSERT_OK(b);
    EXPECT_EQ(b->code, 222);
    auto body = co_await c.read_multiline();
    CO_ASSERT_OK(body);
    // On the wire a line that starts with a dot carries one more: "." travels as ".." and "..two
    // dots" as "...two dots". The result must have exactly that one dot removed, and a body line
    // "." must not end the block early.
    EXPECT_EQ(*body, (std::vector<std::string>{"Lines with dots follow.", ".", "..two dots", ".one dot", "end"}));

    // A refusal is still a successful command(): the code holds 430 and no block follows, so
    // nothing is read. group() below turns its refusal into a typed error instead.
    auto missing = co_await c.command("ARTICLE <missing@ravlo.test>");
    CO_ASSERT_OK(missing);
    EXPECT_EQ(missing->code, 430);
    EXPECT_TRUE((co_await c.group("ravlo.nonexistent")).error().is<NntpError::NoSuchGroup>());
}

}  // namespace

TEST(InnClient, PlainReadsEverything) {
    run_test([]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(inn().plain_port));
        CO_ASSERT_OK(c);
        // Both codes are good greetings: 200 allows posting and 201 does not.
        EXPECT_TRUE(c->greeting().code == 200 || c->greeting().code == 201);
        EXPECT_TRUE(c->capability_list().has("READER"));
        EXPECT_FALSE(c->compression_stats());
        co_await read_fixtures(*c);
    }());
}

TEST(InnClient, ListActive) {
    run_test([]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(inn().plain_port));
        CO_ASSERT_OK(c);
        auto r = co_await c->command("LIST ACTIVE");
        CO_ASSERT_OK(r);
        EXPECT_EQ(r->code, 215);
        // This read passes explicit limits for the whole block and for one line, where the other
        // reads rely on the defaults.
        auto block = co_await c->read_multiline(max_list_bytes, max_line_bytes);
        CO_ASSERT_OK(block);
        std::map<std::string, ActiveGroup> groups;
        for (const auto& line : *block) {
            auto g = client::parse_active_line(line);
            CO_ASSERT_TRUE(g.has_value());
            groups[g->name] = *g;
        }
        // The map's operator[] makes a default entry for an absent name, so a missing group shows
        // up through the compared values and not as a crash.
        EXPECT_EQ(groups["ravlo.test"].status, PostingStatus::Yes);
        EXPECT_GE(groups["ravlo.test"].high, 3u);
        EXPECT_EQ(groups["ravlo.nopost"].status, PostingStatus::No);
        EXPECT_EQ(groups["ravlo.moderated"].status, PostingStatus::Moderated);
        // Both marks are inclusive, hence the + 1: a range of 1 to 20000 holds 20000 articles.
        EXPECT_EQ(groups["ravlo.bulk"].high - groups["ravlo.bulk"].low + 1, 20000u);
    }());
}

TEST(InnClient, PostThenReadBack) {
    run_test([]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(inn().plain_port));
        CO_ASSERT_OK(c);
        // Clock ticks plus the process id make a fresh Message-ID for each run, since a server
        // refuses an article whose id it already has.
        auto id = fmt::format("<post.{}.{}@ravlo.test>", std::chrono::system_clock::now().time_since_epoch().count(),
                              getpid());
        std::string article = "From: Poster <poster@example.invalid>\nNewsgroups: ravlo.empty\n"
                              "Subject: Posted by the test\nMessage-ID: " + id +
                              "\n\nFirst line\n.\n.leading dot\n..two\nlast\n";
        auto r = co_await c->command("POST");
        CO_ASSERT_OK(r);
        // The article may be sent only after 340. Without that answer the server would read its
        // lines as commands.
        CO_ASSERT_TRUE(r->code == 340);
        // Stuffing turns "." into "..", ".leading dot" into "..leading dot" and "..two" into
        // "...two". Unstuffed, the line "." would end the article after "First line".
        CO_ASSERT_OK(co_await c->send_data(client::dot_stuff(article)));
        auto done = co_await c->read_status();
        CO_ASSERT_OK(done);
        EXPECT_EQ(done->code, 240) << done->text;
        auto b = co_await c->command("BODY " + id);
        CO_ASSERT_OK(b);
        EXPECT_EQ(b->code, 222);
        auto body = co_await c->read_multiline();
        CO_ASSERT_OK(body);
        // Reading back must undo the stuffing exactly, so the body equals the lines before
        // dot_stuff().
        EXPECT_EQ(*body, (std::vector<std::string>{"First line", ".", ".leading dot", "..two", "last"}));
    }());
}

TEST(InnClient, ImplicitTlsByNameAndAddress) {
    for (std::string host : {"localhost", "127.0.0.1"}) {
        // The coroutine uses host through the lambda's reference capture. The lambda object lives
        // until the end of this full expression, so the coroutine has to finish inside run_test.
        run_test([&]() -> asio::awaitable<void> {
            auto c = co_await Client::connect(options(inn().tls_port, TlsMode::Implicit, host));
            CO_ASSERT_OK(c);
            co_await read_fixtures(*c);
        }());
    }
}

TEST(InnClient, StartTls) {
    run_test([]() -> asio::awaitable<void> {
        auto c = co_await Client::connect(options(inn().plain_port, TlsMode::StartTls, "localhost"));
        CO_ASSERT_OK(c);
        // A capability list kept from before the handshake would still name STARTTLS, so its
        // absence shows that the list was read again over TLS.
        EXPECT_FALSE(c->capability_list().has("STARTTLS"));  // already on TLS
        co_await read_fixtures(*c);
    }());
}

TEST(InnClient, TlsNeedsATrustedCertificate) {
    // Must come before getenv: the variable has to be set by then, as a std::string can't be built
    // from a null pointer.
    inn();
    std::string saved = std::getenv("SSL_CERT_FILE");
    // Both variables point nowhere, so neither a certificate file nor a directory can supply a
    // root that would make the handshake succeed.
    setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    for (auto mode : {TlsMode::Implicit, TlsMode::StartTls}) {
        run_test([&]() -> asio::awaitable<void> {
            // Implicit TLS has its own port, while STARTTLS begins on the plain one. Both must
            // fail with the same error type.
            auto port = mode == TlsMode::Implicit ? inn().tls_port : inn().plain_port;
            auto c = co_await Client::connect(options(port, mode, "localhost"));
            CO_ASSERT_TRUE(!c);
            EXPECT_TRUE(c.error().is<NntpError::Tls>()) << c.error().text();
        }());
    }
    // The environment belongs to the whole process, so later TLS tests need the file setting back.
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
    unsetenv("SSL_CERT_DIR");
}

TEST(InnClient, LoginDuringSetup) {
    run_test([]() -> asio::awaitable<void> {
        auto o = options(inn().auth_port);
        o.credentials = login(inn().user, inn().pass);
        // Makes connect() itself log in, so logged_in() is true before any command is sent.
        o.login_early = true;
        auto c = co_await Client::connect(o);
        CO_ASSERT_OK(c);
        EXPECT_TRUE(c->logged_in());
        co_await read_fixtures(*c);
    }());
}

TEST(InnClient, LoginOnDemandAfter480) {
    run_test([]() -> asio::awaitable<void> {
        auto o = options(inn().auth_port);
        o.credentials = login(inn().user2, inn().pass2);
        auto c = co_await Client::connect(o);
        CO_ASSERT_OK(c);
        EXPECT_FALSE(c->logged_in());
        // The connection is not logged in yet. The client answers the server's demand with the
        // stored credentials and repeats the command, so the caller sees just the success.
        auto g = co_await c->group("ravlo.test");
        CO_ASSERT_OK(g);
        EXPECT_TRUE(c->logged_in());
        co_await read_fixtures(*c);
    }());
}

TEST(InnClient, RefusedLoginAndMissingCredentials) {
    run_test([]() -> asio::awaitable<void> {
        auto o = options(inn().auth_port);
        o.credentials = login(inn().user, "wrong password");
        o.login_early = true;
        auto c = co_await Client::connect(o);
        // With an early login the wrong password fails the whole connect, and there is no client
        // to use.
        CO_ASSERT_TRUE(!c);
        EXPECT_TRUE(c.error().is<NntpError::AuthFailed>()) << c.error().text();

        auto anonymous = co_await Client::connect(options(inn().auth_port));
        CO_ASSERT_OK(anonymous);
        EXPECT_TRUE((co_await anonymous->group("ravlo.test")).error().is<NntpError::AuthRequired>());

        // The same wrong password without the early login: connecting now works, and the failure
        // surfaces at the first command that needs a login.
        o.login_early = false;
        auto late = co_await Client::connect(o);
        CO_ASSERT_OK(late);
        auto g = co_await late->group("ravlo.test");
        EXPECT_TRUE(g.error().is<NntpError::AuthFailed>()) << g.error().text();
    }());
}

TEST(InnClient, CompressionOnAllModes) {
    struct Case {
        std::uint16_t port;
        TlsMode tls;
        bool with_login;
    };
    const Case cases[] = {
        {inn().plain_port, TlsMode::None, false},
        {inn().plain_port, TlsMode::StartTls, false},
        {inn().tls_port, TlsMode::Implicit, false},
        {inn().auth_port, TlsMode::None, true},
    };
    for (const auto& k : cases) {
        run_test([&]() -> asio::awaitable<void> {
            auto o = options(k.port, k.tls, "localhost");
            o.compress = true;
            if (k.with_login) o.credentials = login(inn().user, inn().pass);
            auto c = co_await Client::connect(o);
            CO_ASSERT_OK(c);
            CO_ASSERT_TRUE(c->compression_stats().has_value());
            // login_early is not set, yet the login is already done here: it can't follow once
            // compression is on, so connect() has to do it first.
            EXPECT_EQ(c->logged_in(), k.with_login);
            co_await read_fixtures(*c);
            auto st = *c->compression_stats();
            EXPECT_GT(st.read_compressed, 0u);
            // Overview and article text shrinks when compressed, so more bytes must come out of
            // the decompressor than went in.
            EXPECT_GT(st.read_inflated, st.read_compressed);
            EXPECT_GT(st.written_plain, 0u);
            // Once compressed, no further login is possible.
            if (k.with_login) {
                EXPECT_EQ((co_await c->authenticate()).error().text(),
                          "authentication failed: can't log in on a compressed connection");
            }
        }());
    }
}

// Fetches the 20,000 overview lines of ravlo.bulk with and without
// compression; prints the times (figures for the notes, not checked).
TEST(InnClient, TwentyThousandOverviewLines) {
    for (bool compress : {false, true}) {
        run_test([&]() -> asio::awaitable<void> {
            auto o = options(inn().plain_port);
            o.compress = compress;
            auto c = co_await Client::connect(o);
            CO_ASSERT_OK(c);
            EXPECT_EQ(c->compression_stats().has_value(), compress);
            auto g = co_await c->group("ravlo.bulk");
            CO_ASSERT_OK(g);
            // The clock covers over() alone; connecting and selecting the group stay outside the
            // figure.
            auto start = std::chrono::steady_clock::now();
            auto lines = co_await c->over(g->low, g->high);
            auto took = std::chrono::steady_clock::now() - start;
            CO_ASSERT_OK(lines);
            EXPECT_EQ(lines->size(), 20000u);
            EXPECT_EQ(lines->back().subject, "Bulk article number 20000 about a topic");
            std::string ratio;
            // Without compression there are no statistics, and the ratio stays empty in the
            // printed line.
            if (auto st = c->compression_stats())
                ratio = fmt::format(", {} compressed bytes for {}", st->read_compressed, st->read_inflated);
            std::printf("20000 overview lines %s compression: %.1f ms%s\n", compress ? "with" : "without",
                        std::chrono::duration<double, std::milli>(took).count(), ratio.c_str());
        }());
    }
}
