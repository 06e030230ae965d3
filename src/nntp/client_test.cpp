// The command exchange over an in-memory transport: replies are queued in
// advance, what the client writes is checked afterwards.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "nntp/client.h"
#include "nntp/memory_transport.h"

using namespace rv;
using namespace std::chrono_literals;

namespace {

// Keeps a plain pointer to the transport so that a test can look at `written` and `chunks` after
// the client has taken ownership of it. The pointer is good only while `client` lives and holds
// that transport.
struct Scripted {
    // Must stay declared before `client`: make() runs as part of initializing `client` and sets
    // `mem`. In the other order the nullptr initializer would run afterwards and wipe the pointer.
    MemoryTransport* mem = nullptr;
    Client client;

    // Compression is off unless a test asks for it, although ConnectOptions turns it on by
    // default.
    explicit Scripted(std::vector<std::string> replies, Credentials creds = {}, bool compress = false)
        : client(make(std::move(replies), std::move(creds), compress)) {}

    Client make(std::vector<std::string> replies, Credentials creds, bool compress) {
        auto m = std::make_unique<MemoryTransport>();
        // The address is taken before `m` is moved into the client below.
        mem = m.get();
        for (auto& r : replies) m->chunks.push_back(std::move(r));
        ConnectOptions o;
        o.credentials = std::move(creds);
        o.compress = compress;
        o.timeout = 2s;
        return Client::make(std::move(m), o);
    }
};

Credentials user_pass() { return Credentials{Credentials::UserPass{"joe", "secret"}}; }

// A transport whose reads deliver one byte every `gap` (or never, when the
// script is empty), to check the time-outs.
class SlowTransport final : public Transport {
public:
    std::string script;
    std::chrono::milliseconds gap{0};
    asio::awaitable<IoResult<std::size_t>> read_some(std::span<char> buffer) override {
        // With an empty script the wait is an hour, far beyond any time-out used here, so the read
        // counts as one that never answers.
        asio::steady_timer t(co_await asio::this_coro::executor, script.empty() ? std::chrono::hours(1) : gap);
        // as_tuple hands a cancelled wait back as an error code instead of an exception, so it can
        // be returned as an IoError like any failed read.
        auto [ec] = co_await t.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) co_return std::unexpected(IoError{ec, {}});
        // One byte per call however large the buffer is, so a line of n bytes takes n gaps to
        // arrive.
        buffer[0] = script.front();
        script.erase(0, 1);
        co_return 1;
    }
    asio::awaitable<IoResult<std::size_t>> write_some(std::span<const char> d) override { co_return d.size(); }
    asio::awaitable<IoResult<void>> flush() override { co_return IoResult<void>{}; }
    asio::awaitable<IoResult<void>> shutdown() override { co_return IoResult<void>{}; }
};

}  // namespace

// The match ignores case and the log shows the verb in capitals. A PASS without an argument is
// masked as well.
TEST(Client, LogTextMasksLogin) {
    EXPECT_EQ(client::command_for_log("AUTHINFO USER joe"), "> AUTHINFO USER ***");
    EXPECT_EQ(client::command_for_log("authinfo pass secret"), "> AUTHINFO PASS ***");
    EXPECT_EQ(client::command_for_log("Authinfo Pass"), "> AUTHINFO PASS ***");
    EXPECT_EQ(client::command_for_log("GROUP misc.test"), "> GROUP misc.test");
}

TEST(Client, RefusesCommandsWithLineBreaks) {
    // The length 9 is needed for the third command: built from the bare literal, the view would
    // stop at the NUL and hold the valid command "GROUP a".
    for (std::string_view cmd : {std::string_view("GROUP a\r\nPOST"), std::string_view("GROUP a\nb"),
                                 std::string_view("GROUP a\0b", 9), std::string_view("X\r")}) {
        Scripted s({"200 never read\r\n"});
        auto r = run_blocking(s.client.send_command(cmd));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<NntpError::Protocol>());
        // An empty `written` shows that the check comes before the first byte is sent, so no part
        // of a refused command reaches the server.
        EXPECT_TRUE(s.mem->written.empty());
    }
}

TEST(Client, MultilineUnstuffsDots) {
    // One leading dot is dropped whether or not it was doubled: "..text" gives ".text" and ".text"
    // gives "text". A bare LF ends "plain" just as CR LF would, and the empty line is kept as an
    // empty string.
    Scripted s({"..\r\n..text\r\n.text\r\n\r\nplain\n.\r\nAFTER\r\n"});
    auto r = run_blocking(s.client.read_multiline());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<std::string>{".", ".text", "text", "", "plain"}));
    // What follows the dot line stays in the reader's buffer for the next read. Unlike
    // read_multiline, read_line keeps the line end.
    EXPECT_EQ(*run_blocking(s.client.read_line()), "AFTER\r\n");
}

