// Posting through the core: against INN (plain, with a login, a refused
// group, a cancel) and against a scripted server for the 440-then-login
// path INN does not take.
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "nntp/client.h"
#include "nntp/memory_transport.h"
#include "posting/core_run.h"
#include "support/fault_server.h"

namespace rv {
namespace {

using namespace testing;

// The tests' own groups ravlo.jobs.1 and ravlo.jobs.2, so that the shared
// fixture groups keep what other tests expect of them.
void make_post_groups() {
    // A function-local static runs the script once per process, however many tests call this. The
    // result is kept, so after a failure each later call fails as well without running the script
    // again.
    static const bool made = [] {
        std::string make = fmt::format("'{}' newgroups '{}' ravlo.jobs 2", RV_INN_SCRIPT, inn().dir);
        return std::system(make.c_str()) == 0;
    }();
    ASSERT_TRUE(made);
}

std::string unique_id(std::string_view tag) {
    static std::atomic<int> counter{0};
    auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return fmt::format("<{}.{}.{}.{}@ravlo.test>", tag, ::getpid(), now, counter++);
}

// `extra` holds finished header lines, each with its own CRLF. Left empty, the CRLF after it
// directly follows the Message-ID line and forms the blank line before the body. The body must
// bring its own CRLFs.
std::string article(const std::string& id, const std::string& newsgroups, const std::string& subject,
                    const std::string& body, const std::string& extra = "") {
    return fmt::format(
        "From: Core Tester <tester@ravlo.test>\r\nNewsgroups: {}\r\nSubject: {}\r\nMessage-ID: {}\r\n{}\r\n{}",
        newsgroups, subject, id, extra, body);
}

// The groups here are given to the core and are separate from the Newsgroups header inside the
// text, so a test can name a group twice here and once in the header.
CoreCommand post(std::string server, std::vector<std::string> groups, const std::string& id, std::string text) {
    return CoreCommand::Post{std::move(server), std::move(groups), id, std::move(text)};
}

ConnectOptions reader(std::uint16_t port) {
    ConnectOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.compress = false;
    o.timeout = 20s;
    return o;
}

// The status code of STAT for `id` on the plain port, and the body when asked.
struct OnServer {
    int code = 0;
    std::vector<std::string> body;
};

// Asks the server over a connection of its own, so the answer doesn't depend on what the core
// believes. A failed connection or command leaves code at 0, which matches none of the codes the
// tests expect: 222 for a body, 223 for an existing article, 430 for a missing one.
OnServer look_up(const std::string& id, bool with_body) {
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's frame across each co_await.
    return run_blocking([](std::string id, bool with_body) -> asio::awaitable<OnServer> {
        OnServer out;
        auto c = co_await Client::connect(reader(inn().plain_port));
        if (!c) co_return out;
        auto r = co_await c->command((with_body ? "BODY " : "STAT ") + id);
        if (!r) co_return out;
        out.code = r->code;
        // Only 222 is followed by lines of text. Reading on after 430 would wait for data that
        // never comes.
        if (with_body && r->code == 222) {
            auto lines = co_await c->read_multiline();
            if (lines) out.body = std::move(*lines);
        }
        co_return out;
    }(id, with_body));
}

// Follows a post all the way: the order of the events, the article as the server holds it, and the
// row the refresh leaves in the message base.
TEST(Posting, PostAppearsInTheGroupAndComesBackRead) {
    make_post_groups();
    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port, {"ravlo.jobs.1"})};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn [ravlo.jobs.1]"));

    std::size_t from = run.lines.size();
    std::string id = unique_id("post");
    // Lines starting with dots must arrive as written.
    std::string body = "Posted by the core test.\r\n.\r\n..two dots\r\nlast\r\n";
    // A group named twice is fetched, and reported, twice.
    run.send(post("inn", {"ravlo.jobs.1", "ravlo.jobs.2", "ravlo.jobs.1"}, id,
                  article(id, "ravlo.jobs.1,ravlo.jobs.2", "Core post", body)));
    // Each fetch reports its own result first (the second finds nothing new),
    // then the post reports the group once per naming.
    const std::string refreshed = "HeadersFetched inn ravlo.jobs.1 0";
    // Three lines with a count of 0 are due: one from the second fetch, which finds nothing new,
    // and two from the post's own reports. From the second round on, the search starts one past
    // the last match, or it would find the same line again.
    std::optional<std::size_t> done = from;
    for (int n = 0; n < 3 && done; ++n) done = run.wait_for_line(refreshed, *done + (n > 0));
    ASSERT_TRUE(done) << run.dump();
    // Lets any further line arrive, so that the checks at the end of the list really see the last
    // ones.
    run.settle();

