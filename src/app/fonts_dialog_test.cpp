/*
 * Checks the Fonts window's decisions on plain UiConfig values, with no window and no real fonts.
 * Labels and search are tested as pure functions, sizes and undo as one running sequence on a
 * single config, and notes as a table whose answers about installed fonts come from two small
 * lambdas.
 */
#include "app/fonts_dialog.h"

#include <gtest/gtest.h>

// GCC 12 sees the disengaged optional<std::string> family of a settings
// record as read before it is set when a test assigns to it (a false alarm).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace rv::fonts_dialog {
namespace {

// Only the exact lower-case "monospace" stands for the built-in fixed-width font; "Monospace" is
// shown as an ordinary family name.
TEST(FontsDialogLogic, FamilyLabels) {
    EXPECT_EQ(family_label(FontRole::Interface, std::nullopt), "Ravlo default (Noto Sans)");
    EXPECT_EQ(family_label(FontRole::Groups, std::nullopt), "Same as interface");
    EXPECT_EQ(family_label(FontRole::Compose, std::string("monospace")), "Ravlo fixed width (Hack)");
    EXPECT_EQ(family_label(FontRole::Message, std::string("Monospace")), "Monospace");
}

TEST(FontsDialogLogic, SearchKeepsOrderAndIgnoresCase) {
    // "Ünicode" is found by "ünI" only if lower-casing turns Ü into ü, so the names need more than
    // ASCII lower-casing.
    const std::vector<std::string> names = {"DejaVu Sans", "DejaVu Sans Mono", "Hack", "Noto Mono", "Ünicode"};
    using L = std::vector<std::string>;
    EXPECT_EQ(matches(names, ""), names);
    EXPECT_EQ(matches(names, "  MONO "), (L{"DejaVu Sans Mono", "Noto Mono"}));
    EXPECT_EQ(matches(names, "ünI"), (L{"Ünicode"}));
    EXPECT_EQ(matches(names, "zzz"), L{});
}

// The steps depend on each other: every one works on the config left by the one before, and
// `dialog` keeps the settings from before the first edit, which undo_all must bring back.
TEST(FontsDialogLogic, DefaultsSizesAndUndo) {
    UiConfig ui;
    auto dialog = FontsDialog::create(ui);
    EXPECT_FALSE(can_undo(dialog, ui));
    EXPECT_TRUE(is_default(ui, FontRole::Groups));
    EXPECT_EQ(size_hint(ui, FontRole::Groups), "Size (now the same as the interface)");
    EXPECT_EQ(size_hint(ui, FontRole::Interface), "Size");
    // The same number changes nothing; the field's limits hold.
    EXPECT_FALSE(set_size(ui, FontRole::Groups, 13.0f));
    EXPECT_TRUE(set_size(ui, FontRole::Groups, 15.0f));
    EXPECT_EQ(size_hint(ui, FontRole::Groups), "Size");
    EXPECT_FALSE(is_default(ui, FontRole::Groups));
    EXPECT_TRUE(set_size(ui, FontRole::Message, 100.0f));
    EXPECT_EQ(ui.font_message.size, 48.0f);
    ui.font_interface.family = "Serif";
    EXPECT_TRUE(can_undo(dialog, ui));
    // Takes back the sizes of two roles and the family of a third at once; unset values must come
    // back as unset, not as the 13 they resolve to.
    undo_all(dialog, ui);
    EXPECT_FALSE(can_undo(dialog, ui));
    EXPECT_EQ(ui.font_message, (FontSpec{"monospace", 13.0f}));
    EXPECT_FALSE(ui.font_groups.size);
    EXPECT_FALSE(ui.font_interface.family);
    EXPECT_EQ(default_setting(FontRole::Compose), (FontSpec{"monospace", 13.0f}));
    // Message text at unset counts as a change from its default.
    ui.font_message = {};
    EXPECT_FALSE(is_default(ui, FontRole::Message));
}

TEST(FontsDialogLogic, Notes) {
    // "monospace" is not installed according to the first lambda, so the monospace cases would get
    // the wrong note if note() asked about it. "Gone" has bold according to the second, so the
    // inherited case stays without any note.
    FontQuestions ask{[](std::string_view f) { return f == "Serif" || f == "Plain"; },
                      [](const std::optional<std::string>& f) { return !f || (*f != "monospace" && *f != "Plain"); }};
    // Family settings of Interface, Group list and Message text; null is unset.
    struct Case {
        const char* what;
        const char* iface;
        const char* groups;
        const char* message;
        FontRole role;
        const char* want;
    };
    const char* no_bold = "This font has no bold, so unread items won't stand out.";
    const Case cases[] = {
        {"defaults", nullptr, nullptr, "monospace", FontRole::Interface, nullptr},
        {"not installed", "Gone", nullptr, nullptr, FontRole::Interface,
         "Gone isn't installed here: using Ravlo's own font."},
        {"not installed, inherited: no note", "Gone", nullptr, nullptr, FontRole::Groups, nullptr},
        {"monospace interface", "monospace", nullptr, nullptr, FontRole::Interface, no_bold},
        {"monospace interface reaches groups", "monospace", nullptr, nullptr, FontRole::Groups, no_bold},
        {"own family with bold", "monospace", "Serif", nullptr, FontRole::Groups, nullptr},
        {"message never gets the bold note", nullptr, nullptr, "Plain", FontRole::Message, nullptr},
        {"no bold face", "Plain", nullptr, nullptr, FontRole::Articles, no_bold},
    };
    // A null pointer has to become nullopt here, because a std::string can't be built from one. It
    // converts the wanted note as well as the families.
    auto family = [](const char* f) { return f ? std::optional<std::string>(f) : std::nullopt; };
    for (const auto& c : cases) {
        UiConfig ui;
        ui.font_interface.family = family(c.iface);
        ui.font_groups.family = family(c.groups);
        ui.font_message.family = family(c.message);
        ui.font_message.size.reset();
        EXPECT_EQ(note(ui, c.role, ask), family(c.want)) << c.what;
    }
}

}  // namespace
}  // namespace rv::fonts_dialog
