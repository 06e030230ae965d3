// Whether the desktop prefers a light or a dark look, for the "automatic"
// theme.
//
// On Linux the answer is the freedesktop settings portal's
// org.freedesktop.appearance color-scheme (1 means dark, 2 light, 0 no
// preference) over the session D-Bus. Without a session bus, without a
// portal, or with no preference, the look is light.
#pragma once

#include <cstdint>
#include <optional>

namespace rv {

enum class ColorScheme { Light, Dark };

class ColorSchemeSource {
public:
    virtual ~ColorSchemeSource() = default;
    // Asks the desktop now; may block for up to a second on a busy bus, so
    // ask at start and when the window regains the focus, not every frame.
    virtual ColorScheme color_scheme() = 0;
};

// The settings portal over the session bus.
class PortalColorScheme final : public ColorSchemeSource {
public:
    ColorScheme color_scheme() override;
};

class FakeColorScheme final : public ColorSchemeSource {
public:
    explicit FakeColorScheme(ColorScheme scheme = ColorScheme::Light) : scheme_(scheme) {}
    void set(ColorScheme scheme) { scheme_ = scheme; }
    ColorScheme color_scheme() override { return scheme_; }

private:
    ColorScheme scheme_;
};

namespace color_scheme {

// The scheme a portal color-scheme value stands for; none when it is absent.
ColorScheme from_portal_value(std::optional<std::uint32_t> value);

}  // namespace color_scheme
}  // namespace rv