    auto seen = run.since(from);
    ASSERT_GE(seen.size(), 4u) << run.dump();
    EXPECT_EQ(seen[0], "Status inn [Posting\u2026]");
    EXPECT_EQ(seen[1], "Status inn []");
    EXPECT_EQ(seen[2], "Posted inn " + id);
    // The closing lines are addressed from the back because the number of lines between them and
    // the start isn't fixed. The size check above keeps size() - 3 in range.
    EXPECT_EQ(seen[seen.size() - 1], refreshed);
    EXPECT_EQ(seen[seen.size() - 2], refreshed);
    EXPECT_TRUE(seen[seen.size() - 3].starts_with("Subscriptions inn [ravlo.jobs.1]")) << run.dump();
    for (const auto& line : seen) {
        EXPECT_FALSE(line.starts_with("Error")) << line;
        EXPECT_FALSE(line.starts_with("HeadersFetched inn ravlo.jobs.2")) << line;  // not subscribed
    }
    OnServer stored = look_up(id, true);
    EXPECT_EQ(stored.code, 222);
    // The dots come back exactly as in the body that was sent. The lone dot matters most, since
    // unescaped it would have ended the article there and lost \"last\".
    EXPECT_EQ(stored.body, (std::vector<std::string>{"Posted by the core test.", ".", "..two dots", "last"}));

    run.stop();
    auto store = Store::open(run.db_path());
    ASSERT_TRUE(store);
    EXPECT_EQ(query_int(*store, fmt::format("SELECT flags & 1 FROM articles WHERE message_id = '{}'", id)), 1);
}

TEST(Posting, RefusedPostGivesTheServersSentenceOnly) {
    make_post_groups();
    CoreRun run;
    Config config;
    // No group is subscribed, so no header fetch mixes its lines into the exact list checked
    // below.
    config.server = {inn_entry("inn", inn().plain_port)};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []"));

    std::size_t from = run.lines.size();
    std::string id = unique_id("refused");
    run.send(post("inn", {"ravlo.nopost"}, id, article(id, "ravlo.nopost", "Not allowed", "Body.\r\n")));
    auto failed = run.wait_for_prefix("PostFailed", from);
    ASSERT_TRUE(failed) << run.dump();
    // Settling first gives the count of three its meaning: a separate Error line after PostFailed
    // would be seen.
    run.settle();
    auto seen = run.since(from);
    ASSERT_EQ(seen.size(), 3u) << run.dump();
    EXPECT_EQ(seen[0], "Status inn [Posting\u2026]");
    EXPECT_EQ(seen[1], "Status inn []");
    // The wording after the code is the server's own and isn't compared.
    EXPECT_TRUE(seen[2].starts_with("PostFailed inn " + id + ": server said 441: ")) << seen[2];
    EXPECT_EQ(look_up(id, false).code, 430);

    // A server without a pool.
    from = run.lines.size();
    // The ID can be used again, as the server never took the article. The server name isn't in the
    // configuration, so the post has to fail without any connection.
    run.send(post("nowhere", {"ravlo.test"}, id, article(id, "ravlo.test", "x", "y\r\n")));
    ASSERT_TRUE(run.wait_for_prefix("PostFailed", from)) << run.dump();
    EXPECT_EQ(run.since(from).back(), "PostFailed nowhere " + id + ": unknown server 'nowhere'");
}

// The user name comes from the configuration, while the password is supplied separately, under the
// server's name. The article is then looked up on the plain port, which shows that it was really
// stored.
TEST(Posting, ServerThatNeedsALoginFirst) {
    make_post_groups();
    CoreRun run;
    Config config;
    Server s = inn_entry("auth", inn().auth_port);
    s.auth = Auth::UserPass;
    s.username = inn().user;
    config.server = {s};
    run.passwords["auth"] = inn().pass;
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions auth []"));

    std::size_t from = run.lines.size();
    std::string id = unique_id("login");
    run.send(post("auth", {"ravlo.jobs.1"}, id, article(id, "ravlo.jobs.1", "After a login", "Logged in.\r\n")));
    ASSERT_TRUE(run.wait_for_line("Posted auth " + id, from)) << run.dump();
    EXPECT_EQ(look_up(id, false).code, 223);
}

