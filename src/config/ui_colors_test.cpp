// Window and colour settings.
#include <gtest/gtest.h>

#include "config/config.h"

namespace rv {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed parse
// the test goes on with a default Config, so later checks may fail as well.
Config parse_ok(std::string_view text) {
    auto c = Config::from_toml(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text());
    return c ? *c : Config{};
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(UiConfig, Defaults) {
    const UiConfig ui = parse_ok("").ui;
    EXPECT_EQ(ui.theme, Theme::Automatic);
    EXPECT_EQ(ui.layout, Layout::ThreePane);
    EXPECT_EQ(ui.font_interface, FontSpec{});
    EXPECT_EQ(ui.font_groups, FontSpec{});
    EXPECT_EQ(ui.font_articles, FontSpec{});
    // The message and compose fonts have a real default, while the three above start with both
    // parts unset.
    EXPECT_EQ(ui.font_message, (FontSpec{"monospace", 13.0f}));
    EXPECT_EQ(ui.font_compose, (FontSpec{"monospace", 13.0f}));
    EXPECT_EQ(ui.wrap_column, 72);
    EXPECT_EQ(ui.quote_wrap_column, 72);
    EXPECT_EQ(ui.date_format, std::nullopt);
    EXPECT_EQ(ui.time_format, std::nullopt);
    EXPECT_FALSE(ui.reopen_last_group);
    EXPECT_FALSE(ui.collapse_threads);
    EXPECT_EQ(ui.sort, "date");
    EXPECT_FALSE(ui.sort_ascending);
    EXPECT_TRUE(ui.threaded);
    EXPECT_FALSE(ui.show_filtered);
    EXPECT_TRUE(ui.show_images);
    EXPECT_FALSE(ui.skip_quotes);
    EXPECT_EQ(ui.save_folder, std::nullopt);
    // An empty [ui] table must give the same settings as no table at all.
    EXPECT_EQ(parse_ok("[ui]\n").ui, UiConfig{});
    EXPECT_EQ(UiConfig::sort_names.size(), 7u);
    EXPECT_EQ(UiConfig::sort_names[0], "flags");
}

TEST(UiConfig, Fonts) {
    // A key missing from a font table is unset; a missing font key takes the default font.
    EXPECT_EQ(parse_ok("[ui.font_message]\nsize = 15\n").ui.font_message, (FontSpec{std::nullopt, 15.0f}));
    EXPECT_EQ(parse_ok("[ui.font_message]\n").ui.font_message, FontSpec{});
    EXPECT_EQ(parse_ok("[ui]\nwrap_column = 60\n").ui.font_message, (FontSpec{"monospace", 13.0f}));
    // The array form fills the parts by position, family first and then size.
    EXPECT_EQ(parse_ok("[ui]\nfont_groups = [\"Sans\", 9.5]\n").ui.font_groups, (FontSpec{"Sans", 9.5f}));
    // A font with neither part set is written as an empty table and reads back unset.
    Config c;
    // The font has to be cleared by hand, since a new Config holds monospace 13. If the writer
    // left the cleared font out, reading the text back would bring that default in again.
    c.ui.font_message = {};
    std::string text = c.to_toml();
    EXPECT_TRUE(has(text, "[ui.font_message]\n\n[ui.font_compose]\n")) << text;
    EXPECT_EQ(parse_ok(text), c);
}

// Takes both ends of the 16-bit range for the wrap columns, 65535 and 0, and checks that text
// values are stored as typed: the sort name keeps its capital and the folder stays relative.
TEST(UiConfig, ValuesAsWritten) {
    Config c = parse_ok(
        "[ui]\ntheme = \"light\"\nlayout = \"wide\"\nwrap_column = 65535\nquote_wrap_column = 0\n"
        "sort = \"Subject\"\ndate_format = \"\"\nsave_folder = \"rel/dir\"\n");
    EXPECT_EQ(c.ui.theme, Theme::Light);
    EXPECT_EQ(c.ui.layout, Layout::Wide);
    EXPECT_EQ(c.ui.wrap_column, 65535);
    EXPECT_EQ(c.ui.quote_wrap_column, 0);
    EXPECT_EQ(c.ui.sort, "Subject");
    // An empty format is a set value, distinct from an unset one. The writer keeps them apart by
    // writing the empty string and leaving out the key of an unset option.
    EXPECT_EQ(c.ui.date_format, std::optional<std::string>(""));
    EXPECT_EQ(c.ui.save_folder, std::filesystem::path("rel/dir"));
    std::string text = c.to_toml();
    EXPECT_TRUE(has(text, "date_format = \"\"\n"));
    EXPECT_FALSE(has(text, "time_format"));
    EXPECT_EQ(parse_ok(text), c);
}

TEST(ColorsConfig, DefaultsAndWrittenForm) {
    Config c = parse_ok("[colors]\n");
    EXPECT_EQ(c.colors, ColorsConfig{});
    std::string text = c.to_toml();
    // The two mode tables are written even when they hold nothing, whereas an empty list of themes
    // leaves no trace in the text.
    EXPECT_TRUE(has(text, "[colors.dark]\n\n[colors.light]\n")) << text;
    EXPECT_FALSE(has(text, "base_theme"));
    EXPECT_FALSE(has(text, "override_theme"));

    Config light = parse_ok("[colors.light]\nbase = \"Paper\"\n");
    EXPECT_EQ(light.colors.light, (ColorChoice{"Paper", "", {}, {}}));
    EXPECT_EQ(light.colors.dark, ColorChoice{});
}

TEST(ColorsConfig, ThemesAndTables) {
    Config c = parse_ok(
        "[colors.dark.base_edits]\nweak = \"#808080\"\naccent = \"#ff8800\"\nnonsense = \"???\"\n"
        "[[colors.base_theme]]\nname = \"Mine\"\n"
        "[[colors.base_theme]]\nmode = \"light\"\ncolors = { bg = \"#fff\" }\n"
        "[[colors.base_theme]]\nname = \"Mine\"\n"
        "[[colors.override_theme]]\nname = \"Q\"\nitems = { quote1 = \"weak\" }\n");
    EXPECT_EQ(c.colors.dark.base_edits.begin()->first, "accent");
    EXPECT_EQ(c.colors.dark.base_edits.at("nonsense"), "???");
    ASSERT_EQ(c.colors.base_theme.size(), 3u);
    // A theme without a mode is a dark one, and one without a name gets an empty name.
    EXPECT_EQ(c.colors.base_theme[0], (BaseTheme{"Mine", ColorMode::Dark, {}}));
    EXPECT_EQ(c.colors.base_theme[1], (BaseTheme{"", ColorMode::Light, {{"bg", "#fff"}}}));
    // Themes stay in file order and repeated names are kept, not merged.
    EXPECT_EQ(c.colors.base_theme[2], c.colors.base_theme[0]);
    ASSERT_EQ(c.colors.override_theme.size(), 1u);
    EXPECT_EQ(c.colors.override_theme[0].items.at("quote1"), "weak");
    std::string text = c.to_toml();
    EXPECT_LT(text.find("accent"), text.find("nonsense"));
    EXPECT_LT(text.find("nonsense"), text.find("weak"));
    EXPECT_EQ(parse_ok(text), c);
}

// Compared as signed char, the lead byte 0xC3 would be -61 and sort before every ASCII letter. As
// an unsigned byte it is 195 and comes after z (122). A shorter key precedes a longer one that it
// begins, so the order is a, ab, z, é.
TEST(ColorsConfig, TextTableKeysOrderedAsUnsignedBytes) {
    Config c;
    c.colors.light.override_edits = {{"\xc3\xa9", "1"}, {"z", "2"}, {"ab", "3"}, {"a", "4"}};
    std::string text = c.to_toml();
    // The leading newline ties each search to the start of a line. The last key is searched for
    // with quotes because its bytes are outside the bare-key set.
    std::size_t a = text.find("\na = "), ab = text.find("\nab = "), z = text.find("\nz = "),
                e = text.find("\"\xc3\xa9\" = ");
    EXPECT_LT(a, ab);
    EXPECT_LT(ab, z);
    EXPECT_LT(z, e);
    EXPECT_EQ(parse_ok(text), c);
}

}  // namespace
}  // namespace rv
