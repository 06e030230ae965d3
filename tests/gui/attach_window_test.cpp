// A compose window's attachments in a real window: the demo on a private
// Xvfb display, the attach button's file dialog answered through a file, the
// widgets clicked with xdotool at the places the demo reports, and what the
// window holds checked by its status file and by screenshots.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "base/testing.h"
#include "gui/demo_window.h"

namespace rv::guitest {
namespace {

namespace fs = std::filesystem;
using rv::testing::write_file;

// Drops files on a window the way a file manager does: an XDND source
// window offers "text/uri-list", moves over the target at (x, y) on the
// screen, drops, hands over the list when asked and waits for the target's
// "finished". Gives what went wrong, or nothing.
std::optional<std::string> drop_files(const std::string& display_name, const std::string& target_id, int x, int y,
                                      const std::vector<std::string>& paths) {
    ::Display* dpy = XOpenDisplay(display_name.c_str());
    if (!dpy) return "cannot open the display";
    const ::Window target = std::stoul(target_id);
    const ::Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
               copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = dpy;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &e);
        XFlush(dpy);
    };
    std::string uris;
    for (const auto& p : paths) uris += "file://" + p + "\r\n";
    // Handles events until `done` says so; false after five seconds.
    auto pump = [&](const std::function<bool(const XEvent&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (!XPending(dpy)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == SelectionRequest && e.xselectionrequest.selection == selection) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = dpy;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
                XFlush(dpy);
            }
            if (done(e)) return true;
        }
        return false;
    };
    auto is = [](Atom type) { return [type](const XEvent& e) { return e.type == ClientMessage && e.xclient.message_type == type; }; };
    std::optional<std::string> problem;
    send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));
    if (!pump(is(status))) problem = "no XdndStatus";
    else {
        send(drop, 0, CurrentTime, 0, 0);
        if (!pump(is(finished))) problem = "no XdndFinished";
    }
    XDestroyWindow(dpy, source);
    XCloseDisplay(dpy);
    return problem;
}

class AttachWindowTest : public DemoWindowTest {
protected:
    void SetUp() override {
        write_file(data.path() / "one.txt", "0123456789");
        write_file(data.path() / "two.bin", std::string(2000, '\x01'));
        launch(RV_ATTACH_DEMO, "New post: Files \xe2\x80\x94 Ravlo", {}, "attach");
        ASSERT_TRUE(place_window(500, 40));
    }

    // Chooses files in the dialog the attach button opens.
    void attach(const std::vector<std::string>& paths) {
        std::string answer;
        for (const auto& p : paths) answer += p + "\n";
        write_file(data.path() / "answer.tmp", answer);
        fs::rename(data.path() / "answer.tmp", data.path() / "answer");
        click("attach");
    }

    bool status_is(const std::string& key, const std::string& want) { return wait_status(key, want); }

    // A screenshot once the frame showing the last change is on the screen.
    Image shot(const std::string& name) {
        EXPECT_TRUE(settle());
        return DemoWindowTest::shot("attach_" + name);
    }

    // The Attach row: from the left edge of the window to its right edge,
    // one frame high around the attach button's line.
    Rect attach_row() const {
        const Point p = point("attach");
        return {geometry.x, geometry.y + p.y - 10, geometry.width, 20};
    }
};

TEST_F(AttachWindowTest, AttachTwoFilesRemoveOneAndChooseYenc) {
    EXPECT_EQ(status()["attachments"], "");
    EXPECT_EQ(status()["dirty"], "0");
    const Image empty = shot("empty");

    attach({(data.path() / "one.txt").string(), (data.path() / "two.bin").string()});
    ASSERT_TRUE(status_is("attachments", "one.txt:10|two.bin:2000")) << status()["attachments"] << demo->output();
    EXPECT_EQ(status()["dirty"], "1");
    EXPECT_EQ(status()["failed"], "");
    EXPECT_EQ(rv::testing::read_file(data.path() / "asked"), "Attach files\n");
    // Once the row is drawn, compare it with the empty one: the names,
    // their remove buttons and the combo appeared.
    const Image two = shot("two_files");
    EXPECT_GT(two.count_different(attach_row(), empty, attach_row()), 200);

    click("x0");
    ASSERT_TRUE(status_is("attachments", "two.bin:2000")) << status()["attachments"];
    const Image one = shot("one_file");
    EXPECT_GT(one.count_different(attach_row(), two, attach_row()), 50);

    EXPECT_EQ(status()["encoding"], "mime");
    click("combo");
    shot("combo_open");
    click("yenc");
    ASSERT_TRUE(status_is("encoding", "yenc")) << status()["encoding"];

    // Removing the last file hides the combo, and the choice is kept.
    click("x0");
    ASSERT_TRUE(status_is("attachments", ""));
    EXPECT_EQ(status()["encoding"], "yenc");
    const Image none = shot("none_again");
    EXPECT_LT(none.count_different(attach_row(), empty, attach_row()), 20);
}

TEST_F(AttachWindowTest, UnreadableChoiceShowsWhyAndTheOthersAreAttached) {
    attach({(data.path() / "one.txt").string(), "/dev/zero", (data.path() / "two.bin").string()});
    ASSERT_TRUE(status_is("attachments", "one.txt:10|two.bin:2000")) << status()["attachments"] << demo->output();
    EXPECT_EQ(status()["failed"], "Couldn't read /dev/zero: not a regular file");
    shot("failed");
}

// Files dropped from a file manager are attached in order; one that cannot
// be read is reported and the others are still attached.
TEST_F(AttachWindowTest, DroppedFilesAreAttached) {
    const Point p = point("attach");
    const auto problem = drop_files(display->name(), window, geometry.x + 300, geometry.y + p.y + 150,
                                    {(data.path() / "two.bin").string(), "/dev/zero", (data.path() / "one.txt").string()});
    ASSERT_FALSE(problem) << *problem;
    ASSERT_TRUE(status_is("attachments", "two.bin:2000|one.txt:10")) << status()["attachments"] << demo->output();
    EXPECT_EQ(status()["failed"], "Couldn't read /dev/zero: not a regular file");
    shot("dropped");
}

// A large total gets the warning line under the row.
TEST_F(AttachWindowTest, LargeTotalShowsTheWarning) {
    write_file(data.path() / "big.bin", std::string(800000, 'b'));
    const Image before = shot("before_big");
    attach({(data.path() / "big.bin").string()});
    ASSERT_TRUE(status_is("attachments", "big.bin:800000")) << status()["attachments"];
    const Image after = shot("big");
    // The line under the attach button: empty before, warning text after.
    const Rect warning{geometry.x + point("attach").x - 100, attach_row().y + 22, 400, 14};
    EXPECT_GT(after.count_different(warning, before, warning), 100);
}

}  // namespace
}  // namespace rv::guitest
