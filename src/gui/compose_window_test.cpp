// The compose window in ImGui frames without a window: the send bar and
// Ctrl+Enter, the misspelling and discard confirmations, the crosspost
// note's button, the group picker, and the body box's first frame.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "gui/compose_window.h"
#include "gui/headless_imgui.h"

namespace rv::gui {
namespace {

class ComposeFrames : public ::testing::Test {
protected:
    ComposeFrames() {
        Identity ann;
        ann.name = "Ann";
        ann.from = "Ann <ann@example.invalid>";
        identities.push_back(ann);
        inputs.identities = &identities;
        inputs.spell = &spell;
        inputs.spell_config = &spell_config;
        window = ComposeWindow::create("news", 0, {"a.b"}, "Hi", {}, "", "");
    }

    // One frame of `draw` inside a window that fills the display.
    template <class F>
    void frame(F&& draw) {
        imgui.window_frame("compose", draw, std::nullopt, ImGuiWindowFlags_NoSavedSettings);
    }
    ComposeAction contents() {
        ComposeAction action = ComposeAction::None;
        frame([&] { action = compose::contents(window, host, inputs); });
        return action;
    }
    ComposeAction send_bar() {
        ComposeAction action = ComposeAction::None;
        frame([&] { compose::send_bar(window.send_state.sending(), window, action, spell_config); });
        return action;
    }
    // A click at a point: pointer there for two frames, down for one, then up.
    template <class F>
    void click(ImVec2 at, F&& draw) {
        imgui.mouse(at, false);
        draw();
        imgui.click(at, draw);
    }
    // The middle of the n-th button of a row of buttons at the window's
    // first line, after `label` when there is one.
    ImVec2 button(std::vector<const char*> captions, std::size_t n, const char* label = nullptr) {
        const ImGuiStyle& style = ImGui::GetStyle();
        float x = style.WindowPadding.x;
        if (label) x += ImGui::CalcTextSize(label).x + style.ItemSpacing.x;
        for (std::size_t i = 0; i < n; ++i) x += ImGui::CalcTextSize(captions[i], nullptr, true).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
        return ImVec2(x + 6, style.WindowPadding.y + ImGui::GetFrameHeight() / 2);
    }

