/*
 * Checks the light or dark lookups against a fake settings portal on a private bus, and against a
 * bus that is missing. The parent test runs its own binary again under dbus-run-session with two
 * environment variables set; one makes the child register an extra test, the other names the file
 * that test writes at its end. Inside the child, the fake portal answers Read calls on its own
 * thread while the test thread swaps the answer under a mutex and emits signals.
 */
#include "platform/color_scheme.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/test_support.h"

// The portal checks run in a child of this test program under
// dbus-run-session, so the bus they use is a private one where this test
// plays the settings portal. The child finds its checks through
// RV_COLOR_CHILD and marks the file RV_COLOR_MARK when it got to the end.

namespace rv {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::TempDir;

// A settings portal on its own connection, answering Read for
// org.freedesktop.appearance color-scheme with the value it is given.
class FakePortal {
public:
    // GDBus delivers method calls to the main context that was the thread default when the object
    // was registered, so context_ is pushed first and popped only after registration. The thread
    // started last iterates that context, which lets Read be answered while the test thread is
    // blocked inside color_scheme().
    FakePortal() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        // A connection of its own instead of the process-wide shared one, so the portal is a
        // separate peer on the bus. The message bus flag makes GDBus do the Hello exchange that
        // gives it a unique name.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
        static const char xml[] =
            "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
            "<arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>"
            "<arg type='v' name='value' direction='out'/></method></interface></node>";
        node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakePortal::on_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                          node_->interfaces[0], &vtable, this, nullptr, &error);
        EXPECT_NE(registration_, 0u);
        g_main_context_pop_thread_default(context_);
        // TRUE makes each iteration sleep until something arrives, so the thread idles between
        // calls and needs a wakeup to notice stop_.
        thread_ = std::thread([this] {
            while (!stop_) g_main_context_iteration(context_, TRUE);
        });
    }
    // stop_ is set before the wakeup, so the woken loop sees it and ends. The join comes before
    // the connection and context are released, since the thread may still be inside on_call until
    // then.
    ~FakePortal() {
        stop_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(node_);
        g_main_context_unref(context_);
    }

    // Takes the portal's well-known name, as xdg-desktop-portal does.
    void own_name() {
        // Kept out of the constructor so that a test can first look at a bus where nobody holds
        // the name.
        GVariant* r = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }

    // The value Read gives (taken over), wrapped once more when twice is set,
    // as older portals did; none answers that the setting is unknown.
    void answer(GVariant* value, bool twice) {
        std::lock_guard l(mutex_);
        if (value_) g_variant_unref(value_);
        // Sinking turns the floating reference of a fresh g_variant_new_* value into one this
        // object owns, so the caller must not release it and may use it only until the next
        // answer().
        value_ = value ? g_variant_ref_sink(value) : nullptr;
        twice_ = twice;
    }

    // Announces a changed setting, as the portal does.
    void emit(const char* ns, const char* key, GVariant* value) {
        // No destination is given, so the signal is broadcast. It leaves value_ alone: a later
        // Read still gives what answer() set.
        ASSERT_TRUE(g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                                  g_variant_new("(ssv)", ns, key, value), nullptr));
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    // Runs on thread_, hence the lock around value_ and twice_. Either return call below consumes
    // the invocation.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<FakePortal*>(self_ptr);
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        // The & in the format borrows the strings from parameters, so there is nothing to free.
        g_variant_get(parameters, "(&s&s)", &ns, &key);
        std::lock_guard l(self->mutex_);
        if (self->value_ == nullptr || std::string_view(ns) != "org.freedesktop.appearance" ||
            std::string_view(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        // Read's reply is a tuple holding one variant. For the value 1 it is (<uint32 1>), or
        // (<<uint32 1>>) when twice_ is set. value_ is no longer floating, so wrapping adds a
        // reference and the same value can serve further calls.
        GVariant* v = g_variant_new_variant(self->value_);
        if (self->twice_) v = g_variant_new_variant(v);
        g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&v, 1));
    }

    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    // Started in the constructor's body, when the members declared below it are already
    // initialised.
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    GVariant* value_ = nullptr;
    bool twice_ = false;
};

