// The sentence a failed post shows, and the parsing of stored texts for the
// search index when one of them cannot be parsed.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

#include "core/test_util.h"
#include "core/worker.h"

// g++ 12 sees the strings inside the table's error variants as maybe
// uninitialised when it inlines their moves; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace rv {
namespace {

// Timeout and PostingNotPermitted get sentences of their own, the latter with the server's text in
// brackets. The other errors fall through to their plain text().
TEST(PostFailureText, SentencePerError) {
    struct Case {
        CoreError error;
        std::string want;
    };
    const Case cases[] = {
        {CoreError(NntpError::Timeout{}),
         "The server didn't answer in time. Your post may have gone through anyway: check the group before "
         "sending it again."},
        {CoreError(NntpError::PostingNotPermitted{"no posting here"}),
         "The server didn't allow this post (no posting here). If it needs a login, set your password or "
         "passphrase from the Server menu; some groups are read-only."},
        {CoreError(NntpError::Server{441, "posting failed"}), "server said 441: posting failed"},
        {CoreError(CoreError::UnknownServer{"news"}), "unknown server 'news'"},
        {CoreError(NntpError::AuthFailed{"bad password"}), NntpError(NntpError::AuthFailed{"bad password"}).text()},
    };
    for (const Case& c : cases) EXPECT_EQ(worker::post_failure_text(c.error), c.want);
}

// The parser is passed in, so the test can make one chosen text throw. The failing entry keeps its
// place and Message-ID with an empty text, and the entry after it is still parsed.
TEST(ParseBodiesForIndex, ATextThatCannotBeParsedGetsAnEmptyTextAndAWarning) {
    testing::LogCapture log("rv_core::worker");
    std::vector<std::pair<std::string, std::string>> bodies = {
        {"<a@x>", "raw a"}, {"<bad@x>", "raw bad"}, {"<c@x>", "raw c"}};
    auto texts = worker::parse_bodies_for_index(std::move(bodies), [](std::string_view raw) -> std::string {
        if (raw == "raw bad") throw std::runtime_error("cannot parse this");
        return "text of " + std::string(raw);
    });
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                         {"<a@x>", "text of raw a"}, {"<bad@x>", ""}, {"<c@x>", "text of raw c"}}));
    std::string written = log.text();
    // The log must carry the level, the Message-ID and the exception's own message, so that the
    // failing article can be found from the warning alone.
    EXPECT_NE(written.find("warning"), std::string::npos) << written;
    EXPECT_NE(written.find("<bad@x>"), std::string::npos) << written;
    EXPECT_NE(written.find("cannot parse this"), std::string::npos) << written;
}

TEST(ParseBodiesForIndex, RealArticlesGiveTheirBodyText) {
    // The second article ends right after the blank line that closes its header, so its body is
    // empty without any parse failure. The first is only searched for its words, which leaves line
    // endings open.
    auto texts = worker::parse_bodies_for_index(
        {{"<a@x>", "Subject: s\r\n\r\nHello body\r\n"}, {"<e@x>", "Subject: only a header\r\n\r\n"}},
        [](std::string_view raw) { return article::parse_article(raw).body; });
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].second.find("Hello body"), std::string::npos);
    EXPECT_EQ(texts[1].second, "");
}

// A message base that refuses the listing: one warning, and the task ends.
TEST(IndexBodies, AStoreErrorEndsTheTaskWithOneWarning) {
    testing::TempDir dir;
    testing::TestRuntime rt;
    auto [tx, rx] = make_event_channel();
    auto store = Store::open(dir.path() / "ravlo.db");
    ASSERT_TRUE(store);
    // Dropping the table through the raw connection, before the store moves into the context,
    // makes later statements that name it fail.
    ASSERT_EQ(sqlite3_exec(store->connection(), "DROP TABLE bodies", nullptr, nullptr, nullptr), SQLITE_OK);
    auto ctx = testing::make_context(std::move(tx), std::move(*store), rt);
    testing::LogCapture log("rv_core::worker");
    // The context is a parameter, not a capture: parameters are copied into the coroutine frame,
    // so the task holds its own reference however long the lambda object lives.
    rt.run([](std::shared_ptr<worker::WorkerContext> ctx) -> asio::awaitable<int> {
        co_await worker::index_bodies(std::move(ctx));
        co_return 0;
    }(ctx));
    std::string written = log.text();
    // The match stops at the prefix, as what follows is the database's own wording.
    EXPECT_NE(written.find("warning indexing stored articles for search: database error: "), std::string::npos)
        << written;
    EXPECT_FALSE(rx.try_receive());  // nobody is told but the log
    // Drops the test's reference while the log capture, runtime and temporary directory still
    // exist; at the end of the scope the log capture would go first.
    ctx.reset();
}

}  // namespace
}  // namespace rv
