/*
 * Exercises the logic behind a colour settings window by calling it directly, with a plain
 * ColorsConfig and no drawing. Colour edits go into the shown mode's working palette, and
 * sync_edits then compares that palette with the chosen theme and writes only the differences to
 * the config as key and text pairs. Tests therefore call sync_edits before they look at stored
 * edits. The picker, the name prompt and the delete confirmation are optional states held by the
 * dialog, and each is opened before the call that completes it. The first tests cover the
 * conversion between 8-bit sRGB and HSV in linear light that the picker and its wheel depend on.
 */
#include "app/colors_dialog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rv {
namespace {

using colors::parse_color;

// The text has to be one that parse_color accepts, because the optional is dereferenced without a
// check. Use it for literals known to be good, not for testing bad input.
Color32 hex(std::string_view text) { return *parse_color(text); }

// ---------------------------------------------------------------- conversions

TEST(Hsva, ConvertsInLinearLight) {
    struct Case {
        const char* colour;
        float h, s, v;
    };
    // Hue is a fraction of a full turn, so yellow, at 60 of 360 degrees, is 1/6. Saturation is
    // (max - min) / max on the linear channels: #ff8080 has max 1 and min 0.2158605, which gives 1
    // - 0.2158605. Greys and black have no hue or saturation of their own and are expected to
    // report 0 for both.
    const Case cases[] = {
        {"#f00", 0, 1, 1},
        {"#0f0", 1.0f / 3, 1, 1},
        {"#00f", 2.0f / 3, 1, 1},
        {"#ff0", 1.0f / 6, 1, 1},
        {"#f0f", 5.0f / 6, 1, 1},
        {"#fff", 0, 0, 1},
        {"#000", 0, 0, 0},
        // Mid grey in sRGB is about a fifth of full light.
        {"#808080", 0, 0, 0.2158605f},
        // Half red: saturation stays 1, the value is linear.
        {"#800000", 0, 1, 0.2158605f},
        {"#ff8080", 0, 1 - 0.2158605f, 1},
    };
    for (const auto& c : cases) {
        const Hsva got = Hsva::from_color(hex(c.colour));
        EXPECT_NEAR(got.h, c.h, 1e-5) << c.colour;
        EXPECT_NEAR(got.s, c.s, 1e-5) << c.colour;
        EXPECT_NEAR(got.v, c.v, 1e-5) << c.colour;
        EXPECT_EQ(got.a, 1.0f) << c.colour;
        // The way back has to be exact, not just near, or opening and closing the picker could
        // alter a colour nobody touched.
        EXPECT_EQ(got.to_color(), hex(c.colour)) << c.colour;
    }
}

// Float error in the linear and HSV steps must stay below half an 8-bit step everywhere, including
// the dark end, where neighbouring sRGB values lie very close together in linear light.
TEST(Hsva, EveryEightBitColourComesBackUnchanged) {
    for (int c = 0; c < 256; ++c) {
        const auto u = static_cast<std::uint8_t>(c);
        ASSERT_EQ(srgb_from_linear(linear_from_srgb(u)), u) << c;
        // Pure channels keep saturation at 1 and greys keep it at 0. The mixed colour swaps its
        // largest channel as u grows, so different branches of the hue calculation are taken.
        for (Color32 colour : {Color32::rgb(u, 0, 0), Color32::rgb(0, u, 0), Color32::rgb(0, 0, u),
                               Color32::rgb(u, 255 - u, 37), Color32::gray(u)})
            ASSERT_EQ(Hsva::from_color(colour).to_color(), colour) << colors::format_color(colour);
    }
    // A step of 17 visits 0, 17, ... 255, which is 16 levels per channel with both ends included,
    // so 4096 mixed colours are tried instead of 16 million.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                const Color32 colour = Color32::rgb(r, g, b);
                ASSERT_EQ(Hsva::from_color(colour).to_color(), colour) << colors::format_color(colour);
            }
}

