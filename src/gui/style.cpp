/*
 * Turns the program's premultiplied palette colours into the straight-alpha ones ImGui blends
 * with, and spreads them over its style table. install_look is the entry for repeated use: it
 * compares the context with what was installed last and calls apply_visuals only on a difference.
 * The conversions go through to_imvec4, so the packed and the float form of a colour agree.
 */
#include "gui/style.h"

#include <algorithm>

namespace rv::gui {
namespace {

// Gives a colour a new alpha while keeping its hue. A partly transparent input is first divided by
// its old alpha: 64 at alpha 128 becomes 127, and scaling that to 128 gives 64 again.
Color32 with_alpha(Color32 c, std::uint8_t a) {
    // Premultiplied: scale the channels with the alpha.
    auto mul = [a](std::uint8_t v) { return static_cast<std::uint8_t>((unsigned(v) * a + 127) / 255); };
    Color32 straight = c;
    // Alpha 0 is left out because the division would be by zero; its channels are taken as they
    // are. The cap at 255 covers channels larger than their alpha.
    if (c.a != 255 && c.a != 0) {
        auto un = [a0 = c.a](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255u, unsigned(v) * 255 / a0)); };
        straight = Color32{un(c.r), un(c.g), un(c.b), 255};
    }
    return Color32{mul(straight.r), mul(straight.g), mul(straight.b), a};
}

}  // namespace

ImVec4 to_imvec4(Color32 c) {
    // Without this return a fully transparent colour would divide zero by zero.
    if (c.a == 0) return ImVec4(0, 0, 0, 0);
    const float a = c.a / 255.0f;
    // A channel of 64 at alpha 128 gives 0.5. Premultiplied channels may exceed their alpha, hence
    // the cap at 1.
    auto channel = [a](std::uint8_t v) { return std::min(1.0f, v / 255.0f / a); };
    return ImVec4(channel(c.r), channel(c.g), channel(c.b), a);
}

ImU32 to_imu32(Color32 c) { return ImGui::ColorConvertFloat4ToU32(to_imvec4(c)); }

