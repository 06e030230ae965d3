/*
 * Tests the link checks with tables of URLs, then DesktopUrlOpener against a script that takes the
 * place of xdg-open on PATH, and last FakeUrlOpener. The script runs as a process of its own, so a
 * test first waits for its process id, then for that process to be gone, and only then reads the
 * recorded arguments. Both waits give up after a fixed number of tries, so a failure cannot hang
 * the run.
 */
#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::TempDir;

TEST(UrlOpener, LinksOfTheLinkFinderPassOthersAreRefused) {
    const std::string long_ok = "https://example.com/" + std::string(2048 - 20, 'a');
    ASSERT_EQ(long_ok.size(), 2048u);
    const char* allowed[] = {
        "http://example.com/",  "HTTPS://Example.com/a?b=c#d", "ftp://ftp.example.org/pub", "nntp://news.example/grp",
        "news:comp.lang.c++",   "mailto:someone@example.com",  "https://例え.jp/パス",
    };
    for (const char* url : allowed) EXPECT_TRUE(url_opener::check_link(url)) << url;
    EXPECT_TRUE(url_opener::check_link(long_ok));

    struct Case {
        std::string url;
        const char* why;
    };
    // `why` is a piece of the expected message, so a case fails when the URL is refused by another
    // check than the one meant. Literals are split after a hex escape where the next letter, such
    // as "b", would otherwise be read as part of it. The case with a NUL gives its length, 11,
    // since the string would end at the NUL without it.
    const Case refused[] = {
        {"javascript:alert(1)", "only http"},
        {"file:///etc/passwd", "only http"},
        {"--help", "only http"},
        {"httpx://a", "only http"},
        {"", "only http"},
        {"www.example.com", "only http"},
        {"https://", "nothing after"},
        {"https://a b", "white space"},
        {"https://a\tb", "control character"},
        {"https://a\nb", "control character"},
        {std::string("https://a\0b", 11), "control character"},
        {"https://a\x7f" "b", "control character"},
        {"https://a\xc2\x85" "b", "control character"},  // NEL, a C1 control
        {"https://a\xc2\xa0" "b", "white space"},         // no-break space
        {"https://a\xe3\x80\x80" "b", "white space"},     // ideographic space
        {"https://a\xff", "not valid UTF-8"},
        {"https://x.example/\xe2\x80\xaegpj.exe", "invisible control character <U+202E>"},
        {"https://a\xe2\x81\xa6" "b", "invisible control character <U+2066>"},
        {"https://a\xe2\x80\x8b" "b", "invisible control character <U+200B>"},
        {long_ok + "a", "longer than 2048 bytes"},
    };
    for (const auto& c : refused) {
        auto r = url_opener::check_link(c.url);
        ASSERT_FALSE(r) << c.url;
        EXPECT_NE(r.error().text().find(c.why), std::string::npos) << c.url << ": " << r.error().text();
    }

    EXPECT_TRUE(url_opener::check_file_url("file:///usr/share/doc/ravlo/Ravlo-Manual.pdf"));
    EXPECT_TRUE(url_opener::check_file_url("FILE:///C:/Program%20Files/manual.pdf"));
    // Here "host" stands where the third slash must be.
    EXPECT_FALSE(url_opener::check_file_url("file://host/share/x.pdf"));
    EXPECT_FALSE(url_opener::check_file_url("https://example.com/"));
    EXPECT_FALSE(url_opener::check_file_url("file:///a b.pdf"));
}

// xdg-open replaced by a script that records its arguments and process id.
class RecordingOpener {
public:
    RecordingOpener() {
        // The process id is written before the recording part runs, so pid() can return while the
        // arguments are still being written.
        testing::write_script(dir_.path() / "bin" / "xdg-open",
                              "echo $$ > \"$RV_RECORD.pid\"\n" + std::string(testing::recording_script));
        // The script's folder comes first and so wins over an installed xdg-open; the system
        // folders stay for the programs a script needs.
        env_.set("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin");
        env_.set("RV_RECORD", record().string());
    }
    fs::path record() const { return dir_.path() / "record"; }
    // Waits for the script to have written its process id.
    std::optional<pid_t> pid() const {
        // 500 tries of 10 ms each: about five seconds before it gives up.
        for (int i = 0; i < 500; ++i) {
            const std::string text = testing::read_file(record().string() + ".pid");
            // The closing line feed shows that the whole number has been written; a file read too
            // early is read again.
            if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    TempDir dir_;
    Env env_;
};

bool reaped(pid_t pid) {
    // A zombie still answers kill(); a reaped child is gone.
    for (int i = 0; i < 500; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists; ESRCH means that it
        // does not.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(UrlOpener, XdgOpenGetsTheUrlAsItsOneArgumentAndIsReaped) {
    // Comes first, since the script must be on PATH before a link is opened.
    RecordingOpener opener;
    BackgroundWork work;
    DesktopUrlOpener d(work);
    // A shell would expand $(...) and the backquotes and split the line at & and ;. ${IFS} stands
    // where a blank would get the link refused.
    const std::string url = "https://example.com/a?b=$(rm${IFS}-rf${IFS}~)&c=`d`;e|f'g\"h>i";
    // A link with shell characters and no blank in it is a valid link; it
    // must reach the opener as the one argument it is.
    ASSERT_TRUE(d.open_link(url)) << d.open_link(url).error().text();
    auto pid = opener.pid();
    ASSERT_TRUE(pid.has_value()) << "xdg-open did not run";
    EXPECT_TRUE(reaped(*pid)) << "the opener was left a zombie";
    // Read after the wait for the end of the process, when the script has written all its
    // arguments.
    EXPECT_EQ(testing::recorded_args(opener.record()), std::vector<std::string>{url});
}

TEST(UrlOpener, RefusedLinksNeverReachTheOpener) {
    RecordingOpener opener;
    BackgroundWork work;
    DesktopUrlOpener d(work);
    EXPECT_FALSE(d.open_link("javascript:alert(1)"));
    EXPECT_FALSE(d.open_link("https://a b"));
    EXPECT_FALSE(d.open_link("file:///etc/passwd"));
    EXPECT_FALSE(d.open_file_url("https://example.com/"));
    // Gives an opener started by mistake the time to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(opener.record()));

    // A URL that passes goes through the same set-up, which shows that the record was missing
    // above because nothing ran, not because recording failed.
    ASSERT_TRUE(d.open_file_url("file:///opt/ravlo/Ravlo-Manual.pdf"));
    auto pid = opener.pid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(reaped(*pid));
    EXPECT_EQ(testing::recorded_args(opener.record()), std::vector<std::string>{"file:///opt/ravlo/Ravlo-Manual.pdf"});
}

TEST(UrlOpener, MissingOpenerIsAnError) {
    TempDir dir;
    Env env;
    // The only folder on PATH is empty, so no xdg-open can be found.
    env.set("PATH", dir.path().string());
    BackgroundWork work;
    auto r = DesktopUrlOpener(work).open_link("https://example.com/");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("couldn't start the link opener: xdg-open")) << r.error().text();
}

TEST(UrlOpener, FakeChecksLikeTheRealOne) {
    FakeUrlOpener fake;
    EXPECT_TRUE(fake.open_link("news:alt.test"));
    EXPECT_FALSE(fake.open_link("data:text/html,x"));
    EXPECT_TRUE(fake.open_file_url("file:///m.pdf"));
    // Links and file URLs land in one list in the order of the calls, and the refused data: link
    // has left no entry.
    EXPECT_EQ(fake.opened(), (std::vector<std::string>{"news:alt.test", "file:///m.pdf"}));
}

}  // namespace
}  // namespace rv