TEST(Hsva, BackToEightBitsRoundsHalfUpAndClamps) {
    EXPECT_EQ(srgb_from_linear(0.5f), 188);  // 187.5... rounds up
    // Linear values outside 0 to 1 are clamped before they become a byte; a plain conversion would
    // wrap or be undefined.
    EXPECT_EQ(srgb_from_linear(-1), 0);
    EXPECT_EQ(srgb_from_linear(2), 255);
    // Value 0 is black whatever the hue; hue 1 is hue 0.
    EXPECT_EQ((Hsva{0.4f, 1, 0, 1}).to_color(), hex("#000"));
    // Hue wraps at a full turn, so a sector calculation that gets exactly 1.0 must still end up at
    // red.
    EXPECT_EQ((Hsva{1.0f, 1, 1, 1}).to_color(), hex("#f00"));
    EXPECT_EQ((Hsva{0.5f, 1, 1, 1}).to_color(), hex("#0ff"));
}

TEST(Picker, HexTextTakesOnlyReadableColours) {
    // The picker starts with its old colour, its working colour and its text all in agreement, so
    // what after() returns later can be put down to the edits below.
    ColorPicker p{PickerTarget{ColorItem::Server}, ColorMode::Dark, hex("#123456"), Hsva::from_color(hex("#123456")),
                  "#123456", true};
    struct Case {
        const char* typed;
        const char* want;
    };
    // The cases share one picker and depend on their order: unreadable text leaves the last good
    // colour in place. "#zzz" therefore still gives #123456, while "#12345" gives the #abcdef set
    // by the case before it. Unlike parse_color, the box also takes six digits without the number
    // sign.
    const Case cases[] = {
        {"#zzz", "#123456"}, {"#f00", "#ff0000"}, {" #ABCDEF ", "#abcdef"}, {"abcdef", "#abcdef"},
        {"#12345", "#abcdef"}, {"#0A0", "#00aa00"},
    };
    for (const auto& c : cases) {
        p.hex = c.typed;
        p.hex_edited();
        EXPECT_EQ(colors::format_color(p.after()), c.want) << c.typed;
        EXPECT_EQ(p.hex, c.typed);  // the box keeps what was typed
    }
    // This is the opposite direction to hex_edited: the working colour was changed, as a slider
    // would do, and refresh_hex rewrites the text from it. Only this call replaces what the user
    // typed.
    p.working.v = 0;
    p.refresh_hex();
    EXPECT_EQ(p.hex, "#000000");
}

TEST(Picker, WheelPointsAndMarker) {
    // The odd hue and saturation show that both are replaced by the point, while the value has to
    // come through untouched.
    const Hsva base{0.3f, 0.2f, 0.7f, 1};
    struct Case {
        float dx, dy;
        float h, s;
    };
    // Offsets are from the centre of a disc of radius 88, with y growing downwards. Hue is the
    // angle over a full turn and saturation the distance over the radius: (0, 44) is a quarter
    // turn, so 0.25, and 44 / 88 = 0.5. The centre has no angle and must give 0 rather than NaN.
    const Case cases[] = {
        {88, 0, 0, 1},
        {0, 44, 0.25f, 0.5f},     // below the centre: a quarter turn clockwise
        {-88, 0, 0.5f, 1},
        {0, -200, 0.75f, 1},      // outside the disc: saturation clamps
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Hsva got = colors_dialog::wheel_point(base, c.dx, c.dy, 88);
        EXPECT_NEAR(got.h, c.h, 1e-6) << c.dx << "," << c.dy;
        EXPECT_NEAR(got.s, c.s, 1e-6) << c.dx << "," << c.dy;
        EXPECT_EQ(got.v, base.v);
        // Angles above the centre come out negative from the usual arctangent, so they have to be
        // wrapped into the range from 0 up to but not including 1.
        EXPECT_GE(got.h, 0);
        EXPECT_LT(got.h, 1);
    }
    // #f00 sits on the rim at the right.
    auto [x, y] = colors_dialog::wheel_marker(Hsva::from_color(hex("#f00")), 88);
    EXPECT_NEAR(x, 88, 1e-4);
    EXPECT_NEAR(y, 0, 1e-4);
    // wheel_marker is the inverse of wheel_point: hue 0.25 and saturation 0.5 lead back to the (0,
    // 44) used above. The tolerance is wider because the coordinates are scaled by 88.
    std::tie(x, y) = colors_dialog::wheel_marker(Hsva{0.25f, 0.5f, 1, 1}, 88);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 44, 1e-4);
}

