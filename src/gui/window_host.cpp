#include "gui/window_host.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "app/ui_state.h"
#include "base/log.h"
#include "base/quick_hash.h"
#include "gui/key_events.h"
#include "gui/texture_cache.h"

namespace rv::gui {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// A frame asked to be laid out again is run at most this many extra times.
constexpr int kMaxDiscards = 2;
// ImGui settles a layout over several frames (a window sized to its
// contents, table columns measured, a popup hidden in its first frame, a
// font that takes effect in the next frame), and state changed late in a
// frame shows only in the next one. So after every frame something asked
// for, further frames follow while the picture still changes, at most this
// many, so that a window that never settles cannot keep the loop busy.
constexpr int kMaxSettleFrames = 30;
// Settling frames after the first are paced like a display's refresh, so
// that what ImGui fades in over time (a modal window's dimming) completes
// within the bound.
constexpr double kSettlePace = 1.0 / 60;

std::shared_ptr<spdlog::logger> logger() { return log::get("ravlo::gui"); }

// Shared by the host and every waker it handed out, so that a wake after the
// window system has shut down finds it closed and does nothing.
struct WakeState {
    std::mutex mutex;
    bool open = true;
    std::atomic<bool> pending{false};
};

// One GLFW window with its own ImGui context.
struct OsWindow {
    WindowHost::Impl* host = nullptr;
    GLFWwindow* window = nullptr;
    ImGuiContext* context = nullptr;
    bool close_requested = false;
    // Key and character events, each given in time for its frame.
    KeyEventQueue keys;
    // Characters as full code points: ImGui's own queue holds 16-bit units
    // and would turn anything beyond the BMP into U+FFFD. The text editor
    // reads `characters` (those given before this frame began).
    std::u32string pending_characters;
    std::u32string characters;
    // Files dropped on the window: those since the last frame, and those
    // this frame may take.
    std::vector<std::filesystem::path> pending_drops;
    std::vector<std::filesystem::path> drops;
    // The mouse buttons as the queue gave them (GLFW's own state may be
    // ahead of a click that still waits), whether each went down since the
    // last frame (a click shorter than a frame still counts), and where a
    // click given late happened.
    std::array<bool, ImGuiMouseButton_COUNT> mouse_down{};
    std::array<bool, ImGuiMouseButton_COUNT> mouse_pressed{};
    std::optional<ImVec2> late_click_at;
    // The buttons this frame sees (the same in a frame laid out again).
    std::array<bool, ImGuiMouseButton_COUNT> frame_mouse_down{};
    // What the last frame drew (a hash of its draw lists), and whether it
    // differed from the frame before or ImGui still had layout to finish.
    std::uint64_t picture = 0;
    bool unsettled = true;
};

struct Viewport : OsWindow {
    std::string title;
    bool shown = false;  // shown in the current frame
};

// Runs `f` with `w`'s ImGui context current, then restores the one before.
template <class F>
void in_context(OsWindow* w, F&& f) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(w->context);
    f();
    ImGui::SetCurrentContext(previous);
}

OsWindow* os_window(GLFWwindow* window) { return static_cast<OsWindow*>(glfwGetWindowUserPointer(window)); }

void mark_input(GLFWwindow* window);

// ImGui treats '#' pairs in a window name as an id marker: a title from
// outside (a subject) must not carry one.
std::string safe_title(std::string_view title) {
    std::string out;
    for (char c : title) {
        if (c == '#' && !out.empty() && out.back() == '#') out += ' ';
        out += c;
    }
    return out;
}

// A hash of what the current context's frame draws: equal pictures in two
// frames in a row mean the layout has settled.
std::uint64_t picture_of(const ImDrawData* data) {
    if (!data || !data->Valid) return 0;
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const void* p, std::size_t n) {
        h = (h ^ quick_hash::hash({static_cast<const char*>(p), n})) * 0x100000001b3ull;
    };
    mix(&data->DisplaySize, sizeof data->DisplaySize);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            const struct {
                ImVec4 clip;
                ImTextureID texture;
                unsigned offsets[3];
            } cmd{c.ClipRect, c.TextureId, {c.VtxOffset, c.IdxOffset, c.ElemCount}};
            mix(&cmd, sizeof cmd);
        }
    }
    return h;
}

