// The raw-message, About, go-to-article and cancel windows in a real
// window: the demo on a private Xvfb display, buttons found on screenshots
// by their colour and clicked with xdotool, keys typed into it, the
// clipboard read back with xclip, and a post cancelled on the private INN
// server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/demo_window.h"
#include "gui/gui_harness.h"
#include "support/inn_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::read_file;
using rv::testing::write_file;

class SmallDialogsWindowTest : public DemoWindowTest {
protected:
    void start(std::vector<std::string> extra) {
        launch(RV_SMALL_DIALOGS_DEMO, "Ravlo small dialogs demo", std::move(extra), "frame");
        button_colour = parse_rgb(get("button"));
    }

    // The open window's body on the screen, or the whole main window.
    Rect body() const {
        Rect r{0, 0, geometry.width, geometry.height};
        std::sscanf(status()["body"].c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h);
        return {geometry.x + r.x, geometry.y + r.y, r.w, r.h};
    }

    // Buttons in the open window's body, top to bottom and then left to right.
    std::vector<Rect> buttons(const Image& image) const {
        return find_buttons(image, body(), {.colour = button_colour});
    }

    Image shot(const std::string& name) { return shot_parked(name, {geometry.width - 5, geometry.height - 5}); }

    Rgb button_colour;
};

TEST_F(SmallDialogsWindowTest, CopyAllPutsTheWholeRawArticleOnTheClipboard) {
    start({"--open", "raw"});
    const std::string raw = read_file(data.path() / "raw.txt");
    ASSERT_NE(raw.find("Subject: Tabs ## and 100% {} braces\n"), std::string::npos);
    ASSERT_TRUE(raw.ends_with("-- \nAnn\n"));
    Image image = shot("raw_message");
    auto found = buttons(image);
    ASSERT_EQ(found.size(), 1u) << "only Copy all:" << describe(found);
    click_centre(found[0]);
    std::string copied;
    ASSERT_TRUE(wait_until([&] {
        auto out = display->run({"xclip", "-o", "-selection", "clipboard"});
        copied = out ? *out : "";
        return copied == raw;
    })) << copied;
    // Escape closes it.
    ASSERT_TRUE(display->key("Escape"));
    ASSERT_TRUE(wait_until([&] { return status()["raw"] == "0"; }));
    EXPECT_EQ(buttons(shot("raw_closed")).size(), 0u);
}

TEST_F(SmallDialogsWindowTest, AboutShowsTheRealPaths) {
    start({"--open", "about"});
    auto s = status();
    EXPECT_EQ(s["config"], (data.path() / "ravlo.toml").string());
    EXPECT_EQ(s["data"], (data.path() / "data").string());
    EXPECT_EQ(s["logs"], (data.path() / "logs").string());
    Image open = shot("about");
    // Escape does not close it.
    ASSERT_TRUE(key("Escape"));
    EXPECT_EQ(status()["about"], "1");
    EXPECT_EQ(buttons(open).size(), 0u);
}

TEST_F(SmallDialogsWindowTest, GoToTakesTheTypedDigitsAndEnter) {
    start({"--open", "goto"});
    ASSERT_TRUE(display->type("2"));
    ASSERT_TRUE(wait_until([&] { return status()["goto_text"] == "42"; })) << status()["goto_text"];
    shot("go_to_article");
    ASSERT_TRUE(display->key("Return"));
    ASSERT_TRUE(wait_until([&] { return status()["goto"] == "0"; }));
    EXPECT_EQ(status()["notices"], "Article 42 isn't in the headers Ravlo has for this group");
}

// ------------------------------------------------------------ the INN server

// The status code the server answers to STAT for a Message-ID.
int stat_code(const harness::InnServer& inn, const std::string& id) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(inn.plain_port);
    ::inet_pton(AF_INET, inn.host.c_str(), &addr.sin_addr);
    std::string got;
    auto read_line = [&] {
        std::string line;
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    int code = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        read_line();
        const std::string command = "STAT " + id + "\r\n";
        if (::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size()))
            code = std::atoi(read_line().c_str());
        const std::string quit = "QUIT\r\n";
        (void)!::write(fd, quit.data(), quit.size());
    }
    ::close(fd);
    return code;
}

std::string unique(std::string_view stem) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("{}{}x{}", stem, ::getpid(),
                       std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 100000000);
}

TEST_F(SmallDialogsWindowTest, CancellingAPostRemovesItFromTheServer) {
    const auto& inn = harness::inn();
    const std::string group = unique("gui.cancel");
    const std::string id = fmt::format("<{}@example.invalid>", unique("own"));
    ASSERT_EQ(std::system(fmt::format("'{}' newgroup '{}' '{}' y >/dev/null", RV_INN_SCRIPT, inn.dir, group).c_str()),
              0);
    write_file(data.path() / "post" / "0000",
               fmt::format("From: Me <me@example.invalid>\r\nNewsgroups: {}\r\nSubject: Soon gone\r\n"
                           "Message-ID: {}\r\n\r\nCancel me.\r\n",
                           group, id));
    ASSERT_EQ(std::system(fmt::format("'{}' post '{}' '{}' >/dev/null", RV_INN_SCRIPT, inn.dir,
                                      (data.path() / "post").string())
                              .c_str()),
              0);
    ASSERT_EQ(stat_code(inn, id), 223);

    start({"--open", "cancel", "--server", fmt::format("{}:{}", inn.host, inn.plain_port), "--group", group,
           "--article", id});
    ASSERT_TRUE(wait_until([&] { return status()["cancel"] == "1"; }, 60)) << status()["notices"];
    Image image = shot("cancel_post");
    auto found = buttons(image);
    ASSERT_EQ(found.size(), 2u) << "Cancel the post, Keep it:" << describe(found);
    EXPECT_EQ(found[0].y, found[1].y);
    click_centre(found[0]);
    ASSERT_TRUE(wait_until([&] { return status()["cancel"] == "0"; }));
    // The server took it: the entry left the pending cancels, and a notice
    // says so (the status line said so too, but the group's own check that
    // follows may replace that text within the same frame).
    ASSERT_TRUE(wait_until([&] { return status()["sent"] == "1" && status()["pending"] == "0"; }, 60))
        << status()["server_status"] << " / " << status()["notices"] << " / pending " << status()["pending"]
        << " sent " << status()["sent"] << "\n"
        << demo->output();
    EXPECT_EQ(status()["notices"], "Cancelled your post \"Soon gone\"");
    // The server carries the cancel out on its own time.
    EXPECT_TRUE(wait_until([&] { return stat_code(inn, id) == 430; }, 20));
}

}  // namespace
}  // namespace rv::guitest