// ---------------------------------------------------------------- colours in use

TEST(ColoursInUse, BaseColoursAlwaysThenExactColoursGrouped) {
    ColorsConfig config;
    config.dark.overrides = "Plain message";
    Palette p = colors::resolve_palette(config, ColorMode::Dark);
    auto in_use = colors::colours_in_use(p);
    // Each base colour has an entry even when no item uses it, at the position given by its own
    // index. That is why the list can be indexed with BaseColor values here.
    ASSERT_EQ(in_use.size(), 16u);
    // Four items default to text and the theme sends five more there.
    EXPECT_EQ(in_use[BaseColor::Text].users.size(), 9u);
    EXPECT_TRUE(in_use[BaseColor::Quote3].users.empty());
    EXPECT_EQ(colors_dialog::usage_text(in_use[BaseColor::Quote3]), "Quote 3 (#e0b06a)\nNot used by any item");
    EXPECT_EQ(colors_dialog::usage_text(in_use[BaseColor::Accent]),
              "Accent (#e8a317)\nUsed by: Interesting flag, From a notable poster");

    // Three items get exact colours but two of them share #808080, so the list grows by two
    // entries, from 16 to 18. They are set out of item order on purpose, to show that the order of
    // assignment has no effect.
    p.items[ColorItem::ReadGroup] = ItemColor{ItemColor::Exact{hex("#808080")}};
    p.items[ColorItem::Server] = ItemColor{ItemColor::Exact{hex("#102030")}};
    p.items[ColorItem::Signature] = ItemColor{ItemColor::Exact{hex("#808080")}};
    in_use = colors::colours_in_use(p);
    ASSERT_EQ(in_use.size(), 18u);
    EXPECT_EQ(in_use[16].color, hex("#102030"));  // item order: server comes first
    EXPECT_FALSE(in_use[16].base);
    // Exact colours are grouped by value, and the users within a group follow item order as well.
    EXPECT_EQ(in_use[17].users, (std::vector<std::string_view>{"Group, all read", "Signature"}));
    EXPECT_EQ(colors_dialog::usage_text(in_use[17]), "#808080\nUsed by: Group, all read, Signature");
}

// ---------------------------------------------------------------- the window's state

TEST(ColorsDialogState, OpensOnTheModeInUseAndEditsOnlyTheShownMode) {
    // The second constructor argument says whether dark mode is in use. It picks the mode shown
    // first, and at_opening remembers it separately because shown can change later.
    ColorsConfig config;
    ColorsDialog d(config, false);
    EXPECT_EQ(d.shown, ColorMode::Light);
    EXPECT_EQ(d.at_opening, ColorMode::Light);
    EXPECT_EQ(d.light.base_name, "Ravlo light");
    EXPECT_EQ(d.dark.override_name, "None");
    EXPECT_FALSE(d.can_undo_all(config));

    // set_base works on whichever mode is shown, so the switch has to come first for the edit to
    // land in dark.
    d.shown = ColorMode::Dark;
    d.set_base(BaseColor::Accent, hex("#123456"));
    // Undo has to look at the working palettes as well as the config, or an edit made in the
    // current frame could not be undone until it was written.
    EXPECT_TRUE(d.can_undo_all(config));  // not yet written
    EXPECT_TRUE(d.sync_edits(config));
    EXPECT_EQ(config.dark.base_edits, (TextTable{{"accent", "#123456"}}));
    EXPECT_TRUE(config.light.base_edits.empty());
    // The return value tells the caller whether the config changed. Reporting true again with
    // nothing new would make every frame look like a change to be saved.
    EXPECT_FALSE(d.sync_edits(config));  // nothing new in the next frame
    EXPECT_EQ(d.working_palettes().first.base_color(BaseColor::Accent), hex("#123456"));

    // The theme's own colour chosen again: no edit left.
    d.set_base(BaseColor::Accent, hex("#e8a317"));
    EXPECT_TRUE(d.sync_edits(config));
    EXPECT_TRUE(config.dark.base_edits.empty());
}

