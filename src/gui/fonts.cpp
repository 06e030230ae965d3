/*
 * Bakes the text styles of the font settings into an ImGui atlas and gives drawing code the font
 * of a style or role. A rebuild runs in a fixed order: definitions, atlas, upload, then the new
 * book replaces the installed one, and last the settings are remembered in the host's memory. The
 * lookups read that book and the stack of bold fonts from one process-wide state. Clearing the
 * atlas ends the life of its earlier ImFont objects, so none may be in use during a rebuild.
 */
#include "gui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/font_loader.h"
#include "base/log.h"
#include "gui/default_font.h"
#include "gui/window_host.h"

extern "C" {
extern const unsigned char rv_font_noto_sans[];
extern const std::uint64_t rv_font_noto_sans_size;
extern const unsigned char rv_font_noto_sans_bold[];
extern const std::uint64_t rv_font_noto_sans_bold_size;
extern const unsigned char rv_font_hack[];
extern const std::uint64_t rv_font_hack_size;
extern const unsigned char rv_font_dejavu_sans[];
extern const std::uint64_t rv_font_dejavu_sans_size;
}

namespace rv::fonts {
namespace {

// Copies the bytes into a shared string, the form in which loaded faces are held too. The record
// names face 0 and sets no variations.
FaceRef embedded(const unsigned char* data, std::uint64_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    return std::make_shared<const FaceRecord>(FaceRecord{std::move(bytes), 0, {}});
}

// Main thread only, like everything that touches ImGui.
struct Installed {
    std::unique_ptr<FontBook> book;
    // The bold fonts of the areas that chose a role's font (innermost last).
    std::vector<ImFont*> bold_stack;
    // Opened when the first face is measured and then kept for later ones.
    FT_Library freetype = nullptr;
    std::uint64_t generation = 0;
    // Height of ascent plus descent per em, by font data and face; holding
    // the data keeps its address from being reused by other data.
    std::map<std::pair<const std::string*, int>, std::pair<std::shared_ptr<const std::string>, float>> extent;
};

// Allocated once and not deleted, so that no destructor runs at exit while other static objects
// may still use it.
Installed& installed() {
    static Installed* state = new Installed();
    return *state;
}

// Sizes are the em size in points (one point is one pixel here); ImGui
// sizes a font by its ascent plus descent instead.
float extent_per_em(const FaceRecord& face) {
    Installed& s = installed();
    // The face index belongs to the key because one font collection holds several faces with their
    // own metrics.
    const auto key = std::pair{face.data.get(), face.index};
    if (auto it = s.extent.find(key); it != s.extent.end()) return it->second.second;
    // Stays in use, and is remembered below, when FreeType can't open the face or its metrics are
    // not positive.
    float ratio = 1.2f;
    if (!s.freetype) FT_Init_FreeType(&s.freetype);
    FT_Face ft = nullptr;
    if (s.freetype && FT_New_Memory_Face(s.freetype, reinterpret_cast<const FT_Byte*>(face.data->data()),
                                         static_cast<FT_Long>(face.data->size()), face.index, &ft) == 0) {
        // FreeType gives the descender as a negative number, so subtracting it adds its depth: 900
        // and -200 at 1000 units per em give 1.1.
        if (ft->units_per_EM > 0 && ft->ascender - ft->descender > 0)
            ratio = static_cast<float>(ft->ascender - ft->descender) / static_cast<float>(ft->units_per_EM);
        FT_Done_Face(ft);
    }
    s.extent.emplace(key, std::pair{face.data, ratio});
    return ratio;
}

// A weight of exactly 600 already counts as bold; a face without a "wght" variation does not.
bool wants_bold(const FaceRecord& face) {
    for (const auto& [tag, value] : face.variations)
        if (tag == "wght" && value >= 600.0f) return true;
    return false;
}

}  // namespace

const StockFonts& stock_fonts() {
    static const StockFonts* stock = [] {
        auto* s = new StockFonts();
        s->noto_sans = embedded(rv_font_noto_sans, rv_font_noto_sans_size);
        s->noto_sans_bold = embedded(rv_font_noto_sans_bold, rv_font_noto_sans_bold_size);
        s->font_data.emplace("hack", embedded(rv_font_hack, rv_font_hack_size));
        s->font_data.emplace("dejavu-sans", embedded(rv_font_dejavu_sans, rv_font_dejavu_sans_size));
        s->proportional = {"dejavu-sans"};
        s->monospace = {"hack"};
        return s;
    }();
    return *stock;
}

ImFont* FontBook::find(std::string_view style) const {
    // An unknown style gives null, and the callers choose the fallback.
    auto it = fonts.find(style);
    return it == fonts.end() ? nullptr : it->second;
}

std::unique_ptr<FontBook> build_font_atlas(ImFontAtlas& atlas, FontDefinitions definitions,
                                           std::vector<TextStyle> styles) {
    auto book = std::make_unique<FontBook>();
    book->definitions = std::move(definitions);
    book->styles = std::move(styles);
    // From here until the new book is installed, the font pointers in the old book are dead.
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Only as tall as the glyphs need: less to convert and upload.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // Unhinted outlines bake about twice as fast as hinted ones.
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
    // ImGui keeps this pointer and does not copy the ranges, so the array must live until Build.
    const auto* ranges = reinterpret_cast<const ImWchar*>(gui::glyph_ranges().data());

    // "Body" goes first: the atlas's first font is every window's default.
    std::vector<const TextStyle*> order;
    // The order holds pointers into the book's styles, so that vector must not change while the
    // loop below runs.
    for (const auto& s : book->styles)
        if (s.name == "Body") order.push_back(&s);
    for (const auto& s : book->styles)
        if (s.name != "Body") order.push_back(&s);

    // Styles with the same family list and nearly the same size share one font. Sizes are compared
    // in eighths of a point: 13.0 and 13.05 both round to 104, while 13.1 gives 105.
    std::map<std::pair<std::vector<std::string>, int>, ImFont*> baked;
    double area = 0;  // a rough guess of the texture's pixels
    for (const TextStyle* style : order) {
        // An unknown family falls back to the stock proportional list. If that is missing too, the
        // style is left out of the book.
        auto family = book->definitions.families.find(style->family);
        if (family == book->definitions.families.end())
            family = book->definitions.families.find(kStockProportional);
        if (family == book->definitions.families.end()) continue;
        // A size that is not finite, zero or negative becomes the default, which also keeps lround
        // within its range.
        const float em = std::isfinite(style->size) && style->size > 0 ? style->size : kDefaultSize;
        const auto key = std::pair{family->second, static_cast<int>(std::lround(em * 8))};
        if (auto it = baked.find(key); it != baked.end()) {
            book->fonts.insert_or_assign(style->name, it->second);
            continue;
        }
        ImFont* font = nullptr;
        // The first usable face creates the font. The faces after it are merged into it and supply
        // the glyphs that the earlier ones lack, so the order of the list is the order of
        // preference.
        for (const auto& name : family->second) {
            auto data = book->definitions.font_data.find(name);
            if (data == book->definitions.font_data.end() || !data->second || !data->second->data ||
                data->second->data->empty())
                continue;
            const FaceRecord& face = *data->second;
            ImFontConfig cfg;
            cfg.FontData = const_cast<char*>(face.data->data());
            cfg.FontDataSize = static_cast<int>(face.data->size());
            // The bytes belong to the face record; otherwise the atlas would free them itself.
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = face.index;
            // Turns the em size into ImGui's height in whole pixels: 13 points at a ratio of 1.2
            // give 15.6, rounded to 16.
            cfg.SizePixels = std::max(1.0f, std::round(em * extent_per_em(face)));
            cfg.GlyphRanges = ranges;
            cfg.MergeMode = font != nullptr;
            // A bold instance of a variable face: FreeType emboldens the outlines.
            if (wants_bold(face)) cfg.FontBuilderFlags |= ImGuiFreeTypeBuilderFlags_Bold;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.1f", name.c_str(), static_cast<double>(em));
            ImFont* added = atlas.AddFont(&cfg);
            if (!font) {
                font = added;
                // About 3500 glyphs of the ranges in use, each some 0.6 em wide.
                area += 3500.0 * (0.6 * cfg.SizePixels + 2) * (cfg.SizePixels + 2);
            }
        }
        // No face of the list had data, so the style stays out of the book.
        if (!font) continue;
        baked.emplace(key, font);
        book->fonts.insert_or_assign(style->name, font);
    }
    if (atlas.Fonts.empty()) {
        // Nothing could be baked: ImGui's own font keeps the window usable.
        atlas.AddFontDefault();
    }
    // A narrow texture packs many glyphs much faster; wider ones keep large
    // sizes within the height a GPU takes (the guess runs about twice the
    // real area, so a 2048 wide texture stays below some 6000 rows).
    const double side = std::sqrt(area);
    atlas.TexDesiredWidth = side <= 2048 * 2 ? 2048 : side <= 4096 * 2 ? 4096 : 8192;
    atlas.Build();
    // Counts the shared fonts once and leaves out ImGui's own fallback font.
    book->font_count = static_cast<int>(baked.size());
    return book;
}

namespace {

WidgetId settings_id() { return WidgetId::named("ravlo_fonts_installed"); }
// Set when the installed build asked for an installed family before the scan ended.
WidgetId early_id() { return WidgetId::named("ravlo_fonts_asked_early"); }

// False while the scan is still running, so an early build is not repeated in each frame until
// then.
bool asked_early(UiHost& host, const FontLibrary* library) {
    const bool* early = host.memory().get<bool>(early_id());
    return early && *early && library && library->scanned();
}

}  // namespace

bool update_fonts(UiHost& host, ImFontAtlas& atlas, const UiConfig& config, const std::function<void()>& upload,
                  FontLibrary* library) {
    const FontSettings now = font_settings(config);
    Installed& s = installed();
    // Skips the rebuild only when settings are remembered, a book is installed, the settings match
    // and no early build waits to be redone.
    if (auto* stored = host.memory().get<FontSettings>(settings_id());
        stored && s.book && same_font_settings(*stored, now) && !asked_early(host, library))
        return false;
    const auto start = std::chrono::steady_clock::now();
    bool early = false;
    auto definitions = build_font_definitions(config, stock_fonts(), [&](std::string_view family) {
        if (!library) return std::optional<FamilyFaces>();
        // Asked before the lookup: should the scan end between the two calls, the build is merely
        // made once more. The other way round, a family missed by the lookup could go unnoticed.
        if (!library->scanned()) early = true;
        return library->family_faces(family);
    });
    auto book = build_font_atlas(atlas, std::move(definitions), role_text_styles(config));
    upload();
    // The old book goes only now, after the atlas has stopped pointing into its font data.
    install_font_book(std::move(book));
    // Remembered last, so that an exception during the build leaves the old record and the next
    // call tries again.
    host.memory().insert(settings_id(), now);
    host.memory().insert(early_id(), early);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    log::get("ravlo::fonts")->debug("built {} fonts in {}", s.book->font_count, format_duration(took.count()));
    return true;
}

void update_fonts(gui::WindowHost& host, const UiConfig& config, FontLibrary& library) {
    update_fonts(host, host.font_atlas(), config, [&host] { host.reload_font_texture(); }, &library);
}

bool fonts_pending(UiHost& host, const UiConfig& config, const FontLibrary* library) {
    auto* stored = host.memory().get<FontSettings>(settings_id());
    // These tests must stay in step with those in update_fonts, or a caller would expect a rebuild
    // that does not come.
    return !stored || !same_font_settings(*stored, font_settings(config)) || asked_early(host, library);
}

void install_font_book(std::unique_ptr<FontBook> book) {
    Installed& s = installed();
    s.book = std::move(book);
    // The stacked pointers belong to the replaced fonts. No RoleFontScope may be alive here, since
    // its destructor would pop the emptied stack.
    s.bold_stack.clear();
    ++s.generation;
}

std::uint64_t installed_generation() { return installed().generation; }

const FontBook* installed_fonts() { return installed().book.get(); }

// "bold" means the innermost role area's bold font and, outside of such areas, the book's own. A
// style that is not found draws in the current font.
ImFont* text_style_font(std::string_view style) {
    Installed& s = installed();
    if (style == "Body" || style == "Button") return ImGui::GetFont();
    if (style == kBoldStyle && !s.bold_stack.empty()) return s.bold_stack.back();
    if (s.book)
        if (ImFont* f = s.book->find(style)) return f;
    return ImGui::GetFont();
}

ImFont* role_font_id(FontRole role) {
    Installed& s = installed();
    if (s.book) {
        if (ImFont* f = s.book->find(role_text_style(role))) return f;
        // The stock monospace style is looked up by name in the same book, so it helps only if
        // that style was baked.
        if (ImFont* f = s.book->find(kStockMonospace)) return f;
    }
    return ImGui::GetFont();
}

RoleFontScope::RoleFontScope(FontRole role) {
    Installed& s = installed();
    if (!s.book) return;
    ImFont* regular = s.book->find(role_text_style(role));
    ImFont* bold = s.book->find(bold_text_style(role));
    // Both fonts are checked before either is pushed, so ImGui's stack and the bold stack grow
    // together or not at all.
    if (!regular || !bold) return;
    ImGui::PushFont(regular);
    s.bold_stack.push_back(bold);
    pushed_ = true;
}

// Undoes just what the constructor pushed. Scopes must end in the reverse order of their start, as
// both stacks give up their top entry.
RoleFontScope::~RoleFontScope() {
    if (!pushed_) return;
    ImGui::PopFont();
    installed().bold_stack.pop_back();
}

void bold_text(std::string_view text) {
    ImFont* font = text_style_font(kBoldStyle);
    ImGui::PushFont(font);
    // The end is passed along because a string_view need not be zero-terminated.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopFont();
}

}  // namespace rv::fonts