TEST(Client, ClosedInsideBlock) {
    // The stream ends in the middle of the second line. The complete first line is not returned as
    // a partial result; the whole block fails.
    Scripted s({"line one\r\nline tw"});
    auto r = run_blocking(s.client.read_multiline());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<NntpError::Closed>());
}

TEST(Client, LineAndBlockCaps) {
    Scripted s({std::string(3000, 'x') + "\r\n", "ab\r\ncd\r\nef\r\n.\r\n"});
    auto line = run_blocking(s.client.read_line(1000));
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().text(), "protocol error: line longer than 1000 bytes");
    Scripted b({"ab\r\ncd\r\nef\r\n.\r\n"});
    // The three lines hold just 6 bytes of text, yet the bound of 10 is passed because the string
    // objects count too. The line limit of 100 plays no part.
    auto block = run_blocking(b.client.read_multiline(10, 100));
    ASSERT_FALSE(block);
    EXPECT_EQ(block.error().text(), "protocol error: reply longer than 10 bytes");
}

TEST(Client, GroupAndOver) {
    // The server spells the group "Misc.Test" although "misc.test" was asked for; both the result
    // and the current group take the server's spelling.
    Scripted s({"211 3 1 3 Misc.Test\r\n",
             "224 ok\r\n1\ts\tf\td\t<1@x>\t\t10\t1\r\nbad line\r\n2\ts\tf\td\t<2@x>\t\t10\t1\r\n3\tshort\r\n.\r\n",
             "423 none\r\n", "412 no group\r\n", "411 no such\r\n", "502 denied\r\n"});
    auto g = run_blocking(s.client.group("misc.test"));
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (GroupInfo{3, 1, 3, "Misc.Test"}));
    EXPECT_EQ(s.client.current_group(), "Misc.Test");
    auto o = run_blocking(s.client.over(1, 3));
    ASSERT_TRUE(o);
    // Of the four lines sent, "bad line" and the one with just "short" after its number lack the
    // fields of an overview and are skipped without failing the reply.
    ASSERT_EQ(o->size(), 2u);
    EXPECT_EQ((*o)[1].message_id, "<2@x>");
    // A 423 means no articles in the range and gives an empty list, while the 412 that follows is
    // an error.
    EXPECT_TRUE(run_blocking(s.client.over(5, 5))->empty());
    EXPECT_EQ(run_blocking(s.client.over(5, 5)).error().text(), "protocol error: no group selected");
    EXPECT_TRUE(run_blocking(s.client.group("nope")).error().is<NntpError::NoSuchGroup>());
    EXPECT_EQ(run_blocking(s.client.group("x")).error().text(), "server said 502: denied");
    // No OVER capability: XOVER, the range written with both ends.
    EXPECT_EQ(s.mem->written,
              "GROUP misc.test\r\nXOVER 1-3\r\nXOVER 5-5\r\nXOVER 5-5\r\nGROUP nope\r\nGROUP x\r\n");
}

TEST(Client, SkippedOverviewLinesCountTowardTheBound) {
    // Nothing but empty lines, far more than the bound allows: the reply is
    // refused at the bound instead of being read to its end.
    std::string endless = "224 ok\r\n";
    // These lines come to 400000 bytes, about six times the bound of 65536. They yield no overview
    // entries, so the bound has to count lines that are thrown away.
    for (int i = 0; i < 200000; ++i) endless += "\r\n";
    endless += ".\r\n";
    // The same lines, fewer than the bound: read through, nothing kept.
    std::string few = "224 ok\r\n";
    for (int i = 0; i < 10; ++i) few += "\r\n";
    few += "1\ts\tf\td\t<1@x>\t\t10\t1\r\n.\r\n";
    Scripted s({"211 3 1 3 misc.test\r\n", endless});
    ASSERT_TRUE(run_blocking(s.client.group("misc.test")));
    constexpr std::size_t bound = 64 * 1024;
    auto o = run_blocking(s.client.over(1, 3, bound));
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().text(), fmt::format("protocol error: reply longer than {} bytes", bound));
    ASSERT_FALSE(s.mem->chunks.empty());  // the rest of the reply was never read
    // More than half of the 400011 bytes must still be queued, which proves that reading stopped
    // early and not just that the result was an error.
    EXPECT_GT(s.mem->chunks.front().size(), endless.size() / 2);

    Scripted t({"211 3 1 3 misc.test\r\n", few});
    ASSERT_TRUE(run_blocking(t.client.group("misc.test")));
    auto kept = run_blocking(t.client.over(1, 3, bound));
    ASSERT_TRUE(kept) << kept.error().text();
    EXPECT_EQ(kept->size(), 1u);
}