TEST(ColorsDialogState, ChoosingAThemeDropsThatKindsEdits) {
    ColorsConfig config;
    ColorsDialog d(config, true);
    d.set_base(BaseColor::Text, hex("#111111"));
    d.set_base(BaseColor::Link, hex("#222222"));
    // One item edit is added beside the two base edits, because the two kinds of theme are
    // switched and reverted independently.
    d.set_item(ColorItem::Server, ItemColor{ItemColor::Base{BaseColor::Accent}});
    d.sync_edits(config);
    ASSERT_EQ(config.dark.base_edits.size(), 2u);
    EXPECT_TRUE(d.is_changed(ThemeKind::Base));

    // Choosing a base theme reloads that kind's working colours from the new theme, which throws
    // away the edits to text and link but not the one to the server item.
    d.select_theme(config, ThemeKind::Base, "Slate");
    d.sync_edits(config);
    EXPECT_EQ(config.dark.base, "Slate");
    EXPECT_TRUE(config.dark.base_edits.empty());
    EXPECT_EQ(config.dark.override_edits, (TextTable{{"server", "accent"}}));  // the other kind stays
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Background), hex("#1e2530"));
    EXPECT_FALSE(d.is_changed(ThemeKind::Base));
    EXPECT_TRUE(d.is_changed(ThemeKind::Override));

    // Revert goes back to the chosen theme without changing which theme is chosen; the next sync
    // then finds no differences and empties the stored table.
    d.revert(ThemeKind::Override);
    d.sync_edits(config);
    EXPECT_TRUE(config.dark.override_edits.empty());
    EXPECT_FALSE(d.is_changed(ThemeKind::Override));
}

TEST(ColorsDialogState, NamePromptChecksNames) {
    ColorsConfig config;
    // Base theme names are unique per mode, so this light theme must not block the same name for a
    // dark one below.
    config.base_theme.push_back(BaseTheme{"Mine", ColorMode::Light, {}});
    ColorsDialog d(config, true);
    struct Case {
        ThemeKind kind;
        const char* name;
        const char* error;  // null: saved
    };
    // The cases run in order against one config. Names are trimmed before they are checked and
    // stored: "  Mine " is saved as "Mine", which is why the plain "Mine" right after it is
    // refused. A name of spaces only counts as empty.
    const Case cases[] = {
        {ThemeKind::Base, "Slate", "There's already a base theme called \"Slate\". Pick another name."},
        {ThemeKind::Base, "Ravlo light", "There's already a base theme called \"Ravlo light\". Pick another name."},
        {ThemeKind::Base, "   ", "Give it a name."},
        {ThemeKind::Base, "", "Give it a name."},
        {ThemeKind::Override, "Quiet quotes",
         "There's already a override theme called \"Quiet quotes\". Pick another name."},
        {ThemeKind::Base, "  Mine ", nullptr},  // a light theme of that name does not count in dark mode
        {ThemeKind::Base, "Mine", "There's already a base theme called \"Mine\". Pick another name."},
        {ThemeKind::Override, " Calm", nullptr},
        {ThemeKind::Override, "Calm", "There's already a override theme called \"Calm\". Pick another name."},
    };
    for (const auto& c : cases) {
        // The prompt is opened anew for each case because a successful confirm closes it, and the
        // next line writes through the optional.
        d.open_name_prompt(c.kind);
        d.name_prompt->name = c.name;
        const bool saved = d.confirm_name(config);
        EXPECT_EQ(saved, c.error == nullptr) << c.name;
        if (c.error) {
            // A refused name leaves the prompt open with its error, so the user can correct it.
            // The assertion stops the test here because the next line dereferences the prompt.
            ASSERT_TRUE(d.name_prompt) << c.name;
            EXPECT_EQ(d.name_prompt->error, std::optional<std::string>(c.error));
        } else {
            EXPECT_FALSE(d.name_prompt) << c.name;
        }
    }
    ASSERT_EQ(config.base_theme.size(), 2u);
    EXPECT_EQ(config.base_theme[1].name, "Mine");
    EXPECT_EQ(config.base_theme[1].mode, ColorMode::Dark);
    // A saved base theme stores all 16 colours, not just those that differ, so it does not depend
    // on the theme it was made from.
    EXPECT_EQ(config.base_theme[1].colors.size(), 16u);
    EXPECT_EQ(config.dark.base, "Mine");
    EXPECT_EQ(config.dark.overrides, "Calm");
    EXPECT_TRUE(d.current_name(ThemeKind::Base) == "Mine" && !d.current_is_builtin(config, ThemeKind::Base));
}

