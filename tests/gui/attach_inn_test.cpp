// A post with an attached file, written in a real compose window and sent
// with Ctrl+Enter to the private INN server, in MIME and in yEnc: the
// article the server then holds, read by our own parser, carries the file
// byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/testing.h"
#include "config/config.h"
#include "gui/demo_window.h"
#include "message/article.h"
#include "nntp/client.h"
#include "nntp/memory_transport.h"
#include "reading/reading_support.h"
#include "support/inn_articles.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rv::testing::write_file;

// Run once with MIME and once with yEnc.
class AttachInnTest : public DemoWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AttachInnTest, SentAttachmentComesBackTheSame) {
    const bool yenc = GetParam();
    const std::string group = reading_test::unique("ravlo.attachwin");
    reading_test::new_group(group);
    std::string bytes;
    std::mt19937 gen(3);
    for (int i = 0; i < 30000; ++i) bytes += static_cast<char>(gen() & 0xff);
    bytes += ".\r\n..\r\n=ybegin\r\n";

    write_file(data.path() / "payload.bin", bytes);
    Config config;
    Identity me;
    me.name = "Tester";
    me.from = "Tester <tester@ravlo.test>";
    config.identity.push_back(me);
    config.server.push_back(reading_test::inn_server_config("inn", {{group, reading_test::subscribed_group()}}));
    ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));

    std::vector<std::string> args;
    if (yenc) args.push_back("--yenc");
    launch(RV_ATTACH_DEMO, "New post: Files \xe2\x80\x94 Ravlo", args, "attach");
    ASSERT_TRUE(place_window(500, 40));

    write_file(data.path() / "answer", (data.path() / "payload.bin").string() + "\n");
    click("attach");
    ASSERT_TRUE(wait_status("attachments", "payload.bin:" + std::to_string(bytes.size())))
        << get("attachments") << demo->output();
    EXPECT_EQ(get("encoding"), yenc ? "yenc" : "mime");

    ASSERT_TRUE(display->key("ctrl+Return"));
    // Sent: the server took it and the window went away.
    ASSERT_TRUE(wait_status("windows", "0", 60)) << get("failed") << "|" << get("sending") << demo->output();
    const std::string id = get("sent");
    ASSERT_FALSE(id.empty());

    const Article back = article::parse_article(harness::fetch_article(id));
    EXPECT_EQ(back.message_id, id);
    EXPECT_EQ(back.subject, "Files");
    ASSERT_EQ(back.attachments.size(), 1u);
    EXPECT_EQ(back.attachments[0].name, "payload.bin");
    EXPECT_TRUE(back.attachments[0].data == bytes) << back.attachments[0].data.size() << " bytes";
    EXPECT_FALSE(back.attachments[0].damage);
    const auto content_type = back.header("Content-Type");
    ASSERT_TRUE(content_type);
    EXPECT_EQ(content_type->starts_with("multipart/mixed"), !yenc) << *content_type;
}

INSTANTIATE_TEST_SUITE_P(Transports, AttachInnTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Yenc" : "Mime"; });

}  // namespace
}  // namespace rv::guitest