    FakeUiHost host;
    guitest::HeadlessImGui imgui;
    std::vector<Identity> identities;
    SpellState spell;
    SpellConfig spell_config;
    compose::ComposeInputs inputs;
    ComposeWindow window;
};

TEST_F(ComposeFrames, CtrlEnterSendsWithoutANewLineUnlessSendingOrAsking) {
    window.body = "Mine\n";
    window.pending_cursor = 2;
    contents();
    contents();
    ASSERT_FALSE(window.focus_body);  // the body has the focus
    imgui.io().KeyCtrl = true;
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(contents(), ComposeAction::Send);
    imgui.key(ImGuiKey_Enter, false);
    contents();
    EXPECT_EQ(window.body, "Mine\n");

    window.send_state = SendState{SendState::Sending{"<m@x>"}};
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(contents(), ComposeAction::None);
    imgui.key(ImGuiKey_Enter, false);
    contents();

    window.send_state = SendState{SendState::Failed{"The subject is empty."}};
    window.asking_to_discard = true;
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(contents(), ComposeAction::None);
    imgui.key(ImGuiKey_Enter, false);
    contents();

    // A failed post is sent again.
    window.asking_to_discard = false;
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(contents(), ComposeAction::Send);
    imgui.key(ImGuiKey_Enter, false);
    imgui.io().KeyCtrl = false;
}

TEST_F(ComposeFrames, MisspelledWordsHoldThePostBackOnlyWhenAskedTo) {
    window.subject_scan.ranges.push_back({0, 2});
    imgui.io().KeyCtrl = true;
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(send_bar(), ComposeAction::Send);  // check_before_send is off
    imgui.key(ImGuiKey_Enter, false);
    send_bar();

    spell_config.check_before_send = true;
    imgui.key(ImGuiKey_Enter, true);
    EXPECT_EQ(send_bar(), ComposeAction::None);
    imgui.key(ImGuiKey_Enter, false);
    imgui.io().KeyCtrl = false;
    EXPECT_TRUE(window.asking_about_misspellings);

    // "Send anyway" sends.
    const auto draw = [&](ComposeAction& action) {
        frame([&] { compose::misspelling_confirm(window, action); });
    };
    ComposeAction action = ComposeAction::None;
    const char* label = "1 word may be misspelled.";
    click(button({"Send anyway", "Check (F7)"}, 0, label), [&] { draw(action); });
    EXPECT_EQ(action, ComposeAction::Send);
    EXPECT_FALSE(window.asking_about_misspellings);
}

TEST_F(ComposeFrames, CancelClosesAnUntouchedWindowAndAsksAboutAChangedOne) {
    ComposeAction action = ComposeAction::None;
    const auto draw = [&] { frame([&] { compose::send_bar(window.send_state.sending(), window, action, spell_config); }); };
    draw();  // sizes are known once a frame has run
    const ImVec2 cancel = button({"Cancel"}, 0);
    click(cancel, draw);
    EXPECT_EQ(action, ComposeAction::Close);

    action = ComposeAction::None;
    window.body = "typed\n";
    click(cancel, draw);
    EXPECT_EQ(action, ComposeAction::None);
    EXPECT_TRUE(window.asking_to_discard);

    // "Keep writing" goes back; "Discard" closes.
    const auto confirm = [&] { frame([&] { compose::discard_confirm(action, window.asking_to_discard); }); };
    const char* label = "Discard this post?";
    click(button({"Discard", "Keep writing"}, 1, label), confirm);
    EXPECT_FALSE(window.asking_to_discard);
    EXPECT_EQ(action, ComposeAction::None);
    click(button({"Discard", "Keep writing"}, 0, label), confirm);
    EXPECT_EQ(action, ComposeAction::Close);

    // While sending, neither button does anything.
    action = ComposeAction::None;
    window.asking_to_discard = false;
    window.send_state = SendState{SendState::Sending{"<m@x>"}};
    click(cancel, draw);
    click(button({"Cancel", "Send   Ctrl+Enter###send"}, 1), draw);
    EXPECT_EQ(action, ComposeAction::None);
    EXPECT_FALSE(window.asking_to_discard);
}

TEST_F(ComposeFrames, TheCrosspostNoteSendsRepliesToTheFirstGroup) {
    std::string followup;
    const std::vector<std::string> groups{"a.b", "c.d"};
    const auto draw = [&] { frame([&] { compose::crosspost_note(groups, followup); }); };
    draw();  // sizes are known once a frame has run
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at(style.WindowPadding.x + 10,
                    style.WindowPadding.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
    click(at, draw);
    EXPECT_EQ(followup, "a.b");
}

TEST_F(ComposeFrames, ThePickerTicksAndClearsGroups) {
    std::string text = "x.y z.w";
    const std::vector<std::string> offered{"g"};
    const auto draw = [&] { frame([&] { compose::group_picker_list(text, offered); }); };
    draw();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* child : ImGui::FindWindowByName("compose")->DC.ChildWindows) list = child;
    ASSERT_NE(list, nullptr);
    // One checkbox a row: g, then the chosen x.y and z.w.
    const float row = ImGui::GetFrameHeightWithSpacing();
    const auto box = [&](int n) { return ImVec2(list->Pos.x + 6, list->Pos.y + row * n + ImGui::GetFrameHeight() / 2); };
    click(box(0), draw);
    EXPECT_EQ(text, "x.y, z.w, g");
    click(box(1), draw);
    EXPECT_EQ(text, "z.w, g");
    // A click on a group's caption ticks it too, as on the toolkit's own tick boxes.
    const auto caption = [&](int n) {
        return ImVec2(list->Pos.x + ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().ItemInnerSpacing.x + 4,
                      list->Pos.y + row * n + ImGui::GetFrameHeight() / 2);
    };
    click(caption(0), draw);
    EXPECT_EQ(text, "z.w");
    click(caption(0), draw);
    EXPECT_EQ(text, "z.w, g");

    std::string empty;
    frame([&] { compose::group_picker_list(empty, {}); });
    EXPECT_EQ(empty, "");
}

TEST_F(ComposeFrames, TheBodyGetsItsCursorOnceAndTheFocus) {
    window = ComposeWindow::create("news", 0, {"a.b"}, "Re: Hi", {"<p@x>"}, "> a", "-- \nbye\n");
    contents();
    EXPECT_FALSE(window.pending_cursor);
    auto* state = text_editor_state(host.memory(), window.editor_id(ComposeField::Body));
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(state->editor.cursor());
    EXPECT_EQ(state->editor.cursor()->start, 4u);
    contents();
    EXPECT_TRUE(state->focused());
    EXPECT_FALSE(window.focus_body);
    imgui.type("Mine");
    contents();
    contents();
    EXPECT_EQ(window.body, "> a\nMine\n\n-- \nbye\n");
    EXPECT_TRUE(window.is_dirty());
}

TEST_F(ComposeFrames, TheCloseButtonClosesAnUntouchedWindowAndAsksAboutAChangedOne) {
    ComposeAction action = ComposeAction::None;
    const auto draw = [&] { imgui.frame([&] { action = compose::show(window, host, inputs); }); };
    // The body keeps the toolkit's active id while it has the focus, which
    // the title bar's button would have to take first.
    window.focus_body = false;
    draw();
    draw();
    ImGuiWindow* w = nullptr;
    for (ImGuiWindow* candidate : GImGui->Windows)
        if (std::string_view(candidate->Name).starts_with("New post: Hi") &&
            !(candidate->Flags & ImGuiWindowFlags_ChildWindow))
            w = candidate;
    ASSERT_NE(w, nullptr);
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetFontSize() * 0.5f - ImGui::GetStyle().FramePadding.x,
                       w->Pos.y + ImGui::GetFrameHeight() * 0.5f);

    window.body = "typed\n";
    click(close, draw);
    EXPECT_EQ(action, ComposeAction::None);
    EXPECT_TRUE(window.asking_to_discard);

    // While its post is being sent, it goes at once.
    window.send_state = SendState{SendState::Sending{"<m@x>"}};
    imgui.press_release(close, draw);
    EXPECT_EQ(action, ComposeAction::Close);

    window.send_state = SendState{};
    window.asking_to_discard = false;
    window.body = window.saved_body;
    click(close, draw);
    EXPECT_EQ(action, ComposeAction::Close);
}

}  // namespace
}  // namespace rv::gui