TEST(ColorsDialogState, SaveAsSaveSwitchAndBack) {
    ColorsConfig config;
    ColorsDialog d(config, true);
    // The edit is synced first so that it sits in the config as an edit; saving then has to clear
    // it from there as well as put it into the theme.
    d.set_base(BaseColor::Background, hex("#202020"));
    d.sync_edits(config);
    d.open_name_prompt(ThemeKind::Base);
    d.name_prompt->name = "Night";
    ASSERT_TRUE(d.confirm_name(config));
    d.sync_edits(config);
    // Saved: the edit now is the theme.
    EXPECT_EQ(config.dark.base, "Night");
    EXPECT_TRUE(config.dark.base_edits.empty());
    EXPECT_EQ(config.base_theme.at(0).colors.at("background"), "#202020");
    // Accent was not edited, yet it is written into the new theme with its value from the built-in
    // one.
    EXPECT_EQ(config.base_theme.at(0).colors.at("accent"), "#e8a317");
    // Four built-in dark themes and the one just saved.
    EXPECT_EQ(d.theme_list(config, ThemeKind::Base).size(), 5u);

    // An edit of the user theme saved into it with "Save".
    d.set_base(BaseColor::Accent, hex("#00ff00"));
    // Saving under the current name replaces that theme in place, so the list stays at one. The
    // new accent is taken from the working palette, since no sync comes between the edit and the
    // save.
    d.save_theme(config, ThemeKind::Base, d.current_name(ThemeKind::Base));
    d.sync_edits(config);
    EXPECT_EQ(config.base_theme.size(), 1u);
    EXPECT_EQ(config.base_theme[0].colors.at("accent"), "#00ff00");

    // Another theme and back: the saved colours come back.
    d.select_theme(config, ThemeKind::Base, "Ember");
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Background), hex("#221c17"));
    d.select_theme(config, ThemeKind::Base, "Night");
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Background), hex("#202020"));
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Accent), hex("#00ff00"));

    // The same name saved in light mode is a second theme.
    d.shown = ColorMode::Light;
    d.open_name_prompt(ThemeKind::Base);
    d.name_prompt->name = "Night";
    ASSERT_TRUE(d.confirm_name(config));
    // The dark theme of the same name is left alone, as a base theme is identified by name and
    // mode together.
    ASSERT_EQ(config.base_theme.size(), 2u);
    EXPECT_EQ(config.base_theme[1].mode, ColorMode::Light);
    EXPECT_EQ(config.base_theme[1].colors.at("background"), "#f8f8f8");
}

