/*
 * Asks the desktop portal over D-Bus whether the user prefers dark, once or continuously.
 * PortalColorScheme opens a connection, reads the value and closes it again on each call.
 * ColorSchemeWatch runs a background job with its own GLib main context that subscribes to
 * changes, reads the starting value and then waits for signals. Job and watch share a State: the
 * job writes the scheme there, and the watch reads it without touching the bus. Without a bus or
 * an answer the result is Light.
 */
#include "platform/color_scheme.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <stop_token>

#include "base/log.h"

namespace rv {
namespace color_scheme {

// Only 1 means dark. An empty optional compares unequal to 1, so a failed read gives Light just as
// 0 or 2 does.
ColorScheme from_portal_value(std::optional<std::uint32_t> value) {
    return value == 1u ? ColorScheme::Dark : ColorScheme::Light;
}

}  // namespace color_scheme

namespace {

// Whether a session bus can be had without starting one: GIO would
// otherwise try to launch a bus for the X11 display.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code ec;
    // With XDG_RUNTIME_DIR at /run/user/1000 this looks for /run/user/1000/bus. The error code
    // overload turns a failed lookup into false instead of an exception.
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The uint32 inside a reply, which portals wrap in one or two variants.
std::optional<std::uint32_t> unwrap_uint32(GVariant* value) {
    // An own reference lets the loop release each layer the same way while the caller's stays
    // untouched. A uint32 1 inside two variants comes out as 1; a string inside gives none.
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
    g_variant_unref(v);
    return out;
}

// A connection of our own to the session bus, so that nothing of ours stays
// behind in the process once it is closed; none without a bus.
GDBusConnection* open_session_bus() {
    if (!session_bus_known()) return nullptr;
    GError* error = nullptr;
    // When this fails the connection attempt is skipped, so `error` is set at most once and the
    // single log line below serves both failures.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = nullptr;
    if (address != nullptr) {
        bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (bus == nullptr) {
        log::get("rv_platform")->debug("no session bus for the colour scheme: {}", error ? error->message : "");
        if (error) g_error_free(error);
    }
    return bus;
}

void close_bus(GDBusConnection* bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

std::optional<std::uint32_t> read_portal_value(GDBusConnection* bus) {
    GError* error = nullptr;
    // Blocks for at most 1000 ms. The call takes over the floating argument tuple, and a reply of
    // a type other than (v) comes back as an error, so child 0 below exists.
    GVariant* reply = g_dbus_connection_call_sync(bus, portal_name, portal_path, settings_interface, "Read",
                                                  g_variant_new("(ss)", appearance, color_scheme_key),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (reply == nullptr) {
        log::get("rv_platform")->debug("no colour scheme from the portal: {}", error ? error->message : "");
        if (error) g_error_free(error);
        return std::nullopt;
    }
    GVariant* inner = g_variant_get_child_value(reply, 0);
    auto value = unwrap_uint32(inner);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return value;
}

}  // namespace

ColorScheme PortalColorScheme::color_scheme() {
    GDBusConnection* bus = open_session_bus();
    if (bus == nullptr) return ColorScheme::Light;
    const auto value = read_portal_value(bus);
    close_bus(bus);
    return color_scheme::from_portal_value(value);
}

struct ColorSchemeWatch::State {
    std::atomic<ColorScheme> scheme{ColorScheme::Light};
    std::function<void()> wake;
    // Null when no session bus was known, which also means that no job was submitted.
    GMainContext* context = nullptr;
    std::atomic<bool> stop{false};

    ~State() {
        if (context != nullptr) g_main_context_unref(context);
    }

    // From any thread: the listening loop ends at its next turn.
    void end() {
        // The flag goes up before the wakeup, so the loop sees it when it returns. A wakeup sent
        // while the loop is not blocking makes its next iteration return at once, so it is not
        // lost.
        stop = true;
        g_main_context_wakeup(context);
    }

    void set(ColorScheme s) {
        // The exchange gives the previous value, so `wake` runs only on a real change. As the
        // scheme starts as Light, a first reading of Light wakes nobody.
        if (scheme.exchange(s) != s && wake) wake();
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        // Checked first because g_variant_get requires a matching type. The two strings it gives
        // are borrowed from `parameters`; `value` is a new reference, released below.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(ns) == appearance && std::string_view(key) == color_scheme_key) {
            static_cast<State*>(self)->set(color_scheme::from_portal_value(unwrap_uint32(value)));
        }
        g_variant_unref(value);
    }

    void run() {
        // Signals are delivered to the context that is the thread's default at the time of
        // subscribing, so this comes before the subscription and on_signal runs inside the loop
        // below.
        g_main_context_push_thread_default(context);
        if (GDBusConnection* bus = open_session_bus()) {
            // Listening first, then reading, so no change falls in between.
            const guint subscription = g_dbus_connection_signal_subscribe(
                bus, portal_name, settings_interface, "SettingChanged", portal_path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &State::on_signal, this, nullptr);
            set(color_scheme::from_portal_value(read_portal_value(bus)));
            while (!stop) g_main_context_iteration(context, TRUE);
            // The subscription holds a bare pointer to this State, so it is removed before the job
            // lets go of its share.
            g_dbus_connection_signal_unsubscribe(bus, subscription);
            close_bus(bus);
        }
        g_main_context_pop_thread_default(context);
    }
};

ColorSchemeWatch::ColorSchemeWatch(BackgroundWork& work, std::function<void()> wake)
    : state_(std::make_shared<State>()) {
    // Set before the job is submitted, since the job reads it without a lock.
    state_->wake = std::move(wake);
    if (!session_bus_known()) return;
    state_->context = g_main_context_new();
    // The job shares the state, so the watch may go while it still listens.
    work.submit_waiting([s = state_](std::stop_token stop) -> BackgroundWork::Continuation {
        // If stop was already requested, the callback runs right here, and the loop in run() ends
        // before its first wait.
        std::stop_callback ending(stop, [&s] { s->end(); });
        s->run();
        return {};
    });
}

ColorSchemeWatch::~ColorSchemeWatch() {
    // Asks the job to end but does not wait for it; the State goes with its last holder.
    if (state_->context != nullptr) state_->end();
}

// Gives Light until the job's first reading is in.
ColorScheme ColorSchemeWatch::color_scheme() { return state_->scheme.load(); }

}  // namespace rv