TEST(Posting, CancelOfOwnPost) {
    make_post_groups();
    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port)};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn []"));

    std::string id = unique_id("tocancel");
    run.send(post("inn", {"ravlo.jobs.1"}, id, article(id, "ravlo.jobs.1", "Soon gone", "Cancel me.\r\n")));
    // Needs no start position, because the ID is unique and no earlier line can hold it.
    ASSERT_TRUE(run.wait_for_line("Posted inn " + id)) << run.dump();
    // The article has to be there first. Otherwise the 430 at the end could also mean that it
    // never arrived.
    ASSERT_EQ(look_up(id, false).code, 223);

    std::string cancel_id = unique_id("cancel");
    // The Control header carries the cancel. The cancel is an article in its own right, with its
    // own ID, and has the same From line as the post it removes.
    std::string cancel = article(cancel_id, "ravlo.jobs.1", "cmsg cancel " + id, "Cancelled by its author.\r\n",
                                 "Control: cancel " + id + "\r\n");
    std::size_t from = run.lines.size();
    run.send(post("inn", {"ravlo.jobs.1"}, cancel_id, cancel));
    ASSERT_TRUE(run.wait_for_line("Posted inn " + cancel_id, from)) << run.dump();

    // The server carries the cancel out on its own time.
    int code = 0;
    // Up to 200 tries with 50 ms between them, so at least 10 seconds. The code is assigned inside
    // the condition and so still holds the last answer after the loop.
    for (int i = 0; i < 200 && (code = look_up(id, false).code) != 430; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(code, 430);
}

// A server that answers POST with 440 until the reader has logged in.
void refuse_until_login(harness::FaultConnection& c) {
    // Belongs to this one connection: a client that connects again has to log in again.
    bool logged_in = false;
    c.send("200 scripted server ready\r\n");
    while (auto line = c.read_line()) {
        if (*line == "CAPABILITIES") {
            // Offers both POST and a login, so nothing but the later 440 tells the client that it
            // must log in before posting.
            c.send("101 list\r\nVERSION 2\r\nREADER\r\nPOST\r\nAUTHINFO USER\r\n.\r\n");
        } else if (line->starts_with("AUTHINFO USER")) {
            c.send("381 password please\r\n");
        } else if (line->starts_with("AUTHINFO PASS")) {
            // Any user name is accepted; only the password decides, and it must match exactly.
            logged_in = *line == "AUTHINFO PASS secret";
            c.send(logged_in ? "281 welcome\r\n" : "481 no\r\n");
        } else if (*line == "POST") {
            if (!logged_in) {
                c.send("440 posting needs a login here\r\n");
                // A client sends no article after 440. The loop goes back to reading commands, so
                // a login and a second POST can follow on the same connection.
                continue;
            }
            c.send("340 go ahead\r\n");
            // The article has to be read up to its lone dot before the answer. Lines left over
            // would be taken for commands and answered with 500.
            while (auto data = c.read_line()) {
                if (*data == ".") break;
            }
            c.send("240 article received\r\n");
        } else if (*line == "QUIT") {
            c.send("205 bye\r\n");
            return;
        } else {
            c.send("500 what\r\n");
        }
    }
}

// Runs the same refusal twice. With a login set, the core must log in and post again without a
// trace of the 440; without one, the server's reason has to reach the user inside a longer
// explanation.
TEST(Posting, RefusalBeforeLoginLogsInWhenALoginIsSet) {
    harness::FaultServer server(refuse_until_login);
    struct Case {
        bool login;
        std::string want;
    };
    const Case cases[] = {
        {true, "Posted fault {}"},
        {false,
         "PostFailed fault {}: The server didn't allow this post (posting needs a login here). If it needs a login, "
         "set your password or passphrase from the Server menu; some groups are read-only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // A new core for each case, so neither the login nor the connection of the first can help
        // the second.
        CoreRun run;
        Config config;
        Server s = inn_entry("fault", server.port());
        if (c.login) {
            s.auth = Auth::UserPass;
            s.username = "me";
            run.passwords["fault"] = "secret";
        }
        config.server = {s};
        run.start(std::move(config));
        ASSERT_TRUE(run.wait_for_line("Subscriptions fault []"));
        std::size_t from = run.lines.size();
        std::string id = unique_id("fault");
        run.send(post("fault", {"any.group"}, id, article(id, "any.group", "x", "y\r\n")));
        // \"Post\" begins both Posted and PostFailed, so the wrong outcome ends the wait too and
        // shows up in the comparison instead of as a timeout. The \"Posting\" status doesn't
        // match, as its line starts with \"Status\".
        auto end = run.wait_for([](const std::string& l) { return l.starts_with("Post"); }, from);
        ASSERT_TRUE(end) << run.dump();
        // The pattern comes from the table at run time, so fmt::runtime is needed to pass it
        // without a compile-time check.
        EXPECT_EQ(run.lines[*end], fmt::format(fmt::runtime(c.want), id));
    }
}

}  // namespace
}  // namespace rv
