// Whether the desktop prefers a light or a dark look, for the "automatic"
// theme.
//
// On Linux the answer is the freedesktop settings portal's
// org.freedesktop.appearance color-scheme (1 means dark, 2 light, 0 no
// preference) over the session D-Bus. Without a session bus, without a
// portal, or with no preference, the look is light.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/background.h"

namespace rv {

enum class ColorScheme { Light, Dark };

class ColorSchemeSource {
public:
    virtual ~ColorSchemeSource() = default;
    // The desktop's preference.
    virtual ColorScheme color_scheme() = 0;
};

// Asks the settings portal over the session bus at each call, which may
// block for up to a second on a busy bus: for a one-off question.
class PortalColorScheme final : public ColorSchemeSource {
public:
    ColorScheme color_scheme() override;
};

// Follows the portal's preference as it changes: a waiting job of `work`
// reads it once and then listens for the portal's SettingChanged signal,
// calling wake after each change (it should only ask the user interface for
// a frame). Without a session bus it stays light and starts no job. The job
// ends soon after the watch goes or `work` stops; nothing waits for it.
class ColorSchemeWatch final : public ColorSchemeSource {
public:
    explicit ColorSchemeWatch(BackgroundWork& work, std::function<void()> wake = {});
    ~ColorSchemeWatch() override;
    ColorSchemeWatch(const ColorSchemeWatch&) = delete;
    ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;

    // The latest known preference; never blocks.
    ColorScheme color_scheme() override;

    struct State;

private:
    std::shared_ptr<State> state_;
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
