// The window host: the program's operating-system windows (GLFW, OpenGL 3)
// with one Dear ImGui context each, drawn only when something asks for it.
//
// One main window runs the application's frame; further windows (compose
// windows) are shown from inside that frame with `show_viewport`, each with
// its own GLFW window and ImGui context, all sharing one font atlas and one
// GL share group. The loop sleeps until input, a wake from another thread or
// the earliest repaint deadline. The window state ("ui-state.ron": the
// persistent storage plus ImGui's own settings) is loaded at start and
// written every auto-save interval and at close.
//
// Only the main thread may call into the host, except through a Waker.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_host.h"
#include "gui/default_font.h"

namespace rv::gui {

class TextureCache;
class WindowHost;

struct WindowOptions {
    std::string title = "Ravlo";
    int width = 1280;  // inner size in points
    int height = 820;
    // A PNG image; empty or undecodable gives the system's default icon.
    std::vector<std::uint8_t> icon_png;
    // The window-state file; none keeps no state (storage() is then null).
    std::optional<std::filesystem::path> state_file;
    FontOptions font;
    // False makes every further window fall back to drawing inside the main
    // window, as when the system refuses to open one.
    bool allow_extra_windows = true;
};

// What the application object gives the host.
class HostApp {
public:
    virtual ~HostApp() = default;
    // One frame of the main window; the main window's ImGui context is current.
    virtual void update(WindowHost& host) = 0;
    // Runs before each frame of the main window begins, with no ImGui frame
    // open anywhere: the one place where the shared font atlas may change.
    virtual void before_frame(WindowHost& /*host*/) {}
    // Puts what must outlive the run into the storage; called every
    // auto_save_interval() seconds and when the window closes.
    virtual void save(UiStorage& /*storage*/) {}
    virtual double auto_save_interval() const { return 30.0; }
    // Red, green, blue and alpha of the window background, 0..1.
    virtual std::array<float, 4> clear_color() const { return {8 / 255.f, 8 / 255.f, 8 / 255.f, 180 / 255.f}; }
    // Whether ImGui's own settings (window and panel sizes, table columns) go
    // into the window-state file.
    virtual bool persist_imgui_settings() const { return true; }
    // Sees and may change the text of every paste, before the text box gets it.
    virtual void filter_paste(std::string& /*text*/) {}
};

// Builds the application once the main window and its ImGui context exist.
using AppCreator = std::function<std::unique_ptr<HostApp>(WindowHost&)>;

// Opens the main window, runs it until it closes, saves and returns. The
// error text says why the window could not be opened.
std::expected<void, std::string> run(const WindowOptions& options, const AppCreator& create_app);

struct ViewportOptions {
    std::string title;
    float width = 720;  // inner size when first opened, in points
    float height = 560;
    float min_width = 0;
    float min_height = 0;
};

// One frame of a further window, as its content callback sees it. The
// callback draws inside an ImGui window that fills the OS window (or, when
// embedded, inside a window within the main window).
class ViewportFrame {
public:
    // True when the window is drawn inside the main window because no OS
    // window could be opened for it.
    bool embedded() const { return embedded_; }
    // The user asked to close the window (its close button) in this frame.
    bool close_requested() const { return close_requested_; }
    // Keeps the window open after a close request.
    void cancel_close() { cancel_close_ = true; }

private:
    friend class WindowHost;
    bool embedded_ = false;
    bool close_requested_ = false;
    bool cancel_close_ = false;
};

class WindowHost final : public UiHost {
public:
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void request_repaint() override;
    void request_repaint_after(double seconds) override;
    void request_discard(std::string_view reason) override;
    double input_time() const override;
    WidgetMemory& memory() override;
    UiStorage* storage() override;
    Waker waker() override;
    void request_close() override;
    std::vector<std::filesystem::path> take_dropped_files() override;

    // Shows the further window `id` for this frame and runs `content` in it.
    // A window that is not shown in a frame is closed at the frame's end.
    // When its OS window cannot be opened (or further windows are off), the
    // content is drawn in a window inside the main window and the frame says
    // so (ViewportFrame::embedded). Call only from HostApp::update.
    void show_viewport(WidgetId id, const ViewportOptions& options,
                       const std::function<void(ViewportFrame&)>& content);

    // Writes the window state to `path` from now on (after the program's
    // folders moved); does nothing when the host keeps no state.
    void set_state_file(const std::filesystem::path& path);

    // Textures shared by every window (pictures).
    TextureCache& textures();

    // The font atlas every window shares. Change it only in
    // HostApp::before_frame, then call reload_font_texture.
    ImFontAtlas& font_atlas();
    // Uploads the atlas again for every window after it was rebuilt.
    void reload_font_texture();

    // Number of frames drawn so far (the main window's).
    std::uint64_t frame_count() const;
    // Number of OS windows open now, the main window included.
    int window_count() const;

    struct Impl;

private:
    friend std::expected<void, std::string> run(const WindowOptions&, const AppCreator&);
    explicit WindowHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The characters typed into the current ImGui context's window before this
// frame began, as full code points (ImGui's own queue keeps 16-bit units).
// None when the context is not one of the host's windows (a headless test):
// ImGui's queue is then the only source.
std::optional<std::u32string_view> frame_characters();

}  // namespace rv::gui