// Whether a window of the current context is still hidden for a frame while
// ImGui measures it: the picture of such a frame can equal the one before
// while the layout is not done. (Fitting a window to its contents changes
// the picture, and a window sized by the program keeps its fitting counter.)
bool layout_pending() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active && !w->WasActive) continue;
        if (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 ||
            w->HiddenFramesForRenderOnly > 0)
            return true;
    }
    return false;
}

}  // namespace

struct WindowHost::Impl {
    WindowOptions options;
    ImFontAtlas atlas;
    OsWindow main;
    std::map<std::uint64_t, std::unique_ptr<Viewport>> viewports;
    std::set<std::uint64_t> failed_viewports;  // drawn embedded from now on
    std::optional<RgbaImage> icon;
    std::unique_ptr<HostApp> app;
    std::unique_ptr<TextureCache> textures;
    WidgetMemory memory;
    UiStorage storage;
    std::string loaded_imgui_settings;
    std::string last_saved_text;
    std::shared_ptr<WakeState> wake = std::make_shared<WakeState>();
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double frame_time = 0;
    bool repaint_now = true;        // the first frame is drawn at once
    double repaint_deadline = kForever;  // asked for during the last frame
    // Frames drawn since the last one something asked for, and when the next
    // settling frame is due (forever when the picture has settled).
    int settle_frames = 0;
    double settle_at = kForever;
    bool discard = false;
    bool input_seen = false;
    bool close = false;
    // The main window's renderer made its GL objects (in its first frame).
    bool main_renderer_ready = false;
    std::uint64_t frames = 0;
    std::string paste_buffer;
    WindowHost* host = nullptr;

    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void init_window(OsWindow& w, const ImGuiStyle* style);
    void shut_window(OsWindow& w);
    void render(OsWindow& w);
    void run_frame();
    void plan_settling(bool asked_for);
    bool unsettled() const;
    void deliver_held_events(OsWindow& w);
    void close_unshown_viewports();
    void save_state();
    Viewport* open_viewport(WidgetId id, const ViewportOptions& options);
};

namespace {

void mark_input(GLFWwindow* window) {
    if (auto* w = os_window(window)) w->host->input_seen = true;
}

// Gives ImGui one key, character or mouse button event.
void give(OsWindow* w, const KeyEvent& e) {
    if (e.is_mouse()) {
        if (e.button >= ImGuiMouseButton_COUNT) return;
        const auto b = static_cast<std::size_t>(e.button);
        w->mouse_down[b] = e.action == GLFW_PRESS;
        if (e.action == GLFW_PRESS) w->mouse_pressed[b] = true;
        return;
    }
    if (e.character) w->pending_characters.push_back(e.character);
    in_context(w, [&] {
        if (e.character) ImGui_ImplGlfw_CharCallback(w->window, static_cast<unsigned int>(e.character));
        else ImGui_ImplGlfw_KeyCallback(w->window, e.key, e.scancode, e.action, e.mods);
    });
}

void queue_key_event(OsWindow* w, const KeyEvent& e) {
    w->host->input_seen = true;
    w->keys.push(e, [w](const KeyEvent& k) { give(w, k); });
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    queue_key_event(os_window(window), KeyEvent{key, scancode, action, mods, 0});
}

void on_char(GLFWwindow* window, unsigned int c) {
    if (c != 0) queue_key_event(os_window(window), KeyEvent{0, 0, 0, 0, static_cast<char32_t>(c)});
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    auto* w = os_window(window);
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    KeyEvent e;
    e.action = action;
    e.mods = mods;
    e.button = button;
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    w->host->input_seen = true;
    // A click that has to wait is applied where it happened.
    w->keys.push(e, [w](const KeyEvent& k) { give(w, k); });
}

void on_scroll(GLFWwindow* window, double x, double y) {
    auto* w = os_window(window);
    w->host->input_seen = true;
    in_context(w, [&] { ImGui_ImplGlfw_ScrollCallback(window, x, y); });
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    auto* w = os_window(window);
    w->host->input_seen = true;
    in_context(w, [&] { ImGui_ImplGlfw_CursorEnterCallback(window, entered); });
}

void on_focus(GLFWwindow* window, int focused) {
    auto* w = os_window(window);
    w->host->input_seen = true;
    in_context(w, [&] { ImGui_ImplGlfw_WindowFocusCallback(window, focused); });
}

void on_cursor_pos(GLFWwindow* window, double, double) { mark_input(window); }
void on_refresh(GLFWwindow* window) { mark_input(window); }
void on_framebuffer_size(GLFWwindow* window, int, int) { mark_input(window); }

void on_drop(GLFWwindow* window, int count, const char** paths) {
    auto* w = os_window(window);
    w->host->input_seen = true;
    for (int i = 0; i < count; ++i)
        if (paths[i] && *paths[i]) w->pending_drops.emplace_back(paths[i]);
}

void on_close(GLFWwindow* window) {
    auto* w = os_window(window);
    w->close_requested = true;
    w->host->input_seen = true;
}

const char* get_clipboard(void* user_data) {
    auto* w = static_cast<OsWindow*>(user_data);
    const char* text = glfwGetClipboardString(w->window);
    w->host->paste_buffer = text ? text : "";
    if (w->host->app) w->host->app->filter_paste(w->host->paste_buffer);
    return w->host->paste_buffer.c_str();
}

void set_clipboard(void* user_data, const char* text) {
    glfwSetClipboardString(static_cast<OsWindow*>(user_data)->window, text);
}

void window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

// Starts a frame of `w`, whose context is current. The modifier flags and
// the mouse buttons follow the events as ImGui was given them (held events
// included), not GLFW's own state.
void new_frame(OsWindow& w) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    for (std::size_t b = 0; b < w.frame_mouse_down.size(); ++b) io.MouseDown[b] = w.frame_mouse_down[b];
    if (w.late_click_at) io.MousePos = *w.late_click_at;
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    ImGui::NewFrame();
}

