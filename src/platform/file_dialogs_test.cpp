/*
 * Runs the desktop file dialogs against scripts that take the place of zenity or kdialog, and
 * checks both the arguments they are started with and how their output and exit code are read. The
 * script's answer is handed over in environment variables, so it is set before the dialog call and
 * the recorded arguments are looked at after it. The async test holds the script back with a file
 * and polls a pending handle until the background work has an answer. One test drives a real
 * zenity by key presses on a private X server, and skips itself where the programs it needs are
 * not installed.
 */
#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/test_support.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::TempDir;

// A folder with stand-in dialog programs, alone on PATH so that no real
// dialog program is found, and a display name so that a dialog is tried at
// all.
class StandIn {
public:
    // Only the listed names get a script; a name left out is a program that is not installed,
    // which is how a test picks zenity, kdialog or neither.
    explicit StandIn(std::initializer_list<const char*> programs) {
        for (const char* p : programs) testing::write_script(dir_.path() / "bin" / p, testing::recording_script);
        // With an empty list no script was written, and PATH must still name a real folder.
        fs::create_directories(dir_.path() / "bin");
        // This replaces PATH, so a script that needs another program must give its full path, as
        // the async test does with /bin/sleep.
        env_.set("PATH", (dir_.path() / "bin").string());
        env_.set("DISPLAY", ":12345");
        env_.set("RV_RECORD", record().string());
        answer("", 0);
    }
    // The answer stays in force for each later run until the next call, so one call can serve
    // several dialogs.
    void answer(const std::string& out, int code, const std::string& err = "") {
        env_.set("RV_ANSWER", out);
        env_.set("RV_CODE", std::to_string(code));
        env_.set("RV_ERR", err);
    }
    fs::path record() const { return dir_.path() / "record"; }
    std::vector<std::string> args() const { return testing::recorded_args(record()); }
    std::string bin(const char* name) const { return (dir_.path() / "bin" / name).string(); }
    Env& env() { return env_; }

private:
    // Declared before env_ and so destroyed after it: the folder is still there as long as the
    // environment names paths in it.
    TempDir dir_;
    Env env_;
};

// Both programs are on PATH here and the recorded arguments are in zenity's form, so this also
// holds the rule that zenity is taken first.
TEST(FileDialogs, ZenityGetsOneArgumentPerValueAndTheAnswersAreRead) {
    StandIn s({"zenity", "kdialog"});
    DesktopFileDialogs d;
    const std::string z = s.bin("zenity");

    // Several files, one per line; a title that looks like an option and
    // holds shell characters stays one value.
    s.answer("/home/u/a b.txt\n/home/u/$(c).png\n", 0);
    // The title shares one argument with its option, so its leading dash cannot start an option,
    // and no shell expands $(x).
    auto files = d.open_files({"-Attach; files $(x)", fs::path("/home/u/Pictures")});
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(*files, (std::vector<fs::path>{"/home/u/a b.txt", "/home/u/$(c).png"}));
    // The start folder gets a slash at its end, so that it is opened itself and not taken as a
    // name to select in its parent.
    EXPECT_EQ(s.args(), (std::vector<std::string>{"--file-selection", "--title=-Attach; files $(x)", "--multiple",
                                                  "--separator=\n", "--filename=/home/u/Pictures/"}));

    // Save: the start folder and the suggested name, which never names
    // another folder.
    s.answer("/tmp/out/photo.jpg\n", 0);
    // "../../photo.jpg" is cut to its last part, photo.jpg, before it is joined to /tmp/out.
    auto saved = d.save_file({"Save picture", fs::path("/tmp/out"), "../../photo.jpg"});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, fs::path("/tmp/out/photo.jpg"));
    EXPECT_EQ(s.args(), (std::vector<std::string>{"--file-selection", "--title=Save picture", "--save",
                                                  "--confirm-overwrite", "--filename=/tmp/out/photo.jpg"}));

    // A folder with no start folder given.
    s.answer("/data/dicts\n", 0);
    // Without a start folder there must be no --filename argument at all.
    auto folder = d.choose_folder({"Folder with spelling dictionaries", std::nullopt});
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_EQ(*folder, fs::path("/data/dicts"));
    EXPECT_EQ(s.args(),
              (std::vector<std::string>{"--file-selection", "--title=Folder with spelling dictionaries", "--directory"}));
}