void apply_visuals(const Visuals& v, ImGuiStyle& style) {
    ImVec4* c = style.Colors;
    // Optional overrides win over the derived colours. Weak text without an override lies halfway
    // between the text, itself possibly overridden, and the panel, so it follows both.
    const Color32 text = v.override_text_color.value_or(v.noninteractive.fg_stroke);
    const Color32 weak = v.weak_text_color.value_or(colors::blend(text, v.panel_fill, 0.5f));
    const Color32 field = v.text_edit_bg_color.value_or(v.extreme_bg_color);

    c[ImGuiCol_Text] = to_imvec4(text);
    c[ImGuiCol_TextDisabled] = to_imvec4(weak);
    c[ImGuiCol_WindowBg] = to_imvec4(v.panel_fill);
    // Child areas are transparent, so the fill of the window around them shows through.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = to_imvec4(v.window_fill);
    c[ImGuiCol_Border] = to_imvec4(v.window_stroke);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);

    c[ImGuiCol_FrameBg] = to_imvec4(field);
    // Hovered and pressed fields move only halfway to the widget fill, which keeps them
    // recognisable as fields.
    c[ImGuiCol_FrameBgHovered] = to_imvec4(colors::blend(field, v.hovered.bg_fill, 0.5f));
    c[ImGuiCol_FrameBgActive] = to_imvec4(colors::blend(field, v.active.bg_fill, 0.5f));

    c[ImGuiCol_TitleBg] = to_imvec4(v.open.weak_bg_fill);
    c[ImGuiCol_TitleBgActive] = to_imvec4(v.inactive.weak_bg_fill);
    c[ImGuiCol_TitleBgCollapsed] = to_imvec4(v.open.weak_bg_fill);
    c[ImGuiCol_MenuBarBg] = to_imvec4(v.open.weak_bg_fill);

    c[ImGuiCol_ScrollbarBg] = to_imvec4(v.panel_fill);
    c[ImGuiCol_ScrollbarGrab] = to_imvec4(v.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = to_imvec4(v.hovered.bg_fill);
    c[ImGuiCol_ScrollbarGrabActive] = to_imvec4(v.active.bg_fill);

    c[ImGuiCol_CheckMark] = to_imvec4(v.hovered.fg_stroke);
    c[ImGuiCol_SliderGrab] = to_imvec4(v.selection_bg);
    c[ImGuiCol_SliderGrabActive] = to_imvec4(v.selection_stroke);

    c[ImGuiCol_Button] = to_imvec4(v.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = to_imvec4(v.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = to_imvec4(v.active.weak_bg_fill);

    // Selected rows and list entries use the selection colour; hovering one
    // that is not selected shows the widget hover fill.
    c[ImGuiCol_Header] = to_imvec4(v.selection_bg);
    c[ImGuiCol_HeaderHovered] = to_imvec4(v.hovered.weak_bg_fill);
    c[ImGuiCol_HeaderActive] = to_imvec4(v.active.weak_bg_fill);

    c[ImGuiCol_Separator] = to_imvec4(v.noninteractive.bg_stroke);
    c[ImGuiCol_SeparatorHovered] = to_imvec4(v.hovered.bg_stroke);
    c[ImGuiCol_SeparatorActive] = to_imvec4(v.active.bg_stroke);
    // The idle grip is drawn at about half opacity and turns to the full fill under the pointer.
    c[ImGuiCol_ResizeGrip] = to_imvec4(with_alpha(v.inactive.bg_fill, 128));
    c[ImGuiCol_ResizeGripHovered] = to_imvec4(v.hovered.bg_fill);
    c[ImGuiCol_ResizeGripActive] = to_imvec4(v.active.bg_fill);

    c[ImGuiCol_Tab] = to_imvec4(v.inactive.weak_bg_fill);
    c[ImGuiCol_TabHovered] = to_imvec4(v.hovered.weak_bg_fill);
    c[ImGuiCol_TabActive] = to_imvec4(v.active.weak_bg_fill);
    c[ImGuiCol_TabUnfocused] = to_imvec4(v.inactive.weak_bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = to_imvec4(v.open.weak_bg_fill);

    c[ImGuiCol_PlotLines] = to_imvec4(text);
    c[ImGuiCol_PlotLinesHovered] = to_imvec4(v.hyperlink_color);
    c[ImGuiCol_PlotHistogram] = to_imvec4(v.selection_bg);
    c[ImGuiCol_PlotHistogramHovered] = to_imvec4(v.hyperlink_color);

    c[ImGuiCol_TableHeaderBg] = to_imvec4(v.open.weak_bg_fill);
    c[ImGuiCol_TableBorderStrong] = to_imvec4(v.window_stroke);
    c[ImGuiCol_TableBorderLight] = to_imvec4(v.noninteractive.bg_stroke);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    // ImGui paints this on alternate rows only in tables that ask for row backgrounds.
    c[ImGuiCol_TableRowBgAlt] = to_imvec4(v.faint_bg_color);

    c[ImGuiCol_TextSelectedBg] = to_imvec4(v.selection_bg);
    c[ImGuiCol_DragDropTarget] = to_imvec4(v.warn_fg_color);
    c[ImGuiCol_NavHighlight] = to_imvec4(v.selection_stroke);
    c[ImGuiCol_NavWindowingHighlight] = to_imvec4(v.selection_stroke);
    // The two dimming colours are fixed per mode and take nothing from the palette: half-opaque
    // black when dark, a lighter grey veil when light.
    c[ImGuiCol_NavWindowingDimBg] = v.dark_mode ? ImVec4(0, 0, 0, 0.5f) : ImVec4(0.2f, 0.2f, 0.2f, 0.35f);
    c[ImGuiCol_ModalWindowDimBg] = v.dark_mode ? ImVec4(0, 0, 0, 0.5f) : ImVec4(0.2f, 0.2f, 0.2f, 0.35f);
}

// Cheap enough to call every frame. Both fields are compared because flipping the mode need not
// change the generation. A second ImGui context needs its own record, since a shared one would
// claim its style is already done.
void install_look(const ColorContext& colors, InstalledLook& installed) {
    if (installed.generation == colors.generation && installed.dark_mode == colors.dark_mode) return;
    apply_visuals(colors::current_visuals(colors), ImGui::GetStyle());
    installed.generation = colors.generation;
    installed.dark_mode = colors.dark_mode;
}

}  // namespace rv::gui
