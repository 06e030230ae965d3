/*
 * Checks, with GoogleTest, how colour text and theme settings turn into the colours that are
 * drawn. A ColorsConfig names a base theme and an override theme per mode and may hold edits on
 * top; resolve_palette combines these into a Palette, visuals_for derives widget colours from it,
 * and apply_palettes stores the result in a context for lookups. Bad names, keys and values are
 * expected to be skipped, leaving the value underneath in force. The tests follow that path from
 * parsing to the context.
 */
#include "app/colors.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

using colors::parse_color;

TEST(ColorText, ParsesAndFormats) {
    struct Case {
        const char* text;
        std::optional<Color32> want;
    };
    // A number sign and exactly three or six hex digits are needed; space around them is trimmed
    // and case is ignored. Three digits are doubled, so #abc is #aabbcc. The last case has six
    // bytes after the sign, so a length check alone would let it through. The split literal keeps
    // the hex escape from swallowing the digits that follow it.
    const Case cases[] = {
        {" #ABC ", Color32::rgb(0xaa, 0xbb, 0xcc)},
        {"#AbC", Color32::rgb(0xaa, 0xbb, 0xcc)},
        {"#0aabff", Color32::rgb(10, 171, 255)},
        {"\t#FFFFFF\n", Color32::rgb(255, 255, 255)},
        {"#aabbccdd", std::nullopt},
        {"#abcd", std::nullopt},
        {"#ab", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"aabbcc", std::nullopt},
        {"0xaabbcc", std::nullopt},
        {"#gg0000", std::nullopt},
        {"\xef\xbc\x83" "aabbcc", std::nullopt},  // full-width number sign
        {"#\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.want) << c.text;
    // Output is lower case with six digits and leading zeros: 10 becomes "0a", not "a". The short
    // form is not used even where it would fit.
    EXPECT_EQ(colors::format_color(Color32::rgb(10, 171, 255)), "#0aabff");
    EXPECT_EQ(colors::format_color(*parse_color("#fff")), "#ffffff");
}

TEST(ColorKeys, KeySpacesAreSeparateAndExact) {
    EXPECT_FALSE(BaseColor::from_key("Text"));
    EXPECT_FALSE(BaseColor::from_key(" text"));
    // Items and base colours share some key texts, and the lookup depends on which type is asked.
    // Matching is exact, with no trimming or case folding, unlike colour text.
    EXPECT_EQ(ColorItem::from_key("quote4")->index(), 14u);
    EXPECT_EQ(BaseColor::from_key("quote4")->index(), 14u);
    EXPECT_EQ(ColorItem(ColorItem::ReplyToMe).label(), "Replies to your posts");
    EXPECT_EQ(ColorItem(ColorItem::HighlightedArticle).section(), "Article list");
    // Keys have to be unique within each type: a duplicate would make from_key return the other
    // entry's index and fail here.
    for (std::size_t i = 0; i < ColorItem::count; ++i)
        EXPECT_EQ(ColorItem::from_key(ColorItem::at(i).key())->index(), i);
    for (std::size_t i = 0; i < BaseColor::count; ++i)
        EXPECT_EQ(BaseColor::from_key(BaseColor::at(i).key())->index(), i);
}

TEST(Palette, DefaultItemFollowsItsBaseColour) {
    Palette p = colors::resolve_palette({}, ColorMode::Dark);
    // With no theme or edit, an item takes its colour from a base colour of the same palette, so
    // the same item can be white in dark mode and black in light mode.
    EXPECT_EQ(p.item_color(ColorItem::BozoArticle), *parse_color("#363636"));
    EXPECT_EQ(p.item_color(ColorItem::UnreadArticle), *parse_color("#ffffff"));
    Palette l = colors::resolve_palette({}, ColorMode::Light);
    EXPECT_EQ(l.item_color(ColorItem::UnreadArticle), *parse_color("#000000"));
}

TEST(Themes, EffectiveBaseNameFallsBackToTheModeDefault) {
    ColorsConfig c;
    EXPECT_EQ(colors::effective_base_name(c, ColorMode::Dark), "Ravlo dark");
    // A theme counts only if it exists for the mode asked about. "Paper" is not a dark theme, and
    // neither is the user's light "Mine" below, so both fall back to the dark default; the same
    // "Mine" is accepted once light asks for it.
    c.dark.base = "Paper";
    EXPECT_EQ(colors::effective_base_name(c, ColorMode::Dark), "Ravlo dark");
    c.base_theme.push_back({"Mine", ColorMode::Light, {}});
    c.dark.base = "Mine";
    EXPECT_EQ(colors::effective_base_name(c, ColorMode::Dark), "Ravlo dark");
    c.light.base = "Mine";
    EXPECT_EQ(colors::effective_base_name(c, ColorMode::Light), "Mine");
    // Override themes have no mode to fall back by, so an unknown name ends at "None".
    c.dark.overrides = "Nope";
    EXPECT_EQ(colors::effective_override_name(c, ColorMode::Dark), "None");
}

TEST(Themes, UserBaseThemeChangesOnlyValidEntries) {
    // The first theme has one good entry, one colour with five digits and one misspelt key; only
    // the good one may take effect. The second repeats its name, and the third repeats a built-in
    // name.
    std::vector<BaseTheme> user{
        {"Mine", ColorMode::Dark, {{"background", "#202020"}, {"accent", "#12345"}, {"acent", "#ff0000"}}},
        {"Mine", ColorMode::Dark, {{"background", "#ffffff"}}},
        {"Slate", ColorMode::Dark, {{"background", "#ffffff"}}},
    };
    // The first "Mine" wins, so background is #202020 and not the #ffffff of the second. The local
    // variable may share the namespace's name because a name in front of :: is looked up only
    // among namespaces and types.
    auto colors = colors::base_palette(user, "Mine", ColorMode::Dark);
    auto dflt = colors::base_palette({}, "Ravlo dark", ColorMode::Dark);
    for (std::size_t i = 0; i < BaseColor::count; ++i) {
        if (i == BaseColor::Background)
            EXPECT_EQ(colors[i], *parse_color("#202020"));
        else
            EXPECT_EQ(colors[i], dflt[i]) << i;
    }
    // Built-in themes take precedence over user themes with the same name.
    EXPECT_EQ(colors::base_palette(user, "Slate", ColorMode::Dark)[BaseColor::Background], *parse_color("#1e2530"));
    ColorsConfig c;
    c.base_theme = user;
    auto list = colors::base_theme_list(c, ColorMode::Dark);
    ASSERT_EQ(list.size(), 6u);  // four built-ins, both "Mine", never the user "Slate"
    EXPECT_EQ(list[4], (ThemeEntry{"Mine", false}));
    EXPECT_EQ(list[5], (ThemeEntry{"Mine", false}));
}

TEST(Themes, OverrideItems) {
    auto quiet = colors::override_items({}, "Quiet quotes");
    for (std::size_t i = 0; i < ColorItem::count; ++i) {
        // The range check relies on the four quote items standing next to each other in the item
        // order.
        bool quote = i >= ColorItem::Quote1 && i <= ColorItem::Quote4;
        EXPECT_EQ(quiet[i], quote ? ItemColor{ItemColor::Base{BaseColor::Weak}} : ItemColor{}) << i;
    }
    std::vector<OverrideTheme> user{{"Mine",
                                     {{"signature", "default"},
                                      {"quote1", "accent"},
                                      {"quote9", "weak"},
                                      {"read_group", "#808080"}}}};
    // Item entries may hold the word "default", a base colour key or an exact colour. The unknown
    // key "quote9" is dropped without affecting the valid entries around it.
    auto mine = colors::override_items(user, "Mine");
    for (std::size_t i = 0; i < ColorItem::count; ++i) {
        ItemColor want{};
        if (i == ColorItem::Quote1) want = ItemColor{ItemColor::Base{BaseColor::Accent}};
        if (i == ColorItem::ReadGroup) want = ItemColor{ItemColor::Exact{Color32::gray(0x80)}};
        EXPECT_EQ(mine[i], want) << i;
    }
    EXPECT_EQ(colors::override_items(user, "Unknown"), colors::override_items({}, "None"));
}

TEST(Resolve, EditsSitOnTopOfTheTheme) {
    ColorsConfig c;
    c.dark.overrides = "Quiet quotes";
    // An edit of "default" cancels the theme's choice, so quote1 leaves weak. "Default" and
    // "default " do not match that word, are ignored, and leave the theme's weak in force.
    c.dark.override_edits = {{"quote1", "default"}, {"quote2", "Default"}, {"quote3", "default "},
                             {"read_article", "faint"}, {"nothing", "#ffffff"}};
    // Base colours take colour text only, so "link" is no valid value for accent, though an item
    // could use it. The edit of faint does count, and read_article, which refers to faint, follows
    // it to #010203.
    c.dark.base_edits = {{"accent", "link"}, {"nothing", "#ffffff"}, {"faint", "#010203"}};
    Palette p = colors::resolve_palette(c, ColorMode::Dark);
    EXPECT_EQ(p.items[ColorItem::Quote1], ItemColor{});
    EXPECT_EQ(p.items[ColorItem::Quote2], (ItemColor{ItemColor::Base{BaseColor::Weak}}));
    EXPECT_EQ(p.items[ColorItem::Quote3], (ItemColor{ItemColor::Base{BaseColor::Weak}}));
    EXPECT_EQ(p.items[ColorItem::ReadArticle], (ItemColor{ItemColor::Base{BaseColor::Faint}}));
    EXPECT_EQ(p.base_color(BaseColor::Accent), *parse_color("#e8a317"));
    EXPECT_EQ(p.item_color(ColorItem::ReadArticle), *parse_color("#010203"));
}

TEST(Visuals, ShiftFollowsTheBackground) {
    auto std_dark = Visuals::standard_dark();
    Visuals same = colors::visuals_for(colors::resolve_palette({}, ColorMode::Dark), ColorMode::Dark);
    // The default dark background gives a shift of zero, so the widget fills match the standard
    // dark style exactly.
    EXPECT_EQ(same.inactive.bg_fill, std_dark.inactive.bg_fill);
    EXPECT_EQ(same.window_stroke, std_dark.window_stroke);
    EXPECT_EQ(same.extreme_bg_color, *parse_color("#0a0a0a"));
    EXPECT_FALSE(same.text_edit_bg_color);

    ColorsConfig c;
    c.dark.base = "High contrast dark";
    Visuals black = colors::visuals_for(colors::resolve_palette(c, ColorMode::Dark), ColorMode::Dark);
    // A black background lies 27 below the standard one, so the fills move down by 27 to keep
    // their distance from it: 60 becomes 33 and 45 becomes 18.
    EXPECT_EQ(black.inactive.bg_fill, Color32::gray(60 - 27));
    EXPECT_EQ(black.open.weak_bg_fill, Color32::gray(45 - 27));
    EXPECT_EQ(black.faint_bg_color, std_dark.faint_bg_color);  // not shifted
    EXPECT_EQ(black.panel_fill, Color32::gray(0));
    EXPECT_EQ(black.inactive.fg_stroke, colors::blend(*parse_color("#d8d8d8"), Color32::gray(255), 0.3f));
    EXPECT_EQ(black.weak_text_color, *parse_color("#9a9a9a"));
}

TEST(Visuals, ShiftAndBlendArithmetic) {
    // Fully transparent stays as it is; adding to its channels would give it a colour.
    EXPECT_EQ(colors::shift_color(Color32{0, 0, 0, 0}, 100, 100, 100), (Color32{0, 0, 0, 0}));
    EXPECT_EQ(colors::shift_color(Color32::gray(10), -27, -27, -27), Color32::gray(0));
    // Channels are clamped one by one: 250 + 27 stops at 255, 250 stays, and 250 - 300 stops at 0.
    EXPECT_EQ(colors::shift_color(Color32::gray(250), 27, 0, -300), Color32::rgb(255, 250, 0));
    // Half alpha: 200 * 128 / 255 rounded.
    EXPECT_EQ(colors::shift_color(Color32{190, 190, 190, 128}, 10, 10, 10), (Color32{100, 100, 100, 128}));
    // The last argument is the share of the second colour: 100 + 0.3 * 100 = 130.
    EXPECT_EQ(colors::blend(Color32::gray(100), Color32::gray(200), 0.3f), Color32::gray(130));
    EXPECT_EQ(colors::blend(Color32::gray(0), Color32::gray(255), 0.6f), Color32::gray(153));
}

TEST(ColorContextTest, AppliesOnlyOnChangeAndAnswersBeforeFirstApply) {
    ColorContext ctx;
    // Nothing has been applied yet, so the lookup falls back to the default palette of the
    // context's current mode and follows dark_mode when that changes.
    EXPECT_EQ(colors::item_color(ctx, ColorItem::UnreadArticle), *parse_color("#ffffff"));
    ctx.dark_mode = false;
    EXPECT_EQ(colors::item_color(ctx, ColorItem::UnreadArticle), *parse_color("#000000"));
    Palette dark = colors::resolve_palette({}, ColorMode::Dark), light = colors::resolve_palette({}, ColorMode::Light);
    EXPECT_TRUE(colors::apply_palettes(ctx, dark, light));
    // Equal palettes are recognised and skipped, so calling this each frame costs no rebuild and
    // the generation stays at 1.
    EXPECT_FALSE(colors::apply_palettes(ctx, dark, light));
    EXPECT_EQ(ctx.generation, 1u);
    light.items[ColorItem::Signature] = ItemColor{ItemColor::Exact{Color32::rgb(1, 2, 3)}};
    // The dark style is wiped to prove a rebuild: only the light palette changed, yet the dark
    // style has to be restored too.
    ctx.dark_style = Visuals{};
    EXPECT_TRUE(colors::apply_palettes(ctx, dark, light));
    EXPECT_EQ(ctx.dark_style, colors::visuals_for(dark, ColorMode::Dark));  // both modes rebuilt
    // dark_mode is still false from above, so the lookup reads the light palette with its new
    // signature colour.
    EXPECT_EQ(colors::item_color(ctx, ColorItem::Signature), Color32::rgb(1, 2, 3));
    EXPECT_EQ(colors::get_color_state(ctx)->second, light);
}

TEST(ColorThemes, RemoveNamed) {
    std::vector<BaseTheme> base{{"A", ColorMode::Dark, {}}, {"A", ColorMode::Light, {}}, {"B", ColorMode::Dark, {}}};
    // Only the dark "A" goes; the light theme of that name and the dark "B" stay.
    colors::remove_named_in_mode(base, ColorMode::Dark, "A");
    ASSERT_EQ(base.size(), 2u);
    EXPECT_EQ(base[0].mode, ColorMode::Light);
    std::vector<OverrideTheme> over{{"A", {}}, {"B", {}}, {"A", {}}};
    // Without a mode to tell them apart, both themes called "A" are removed, including the one
    // after "B".
    colors::remove_named(over, "A");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].name, "B");
}

}  // namespace
}  // namespace rv
