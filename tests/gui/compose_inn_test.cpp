// The compose windows of the program in real windows: a new post and a reply
// written and sent to the private INN server, a post refused by a server
// while its window was closed coming back with its draft, and a draft that
// survives the program being killed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/testing.h"
#include "gui/gui_harness.h"
#include "support/fault_server.h"
#include "support/inn_harness.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string unique(std::string_view stem) {
    static int counter = 0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return fmt::format("{}{}x{}x{}", stem, ::getpid(),
                       std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 100000000, counter++);
}

void inn_script(const std::string& args) {
    ASSERT_EQ(std::system(fmt::format("'{}' {} >/dev/null", RV_INN_SCRIPT, args).c_str()), 0) << args;
}

void group_with_question(const testing::TempDir& dir, const std::string& group) {
    inn_script(fmt::format("newgroup '{}' '{}' y", harness::inn().dir, group));
    auto folder = dir.path() / ("post-" + group);
    fs::create_directories(folder);
    testing::write_file(folder / "0000",
                        fmt::format("From: Tester <tester@example.invalid>\r\nNewsgroups: {0}\r\nSubject: Question\r\n"
                                    "Message-ID: <{0}.q@compose.invalid>\r\n\r\nWhat is the answer?\r\n",
                                    group));
    inn_script(fmt::format("post '{}' '{}'", harness::inn().dir, folder.string()));
}

