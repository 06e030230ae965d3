// The font settings turned into Dear ImGui fonts: the font definitions
// (app/fonts.h) baked into the shared font atlas with FreeType, one ImFont
// per family list and size, and the text styles drawing code asks for.
//
// The atlas may only change between frames: update_fonts runs before each
// frame begins, rebuilds when the five font settings differ from the ones
// it installed last, and hands the new texture to every window. A change
// made during a frame (the Fonts window) shows from the next frame on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/font_loader.h"
#include "app/fonts.h"
#include "app/ui_host.h"

struct ImFont;
struct ImFontAtlas;

namespace rv::gui {
class WindowHost;
}

namespace rv::fonts {

// The built-in font data ("noto-sans", "noto-sans-bold", "hack",
// "dejavu-sans") and the stock lists: proportional ["dejavu-sans"] (general
// and symbol fallback) and monospace ["hack"].
const StockFonts& stock_fonts();

// The fonts of one build of the atlas, by text style name.
struct FontBook {
    FontDefinitions definitions;  // keeps the font data the atlas reads alive
    std::vector<TextStyle> styles;
    std::map<std::string, ImFont*, std::less<>> fonts;
    int font_count = 0;  // distinct ImFonts baked

    ImFont* find(std::string_view style) const;
};

// Clears the atlas and bakes the fonts of every text style from the
// definitions with the glyph ranges in use. No ImGui frame may be running
// in any context that uses the atlas.
std::unique_ptr<FontBook> build_font_atlas(ImFontAtlas& atlas, FontDefinitions definitions,
                                           std::vector<TextStyle> styles);

// The per-frame step, called before the frame begins: rebuilds the
// definitions and the atlas when the font settings changed since the last
// build (always on the first frame), remembering them under
// "ravlo_fonts_installed" in the host's widget memory. Installed families
// come from `library`; a build that asked for one before the library's scan
// ended used Ravlo's own font in its place, and is made again once the scan
// has ended.
void update_fonts(gui::WindowHost& host, const UiConfig& config, FontLibrary& library);
// The same on any atlas: `upload` hands the rebuilt atlas to the renderer.
// Without a library no family is installed. True when it rebuilt.
bool update_fonts(UiHost& host, ImFontAtlas& atlas, const UiConfig& config, const std::function<void()>& upload,
                  FontLibrary* library = nullptr);
// Whether the next frame rebuilds: the settings differ from the installed
// ones, or the library's scan has ended since a build that asked it early.
bool fonts_pending(UiHost& host, const UiConfig& config, const FontLibrary* library = nullptr);

// The book now installed, or null before the first build.
const FontBook* installed_fonts();
// Puts a book built by build_font_atlas in place of the installed one.
void install_font_book(std::unique_ptr<FontBook> book);
// Counts the books installed. A rebuilt atlas keeps its fonts' places, so a
// text laid out before a size or family change would look current by its
// font's index alone: its layout is keyed by this count too.
std::uint64_t installed_generation();

// The font of a text style now in effect in this area (the current ImGui
// font for "Body" and "Button"); the default font when there is none.
ImFont* text_style_font(std::string_view style);
// The font of the role's regular text style; 13 points in the stock
// monospace family when there is none.
ImFont* role_font_id(FontRole role);

// While alive, the area draws its ordinary text in the role's regular font
// and its bold text in the role's bold font. Does nothing when either style
// is missing.
class RoleFontScope {
public:
    explicit RoleFontScope(FontRole role);
    ~RoleFontScope();
    RoleFontScope(const RoleFontScope&) = delete;
    RoleFontScope& operator=(const RoleFontScope&) = delete;

private:
    bool pushed_ = false;
};
[[nodiscard]] inline RoleFontScope use_role_font(FontRole role) { return RoleFontScope(role); }

// Draws the text in the text style "bold" (the area's bold font).
void bold_text(std::string_view text);

}  // namespace rv::fonts
