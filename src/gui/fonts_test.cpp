/*
 * Runs the font rebuild against a headless ImGui atlas and checks when it happens, which fonts
 * come out of it and how style names resolve inside a frame. The fixture's update() passes a
 * callback that bakes the atlas, and installed_fonts() then gives the book in which the tests look
 * styles up by name. That book is reached through a free function and not through the fixture, so
 * each test that reads it installs one first.
 */
#include "gui/fonts.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/fake_ui_host.h"
#include "gui/headless_imgui.h"

namespace rv::fonts {
namespace {

class GuiFontsTest : public ::testing::Test {
protected:
    // Rebuilds the headless window's atlas from the settings when they changed.
    bool update(const UiConfig& config) {
        // The result tells whether the fonts were built anew, which is what the tests below check.
        return update_fonts(host, imgui.atlas(), config, [this] {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            // Asking for the pixels is what makes ImGui bake the atlas; the pixels themselves are
            // not used.
            imgui.atlas().GetTexDataAsRGBA32(&pixels, &w, &h);
            // The callback uploads no texture, so a made-up non-null id takes its place.
            imgui.atlas().SetTexID(reinterpret_cast<ImTextureID>(1));
        });
    }

    guitest::HeadlessImGui imgui;
    FakeUiHost host;
};

TEST_F(GuiFontsTest, RebuildsOnlyWhenTheSettingsChange) {
    UiConfig config;
    // A host that has built nothing yet counts as pending even with default settings. After each
    // rebuild the same settings must give false, or the atlas would be baked again every frame.
    EXPECT_TRUE(fonts_pending(host, config));
    EXPECT_TRUE(update(config));
    EXPECT_FALSE(fonts_pending(host, config));
    EXPECT_FALSE(update(config));
    config.font_message.size = 14.0f;
    EXPECT_TRUE(fonts_pending(host, config));
    EXPECT_TRUE(update(config));
    EXPECT_FALSE(update(config));
    // Unset and 13 differ as settings.
    config.font_groups.size = 13.0f;
    EXPECT_TRUE(update(config));
}

TEST_F(GuiFontsTest, OneFontPerFamilyListAndSizeWithBodyFirst) {
    ASSERT_TRUE(update(UiConfig{}));
    const FontBook* book = installed_fonts();
    ASSERT_NE(book, nullptr);
    // Body, Small, Heading, Monospace, the bold interface, Message (and
    // Compose alike) regular and bold.
    EXPECT_EQ(book->font_count, 7);
    // ImGui takes the atlas's first font as its default, so text drawn without a pushed font
    // appears in Body only if Body comes first.
    EXPECT_EQ(imgui.atlas().Fonts[0], book->find("Body"));
    // These compare pointers: roles whose settings come to the same family list and size share one
    // font object, which keeps the count above at 7.
    EXPECT_EQ(book->find("rv-groups"), book->find("Body"));
    EXPECT_EQ(book->find("rv-compose"), book->find("rv-message"));
    EXPECT_EQ(book->find("bold"), book->find("rv-interface-bold"));
    EXPECT_NE(book->find("bold"), book->find("Body"));
    // Sizes are em sizes: the heading is twice the small text.
    EXPECT_NEAR(book->find("Heading")->FontSize / book->find("Small")->FontSize, 2.0f, 0.15f);
    // Every glyph range in use is baked, with fallbacks for what Noto Sans lacks.
    EXPECT_NE(book->find("Body")->FindGlyphNoFallback(0x2500), nullptr);  // box drawing
    // The lookup without fallback gives null for a glyph that is not there; FindGlyph would give
    // the fallback glyph and hide the gap.
    EXPECT_NE(book->find("Body")->FindGlyphNoFallback(0x0416), nullptr);  // Cyrillic
}

TEST_F(GuiFontsTest, RoleFontsAndBoldTextInAnArea) {
    ASSERT_TRUE(update(UiConfig{}));
    const FontBook* book = installed_fonts();
    imgui.frame([&] {
        ImGui::Begin("area");
        EXPECT_EQ(role_font_id(FontRole::Message), book->find("rv-message"));
        ImFont* outside = ImGui::GetFont();
        {
            // The role font lasts as long as this object, so the braces end it before the checks
            // on the outside font.
            auto scope = use_role_font(FontRole::Message);
            EXPECT_EQ(ImGui::GetFont(), book->find("rv-message"));
            EXPECT_EQ(text_style_font("Body"), book->find("rv-message"));
            EXPECT_EQ(text_style_font("bold"), book->find("rv-message-bold"));
            bold_text("unread");
        }
        EXPECT_EQ(ImGui::GetFont(), outside);
        EXPECT_EQ(text_style_font("bold"), book->find("rv-interface-bold"));
        ImGui::End();
    });
}

TEST_F(GuiFontsTest, MissingStylesChangeNothing) {
    UiConfig config;
    // The lookup finds no installed family, which leaves the stock fonts to build from.
    auto defs = build_font_definitions(config, stock_fonts(), [](std::string_view) { return std::nullopt; });
    auto styles = role_text_styles(config);
    std::erase_if(styles, [](const TextStyle& s) { return s.name == "rv-groups-bold" || s.name == "rv-message"; });
    install_font_book(build_font_atlas(imgui.atlas(), std::move(defs), std::move(styles)));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The atlas was filled without update(), so it has to be baked here: ImGui needs a built atlas
    // before a frame starts.
    imgui.atlas().GetTexDataAsRGBA32(&pixels, &w, &h);
    const FontBook* book = installed_fonts();
    imgui.frame([&] {
        ImGui::Begin("area");
        ImFont* before = ImGui::GetFont();
        {
            auto scope = use_role_font(FontRole::Groups);
            EXPECT_EQ(ImGui::GetFont(), before);
            // With rv-groups-bold taken out, bold text in this area falls back to the general bold
            // style.
            EXPECT_EQ(text_style_font("bold"), book->find("bold"));
        }
        // The stock monospace family stands in for a missing role style.
        EXPECT_EQ(role_font_id(FontRole::Message), book->find("Monospace"));
        ImGui::End();
    });
}

}  // namespace
}  // namespace rv::fonts
