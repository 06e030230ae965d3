#include "gui/colors_dialog.h"

#include <gtest/gtest.h>

#include "app/fake_ui_host.h"
#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

// The Colours window in headless frames, its widgets found through their
// access records and driven with the pointer and keys as the host feeds them.
class ColorsDialogFrames : public ::testing::Test {
protected:
    WindowResult frame() {
        WindowResult out;
        host.next_frame(host.input_time() + 1.0 / 60);
        host.memory().insert(access_tree_id, AccessTree{});
        imgui.frame([&] { out = colors_dialog::show(host, dialog, config); });
        nodes = host.memory().get<AccessTree>(access_tree_id)->nodes;
        return out;
    }
    std::optional<ImVec2> centre(std::string_view label) const {
        for (const auto& n : nodes)
            if (n.label == label) return ImVec2((n.min.x + n.max.x) / 2, (n.min.y + n.max.y) / 2);
        return std::nullopt;
    }
    // Press and release on a widget, a frame each (after one to hover it).
    void click(std::string_view label, ImVec2 offset = {0, 0}) {
        auto c = centre(label);
        ASSERT_TRUE(c) << label;
        imgui.click(ImVec2(c->x + offset.x, c->y + offset.y), [&] { frame(); });
    }

    guitest::HeadlessImGui imgui{ImVec2(1400, 900)};
    FakeUiHost host;
    ColorsConfig config;
    ColorsDialog dialog{config, true};
    std::vector<AccessNode> nodes;
};

TEST_F(ColorsDialogFrames, NamePromptTakesTheFocusAndEnterSaves) {
    frame();
    frame();
    click("base/Save as\xE2\x80\xA6");
    ASSERT_TRUE(dialog.name_prompt);
    frame();  // the empty box takes the keyboard focus
    imgui.type("Mine");
    frame();
    EXPECT_EQ(dialog.name_prompt->name, "Mine");
    imgui.key(ImGuiKey_Enter, true);
    const auto r = frame();
    imgui.key(ImGuiKey_Enter, false);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(dialog.name_prompt);
    ASSERT_EQ(config.base_theme.size(), 1u);
    EXPECT_EQ(config.base_theme[0].name, "Mine");
    EXPECT_EQ(config.dark.base, "Mine");
    frame();
    EXPECT_TRUE(centre("base/Delete"));  // a user theme can be deleted
    EXPECT_FALSE(frame().changed);       // looking changes nothing
}

TEST_F(ColorsDialogFrames, HexTextStaysAsTypedWhileTheBoxHasTheFocus) {
    dialog.open_picker(PickerTarget{ColorItem::Server});
    dialog.picker->editor_open = true;
    frame();
    frame();
    click("picker/Hex");
    imgui.io().KeyCtrl = true;  // Ctrl+A: the typed text replaces all
    imgui.key(ImGuiKey_A, true);
    frame();
    imgui.key(ImGuiKey_A, false);
    imgui.io().KeyCtrl = false;
    frame();
    imgui.type("#f00");
    frame();
    frame();
    ASSERT_TRUE(dialog.picker);
    EXPECT_EQ(dialog.picker->hex, "#f00");
    EXPECT_EQ(dialog.picker->after(), Color32::rgb(255, 0, 0));
    EXPECT_NEAR(dialog.picker->working.h, 0, 1e-6);
    EXPECT_NEAR(dialog.picker->working.s, 1, 1e-6);

    // A press on the wheel's centre moves the colour, and the text follows.
    click("picker/Colour wheel");
    EXPECT_NEAR(dialog.picker->working.s, 0, 0.02);
    EXPECT_EQ(dialog.picker->hex, colors::format_color(dialog.picker->after()));
    EXPECT_NE(dialog.picker->hex, "#f00");

    click("picker/Use this colour");
    EXPECT_FALSE(dialog.picker);
    EXPECT_TRUE(std::holds_alternative<ItemColor::Exact>(dialog.dark.working.items[ColorItem::Server].value));
}

TEST_F(ColorsDialogFrames, InUseRowOpensThePickerOnlyForBaseColours) {
    dialog.set_item(ColorItem::Server, ItemColor{ItemColor::Exact{Color32::rgb(1, 2, 3)}});
    frame();
    frame();
    ASSERT_TRUE(centre("In use: #010203"));
    click("In use: #010203");
    EXPECT_FALSE(dialog.picker);
    click("In use: Accent");
    ASSERT_TRUE(dialog.picker);
    EXPECT_EQ(dialog.picker->target, PickerTarget{BaseColor::Accent});
    frame();
    EXPECT_TRUE(centre("picker/Use #010203"));  // other colours in use
    click("picker/Cancel");
    EXPECT_FALSE(dialog.picker);
    EXPECT_EQ(dialog.dark.working.base_color(BaseColor::Accent), Color32::rgb(0xe8, 0xa3, 0x17));
}

}  // namespace
}  // namespace rv::gui
