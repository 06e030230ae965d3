// Runs Dear ImGui frames without any window or GL, for tests of drawing
// logic: one context with the host's default font, a fixed display size
// and helpers that feed input the way the window host does. Header-only.
#pragma once

#include <imgui.h>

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