void set_icon(GLFWwindow* window, const std::optional<RgbaImage>& icon) {
    if (!icon) return;
    GLFWimage image{icon->width, icon->height, const_cast<unsigned char*>(icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &image);
}

}  // namespace

void WindowHost::Impl::init_window(OsWindow& w, const ImGuiStyle* style) {
    w.host = this;
    w.context = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(w.context);
    ImGuiIO& io = ImGui::GetIO();
    // Window state goes to our own file, never to ImGui's.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Frames are drawn only when something happens, so a blinking text
    // cursor would stop in whatever phase the last frame had, hidden half
    // the time: it stays on.
    io.ConfigInputTextCursorBlink = false;
    if (style) ImGui::GetStyle() = *style;
    else ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(w.window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    io.ClipboardUserData = &w;
    // frame_characters() finds the window of the current context through it.
    io.UserData = &w;
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;

    // Every callback goes to this window's own context (the backend's own
    // callbacks would go to whichever context happens to be current).
    glfwSetWindowUserPointer(w.window, &w);
    glfwSetKeyCallback(w.window, on_key);
    glfwSetCharCallback(w.window, on_char);
    glfwSetMouseButtonCallback(w.window, on_mouse_button);
    glfwSetScrollCallback(w.window, on_scroll);
    glfwSetCursorEnterCallback(w.window, on_cursor_enter);
    glfwSetWindowFocusCallback(w.window, on_focus);
    glfwSetCursorPosCallback(w.window, on_cursor_pos);
    glfwSetWindowRefreshCallback(w.window, on_refresh);
    glfwSetFramebufferSizeCallback(w.window, on_framebuffer_size);
    glfwSetWindowCloseCallback(w.window, on_close);
    glfwSetDropCallback(w.window, on_drop);
}

void WindowHost::Impl::shut_window(OsWindow& w) {
    if (w.context) {
        glfwMakeContextCurrent(w.window);
        ImGui::SetCurrentContext(w.context);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(w.context);
        w.context = nullptr;
    }
    if (w.window) glfwDestroyWindow(w.window);
    w.window = nullptr;
}

void WindowHost::Impl::render(OsWindow& w) {
    int width = 0, height = 0;
    glfwGetFramebufferSize(w.window, &width, &height);
    glViewport(0, 0, width, height);
    const auto c = app->clear_color();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(w.window);
    const std::uint64_t picture = picture_of(ImGui::GetDrawData());
    w.unsettled = picture != w.picture || layout_pending();
    w.picture = picture;
}

bool WindowHost::Impl::unsettled() const {
    if (main.unsettled) return true;
    for (const auto& [id, vp] : viewports)
        if (vp->unsettled) return true;
    return false;
}

void WindowHost::Impl::plan_settling(bool asked_for) {
    // A frame something asked for is always followed by one more: what it
    // changed late (an answer taken, a click acted on) shows in the next.
    if (asked_for) settle_frames = 0;
    else if (!unsettled()) {
        settle_at = kForever;
        return;
    }
    if (settle_frames >= kMaxSettleFrames) {
        logger()->debug("the window did not settle in {} frames", kMaxSettleFrames);
        settle_at = kForever;
        return;
    }
    settle_at = now() + (settle_frames == 0 ? 0.0 : kSettlePace);
    ++settle_frames;
}

void WindowHost::Impl::deliver_held_events(OsWindow& w) {
    // The next frame must see what was given now; more may wait for a later one.
    w.late_click_at.reset();
    const auto give_late = [&w](const KeyEvent& k) {
        if (k.is_mouse() && k.action == GLFW_PRESS) w.late_click_at = ImVec2(k.x, k.y);
        give(&w, k);
    };
    if (w.keys.frame_seen(give_late)) repaint_now = true;
}

void WindowHost::Impl::run_frame() {
    input_seen = false;
    repaint_now = false;
    repaint_deadline = kForever;
    frame_time = now();
    // Once per frame, so that a frame laid out again sees the same characters.
    const auto take_characters = [](OsWindow& w) {
        w.characters = std::move(w.pending_characters);
        w.pending_characters.clear();
        w.drops = std::move(w.pending_drops);
        w.pending_drops.clear();
        for (std::size_t b = 0; b < w.mouse_down.size(); ++b) {
            w.frame_mouse_down[b] = w.mouse_pressed[b] || w.mouse_down[b];
            w.mouse_pressed[b] = false;
        }
    };
    take_characters(main);
    for (auto& [id, vp] : viewports) take_characters(*vp);
    for (int pass = 0;; ++pass) {
        discard = false;
        glfwMakeContextCurrent(main.window);
        ImGui::SetCurrentContext(main.context);
        app->before_frame(*host);
        new_frame(main);
        main_renderer_ready = true;
        for (auto& [id, vp] : viewports) vp->shown = false;
        app->update(*host);
        ImGui::Render();
        if (discard && pass < kMaxDiscards) continue;
        render(main);
        break;
    }
    ++frames;
    close_unshown_viewports();
    deliver_held_events(main);
    for (auto& [id, vp] : viewports) deliver_held_events(*vp);
}

void WindowHost::Impl::close_unshown_viewports() {
    bool closed = false;
    for (auto it = viewports.begin(); it != viewports.end();) {
        if (it->second->shown) {
            ++it;
            continue;
        }
        shut_window(*it->second);
        it = viewports.erase(it);
        closed = true;
    }
    if (!closed) return;
    main.unsettled = true;
    // A closed window's renderer deleted the font texture the atlas pointed
    // at: make a fresh one in the main context.
    glfwMakeContextCurrent(main.window);
    ImGui::SetCurrentContext(main.context);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

Viewport* WindowHost::Impl::open_viewport(WidgetId id, const ViewportOptions& options) {
    if (auto it = viewports.find(id.value); it != viewports.end()) return it->second.get();
    if (!this->options.allow_extra_windows || failed_viewports.contains(id.value)) return nullptr;
    window_hints();
    GLFWwindow* window = glfwCreateWindow(std::max(1, static_cast<int>(options.width)),
                                          std::max(1, static_cast<int>(options.height)), options.title.c_str(),
                                          nullptr, main.window);
    if (!window) {
        logger()->warn("could not open a further window; drawing it inside the main window");
        failed_viewports.insert(id.value);
        return nullptr;
    }
    auto vp = std::make_unique<Viewport>();
    vp->window = window;
    vp->title = options.title;
    if (options.min_width > 0 || options.min_height > 0)
        glfwSetWindowSizeLimits(window, options.min_width > 0 ? static_cast<int>(options.min_width) : GLFW_DONT_CARE,
                                options.min_height > 0 ? static_cast<int>(options.min_height) : GLFW_DONT_CARE,
                                GLFW_DONT_CARE, GLFW_DONT_CARE);
    set_icon(window, icon);
    ImGuiContext* main_context = ImGui::GetCurrentContext();
    const ImGuiStyle style = ImGui::GetStyle();
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    init_window(*vp, &style);
    ImGui::SetCurrentContext(main_context);
    glfwMakeContextCurrent(main.window);
    return viewports.emplace(id.value, std::move(vp)).first->second.get();
}

void WindowHost::Impl::save_state() {
    if (!options.state_file) return;
    app->save(storage);
    UiState state;
    state.storage = storage.entries();
    if (app->persist_imgui_settings()) {
        ImGui::SetCurrentContext(main.context);
        std::size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        state.imgui.assign(text, size);
    }
    auto text = ui_state::format(state);
    if (text == last_saved_text) return;
    if (auto ec = ui_state::save(*options.state_file, state)) {
        logger()->warn("saving {}: {}", options.state_file->string(), ec.message());
        return;
    }
    last_saved_text = std::move(text);
}

void WindowHost::set_state_file(const std::filesystem::path& path) {
    if (!impl_->options.state_file || *impl_->options.state_file == path) return;
    impl_->options.state_file = path;
    impl_->last_saved_text.clear();  // the new file has nothing yet
}

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->host = this; }
WindowHost::~WindowHost() = default;

void WindowHost::request_repaint() { impl_->repaint_now = true; }

void WindowHost::request_repaint_after(double seconds) {
    if (std::isnan(seconds)) return;
    impl_->repaint_deadline = std::min(impl_->repaint_deadline, impl_->now() + std::max(0.0, seconds));
}

void WindowHost::request_discard(std::string_view reason) {
    logger()->debug("laying the frame out again: {}", reason);
    impl_->discard = true;
}

double WindowHost::input_time() const { return impl_->frame_time; }
WidgetMemory& WindowHost::memory() { return impl_->memory; }
UiStorage* WindowHost::storage() { return impl_->options.state_file ? &impl_->storage : nullptr; }

Waker WindowHost::waker() {
    return [wake = impl_->wake] {
        wake->pending = true;
        std::lock_guard lock(wake->mutex);
        if (wake->open) glfwPostEmptyEvent();
    };
}

void WindowHost::request_close() { impl_->close = true; }

std::vector<std::filesystem::path> WindowHost::take_dropped_files() {
    // The window being drawn is the one whose context is current.
    auto* w = ImGui::GetCurrentContext() ? static_cast<OsWindow*>(ImGui::GetIO().UserData) : nullptr;
    if (!w) return {};
    return std::exchange(w->drops, {});
}
TextureCache& WindowHost::textures() { return *impl_->textures; }
ImFontAtlas& WindowHost::font_atlas() { return impl_->atlas; }

void WindowHost::reload_font_texture() {
    Impl& d = *impl_;
    // Each further window's renderer drops the texture it made; all of them
    // then draw with the one the main window makes now.
    for (auto& [id, vp] : d.viewports) {
        glfwMakeContextCurrent(vp->window);
        ImGui::SetCurrentContext(vp->context);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
    }
    glfwMakeContextCurrent(d.main.window);
    ImGui::SetCurrentContext(d.main.context);
    // Before the first frame the renderer makes the texture itself.
    if (!d.main_renderer_ready) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}
std::uint64_t WindowHost::frame_count() const { return impl_->frames; }
int WindowHost::window_count() const { return 1 + static_cast<int>(impl_->viewports.size()); }

void WindowHost::show_viewport(WidgetId id, const ViewportOptions& options,
                               const std::function<void(ViewportFrame&)>& content) {
    Impl& d = *impl_;
    ViewportFrame frame;
    Viewport* vp = d.open_viewport(id, options);
    if (!vp) {
        // Drawn as a window inside the main window.
        frame.embedded_ = true;
        bool open = true;
        char id_suffix[24];
        std::snprintf(id_suffix, sizeof id_suffix, "###vp%016llx", static_cast<unsigned long long>(id.value));
        ImGui::SetNextWindowSize(ImVec2(options.width, options.height), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(ImVec2(options.min_width, options.min_height), ImVec2(FLT_MAX, FLT_MAX));
        ImGui::Begin((safe_title(options.title) + id_suffix).c_str(), &open, ImGuiWindowFlags_NoSavedSettings);
        frame.close_requested_ = !open;
        content(frame);
        ImGui::End();
        return;
    }
    if (vp->title != options.title) {
        vp->title = options.title;
        glfwSetWindowTitle(vp->window, vp->title.c_str());
    }
    ImGuiContext* main_context = ImGui::GetCurrentContext();
    // The window follows the main window's looks.
    const ImGuiStyle style = ImGui::GetStyle();
    glfwMakeContextCurrent(vp->window);
    ImGui::SetCurrentContext(vp->context);
    ImGui::GetStyle() = style;
    new_frame(*vp);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##viewport", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    frame.close_requested_ = vp->close_requested;
    content(frame);
    ImGui::End();
    ImGui::Render();
    d.render(*vp);
    ImGui::SetCurrentContext(main_context);
    glfwMakeContextCurrent(d.main.window);

    vp->shown = true;
    if (vp->close_requested) {
        vp->close_requested = false;
        if (frame.cancel_close_) glfwSetWindowShouldClose(vp->window, GLFW_FALSE);
        else vp->shown = false;  // closed at the end of the frame
    }
}

std::expected<void, std::string> run(const WindowOptions& options, const AppCreator& create_app) {
    glfwSetErrorCallback([](int code, const char* text) { logger()->warn("window system error {}: {}", code, text); });
    if (!glfwInit()) return std::unexpected("could not start the window system");

    auto impl = std::make_unique<WindowHost::Impl>();
    WindowHost::Impl& d = *impl;
    d.options = options;
    window_hints();
    d.main.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!d.main.window) {
        const char* why = nullptr;
        glfwGetError(&why);
        std::string text = std::string("could not open the window") + (why ? std::string(": ") + why : "");
        glfwTerminate();
        return std::unexpected(text);
    }
    WindowHost host(std::move(impl));
    glfwMakeContextCurrent(d.main.window);
    glfwSwapInterval(1);
    if (!options.icon_png.empty()) {
        if (auto icon = decode_image(options.icon_png, ImageLimits{1024, std::size_t{16} << 20})) d.icon = std::move(*icon);
        else logger()->warn("the window icon does not decode: {}", icon.error());
    }
    set_icon(d.main.window, d.icon);

    add_default_font(d.atlas, options.font);
    if (options.state_file) {
        if (auto state = ui_state::load(*options.state_file)) {
            d.storage.replace_all(std::move(state->storage));
            d.loaded_imgui_settings = std::move(state->imgui);
        } else {
            logger()->warn("the window state in {} is unreadable ({}); starting afresh",
                           options.state_file->string(), state.error());
        }
    }
    d.init_window(d.main, nullptr);
    d.textures = std::make_unique<TextureCache>();

    d.app = create_app(host);
    if (d.app->persist_imgui_settings() && !d.loaded_imgui_settings.empty())
        ImGui::LoadIniSettingsFromMemory(d.loaded_imgui_settings.c_str(), d.loaded_imgui_settings.size());
    {
        // What was read counts as saved: an unchanged state is not written again.
        UiState loaded;
        loaded.storage = d.storage.entries();
        loaded.imgui = d.loaded_imgui_settings;
        d.last_saved_text = ui_state::format(loaded);
    }

    double next_save = d.now() + d.app->auto_save_interval();
    while (!d.close) {
        const double wait_until = std::min({d.repaint_deadline, d.settle_at, next_save});
        const double wait = wait_until - d.now();
        if (d.repaint_now || wait <= 0) glfwPollEvents();
        else if (std::isinf(wait)) glfwWaitEvents();
        else glfwWaitEventsTimeout(wait);

        if (glfwWindowShouldClose(d.main.window)) break;
        const double t = d.now();
        if (t >= next_save) {
            d.save_state();
            next_save = t + d.app->auto_save_interval();
        }
        const bool woken = d.wake->pending.exchange(false);
        const bool asked_for = d.repaint_now || d.input_seen || woken || t >= d.repaint_deadline;
        if (asked_for || t >= d.settle_at) {
            d.run_frame();
            d.plan_settling(asked_for);
        }
    }

    d.save_state();
    d.app.reset();
    glfwMakeContextCurrent(d.main.window);
    d.textures.reset();
    for (auto& [id, vp] : d.viewports) d.shut_window(*vp);
    d.viewports.clear();
    d.shut_window(d.main);
    {
        std::lock_guard lock(d.wake->mutex);
        d.wake->open = false;
    }
    glfwTerminate();
    return {};
}

std::optional<std::u32string_view> frame_characters() {
    if (!ImGui::GetCurrentContext()) return std::nullopt;
    const auto* w = static_cast<const OsWindow*>(ImGui::GetIO().UserData);
    if (!w) return std::nullopt;
    return std::u32string_view(w->characters);
}

}  // namespace rv::gui