// The order matters: first no portal name on the bus, then a portal that knows no setting, then
// one case after another.
void portal_checks() {
    PortalColorScheme source;
    FakePortal portal;
    EXPECT_EQ(source.color_scheme(), ColorScheme::Light) << "no portal on the bus";
    portal.own_name();
    EXPECT_EQ(source.color_scheme(), ColorScheme::Light) << "the portal does not know the setting";

    struct Case {
        GVariant* value;
        bool twice;
        ColorScheme expected;
    };
    // The last two rows are answers outside the known set, an unlisted number and a string instead
    // of a number; both must come out light.
    const Case cases[] = {
        {g_variant_new_uint32(1), false, ColorScheme::Dark},
        {g_variant_new_uint32(1), true, ColorScheme::Dark},
        {g_variant_new_uint32(2), true, ColorScheme::Light},
        {g_variant_new_uint32(0), true, ColorScheme::Light},
        {g_variant_new_uint32(7), false, ColorScheme::Light},
        {g_variant_new_string("dark"), false, ColorScheme::Light},
    };
    for (const auto& c : cases) {
        // Printed before answer() takes the value over, so the text is ready for the failure
        // message.
        const std::string shown = [&] {
            gchar* t = g_variant_print(c.value, TRUE);
            std::string s = t;
            g_free(t);
            return s;
        }();
        portal.answer(c.value, c.twice);
        EXPECT_EQ(source.color_scheme(), c.expected) << shown << (c.twice ? " wrapped twice" : "");
    }
    portal.answer(nullptr, false);

    // The watch reads the preference once and then follows the signals.
    portal.answer(g_variant_new_uint32(1), true);
    // Atomic because the watch's job does the counting, and declared outside the block so that it
    // outlives both the watch and the work.
    std::atomic<int> wakes{0};
    {
        BackgroundWork work;
        ColorSchemeWatch watch(work, [&] { ++wakes; });
        // Polls for up to 500 × 10 ms, about 5 seconds, until both the scheme and the count have
        // arrived. The count is then compared exactly, so a surplus wake fails too.
        auto wait_for = [&](ColorScheme expected, int wake_count) {
            for (int i = 0; i < 500 && (watch.color_scheme() != expected || wakes < wake_count); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(watch.color_scheme(), expected);
            EXPECT_EQ(wakes, wake_count);
        };
        wait_for(ColorScheme::Dark, 1);
        // Read would still answer 1 (dark), so the watch can only turn light by taking the value
        // from the signal itself.
        portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
        wait_for(ColorScheme::Light, 2);
        // Another setting changes nothing; an unchanged scheme wakes no one.
        portal.emit("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1));
        portal.emit("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1));
        portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
        portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
        // Signals from one connection arrive in order, so once the last one shows, the three
        // before it have been handled. Had either foreign setting with value 1 been taken for the
        // scheme, the look would have gone dark, light and dark again, ending at 5 wakes instead
        // of 3.
        wait_for(ColorScheme::Dark, 3);
    }
    portal.answer(nullptr, false);

    // Written last: a failed ASSERT above returns early and leaves no mark.
    const char* mark = std::getenv("RV_COLOR_MARK");
    ASSERT_NE(mark, nullptr);
    std::ofstream(mark) << "done\n";
}

class ChildCheck : public ::testing::Test {
public:
    void TestBody() override { portal_checks(); }
};

// Registers the child's checks only inside the child.
const bool child_registered = [] {
    // Runs during static initialisation, because GoogleTest wants tests registered before
    // RUN_ALL_TESTS. In an ordinary run the extra test does not exist.
    if (std::getenv("RV_COLOR_CHILD") == nullptr) return false;
    ::testing::RegisterTest("ColorSchemeChild", "portal", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ChildCheck; });
    return true;
}();

TEST(PortalColorScheme, FollowsTheSettingsPortalOnASessionBus) {
    // Keeps a child started without the filter from launching children of its own.
    if (std::getenv("RV_COLOR_CHILD") != nullptr) GTEST_SKIP() << "inside a child";
    TempDir dir;
    Env env;
    env.set("RV_COLOR_CHILD", "portal");
    env.set("RV_COLOR_MARK", (dir.path() / "done").string());
    // Otherwise the child would write its results to the report file the parent was told to use.
    env.set("GTEST_OUTPUT", std::nullopt);
    // Resolved here because the link would name dbus-run-session if that program followed it.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto done = child_process::run({"dbus-run-session", "--", self, "--gtest_filter=ColorSchemeChild.portal"});
    // dbus-run-session comes with the dbus package (scripts/setup --with-tests).
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exit_code, 0) << done->out << done->err;
    // A GoogleTest run whose filter matches nothing can still exit with 0, so the exit code alone
    // would not prove that the checks ran.
    EXPECT_TRUE(fs::exists(dir.path() / "done")) << "the child ran no portal check\n" << done->out << done->err;
}

TEST(PortalColorScheme, LightWithoutASessionBus) {
    TempDir dir;
    Env env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // With no address set, GIO looks for a socket named bus in the runtime directory; an empty
    // directory rules that out.
    env.set("XDG_RUNTIME_DIR", dir.path().string());
    EXPECT_EQ(PortalColorScheme().color_scheme(), ColorScheme::Light);
    BackgroundWork work;
    EXPECT_EQ(ColorSchemeWatch(work).color_scheme(), ColorScheme::Light);
    // The second half has an address, but nothing listens there, so connecting fails instead of
    // finding no address.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-such-bus").string());
    EXPECT_EQ(PortalColorScheme().color_scheme(), ColorScheme::Light);
    ColorSchemeWatch watch(work);
    // Leaves time for anything the watch may have started to go wrong before the look is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(watch.color_scheme(), ColorScheme::Light);
}

TEST(PortalColorScheme, PortalValues) {
    EXPECT_EQ(color_scheme::from_portal_value(1u), ColorScheme::Dark);
    EXPECT_EQ(color_scheme::from_portal_value(2u), ColorScheme::Light);
    EXPECT_EQ(color_scheme::from_portal_value(0u), ColorScheme::Light);
    EXPECT_EQ(color_scheme::from_portal_value(std::nullopt), ColorScheme::Light);
    FakeColorScheme fake(ColorScheme::Dark);
    EXPECT_EQ(fake.color_scheme(), ColorScheme::Dark);
}

}  // namespace
}  // namespace rv