TEST(ColorsDialogState, OverrideSaveReachesTheOtherModeWithoutEdits) {
    ColorsConfig config;
    config.override_theme.push_back(OverrideTheme{"Shared", {{"server", "accent"}}});
    // Override themes have no mode, so one theme can be in use in dark and light at once, and
    // saving it from one mode affects the other.
    config.dark.overrides = config.light.overrides = "Shared";
    ColorsDialog d(config, true);
    d.set_item(ColorItem::Signature, ItemColor{ItemColor::Exact{hex("#abcdef")}});
    d.save_theme(config, ThemeKind::Override, "Shared");
    EXPECT_EQ(config.override_theme[0].items, (TextTable{{"server", "accent"}, {"signature", "#abcdef"}}));
    // Light had no item edits of its own, so it is reloaded from the saved theme and picks up the
    // signature colour at once. After that neither mode differs from its theme, and the sync finds
    // nothing to write.
    EXPECT_EQ(d.light.working.items[ColorItem::Signature], (ItemColor{ItemColor::Exact{hex("#abcdef")}}));
    EXPECT_FALSE(d.sync_edits(config));

    // A mode with its own item edits keeps them (and its old theme values).
    d.shown = ColorMode::Light;
    // This edit is what stops light from being reloaded by the save below.
    d.set_item(ColorItem::Quote1, ItemColor{ItemColor::Base{BaseColor::Error}});
    d.shown = ColorMode::Dark;
    d.item_to_default(ColorItem::Server);
    d.save_theme(config, ThemeKind::Override, "Shared");
    // Items at their default are left out of a saved theme, so putting the server item back to
    // default removes its entry.
    EXPECT_EQ(config.override_theme[0].items, (TextTable{{"signature", "#abcdef"}}));
    // Light still compares against the theme as it was before the save, with server at accent.
    // Measured against the new theme, its unchanged server item would turn up as a second edit
    // beside quote1.
    EXPECT_EQ(d.light.theme.items[ColorItem::Server], (ItemColor{ItemColor::Base{BaseColor::Accent}}));
    d.sync_edits(config);
    EXPECT_EQ(config.light.override_edits, (TextTable{{"quote1", "error"}}));
}

TEST(ColorsDialogState, DeletingThemes) {
    ColorsConfig config;
    // Two override themes share a name on purpose: deletion goes by name, so both have to go. If
    // one stayed, the modes using the name would silently switch to it.
    config.override_theme.push_back(OverrideTheme{"Both", {{"server", "accent"}}});
    config.override_theme.push_back(OverrideTheme{"Other", {}});
    config.override_theme.push_back(OverrideTheme{"Both", {}});
    config.base_theme.push_back(BaseTheme{"Mine", ColorMode::Dark, {{"text", "#ffffff"}}});
    config.base_theme.push_back(BaseTheme{"Mine", ColorMode::Light, {}});
    config.dark.overrides = config.light.overrides = "Both";
    config.dark.base = "Mine";
    ColorsDialog d(config, true);

    // Only the kind is stored in the confirmation. The theme to delete is the one currently chosen
    // for that kind in the shown mode, looked up when delete_confirmed runs.
    d.delete_confirmation = ThemeKind::Override;
    EXPECT_TRUE(d.delete_confirmed(config));
    EXPECT_FALSE(d.delete_confirmation);
    ASSERT_EQ(config.override_theme.size(), 1u);
    EXPECT_EQ(config.override_theme[0].name, "Other");
    // Both modes used the deleted theme, so both fall back to "None" and lose its item colours,
    // though only dark is shown.
    EXPECT_EQ(config.dark.overrides, "None");
    EXPECT_EQ(config.light.overrides, "None");
    EXPECT_EQ(d.light.override_name, "None");
    EXPECT_EQ(d.dark.working.items[ColorItem::Server], ItemColor{});

    d.delete_confirmation = ThemeKind::Base;
    EXPECT_TRUE(d.delete_confirmed(config));
    ASSERT_EQ(config.base_theme.size(), 1u);
    EXPECT_EQ(config.base_theme[0].mode, ColorMode::Light);  // only the shown mode's
    // A deleted base theme is replaced by the built-in default of its mode, and the working text
    // colour goes from the theme's #ffffff to #a0a0a0.
    EXPECT_EQ(config.dark.base, "Ravlo dark");
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Text), hex("#a0a0a0"));
    EXPECT_FALSE(d.delete_confirmed(config));  // nothing to confirm

    // Asked about a user theme, then a built-in one chosen: nothing goes.
    config.base_theme.push_back(BaseTheme{"Slate", ColorMode::Dark, {}});  // hidden by the built-in
    d.delete_confirmation = ThemeKind::Base;
    d.select_theme(config, ThemeKind::Base, "Slate");
    // The theme is looked up again at this point, so the change to a built-in one makes the delete
    // refuse. The confirmation is cleared all the same, and the user theme hidden behind the same
    // name stays in the config.
    EXPECT_FALSE(d.delete_confirmed(config));
    EXPECT_FALSE(d.delete_confirmation);
    EXPECT_EQ(config.base_theme.size(), 2u);
    EXPECT_EQ(config.dark.base, "Slate");
}