// Calls the command builder directly, so no process and no environment is involved. For kdialog
// the name is an argument of its own and needs "./" in front; for zenity it is joined to
// "--filename=" and can stay as it is.
TEST(FileDialogs, ASuggestedNameNeverStandsWhereAnOptionCan) {
    // The names come from articles; without a start folder they are the
    // whole start argument.
    const struct {
        std::string name;
        std::string kdialog;  // the argument after --getsavefilename
        std::string zenity;   // the --filename argument, or empty for none
    } cases[] = {
        {"--help", "./--help", "--filename=--help"},
        {"-x.jpg", "./-x.jpg", "--filename=-x.jpg"},
        {"../--version", "./--version", "--filename=--version"},
        {"..", ".", ""},
        {"", ".", ""},
        {"photo.jpg", "./photo.jpg", "--filename=photo.jpg"},
    };
    // "../--version" loses its folder part and leaves "--version", which kdialog gets as
    // "./--version". ".." and the empty name leave no file name: kdialog still gets a start
    // argument, ".", while zenity gets none.
    for (const auto& c : cases) {
        const SaveFileRequest request{"Save", std::nullopt, c.name};
        EXPECT_EQ(dialogs::save_file_command("kdialog", request),
                  (std::vector<std::string>{"kdialog", "--title", "Save", "--getsavefilename", c.kdialog}))
            << c.name;
        std::vector<std::string> zenity{"zenity", "--file-selection", "--title=Save", "--save", "--confirm-overwrite"};
        // An empty expectation means that the argument is absent, not that it is an empty
        // "--filename=".
        if (!c.zenity.empty()) zenity.push_back(c.zenity);
        EXPECT_EQ(dialogs::save_file_command("zenity", request), zenity) << c.name;
    }
    // With a start folder the name follows an absolute path.
    EXPECT_EQ(dialogs::save_file_command("kdialog", {"Save", fs::path("/d"), "--help"}).back(), "/d/--help");
}

// The same three requests as for zenity, in kdialog's form: the title is an argument of its own
// after "--title", and the start path follows the option that picks the kind of dialog.
TEST(FileDialogs, KdialogServesWhenZenityIsMissing) {
    StandIn s({"kdialog"});
    DesktopFileDialogs d;
    s.answer("/a/one\n/a/two\n", 0);
    auto files = d.open_files({"Attach files", fs::path("/a")});
    ASSERT_TRUE(files) << files.error().text();
    EXPECT_EQ(files->size(), 2u);
    // The empty string holds the place of kdialog's filter, which follows the start folder.
    // "--separate-output" puts each file on its own line, so the answer has the same form as
    // zenity's.
    EXPECT_EQ(s.args(), (std::vector<std::string>{"--title", "Attach files", "--getopenfilename", "/a/", "",
                                                  "--multiple", "--separate-output"}));
    s.answer("/b/x.zip\n", 0);
    ASSERT_TRUE(d.save_file({"Save", fs::path("/b"), "x.zip"}));
    EXPECT_EQ(s.args(), (std::vector<std::string>{"--title", "Save", "--getsavefilename", "/b/x.zip"}));
    s.answer("/c\n", 0);
    ASSERT_TRUE(d.choose_folder({"Save all attachments in", fs::path("/c")}));
    EXPECT_EQ(s.args(), (std::vector<std::string>{"--title", "Save all attachments in", "--getexistingdirectory", "/c/"}));
}

