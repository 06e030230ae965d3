/*
 * Tests font loading on real atlases, and two ImGui behaviours the program relies on: window
 * placement that survives a save and load of the settings text, and typed text that reaches a
 * focused box. The font tests look glyphs up without fallback, so a missing glyph gives null
 * instead of hiding behind the replacement. The frame tests step a headless context one frame at a
 * time and check what the drawing closures left in local variables.
 */
#include "gui/default_font.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

TEST(DefaultFont, HoldsTheScriptsBeyondLatin1) {
    guitest::HeadlessImGui ui;
    ImFont* font = ui.atlas().Fonts[0];
    // DejaVu Sans is loaded (the built-in font has nothing beyond Latin-1).
    for (ImWchar c : {u'A', u'é', u'Ł', u'Ω', u'Ж', u'ש', u'ა', u'ệ', u'—', u'€', u'→', u'✓', u'│', u'\uFFFD'})
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    // Outside the loaded ranges (a private-use character) the fallback is drawn.
    EXPECT_EQ(font->FindGlyphNoFallback(0xE000), nullptr);
    EXPECT_EQ(font->FindGlyph(0xE000), font->FallbackGlyph);
}

TEST(DefaultFont, RangesArePairsInOrderEndingInZero) {
    auto ranges = glyph_ranges();
    // An odd count is whole pairs plus the closing 0. With an even count the loop below would take
    // the terminator as half of a pair.
    ASSERT_EQ(ranges.size() % 2, 1u);
    EXPECT_EQ(ranges.back(), 0);
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        EXPECT_LE(ranges[i], ranges[i + 1]);
        if (i >= 2) {
            // Strictly greater, so neighbouring ranges share no code point: 0x0100 may follow
            // 0x00FF, but not another 0x0100.
            EXPECT_GT(ranges[i], ranges[i - 1]);
        }
    }
}

TEST(DefaultFont, AMissingFileGivesTheBuiltInFontInsteadOfAnAbort) {
    ImFontAtlas atlas;
    EXPECT_FALSE(add_default_font(atlas, FontOptions{"/nonexistent/font.ttf", 15}));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the atlas, which fills the glyph tables the lookup below reads.
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_EQ(atlas.Fonts.Size, 1);
    EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(u'A'), nullptr);
}

TEST(HeadlessFrames, ImGuiSettingsRoundTripRestoresAWindowBeforeItsFirstFrame) {
    // What the host does with the window-state file: save the settings text
    // at close, load it into a fresh context before the first frame.
    std::string saved;
    {
        guitest::HeadlessImGui ui;
        for (int i = 0; i < 2; ++i)
            ui.frame([] {
                ImGui::SetNextWindowPos(ImVec2(300, 200), ImGuiCond_FirstUseEver);
                ImGui::SetNextWindowSize(ImVec2(400, 250), ImGuiCond_FirstUseEver);
                ImGui::Begin("Notes");
                // Moves the window off its first-use position, so that 310, 220 in the second
                // context can come only from the saved text.
                ImGui::SetWindowPos(ImVec2(310, 220));
                ImGui::End();
            });
        saved = ImGui::SaveIniSettingsToMemory();
    }
    EXPECT_NE(saved.find("[Window][Notes]"), std::string::npos) << saved;

    guitest::HeadlessImGui ui;
    ImGui::LoadIniSettingsFromMemory(saved.c_str(), saved.size());
    ImVec2 pos, size;
    ui.frame([&] {
        // FirstUseEver gives way to loaded settings; 10, 10 would show up below if the load had
        // not taken effect.
        ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
        ImGui::Begin("Notes");
        pos = ImGui::GetWindowPos();
        size = ImGui::GetWindowSize();
        ImGui::End();
    });
    EXPECT_EQ(pos.x, 310);
    EXPECT_EQ(pos.y, 220);
    EXPECT_EQ(size.x, 400);
    EXPECT_EQ(size.y, 250);
}

TEST(HeadlessFrames, TypedTextReachesATextBox) {
    guitest::HeadlessImGui ui;
    std::string text;
    auto draw = [&] {
        ImGui::Begin("Box");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##note", &text);
        ImGui::End();
    };
    ui.frame(draw);
    // The focus asked for while the window appears takes hold in a later frame, so a second one
    // runs before typing.
    ui.frame(draw);
    ui.type("Ωmega Ж");
    ui.frame(draw);
    EXPECT_EQ(text, "Ωmega Ж");
}

}  // namespace
}  // namespace rv::gui