TEST(ColorsDialogState, ItemDefaultAndUndo) {
    ColorsConfig config;
    config.dark.overrides = "Read articles dimmed";  // read_article takes weak
    ColorsDialog d(config, true);
    // The theme sets this item, so going to the default is a real difference and has to be stored
    // as the word "default". Without an entry the theme's weak would apply again.
    d.item_to_default(ColorItem::ReadArticle);
    d.sync_edits(config);
    EXPECT_EQ(config.dark.override_edits, (TextTable{{"read_article", "default"}}));
    d.item_to_theme(ColorItem::ReadArticle);
    d.sync_edits(config);
    EXPECT_TRUE(config.dark.override_edits.empty());

    // The same exact colour as the theme's is no edit.
    ColorsConfig exact;
    exact.override_theme.push_back(OverrideTheme{"X", {{"server", "#010203"}}});
    exact.dark.overrides = "X";
    ColorsDialog e(exact, true);
    e.set_item(ColorItem::Server, ItemColor{ItemColor::Exact{hex("#010203")}});
    EXPECT_FALSE(e.sync_edits(exact));
    EXPECT_FALSE(e.is_changed(ThemeKind::Override));
}

TEST(ColorsDialogState, UndoAllPutsEverythingBack) {
    ColorsConfig config;
    config.light.base = "Paper";
    // A full copy from before the dialog exists, so the comparison at the end covers the theme
    // lists as well as the chosen names and edits.
    const ColorsConfig before = config;
    ColorsDialog d(config, true);
    d.set_base(BaseColor::Accent, hex("#010101"));
    d.sync_edits(config);
    d.open_name_prompt(ThemeKind::Base);
    d.name_prompt->name = "Kept";
    ASSERT_TRUE(d.confirm_name(config));
    d.select_theme(config, ThemeKind::Override, "Quiet quotes");
    // The picker, the prompt and the confirmation are all left open here. Undo has to close each,
    // as they refer to a state that no longer exists afterwards.
    d.open_picker(PickerTarget{BaseColor::Text});
    d.open_name_prompt(ThemeKind::Override);
    d.delete_confirmation = ThemeKind::Base;
    ASSERT_TRUE(d.can_undo_all(config));

    d.undo_all(config);
    // The saved "Kept" theme is gone too: undo takes back saved themes, not only edits and
    // choices.
    EXPECT_EQ(config, before);
    EXPECT_FALSE(d.picker);
    EXPECT_FALSE(d.name_prompt);
    EXPECT_FALSE(d.delete_confirmation);
    EXPECT_EQ(d.dark.base_name, "Ravlo dark");
    EXPECT_EQ(d.light.working.base_color(BaseColor::Background), hex("#f4efe4"));
    // The working palettes have to be reset along with the config, otherwise this sync would write
    // the old edits straight back.
    EXPECT_FALSE(d.sync_edits(config));
    EXPECT_FALSE(d.can_undo_all(config));
}

// ---------------------------------------------------------------- the picker's choices