// Three outcomes must stay apart: a chosen path, a success that holds nothing, and an error. Exit
// code 1 alone does not decide, since a refused display ends with it too; the error output makes
// the difference.
TEST(FileDialogs, CancelledChosenAndFailedAreToldApart) {
    StandIn s({"zenity"});
    DesktopFileDialogs d;
    const ChooseFolderRequest req{"Choose", std::nullopt};

    s.answer("", 1);
    auto cancelled = d.choose_folder(req);
    ASSERT_TRUE(cancelled);
    // The assertion before this one looks at the outer result, which holds no error; this one
    // looks at the optional path inside it.
    EXPECT_FALSE(cancelled->has_value());
    auto no_files = d.open_files({"Attach files", std::nullopt});
    ASSERT_TRUE(no_files);
    // For several files, cancelling is an empty list and not an empty optional.
    EXPECT_TRUE(no_files->empty());

    struct Case {
        const char* what;
        int code;
        const char* err;
        const char* expected_start;
    };
    const Case failures[] = {
        {"unknown exit code", 5, "zenity: timeout", "zenity failed (exit code 5): zenity: timeout"},
        {"display refused", 1, "Gtk-WARNING: cannot open display: :12345", "zenity could not open the display"},
        {"killed", 255, "", "zenity failed (exit code 255)"},
    };
    // Only the script's answer changes between the cases. Just the start of each message is
    // compared, so a message may go on after it.
    for (const auto& c : failures) {
        s.answer("", c.code, c.err);
        auto r = d.choose_folder(req);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().text().starts_with(c.expected_start)) << c.what << ": " << r.error().text();
    }

    // A dialog program ended by a signal.
    testing::write_script(s.bin("zenity"), "kill -9 $$\n");
    auto killed = d.choose_folder(req);
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error().text(), "zenity ended unexpectedly (signal 9)");
}

// Each block has its own StandIn, which ends before the next block sets up its environment.
TEST(FileDialogs, NoDialogWithoutAProgramOrADisplay) {
    {
        StandIn s({});
        auto r = DesktopFileDialogs().choose_folder({"Choose", std::nullopt});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "no file dialog program found (install zenity or kdialog)");
    }
    {
        StandIn s({"zenity"});
        // One variable is removed and the other set to empty, so both forms must count as no
        // display. Wayland's has to be set here because the machine running the test may have one.
        s.env().set("DISPLAY", std::nullopt);
        s.env().set("WAYLAND_DISPLAY", "");
        auto r = DesktopFileDialogs().save_file({"Save", std::nullopt, "a.txt"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "no desktop display to show the file dialog on");
        EXPECT_FALSE(fs::exists(s.record())) << "the program must not run";
    }
    {
        // A program on PATH that is no program at all.
        StandIn s({});
        // The literal is split because a \x escape takes every hex digit that follows, and the E
        // of ELF is one.
        testing::write_file(s.bin("zenity"), "\x7f" "ELF broken");
        // The file is made executable so that the search on PATH accepts it and the failure comes
        // from starting it.
        fs::permissions(s.bin("zenity"), fs::perms::owner_all);
        auto r = DesktopFileDialogs().choose_folder({"Choose", std::nullopt});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().starts_with("couldn't start the file dialog: ")) << r.error().text();
    }
}

TEST(FileDialogs, AsyncDialogAnswersThroughItsHandleAndWakes) {
    StandIn s({"zenity"});
    // The stand-in waits for a file before it answers, so the handle is
    // seen pending first.
    const fs::path go = s.record().parent_path() / "go";
    // Loops until the file exists, then prints one path and ends with code 0.
    testing::write_script(s.bin("zenity"), "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.02; done\necho /x/y\n");
    std::atomic<int> wakes{0};
    // Declared after the counter and so destroyed before it, since the callback given to the work
    // refers to the counter.
    BackgroundWork work;
    auto pending = dialogs::choose_folder_async(work, std::make_shared<DesktopFileDialogs>(), {"Choose", std::nullopt},
                                                [&] { ++wakes; });
    EXPECT_FALSE(pending.poll());
    EXPECT_FALSE(pending.finished());
    testing::write_file(go, "");
    std::optional<PathResult> answer;
    // Waits about five seconds at most, 500 tries 10 ms apart, and stops at the first answer
    // because a second poll would not give it again.
    for (int i = 0; i < 500 && !answer; ++i) {
        answer = pending.poll();
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answer.has_value());
    // Three layers: the poll had an answer, that answer is no error, and it holds a path, which
    // the next line compares.
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, fs::path("/x/y"));
    EXPECT_TRUE(pending.finished());
    EXPECT_FALSE(pending.poll()) << "the answer is given once";
    // The wake call may come a little after the answer can be seen, so it gets up to a second of
    // its own.
    for (int i = 0; i < 100 && wakes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(wakes, 1);
}

