// A post with an attached file, written in a real compose window and sent
// with Ctrl+Enter to the private INN server, in MIME and in yEnc: the
// article the server then holds, read by our own parser, carries the file
// byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/testing.h"
#include "config/config.h"
#include "gui/gui_harness.h"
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

TEST(AttachInnTest, SentAttachmentComesBackTheSameInBothTransports) {
    const std::string group = reading_test::unique("ravlo.attachwin");
    reading_test::new_group(group);
    std::string bytes;
    std::mt19937 gen(3);
    for (int i = 0; i < 30000; ++i) bytes += static_cast<char>(gen() & 0xff);
    bytes += ".\r\n..\r\n=ybegin\r\n";

    for (const bool yenc : {false, true}) {
        SCOPED_TRACE(yenc ? "yEnc" : "MIME");
        rv::testing::TempDir data{"rv-attach-inn"};
        write_file(data.path() / "payload.bin", bytes);
        Config config;
        Identity me;
        me.name = "Tester";
        me.from = "Tester <tester@ravlo.test>";
        config.identity.push_back(me);
        config.server.push_back(reading_test::inn_server_config("inn", {{group, reading_test::subscribed_group()}}));
        ASSERT_TRUE(config.save(data.path() / "ravlo.toml"));

        auto d = Display::start();
        ASSERT_TRUE(d) << d.error();
        auto display = std::move(*d);
        std::vector<std::string> argv{RV_ATTACH_DEMO, "--data", data.path().string()};
        if (yenc) argv.push_back("--yenc");
        Program demo(*display, argv);
        auto w = display->find_window("New post: Files \xe2\x80\x94 Ravlo");
        ASSERT_TRUE(w) << demo.output();
        ASSERT_TRUE(display->move_window(*w, 500, 40));
        ASSERT_TRUE(display->focus(*w));
        auto status = [&] { return read_status_file(data.path() / "status"); };
        Geometry geometry;
        ASSERT_TRUE(wait_until([&] {
            auto g = display->geometry(*w);
            if (!g || g->x != 500 || g->y != 40) return false;
            geometry = *g;
            return status().contains("attach");
        })) << demo.output();

        write_file(data.path() / "answer", (data.path() / "payload.bin").string() + "\n");
        const std::string at = status()["attach"];
        const auto comma = at.find(',');
        ASSERT_TRUE(display->click(geometry.x + std::stoi(at.substr(0, comma)), geometry.y + std::stoi(at.substr(comma + 1))));
        ASSERT_TRUE(wait_until([&] { return status()["attachments"] == "payload.bin:" + std::to_string(bytes.size()); }))
            << status()["attachments"] << demo.output();
        EXPECT_EQ(status()["encoding"], yenc ? "yenc" : "mime");

        ASSERT_TRUE(display->key("ctrl+Return"));
        // Sent: the server took it and the window went away.
        ASSERT_TRUE(wait_until([&] { return status()["windows"] == "0"; }, 60))
            << status()["failed"] << "|" << status()["sending"] << demo.output();
        const std::string id = status()["sent"];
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
}

}  // namespace
}  // namespace rv::guitest