TEST(ColorsDialogPicker, ItemChoices) {
    ColorsConfig config;
    ColorsDialog d(config, true);
    d.open_picker(PickerTarget{ColorItem::InterestingFlag});
    ASSERT_TRUE(d.picker);
    // The item follows accent by default, so the picker starts from the resolved colour, not from
    // the reference.
    EXPECT_EQ(d.picker->before, hex("#e8a317"));
    EXPECT_EQ(d.picker->hex, "#e8a317");
    EXPECT_FALSE(d.picker->editor_open);
    EXPECT_EQ(d.picker->target.label(), "Interesting flag");
    // Accent is what this item follows anyway, so the choice is stored as the default value. Kept
    // as an explicit reference, it would count as an edit although nothing changed.
    d.choose(ItemColor{ItemColor::Base{BaseColor::Accent}});  // its own default
    EXPECT_FALSE(d.picker);
    EXPECT_EQ(d.dark.working.items[ColorItem::InterestingFlag], ItemColor{});

    d.open_picker(PickerTarget{ColorItem::InterestingFlag});
    d.choose(ItemColor{ItemColor::Base{BaseColor::Link}});
    EXPECT_EQ(d.dark.working.items[ColorItem::InterestingFlag], (ItemColor{ItemColor::Base{BaseColor::Link}}));

    d.open_picker(PickerTarget{ColorItem::Server});
    d.picker->hex = "#f00";
    // Setting the text alone changes no colour; hex_edited has to run before after() returns red.
    d.picker->hex_edited();
    d.choose(ItemColor{ItemColor::Exact{d.picker->after()}});
    EXPECT_EQ(d.dark.working.items[ColorItem::Server], (ItemColor{ItemColor::Exact{hex("#ff0000")}}));
    d.sync_edits(config);
    EXPECT_EQ(config.dark.override_edits,
              (TextTable{{"interesting_flag", "link"}, {"server", "#ff0000"}}));
}

TEST(ColorsDialogPicker, BaseColourChoicesCopyTheValue) {
    ColorsConfig config;
    ColorsDialog d(config, true);
    d.open_picker(PickerTarget{BaseColor::Warning});
    EXPECT_EQ(d.picker->target.label(), "Warning");
    d.choose(ItemColor{ItemColor::Base{BaseColor::Error}});
    // A base colour holds a plain colour and cannot refer to another one, so choosing Error copies
    // its current #ff5050. The later change of Error to #000001 therefore leaves Warning alone.
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Warning), hex("#ff5050"));
    d.set_base(BaseColor::Error, hex("#000001"));
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Warning), hex("#ff5050"));
    d.open_picker(PickerTarget{BaseColor::Warning});
    d.choose(ItemColor{ItemColor::Exact{hex("#0000ff")}});
    EXPECT_EQ(d.dark.working.base_color(BaseColor::Warning), hex("#0000ff"));
}

TEST(ColorsDialogPicker, KeepsItsModeWhenTheShownModeChanges) {
    ColorsConfig config;
    ColorsDialog d(config, true);
    d.open_picker(PickerTarget{ColorItem::Signature});
    // The picker remembers the mode it was opened in. If choose went by the shown mode instead,
    // this choice would land in light.
    d.shown = ColorMode::Light;
    d.choose(ItemColor{ItemColor::Base{BaseColor::Error}});
    EXPECT_EQ(d.dark.working.items[ColorItem::Signature], (ItemColor{ItemColor::Base{BaseColor::Error}}));
    EXPECT_EQ(d.light.working.items[ColorItem::Signature], ItemColor{});
    d.sync_edits(config);
    EXPECT_EQ(config.dark.override_edits, (TextTable{{"signature", "error"}}));
    EXPECT_TRUE(config.light.override_edits.empty());
}

TEST(ColorsDialogTexts, ComboEntriesMarkUserThemes) {
    ColorsConfig config;
    config.override_theme.push_back(OverrideTheme{"Mine", {}});
    config.override_theme.push_back(OverrideTheme{"None", {}});  // never listed
    // The suffix is added only to themes that are not built in, so users can tell their own apart.
    // A user theme called "None" is hidden by the built-in entry of that name and gets no line.
    const auto entries = colors_dialog::theme_combo_entries(colors::override_theme_list(config));
    EXPECT_EQ(entries, (std::vector<std::string>{"None", "Read articles dimmed", "Unread in accent colour",
                                                  "Quiet quotes", "Plain message", "Mine (yours)"}));
}

}  // namespace
}  // namespace rv
