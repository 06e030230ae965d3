#include "app/fonts_dialog.h"

#include <gtest/gtest.h>

namespace rv::fonts_dialog {
namespace {

TEST(FontsDialogLogic, FamilyLabels) {
    EXPECT_EQ(family_label(FontRole::Interface, std::nullopt), "Ravlo default (Noto Sans)");
    EXPECT_EQ(family_label(FontRole::Groups, std::nullopt), "Same as interface");
    EXPECT_EQ(family_label(FontRole::Compose, std::string("monospace")), "Ravlo fixed width (Hack)");
    EXPECT_EQ(family_label(FontRole::Message, std::string("Monospace")), "Monospace");
}

TEST(FontsDialogLogic, SearchKeepsOrderAndIgnoresCase) {
    const std::vector<std::string> names = {"DejaVu Sans", "DejaVu Sans Mono", "Hack", "Noto Mono", "Ünicode"};
    using L = std::vector<std::string>;
    EXPECT_EQ(matches(names, ""), names);
    EXPECT_EQ(matches(names, "  MONO "), (L{"DejaVu Sans Mono", "Noto Mono"}));
    EXPECT_EQ(matches(names, "ünI"), (L{"Ünicode"}));
    EXPECT_EQ(matches(names, "zzz"), L{});
}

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
    FontQuestions ask{[](std::string_view f) { return f == "Serif" || f == "Plain"; },
                      [](const std::optional<std::string>& f) { return !f || (*f != "monospace" && *f != "Plain"); }};
    struct Case {
        const char* what;
        FontSpec iface, groups, message;
        FontRole role;
        std::optional<std::string> want;
    };
    const std::string no_bold = "This font has no bold, so unread items won't stand out.";
    const Case cases[] = {
        {"defaults", {}, {}, {"monospace", 13.0f}, FontRole::Interface, std::nullopt},
        {"not installed", {"Gone", {}}, {}, {}, FontRole::Interface,
         std::string("Gone isn't installed here: using Ravlo's own font.")},
        {"not installed, inherited: no note", {"Gone", {}}, {}, {}, FontRole::Groups, std::nullopt},
        {"monospace interface", {"monospace", {}}, {}, {}, FontRole::Interface, no_bold},
        {"monospace interface reaches groups", {"monospace", {}}, {}, {}, FontRole::Groups, no_bold},
        {"own family with bold", {"monospace", {}}, {"Serif", {}}, {}, FontRole::Groups, std::nullopt},
        {"message never gets the bold note", {}, {}, {"Plain", {}}, FontRole::Message, std::nullopt},
        {"no bold face", {"Plain", {}}, {}, {}, FontRole::Articles, no_bold},
    };
    for (const auto& c : cases) {
        UiConfig ui;
        ui.font_interface = c.iface;
        ui.font_groups = c.groups;
        ui.font_message = c.message;
        EXPECT_EQ(note(ui, c.role, ask), c.want) << c.what;
    }
}

}  // namespace
}  // namespace rv::fonts_dialog
