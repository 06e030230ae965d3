// Runs Dear ImGui frames without any window or GL, for tests of drawing
// logic: one context with the host's default font, a fixed display size
// and helpers that feed input the way the window host does. Header-only.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "gui/default_font.h"

namespace rv::guitest {

class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 display = {1280, 820}) {
        gui::add_default_font(atlas_, gui::FontOptions{});
        context_ = ImGui::CreateContext(&atlas_);
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        // Keys are named by their ImGuiKey value in these tests.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
        atlas_.SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One whole frame: NewFrame, `draw`, Render.
    template <class F>
    void frame(F&& draw, float seconds = 1.0f / 60) {
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().DeltaTime = seconds;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }

    // One frame with `draw` inside one undecorated window called `name` at
    // the top left, `size` large (none: the whole display, as the host
    // draws a window's content).
    template <class F>
    void window_frame(const char* name, F&& draw, std::optional<ImVec2> size = std::nullopt,
                      ImGuiWindowFlags flags = 0) {
        frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size ? *size : ImGui::GetIO().DisplaySize);
            ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | flags);
            draw();
            ImGui::End();
        });
    }

    // The left button pressed at `at` in one frame and let go in the next;
    // `next_frame` draws a frame.
    template <class F>
    void press_release(ImVec2 at, F&& next_frame) {
        mouse(at, true);
        next_frame();
        mouse(at, false);
        next_frame();
    }
    // A click as a pointer makes it: first a frame that sees the pointer
    // over `at` (ImGui acts on a press only over a hovered widget), then the
    // press and the release.
    template <class F>
    void click(ImVec2 at, F&& next_frame) {
        mouse(at, false);
        next_frame();
        press_release(at, next_frame);
    }

    ImGuiIO& io() { return ImGui::GetIO(); }
    ImFontAtlas& atlas() { return atlas_; }
    void key(ImGuiKey key, bool down) { io().KeysDown[key] = down; }
    void type(std::string_view utf8) { io().AddInputCharactersUTF8(std::string(utf8).c_str()); }
    void mouse(ImVec2 pos, bool down) {
        io().MousePos = pos;
        io().MouseDown[0] = down;
    }

private:
    ImFontAtlas atlas_;
    ImGuiContext* context_ = nullptr;
};

}  // namespace rv::guitest
