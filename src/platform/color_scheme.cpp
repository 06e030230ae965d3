#include "platform/color_scheme.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log.h"

namespace rv {
namespace color_scheme {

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
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The uint32 inside a reply, which portals wrap in one or two variants.
std::optional<std::uint32_t> unwrap_uint32(GVariant* value) {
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

}  // namespace

ColorScheme PortalColorScheme::color_scheme() {
    if (!session_bus_known()) return ColorScheme::Light;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = nullptr;
    if (address != nullptr) {
        // A connection of our own, closed again below, so that nothing of
        // this query stays behind in the process.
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
        return ColorScheme::Light;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    std::optional<std::uint32_t> value;
    if (reply != nullptr) {
        GVariant* inner = g_variant_get_child_value(reply, 0);
        value = unwrap_uint32(inner);
        g_variant_unref(inner);
        g_variant_unref(reply);
    } else {
        log::get("rv_platform")->debug("no colour scheme from the portal: {}", error ? error->message : "");
        if (error) g_error_free(error);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return color_scheme::from_portal_value(value);
}

}  // namespace rv