TEST(Client, BadGroupReplyKeepsCurrentGroup) {
    // The second 211 lacks the group name. Its code alone must not change the current group; that
    // waits until the reply has been parsed.
    Scripted s({"211 1 2 3 a.b\r\n", "211 1 2 3\r\n"});
    ASSERT_TRUE(run_blocking(s.client.group("a.b")));
    auto r = run_blocking(s.client.group("c.d"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "protocol error: bad GROUP response: 1 2 3");
    EXPECT_EQ(s.client.current_group(), "a.b");
}

TEST(Client, LoginOn480ThenOneRetry) {
    // GROUP selected, then OVER gets 480: login, re-select, repeat.
    Scripted s({"211 1 1 1 a.b\r\n", "480 login first\r\n", "381 pass\r\n", "281 ok\r\n", "500 no caps\r\n",
             "211 1 1 1 a.b\r\n", "224 ok\r\n1\ts\tf\td\t<1@x>\t\t1\t1\r\n.\r\n"},
            user_pass());
    ASSERT_TRUE(run_blocking(s.client.group("a.b")));
    auto o = run_blocking(s.client.over(1, 1));
    ASSERT_TRUE(o) << o.error().text();
    EXPECT_EQ(o->size(), 1u);
    // The 500 in the script answers the CAPABILITIES sent after the login. That refusal neither
    // undoes the login nor stops the repeat.
    EXPECT_TRUE(s.client.logged_in());
    EXPECT_EQ(s.mem->written,
              "GROUP a.b\r\nXOVER 1-1\r\nAUTHINFO USER joe\r\nAUTHINFO PASS secret\r\nCAPABILITIES\r\n"
              "GROUP a.b\r\nXOVER 1-1\r\n");
}

TEST(Client, GroupAfter480IsNotReselectedSeparately) {
    // No group is selected when the 480 arrives, so the repeated command is the one GROUP sent
    // after the login. The 281 comes straight after the user name, so no AUTHINFO PASS is written.
    Scripted s({"480 login\r\n", "281 ok\r\n", "500 no\r\n", "211 1 1 1 a.b\r\n"},
            Credentials{Credentials::Passphrase{"pp"}});
    ASSERT_TRUE(run_blocking(s.client.group("a.b")));
    EXPECT_EQ(s.mem->written, "GROUP a.b\r\nAUTHINFO USER pp\r\nCAPABILITIES\r\nGROUP a.b\r\n");
}

TEST(Client, PassphraseIsUserAndPassword) {
    // The 381 asks for a password, and the same secret is sent again. The list read after the
    // login replaces the client's empty one.
    Scripted s({"381 more\r\n", "281 ok\r\n", "101 caps\r\nREADER\r\n.\r\n"},
               Credentials{Credentials::Passphrase{"open sesame"}});
    ASSERT_TRUE(run_blocking(s.client.authenticate()));
    EXPECT_TRUE(s.client.logged_in());
    EXPECT_TRUE(s.client.capability_list().has("READER"));
    EXPECT_EQ(s.mem->written, "AUTHINFO USER open sesame\r\nAUTHINFO PASS open sesame\r\nCAPABILITIES\r\n");
}

TEST(Client, AuthRequiredCases) {
    // Without credentials there is nothing to answer the 480 with, so the error is returned at
    // once and nothing more is written.
    Scripted none({"480 login\r\n"});
    EXPECT_TRUE(run_blocking(none.client.command("LIST ACTIVE")).error().is<NntpError::AuthRequired>());
    EXPECT_EQ(none.mem->written, "LIST ACTIVE\r\n");

    // The login succeeds but the repeat gets another 480. That ends the exchange, since a second
    // login round could go on for ever.
    Scripted twice({"480 login\r\n", "381 pass\r\n", "281 ok\r\n", "500 no\r\n", "480 still\r\n"}, user_pass());
    EXPECT_TRUE(run_blocking(twice.client.command("LIST ACTIVE")).error().is<NntpError::AuthRequired>());

    // The group is gone when it is selected again after the login. The caller gets that 411 as the
    // outcome of its ARTICLE command.
    Scripted reselect({"211 1 1 1 a.b\r\n", "480 login\r\n", "281 ok\r\n", "500 no\r\n", "411 gone\r\n"},
                   user_pass());
    ASSERT_TRUE(run_blocking(reselect.client.group("a.b")));
    EXPECT_EQ(run_blocking(reselect.client.command("ARTICLE 1")).error().text(), "server said 411: gone");

    Scripted refused({"480 login\r\n", "381 pass\r\n", "481 bad password\r\n"}, user_pass());
    EXPECT_EQ(run_blocking(refused.client.command("LIST")).error().text(),
              "authentication failed: 481 bad password");
}

TEST(Client, SetupWithoutCapabilitiesSendsModeReader) {
    // A refused CAPABILITIES leaves an empty list, so MODE READER is tried anyway. The list is
    // asked for again afterwards because the switch may change what the server offers.
    Scripted s({"500 what\r\n", "200 reader\r\n", "101 caps\r\nVERSION 2\r\nREADER\r\n.\r\n"});
    ASSERT_TRUE(run_blocking(s.client.setup()));
    EXPECT_EQ(s.mem->written, "CAPABILITIES\r\nMODE READER\r\nCAPABILITIES\r\n");
    EXPECT_TRUE(s.client.capability_list().has("READER"));
}

TEST(Client, SetupIgnoresRefusedModeReader) {
    // After the 502 the client keeps the list it already has and does not ask for a new one.
    Scripted s({"101 caps\r\nMODE-READER\r\n.\r\n", "502 no\r\n"});
    ASSERT_TRUE(run_blocking(s.client.setup()));
    EXPECT_EQ(s.mem->written, "CAPABILITIES\r\nMODE READER\r\n");
    EXPECT_TRUE(s.client.capability_list().has("MODE-READER"));
}

TEST(Client, CompressionLogsInFirstAndSkipsOnRefusal) {
    // login_early is not set, yet the login comes before COMPRESS. When it fails, set-up still
    // succeeds, COMPRESS is not sent and the connection stays plain.
    Scripted s({"101 caps\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n", "381 pass\r\n", "481 no\r\n"}, user_pass(),
            true);
    ASSERT_TRUE(run_blocking(s.client.setup()));
    EXPECT_FALSE(s.client.compression_stats());
    EXPECT_FALSE(s.client.logged_in());
    EXPECT_EQ(s.mem->written, "CAPABILITIES\r\nAUTHINFO USER joe\r\nAUTHINFO PASS secret\r\n");
}

TEST(Client, DataAfter206IsRefused) {
    // The three bytes share a chunk with the 206, so they can be read along with the status line,
    // before any decompressor is in place to take them.
    Scripted s({"101 caps\r\nCOMPRESS DEFLATE\r\n.\r\n", "206 go\r\n\x01\x02\x03"}, {}, true);
    auto r = run_blocking(s.client.setup());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "protocol error: server sent data before compression started");
}

