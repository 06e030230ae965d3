/*
 * Checks that a colour context reaches ImGui's style when its palette or mode changes and at no
 * other time, and that premultiplied colours are converted correctly.
 */
#include "gui/style.h"

#include <gtest/gtest.h>

#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

// Compares packed 8-bit values, so small float differences don't count.
bool same(ImVec4 a, Color32 b) { return to_imu32(b) == ImGui::ColorConvertFloat4ToU32(a); }

TEST(Style, LooksFollowTheModeAndThePalette) {
    guitest::HeadlessImGui imgui;
    ColorContext ctx;
    ColorsConfig config;
    // Only the light side gets a named base, so the two modes have different colours to tell
    // apart.
    config.light.base = "Paper";
    colors::apply_palettes(ctx, colors::resolve_palette(config, ColorMode::Dark),
                           colors::resolve_palette(config, ColorMode::Light));
    InstalledLook installed;
    install_look(ctx, installed);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], *colors::parse_color("#1b1b1b")));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], *colors::parse_color("#a0a0a0")));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBg], *colors::parse_color("#0a0a0a")));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_Header], *colors::parse_color("#005c80")));

    // Only the mode flips here, with the palettes untouched, and that alone must cause a new
    // install.
    ctx.dark_mode = false;
    install_look(ctx, installed);
    EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], *colors::parse_color("#f4efe4")));
    EXPECT_TRUE(same(style.Colors[ImGuiCol_TextDisabled], *colors::parse_color("#8c8170")));

    // Unchanged context: the style is left alone (an edit made elsewhere stays).
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 0, 1);
    install_look(ctx, installed);
    // A reinstall would bring back #f4efe4, whose green is about 0.94; zero proves the red edit
    // survived.
    EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].y, 0.0f);
}

TEST(Style, PremultipliedColoursBecomeStraightAlpha) {
    EXPECT_EQ(to_imu32(Color32{0, 0, 0, 0}), 0u);
    ImVec4 v = to_imvec4(Color32{64, 64, 64, 128});
    // 64 divided by 128 is 0.5; a plain division by 255 would give about 0.25.
    EXPECT_NEAR(v.x, 0.5f, 0.01f);
    EXPECT_NEAR(v.w, 128 / 255.0f, 1e-6f);
}

}  // namespace
}  // namespace rv::gui