// A few lines of NNTP with the INN server: a header of every article of a group.
std::vector<std::string> headers_in(const std::string& group, const std::string& header) {
    std::vector<std::string> out;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return out;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(harness::inn().plain_port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    std::string buffer;
    auto line = [&]() -> std::optional<std::string> {
        while (true) {
            if (auto nl = buffer.find("\r\n"); nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 2);
                return l;
            }
            char chunk[4096];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    };
    auto send = [&](const std::string& text) { return ::write(fd, text.data(), text.size()) == ssize_t(text.size()); };
    if (line() && send("MODE READER\r\n") && line() && send("GROUP " + group + "\r\n")) {
        auto reply = line();
        if (reply && reply->starts_with("211") && send("XHDR " + header + " 1-\r\n")) {
            auto head = line();
            if (head && head->starts_with("221"))
                while (auto l = line()) {
                    if (*l == ".") break;
                    // "{number} {value}"
                    out.push_back(l->substr(l->find(' ') + 1));
                }
        }
    }
    send("QUIT\r\n");
    ::close(fd);
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Asks a window to close the way a window manager's close button does.
bool send_close(const Display& display, const std::string& window) {
    ::Display* x = XOpenDisplay(display.name().c_str());
    if (!x) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(window);
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, e.xclient.window, False, NoEventMask, &e);
    XFlush(x);
    XCloseDisplay(x);
    return true;
}

// The first visible window whose title matches the pattern, or empty.
std::string window_named(const Display& display, const std::string& pattern, double timeout = 20) {
    std::string window;
    wait_until(
        [&] {
            auto found = display.run({"xdotool", "search", "--onlyvisible", "--name", pattern});
            if (!found || found->empty()) return false;
            window = found->substr(0, found->find('\n'));
            return true;
        },
        timeout);
    return window;
}

bool window_gone(const Display& display, const std::string& pattern, double timeout = 20) {
    return wait_until(
        [&] {
            auto found = display.run({"xdotool", "search", "--onlyvisible", "--name", pattern});
            return !found || found->empty();
        },
        timeout);
}

// The drafts on disk, as the program keeps them.
std::vector<std::string> draft_texts(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
        if (it->path().extension() == ".txt") out.push_back(testing::read_file(it->path()));
    return out;
}

bool any_draft_holds(const fs::path& folder, const std::string& text) {
    for (const auto& d : draft_texts(folder))
        if (d.find(text) != std::string::npos) return true;
    return false;
}

class ComposeWindows : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::unique_ptr<Display> display;
    std::unique_ptr<Program> program;
    std::string main;
    Geometry main_at{};

    fs::path drafts() const { return dir.path() / "data" / "drafts"; }

    // One connection, so that a scripted server that serves one at a time is enough.
    void write_config(const std::string& server_host, int port, const std::string& group) {
        testing::write_file(dir.path() / "ravlo.toml",
                            fmt::format("[ui]\ntheme = \"light\"\n\n"
                                        "[[identity]]\nname = \"Ann\"\nfrom = \"Ann <ann@example.invalid>\"\n\n"
                                        "[[server]]\nname = \"Local\"\nhost = \"{}\"\nport = {}\ncompress = false\n"
                                        "connections = 1\n[server.group.\"{}\"]\n",
                                        server_host, port, group));
    }

    void start() {
        if (!display) {
            auto d = Display::start();
            ASSERT_TRUE(d) << d.error();
            display = std::move(*d);
        }
        program = std::make_unique<Program>(*display, std::vector<std::string>{
                                                           RV_RAVLO, "--config", (dir.path() / "ravlo.toml").string()});
        main = window_named(*display, "^Ravlo \u2014 ");
        ASSERT_FALSE(main.empty()) << program->output();
        auto g = display->geometry(main);
        ASSERT_TRUE(g);
        main_at = *g;
    }

    // A new group on the INN server holding one question, set up as the only
    // group of the settings; starts the program. Gives the group's name.
    std::string start_in_new_group(std::string_view stem) {
        const std::string group = unique(stem);
        group_with_question(dir, group);
        const auto& inn = harness::inn();
        write_config(inn.host, inn.plain_port, group);
        start();
        return group;
    }

    // Opens the one subscribed group (the row under its server's row) and a
    // new post in it with Ctrl+N; tried again while the group pane is not
    // drawn yet. Gives the new post's window.
    std::string new_post() {
        std::string post;
        for (int tries = 0; tries < 5 && post.empty(); ++tries) {
            EXPECT_TRUE(display->press(main_at.x + 60, main_at.y + 84 + 22 + 10));
            if (!display->focus(main) || !display->key("ctrl+n")) break;
            post = window_named(*display, "^New post \u2014 Ravlo$", 4);
        }
        return post;
    }

    // Gives the compose window the focus and moves it beside the main window's
    // group pane, so that clicks land in it; waits until it is there.
    Geometry take(const std::string& window) {
        EXPECT_TRUE(display->move_window(window, 300, 60));
        std::optional<Geometry> g;
        EXPECT_TRUE(wait_until([&] {
            g = display->geometry(window);
            return g && g->x == 300 && g->y == 60;
        })) << "the compose window did not move";
        EXPECT_TRUE(display->focus(window));
        return g ? *g : Geometry{};
    }

    // The region of the screen a window covers.
    static Rect area(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

    // The Subject box of a compose window without a Followup-To row.
    void type_subject(const Geometry& at, const std::string& subject) {
        ASSERT_TRUE(display->press(at.x + 300, at.y + 79));
        ASSERT_TRUE(display->type(subject));
    }

    void shot(const std::string& name) {
        fs::path png = dir.path() / (name + ".png");
        if (const char* keep = std::getenv("RV_GUI_SHOTS")) png = fs::path(keep) / ("compose_" + name + ".png");
        auto image = display->screenshot(png);
        EXPECT_TRUE(image) << image.error();
    }
};

TEST_F(ComposeWindows, ANewPostAndAReplyAppearInTheirGroup) {
    const std::string group = start_in_new_group("compose.a");

    // A new post: Ctrl+N in the main window.
    std::string post = new_post();
    ASSERT_FALSE(post.empty()) << program->output();
    Geometry at = take(post);
    shot("new_post_empty");
    // The body has the focus from the start.
    ASSERT_TRUE(display->type("A new thread from the compose test."));
    type_subject(at, "Compose test thread");
    ASSERT_FALSE(window_named(*display, "^New post: Compose test thread \u2014 Ravlo$").empty());
    ASSERT_TRUE(wait_until([&] { return any_draft_holds(drafts(), "A new thread from the compose test."); }))
        << "the typed text never reached the draft";
    shot("new_post_typed");
    ASSERT_TRUE(display->key("ctrl+Return"));
    ASSERT_TRUE(window_gone(*display, "^New post: Compose test thread")) << program->output();
    EXPECT_TRUE(wait_until([&] { return has(headers_in(group, "Subject"), "Compose test thread"); }, 20));
    // The sent post's draft is gone.
    EXPECT_TRUE(wait_until([&] { return draft_texts(drafts()).empty(); }));

    // A reply to the question: the next unread article, then Ctrl+R. The
    // article is read from the server in the background, so Ctrl+R can come
    // before it is open; both are pressed again until the reply shows (a
    // second "n" stays on the only unread article).
    ASSERT_TRUE(display->focus(main));
    std::string reply;
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (reply.empty() && std::chrono::steady_clock::now() < give_up) {
        ASSERT_TRUE(display->key("n"));
        ASSERT_TRUE(display->key("ctrl+r"));
        reply = window_named(*display, "^Reply: ", 5);
    }
    ASSERT_FALSE(reply.empty()) << program->output();
    ASSERT_FALSE(window_named(*display, "^Reply: Re: Question \u2014 Ravlo$", 2).empty());
    take(reply);
    shot("reply");
    // The cursor waits on the empty line after the quote.
    ASSERT_TRUE(display->type("That is my answer."));
    ASSERT_TRUE(wait_until([&] { return any_draft_holds(drafts(), "> What is the answer?\n\nThat is my answer.\n"); }))
        << (draft_texts(drafts()).empty() ? std::string("no draft") : draft_texts(drafts())[0]);
    ASSERT_TRUE(display->key("ctrl+Return"));
    ASSERT_TRUE(window_gone(*display, "^Reply: ")) << program->output();
    EXPECT_TRUE(wait_until([&] { return has(headers_in(group, "Subject"), "Re: Question"); }, 20));
    EXPECT_TRUE(has(headers_in(group, "References"), fmt::format("<{}.q@compose.invalid>", group)));
}

TEST_F(ComposeWindows, APostRefusedAfterItsWindowClosedComesBackWithItsDraft) {
    // A server that takes its time over the article, then refuses it.
    harness::FaultServer server([](harness::FaultConnection& c) {
        c.send("200 scripted server ready\r\n");
        while (auto line = c.read_line()) {
            if (*line == "CAPABILITIES") {
                c.send("101 list\r\nVERSION 2\r\nREADER\r\nPOST\r\n.\r\n");
            } else if (line->starts_with("MODE READER")) {
                c.send("200 reader\r\n");
            } else if (line->starts_with("GROUP ")) {
                c.send(fmt::format("211 1 1 1 {}\r\n", line->substr(6)));
            } else if (line->starts_with("OVER") || line->starts_with("XOVER")) {
                c.send("224 overview\r\n.\r\n");
            } else if (*line == "POST") {
                c.send("340 go ahead\r\n");
                while (auto data = c.read_line())
                    if (*data == ".") break;
                std::this_thread::sleep_for(3s);
                c.send("441 posting failed: not today\r\n");
            } else if (*line == "QUIT") {
                c.send("205 bye\r\n");
                return;
            } else {
                c.send("500 what\r\n");
            }
        }
    });
    write_config("127.0.0.1", server.port(), "refusing.group");
    start();
    // A new post: Ctrl+N in the main window.
    std::string post = new_post();
    ASSERT_FALSE(post.empty()) << program->output();
    Geometry at = take(post);
    ASSERT_TRUE(display->type("Words that must not be lost."));
    type_subject(at, "Refused");
    ASSERT_TRUE(wait_until([&] { return any_draft_holds(drafts(), "Words that must not be lost."); }));
    ASSERT_TRUE(display->key("ctrl+Return"));
    shot("sending");

    // Closed while sending: it goes at once, but its draft stays.
    ASSERT_TRUE(send_close(*display, post));
    ASSERT_TRUE(window_gone(*display, "^New post: Refused", 5)) << program->output();
    EXPECT_TRUE(any_draft_holds(drafts(), "Words that must not be lost."));

    // The refusal brings the post back, with the server's reason.
    std::string back = window_named(*display, "^New post: Refused \u2014 Ravlo$", 20);
    ASSERT_FALSE(back.empty()) << program->output();
    const Geometry back_at = take(back);
    shot("refused");
    EXPECT_EQ(draft_texts(drafts()).size(), 1u);
    EXPECT_TRUE(any_draft_holds(drafts(), "Words that must not be lost."));

    // A changed window asks before it closes: the question is drawn in it,
    // and it stays.
    auto before_close = display->screenshot(dir.path() / "before_close.png");
    ASSERT_TRUE(before_close) << before_close.error();
    ASSERT_TRUE(send_close(*display, back));
    auto asking = display->screenshot_when(
        dir.path() / "asking.png",
        [&](const Image& now) { return now.count_different(area(back_at), *before_close, area(back_at)) > 500; }, 30);
    ASSERT_TRUE(asking) << asking.error();
    EXPECT_GT(asking->count_different(area(back_at), *before_close, area(back_at)), 500) << "no question drawn";
    EXPECT_FALSE(window_named(*display, "^New post: Refused \u2014 Ravlo$", 2).empty());
    shot("asking_to_discard");
}

TEST_F(ComposeWindows, ADraftComesBackAfterTheProgramWasKilled) {
    const std::string group = start_in_new_group("compose.k");
    // A new post: Ctrl+N in the main window.
    std::string post = new_post();
    ASSERT_FALSE(post.empty()) << program->output();
    Geometry at = take(post);
    ASSERT_TRUE(display->type("Half a thought"));
    type_subject(at, "Unfinished");
    ASSERT_FALSE(window_named(*display, "^New post: Unfinished \u2014 Ravlo$").empty()) << "the subject was not typed";
    ASSERT_TRUE(wait_until([&] { return any_draft_holds(drafts(), "Subject: Unfinished\n"); }));

    program->signal(SIGKILL);
    ASSERT_TRUE(program->wait_exit(10));
    start();
    std::string back = window_named(*display, "^New post: Unfinished \u2014 Ravlo$");
    ASSERT_FALSE(back.empty()) << program->output();
    take(back);
    shot("recovered");

    // The cursor stands at the end of the recovered body; the post goes out as it is now.
    ASSERT_TRUE(display->type("Now finished."));
    ASSERT_TRUE(wait_until([&] { return any_draft_holds(drafts(), "\n\nHalf a thought\nNow finished."); }));
    ASSERT_TRUE(display->key("ctrl+Return"));
    ASSERT_TRUE(window_gone(*display, "^New post: Unfinished")) << program->output();
    EXPECT_TRUE(wait_until([&] { return has(headers_in(group, "Subject"), "Unfinished"); }, 20));
    EXPECT_TRUE(wait_until([&] { return draft_texts(drafts()).empty(); }));
}

}  // namespace
}  // namespace rv::guitest