TEST(Client, ServerDidNotCompress) {
    // Compression is optional: a 403 to COMPRESS leaves a working connection without statistics.
    Scripted s({"101 caps\r\nCOMPRESS DEFLATE\r\n.\r\n", "403 no\r\n"}, {}, true);
    ASSERT_TRUE(run_blocking(s.client.setup()));
    EXPECT_FALSE(s.client.compression_stats());
}

TEST(Client, ReadTimeouts) {
    {
        auto t = std::make_unique<SlowTransport>();  // never answers
        ConnectOptions o;
        o.timeout = 100ms;
        Client c = Client::make(std::move(t), o);
        auto start = std::chrono::steady_clock::now();
        auto r = run_blocking(c.read_status());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<NntpError::Timeout>());
        // The limit of 5 s is loose on purpose for slow machines, but far below the hour the
        // transport would wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    {
        // Bytes keep coming, but the whole line takes longer than the time-out.
        auto t = std::make_unique<SlowTransport>();
        // These 33 bytes at 20 ms each need about 660 ms. No single read comes near the 200 ms
        // time-out, so the test passes only if one deadline covers the whole line.
        t->script = "200 a greeting that trickles in\r\n";
        t->gap = 20ms;
        ConnectOptions o;
        o.timeout = 200ms;
        Client c = Client::make(std::move(t), o);
        auto r = run_blocking(c.read_status());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<NntpError::Timeout>());
    }
}

TEST(Client, GreetingCheck) {
    EXPECT_TRUE(client::check_greeting({200, "ok"}));
    EXPECT_TRUE(client::check_greeting({201, "no posting"}));
    // A 400 is a well-formed status line, so it is the code that gets it refused.
    EXPECT_EQ(client::check_greeting({400, "busy"}).error().text(), "server said 400: busy");
}
