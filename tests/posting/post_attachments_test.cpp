// A post with attached files, built as the compose window builds it and sent
// through the core to the private INN server, read back from the server and
// parsed by our own article parser: the files come back byte for byte, in
// MIME and in yEnc.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

#include "message/article.h"
#include "message/compose.h"
#include "nntp/client.h"
#include "nntp/memory_transport.h"
#include "posting/core_run.h"
#include "support/inn_articles.h"

namespace rv {
namespace {

using namespace testing;

// The process id and the clock keep IDs apart between runs, and the counter keeps them apart
// within one. A news server refuses a Message-ID it already has, so a repeated ID would make the
// post fail.
std::string attachment_post_id() {
    static std::atomic<int> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return fmt::format("<attach.{}.{}.{}@ravlo.test>", ::getpid(), now, counter++);
}

// Three contents that are hard to carry: every byte value twice (512 bytes), lines that start with
// dots, and 150000 bytes of noise.
std::vector<Attachment> files() {
    auto file = [](std::string name, std::string data) {
        Attachment a;
        // The type is worked out first, as name and data are moved from in the next lines.
        a.mime_type = binary::sniff_mime_type(name, data);
        a.name = std::move(name);
        a.data = std::move(data);
        return a;
    };
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    // A fixed seed, and the standard fixes this generator's output, so each run sends the same
    // bytes.
    std::mt19937 gen(7);
    std::string random(150000, '\0');
    for (auto& c : random) c = static_cast<char>(gen() & 0xff);
    return {file("bytes.bin", all_bytes + all_bytes),
            file("dots.txt", ".\r\n..two\r\n.\r\nend\r\n"),
            file("noise.dat", random)};
}

TEST(PostingAttachments, FilesSentInEitherTransportComeBackTheSame) {
    const std::string make = fmt::format("'{}' newgroups '{}' ravlo.jobs 2", RV_INN_SCRIPT, inn().dir);
    ASSERT_EQ(std::system(make.c_str()), 0);
    CoreRun run;
    Config config;
    config.server = {inn_entry("inn", inn().plain_port, {"ravlo.jobs.1"})};
    run.start(std::move(config));
    ASSERT_TRUE(run.wait_for_line("Subscriptions inn [ravlo.jobs.1]"));

    const auto sent = files();
    for (const bool yenc : {false, true}) {
        SCOPED_TRACE(yenc ? "yEnc" : "MIME");
        PostDraft draft;
        draft.from = "Core Tester <tester@ravlo.test>";
        draft.newsgroups = {"ravlo.jobs.1"};
        draft.subject = yenc ? "Files in yEnc" : "Files in MIME";
        draft.body = "Three files.\n";
        draft.attachments = sent;
        draft.yenc = yenc;
        const std::string id = attachment_post_id();
        const auto now = static_cast<std::uint64_t>(std::time(nullptr));
        const std::size_t from = run.lines.size();
        // The same ID goes into the command and the article. The Posted line is matched by one,
        // and the article is fetched and checked by the other.
        run.send(CoreCommand::Post{"inn", draft.newsgroups, id, compose::build_article(draft, id, now, "Ravlo test")});
        ASSERT_TRUE(run.wait_for_line("Posted inn " + id, from)) << run.dump();

        const Article back = article::parse_article(harness::fetch_article(id));
        EXPECT_EQ(back.message_id, id);
        // Guards the indexing in the loop below.
        ASSERT_EQ(back.attachments.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(sent[i].name);
            EXPECT_EQ(back.attachments[i].name, sent[i].name);
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not the binary
            // data itself.
            EXPECT_TRUE(back.attachments[i].data == sent[i].data) << back.attachments[i].data.size() << " bytes";
            EXPECT_FALSE(back.attachments[i].damage);
        }
        // The written text must survive beside the files in both forms.
        EXPECT_NE(back.body.find("Three files."), std::string::npos);
    }
    run.stop();
}

}  // namespace
}  // namespace rv
