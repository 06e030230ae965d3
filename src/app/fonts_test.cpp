#include "app/fonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rv::fonts {
namespace {

using W = FaceTraits;

// The CSS font matching steps: width first, then style, then weight.
TEST(MatchFace, FollowsTheCssOrder) {
    // The fields are width, style, then the lowest and highest weight the face covers. A static
    // face has the same number twice; `variable` covers 100 to 900.
    const FaceTraits regular{100, FaceStyle::Normal, 400, 400};
    const FaceTraits bold{100, FaceStyle::Normal, 700, 700};
    const FaceTraits italic{100, FaceStyle::Italic, 400, 400};
    const FaceTraits oblique{100, FaceStyle::Oblique, 400, 400};
    const FaceTraits condensed{75, FaceStyle::Normal, 400, 400};
    const FaceTraits expanded{125, FaceStyle::Normal, 400, 400};
    const FaceTraits semi{100, FaceStyle::Normal, 600, 600};
    const FaceTraits medium{100, FaceStyle::Normal, 500, 500};
    const FaceTraits light{100, FaceStyle::Normal, 300, 300};
    const FaceTraits thin{100, FaceStyle::Normal, 100, 100};
    const FaceTraits black{100, FaceStyle::Normal, 900, 900};
    const FaceTraits variable{100, FaceStyle::Normal, 100, 900};
    struct Case {
        const char* what;
        std::vector<FaceTraits> faces;
        FaceRequest request;
        std::optional<std::size_t> want;
    };
    // `want` is an index into `faces`. The right face is mostly placed second, so that simply
    // taking the first would fail. With 400 asked, {300, 500} gives 500 but {600, 300} gives 300;
    // with 700 asked, {600, 900} gives 900 and {400, 600} falls back to 600. Width decides before
    // weight: a bold face at width 100 beats a regular one at 75.
    const Case cases[] = {
        {"no faces", {}, {}, std::nullopt},
        {"exact regular", {bold, regular, italic}, {100, FaceStyle::Normal, 400}, 1},
        {"exact bold", {regular, bold}, {100, FaceStyle::Normal, 700}, 1},
        {"normal width beats the weight", {W{75, FaceStyle::Normal, 400, 400}, bold}, {100, FaceStyle::Normal, 400}, 1},
        {"narrower before wider for normal", {expanded, condensed}, {100, FaceStyle::Normal, 400}, 1},
        {"wider before narrower for wide", {condensed, expanded}, {112.5f, FaceStyle::Normal, 400}, 1},
        {"upright beats italic at the right weight", {italic, bold}, {100, FaceStyle::Normal, 400}, 1},
        {"oblique before italic for upright", {italic, oblique}, {100, FaceStyle::Normal, 400}, 1},
        {"italic before oblique for italic", {oblique, italic}, {100, FaceStyle::Italic, 400}, 1},
        {"400 asked: 500 first", {light, medium}, {100, FaceStyle::Normal, 400}, 1},
        {"400 asked: lighter before heavier than 500", {semi, light}, {100, FaceStyle::Normal, 400}, 1},
        {"500 asked: lighter before 600", {semi, regular}, {100, FaceStyle::Normal, 500}, 1},
        {"700 asked: heavier first", {semi, black}, {100, FaceStyle::Normal, 700}, 1},
        {"700 asked: 600 when nothing heavier", {regular, semi}, {100, FaceStyle::Normal, 700}, 1},
        {"300 asked: lighter first", {regular, thin}, {100, FaceStyle::Normal, 300}, 1},
        {"a range holding the weight", {regular, variable}, {100, FaceStyle::Normal, 700}, 1},
        {"ties go to the earlier face", {regular, regular}, {100, FaceStyle::Normal, 400}, 0},
        {"only 700 for a regular request", {bold}, {100, FaceStyle::Normal, 400}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(match_face(c.faces, c.request), c.want) << c.what;
}

// Groups left out are unset and follow the interface. Message text left out gets the same
// monospace at 13 that a fresh UiConfig holds, and the compose setting isn't touched, so both keep
// their size when a test changes the interface's.
UiConfig with(FontSpec iface, FontSpec groups = {}, FontSpec message = {"monospace", 13.0f}) {
    UiConfig c;
    c.font_interface = std::move(iface);
    c.font_groups = std::move(groups);
    c.font_message = std::move(message);
    return c;
}

TEST(RoleSpec, FollowsTheInterfaceAndClamps) {
    struct Case {
        const char* what;
        UiConfig config;
        FontRole role;
        ResolvedFont want;
    };
    // Family and size are inherited separately: a role with only its own 15 under a Serif
    // interface at 20 gives Serif at 15. An empty family is still a set one and blocks inheriting.
    // Sizes are held to 6 through 48, inherited ones included, and a NaN comes out as 6.
    const Case cases[] = {
        {"defaults", UiConfig{}, FontRole::Groups, {std::nullopt, 13.0f}},
        {"message default", UiConfig{}, FontRole::Message, {"monospace", 13.0f}},
        {"inherits family and size", with({"Serif", 20.0f}), FontRole::Articles, {"Serif", 20.0f}},
        {"own size, inherited family", with({"Serif", 20.0f}, {std::nullopt, 15.0f}), FontRole::Groups, {"Serif", 15.0f}},
        {"empty family counts as set", with({"Serif", {}}, {"", {}}), FontRole::Groups, {"", 13.0f}},
        {"too big", with({{}, 100.0f}), FontRole::Interface, {std::nullopt, 48.0f}},
        {"too small", with({{}, 2.0f}), FontRole::Groups, {std::nullopt, 6.0f}},
        {"not a number", with({{}, std::nanf("")}), FontRole::Interface, {std::nullopt, 6.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(role_spec(c.config, c.role), c.want) << c.what;
}

TEST(RoleTextStyles, ScaleWithTheInterface) {
    // A style that doesn't exist gives -1, which fails the size check instead of reading through a
    // null pointer.
    auto size_of = [](const std::vector<TextStyle>& t, std::string_view name) {
        const auto* s = find_text_style(t, name);
        return s ? s->size : -1.0f;
    };
    auto defaults = role_text_styles(UiConfig{});
    // An assertion that stops the test, because back() below must not be called on an empty list.
    ASSERT_EQ(defaults.size(), 16u);
    EXPECT_EQ(size_of(defaults, "Small"), 9.0f);
    EXPECT_EQ(size_of(defaults, "Heading"), 18.0f);
    EXPECT_EQ(size_of(defaults, "rv-message"), 13.0f);
    EXPECT_EQ(find_text_style(defaults, "rv-groups-bold")->family, "rv-groups-bold");
    EXPECT_EQ(find_text_style(defaults, "Monospace")->family, kStockMonospace);
    EXPECT_EQ(defaults.back().name, "bold");
    EXPECT_EQ(defaults.back().family, "rv-interface-bold");

    // 26 is twice the default 13, so Small goes from 9 to 18 and Heading from 18 to 36. Message
    // and compose text store their own 13 and don't scale.
    auto big = role_text_styles(with({{}, 26.0f}));
    for (auto name : {"Body", "Button", "Monospace", "rv-groups", "rv-articles-bold", "bold"})
        EXPECT_EQ(size_of(big, name), 26.0f) << name;
    EXPECT_EQ(size_of(big, "Small"), 18.0f);
    EXPECT_EQ(size_of(big, "Heading"), 36.0f);
    EXPECT_EQ(size_of(big, "rv-message"), 13.0f);
    EXPECT_EQ(size_of(big, "rv-compose"), 13.0f);
}

TEST(RoleInfo, NamesKeysAndStyles) {
    EXPECT_EQ(role_label(FontRole::Articles), "Article list");
    EXPECT_EQ(role_key(FontRole::Compose), "font_compose");
    EXPECT_EQ(bold_text_style(FontRole::Groups), "rv-groups-bold");
    EXPECT_EQ(role_description(FontRole::Message), "The text of the article you're reading");
}

// ------------------------------------------------------------ definitions

FaceRef face(std::string tag) {
    // The tag takes the place of the font's bytes, so a test can read *data to see which face
    // ended up under a name.
    return std::make_shared<const FaceRecord>(FaceRecord{std::make_shared<const std::string>(std::move(tag)), 0, {}});
}

StockFonts stock() {
    StockFonts s;
    // Only these two faces start out in the font data; the two Noto faces are handed over
    // separately and the builder adds them under its own names.
    s.font_data = {{"hack", face("hack")}, {"dejavu-sans", face("dejavu")}};
    s.proportional = {"dejavu-sans"};
    s.monospace = {"hack"};
    s.noto_sans = face("noto");
    s.noto_sans_bold = face("noto-bold");
    return s;
}

// "Serif" has a bold face, "Plain" none, anything else is not installed.
std::optional<FamilyFaces> lookup(std::string_view family) {
    // Two kinds of absence matter to the builder: a null second face means the family has no bold,
    // while nullopt means the family isn't installed at all.
    if (family == "Serif") return FamilyFaces{face("serif"), face("serif-bold")};
    if (family == "Plain") return FamilyFaces{face("plain"), nullptr};
    return std::nullopt;
}

using List = std::vector<std::string>;

TEST(FontDefinitions, DefaultSettings) {
    auto defs = build_font_definitions(UiConfig{}, stock(), lookup);
    EXPECT_EQ(defs.families["Proportional"], (List{"noto-sans", "dejavu-sans"}));
    EXPECT_EQ(defs.families["Monospace"], (List{"hack"}));
    EXPECT_EQ(defs.families["rv-interface"], (List{"noto-sans", "dejavu-sans"}));
    EXPECT_EQ(defs.families["rv-groups-bold"], (List{"noto-sans-bold", "dejavu-sans"}));
    EXPECT_EQ(defs.families["rv-message"], (List{"hack", "noto-sans", "dejavu-sans"}));
    // The fixed-width text stays regular in bold.
    EXPECT_EQ(defs.families["rv-compose-bold"], (List{"hack", "noto-sans-bold", "dejavu-sans"}));
    // Twelve is Proportional and Monospace plus a regular and a bold family for each of the five
    // roles. The four faces are the two stock ones and the two Noto ones.
    EXPECT_EQ(defs.families.size(), 12u);
    EXPECT_EQ(defs.font_data.size(), 4u);
    EXPECT_EQ(*defs.font_data["noto-sans-bold"]->data, "noto-bold");
}

TEST(FontDefinitions, InstalledFamiliesWithAndWithoutBold) {
    // Each list is in order of preference: the chosen family first, then the built-in fonts as
    // fallback. A bold list puts the bold face before the regular one, and falls back to Noto's
    // bold even when the chosen family has none.
    auto defs = build_font_definitions(with({"Serif", {}}, {"Plain", {}}), stock(), lookup);
    EXPECT_EQ(defs.families["Proportional"], (List{"system:Serif", "noto-sans", "dejavu-sans"}));
    EXPECT_EQ(defs.families["rv-interface-bold"],
              (List{"system:Serif:bold", "system:Serif", "noto-sans-bold", "dejavu-sans"}));
    // Articles follow the interface.
    EXPECT_EQ(defs.families["rv-articles"], (List{"system:Serif", "noto-sans", "dejavu-sans"}));
    // No bold face: bold text draws in the regular face.
    EXPECT_EQ(defs.families["rv-groups-bold"], (List{"system:Plain", "noto-sans-bold", "dejavu-sans"}));
    EXPECT_EQ(*defs.font_data["system:Serif:bold"]->data, "serif-bold");
    EXPECT_EQ(*defs.font_data["system:Plain"]->data, "plain");
    EXPECT_FALSE(defs.font_data.contains("system:Plain:bold"));
}

TEST(FontDefinitions, AFamilyThatIsNotInstalledDrawsLikeUnset) {
    auto missing = build_font_definitions(with({"Nowhere", {}}), stock(), lookup);
    auto unset = build_font_definitions(UiConfig{}, stock(), lookup);
    EXPECT_EQ(missing.families, unset.families);
    // Only the counts are compared: each call of stock() makes new face records, so the pointers
    // held in the two maps differ even when the contents agree.
    EXPECT_EQ(missing.font_data.size(), unset.font_data.size());
}

TEST(FontDefinitions, MonospaceInterfaceReachesUnsetRoles) {
    // lookup doesn't know "monospace", so getting "hack" shows that this name is served from the
    // stock fixed-width fonts and not searched for among the installed ones.
    auto defs = build_font_definitions(with({"monospace", {}}), stock(), lookup);
    EXPECT_EQ(defs.families["rv-groups"], (List{"hack", "noto-sans", "dejavu-sans"}));
    EXPECT_EQ(defs.families["Proportional"], (List{"hack", "noto-sans", "dejavu-sans"}));
}

TEST(FontSettings, ComparesFamiliesAndSizesAsStored) {
    UiConfig a;
    EXPECT_TRUE(same_font_settings(font_settings(a), font_settings(a)));
    UiConfig b = a;
    b.font_message.size = 14.0f;
    EXPECT_FALSE(same_font_settings(font_settings(a), font_settings(b)));
    // Unset and 13 are different settings even though they draw alike.
    UiConfig c = a;
    c.font_groups.size = 13.0f;
    EXPECT_FALSE(same_font_settings(font_settings(a), font_settings(c)));
    UiConfig d = a;
    d.font_interface.family = "";
    EXPECT_FALSE(same_font_settings(font_settings(a), font_settings(d)));
    UiConfig e = a;
    // NaN is not equal to itself, so a plain == on the sizes would report a change between
    // identical settings, and can_undo would stay true even after undo_all.
    e.font_interface.size = std::nanf("");
    EXPECT_TRUE(same_font_settings(font_settings(e), font_settings(e)));
}

}  // namespace
}  // namespace rv::fonts