// Path answers are used up in order by folder and save requests alike; file lists are kept apart
// from them. The third path request finds nothing left although a file list is still waiting.
TEST(FileDialogs, FakeRecordsRequestsAndGivesQueuedAnswers) {
    FakeFileDialogs fake;
    fake.answer_path(std::optional<fs::path>("/f"));
    fake.answer_path(std::unexpected(DialogError{"broken"}));
    fake.answer_files(std::vector<fs::path>{"/a", "/b"});
    EXPECT_EQ(fake.choose_folder({"One", std::nullopt}).value(), std::optional<fs::path>("/f"));
    EXPECT_EQ(fake.save_file({"Two", fs::path("/s"), "n.txt"}).error().text(), "broken");
    EXPECT_EQ(fake.choose_folder({"Three", std::nullopt}).value(), std::nullopt) << "nothing queued: cancelled";
    EXPECT_EQ(fake.open_files({"Four", std::nullopt}).value().size(), 2u);
    // Requests are kept in the order of the calls, so index 1 is the save and index 3 the open;
    // std::get throws if the kind is another.
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(std::get<SaveFileRequest>(requests[1]).file_name, "n.txt");
    EXPECT_EQ(std::get<OpenFilesRequest>(requests[3]).title, "Four");
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Presses a key in the window with the given title once it shows; false
// when no such window came up within ten seconds.
bool press_in_window(const std::string& title, const std::string& key) {
    // "--sync" makes xdotool wait until a window matches, so timeout is what ends the wait when
    // none comes.
    auto found = child_process::run({"timeout", "10", "xdotool", "search", "--sync", "--name", title});
    if (!found || found->exit_code != 0 || found->out.empty()) return false;
    // The search prints one window id per line and the first is taken; without a line break the
    // whole output is the id.
    const std::string window = found->out.substr(0, found->out.find('\n'));
    // A window is mapped a little before GTK takes keys in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Focus and key go in one command, so the key is sent only after the focus has been given.
    auto pressed = child_process::run({"xdotool", "windowfocus", "--sync", window, "key", key});
    return pressed && pressed->exit_code == 0;
}

// Polls for about ten seconds, 1000 times 10 ms; an empty return means that the dialog did not end
// in that time.
template <class Result>
std::optional<Result> wait_for(PendingDialog<Result>& pending) {
    for (int i = 0; i < 1000; ++i) {
        if (auto r = pending.poll()) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(FileDialogs, RealZenityAnsweredByKeys) {
    if (!child_process::find_program("zenity") || !child_process::find_program("xdotool")) {
        GTEST_SKIP() << "zenity or xdotool is not installed (scripts/setup --with-tests installs them)";
    }
    testing::PrivateX x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not installed";
    TempDir dir;
    Env env;
    env.set("HOME", dir.path().string());  // GTK keeps its recent files there
    // Settings and data go to the temporary folder too, so the user's own neither change the
    // dialog nor are changed by it.
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    env.set("XDG_DATA_HOME", (dir.path() / "data").string());
    // No accessibility bus and no session bus: GTK would start both and
    // leave them running.
    env.set("NO_AT_BRIDGE", "1");
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    const auto dialogs = std::make_shared<DesktopFileDialogs>();
    BackgroundWork work;

    // Enter takes the suggested name in the start folder.
    auto saving = dialogs::save_file_async(work, dialogs, {"Ravlo test save", dir.path(), "photo (2).jpg"});
    ASSERT_TRUE(press_in_window("Ravlo test save", "Return")) << "the save dialog did not show";
    auto saved = wait_for(saving);
    ASSERT_TRUE(saved.has_value()) << "the dialog did not end";
    ASSERT_TRUE(*saved) << saved->error().text();
    EXPECT_EQ(**saved, dir.path() / "photo (2).jpg");

    // Escape cancels, which is no error.
    auto choosing = dialogs::choose_folder_async(work, dialogs, {"Ravlo test folder", dir.path()});
    ASSERT_TRUE(press_in_window("Ravlo test folder", "Escape")) << "the folder dialog did not show";
    auto chosen = wait_for(choosing);
    ASSERT_TRUE(chosen.has_value()) << "the dialog did not end";
    ASSERT_TRUE(*chosen) << chosen->error().text();
    EXPECT_EQ(chosen->value(), std::nullopt);
}

}  // namespace
}  // namespace rv
