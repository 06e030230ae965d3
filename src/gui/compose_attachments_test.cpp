/*
 * Drives the attachment row in headless ImGui frames and checks the attachment list, the encoding
 * and the error text that come out. Fixture owns that state and hands it to the panel by
 * reference; the tests built on it work out a widget's id, sweep the pointer until ImGui reports
 * that id as hovered, and click or measure there. The last two tests draw a whole compose window
 * instead, for dropped files and for a click while the body box is active. Ids are rebuilt from
 * the panel's ID stack, so a changed label or push order shows up as a widget that is not found.
 */
#include "gui/compose_attachments.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_ui_host.h"
#include "base/testing.h"
#include "gui/headless_imgui.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// Any fixed value does, as long as the panel and id_of get the same one.
constexpr ImGuiID window_id = 0x5eed1234;

Attachment file(std::string name, std::size_t bytes) {
    Attachment a;
    a.name = std::move(name);
    a.data.assign(bytes, 'x');
    return a;
}

std::vector<std::string> names(const std::vector<Attachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

struct Fixture {
    guitest::HeadlessImGui imgui{ImVec2(520, 300)};
    std::vector<Attachment> attachments;
    AttachmentEncoding encoding = AttachmentEncoding::Mime;
    FakeFileDialogs dialogs;
    std::optional<std::string> error;

    void frame() {
        // Overwritten on every frame, so `error` holds only what the latest frame gave; a test has
        // to read it before drawing another.
        imgui.window_frame(
            "compose", [&] { error = gui::compose::attachments_panel(window_id, attachments, encoding, &dialogs); });
    }

    // The id a widget of the panel gets from its label (and the index of
    // its attachment).
    ImGuiID id_of(const char* label, std::optional<int> index = std::nullopt) {
        ImGuiID id = 0;
        imgui.frame([&] {
            ImGui::Begin("compose");
            // PushOverrideID puts the id on the stack unhashed, so the result does not depend on
            // the window opened above, which only supplies a stack to push on.
            ImGui::PushOverrideID(window_id);
            ImGui::PushID("attachments");
            if (index) ImGui::PushID(*index);
            id = ImGui::GetID(label);
            if (index) ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
            ImGui::End();
        });
        return id;
    }

    // Where the pointer hovers the widget, found by moving it over the
    // window; none when the widget is not drawn.
    std::optional<ImVec2> find(ImGuiID id) {
        // Starts at 2 and steps by 4, which gives 75 rows of 130 points over the 520 by 300
        // window; a widget at least 4 pixels wide and high cannot slip through. The button stays
        // up, so the sweep presses nothing. The result is the first point hit from the top left,
        // not the widget's centre.
        for (float y = 2; y < 300; y += 4) {
            for (float x = 2; x < 520; x += 4) {
                imgui.mouse(ImVec2(x, y), false);
                frame();
                // Read after the frame, because ImGui sets HoveredId while the widget itself is
                // being submitted.
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }

    void click(ImVec2 at) {
        imgui.click(at, [&] { frame(); });
    }
};

TEST(ComposeAttachmentsPanel, RemoveButtonTakesOutItsOwnAttachment) {
    Fixture f;
    f.attachments = {file("a.txt", 10), file("b.txt", 20), file("c.txt", 30)};
    f.frame();
    // The middle file: an off-by-one index or a removal from either end would leave a different
    // pair of names.
    const auto x = f.find(f.id_of("x", 1));
    ASSERT_TRUE(x);
    f.click(*x);
    EXPECT_EQ(names(f.attachments), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_FALSE(f.error);
}

TEST(ComposeAttachmentsPanel, AttachButtonRunsTheDialogAndReportsAFailedFile) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "one.txt") << "1";
    Fixture f;
    f.frame();
    const auto button = f.find(f.id_of("Attach file\xe2\x80\xa6"));
    ASSERT_TRUE(button);
    // A readable file and then one that must be refused: /dev/zero can be opened but never ends.
    // The first has to stay attached although the second fails.
    f.dialogs.answer_files(std::vector<fs::path>{dir.path() / "one.txt", "/dev/zero"});
    std::optional<std::string> seen;
    f.imgui.press_release(*button, [&] { f.frame(); });
    seen = f.error;
    EXPECT_EQ(seen, "Couldn't read /dev/zero: not a regular file");
    EXPECT_EQ(names(f.attachments), std::vector<std::string>{"one.txt"});
    // One click must not ask for the dialog again on a following frame.
    EXPECT_EQ(f.dialogs.requests().size(), 1u);
}

TEST(ComposeAttachmentsPanel, EncodingComboOnlyWhileFilesAreAttached) {
    Fixture f;
    // The id comes from the label and the ID stack alone, so it can be taken before the combo has
    // ever been drawn.
    const ImGuiID combo = f.id_of("##encoding");
    f.frame();
    EXPECT_FALSE(f.find(combo));
    f.attachments = {file("a.bin", 5)};
    f.encoding = AttachmentEncoding::Yenc;
    EXPECT_TRUE(f.find(combo));
    f.attachments.clear();
    EXPECT_FALSE(f.find(combo));
    // Hiding the combo must not reset the choice made while files were attached.
    EXPECT_EQ(f.encoding, AttachmentEncoding::Yenc);
}

TEST(ComposeAttachmentsPanel, ManyFilesWrapInsteadOfRunningOffTheRow) {
    Fixture f;
    // Twelve names of 29 or 30 characters make 350 characters before sizes and buttons are
    // counted, far more than 520 pixels can show on one line.
    for (int i = 0; i < 12; ++i) f.attachments.push_back(file("a-rather-long-file-name-" + std::to_string(i) + ".bin", 1));
    f.frame();
    // The sweep stays inside the window, so a last button pushed out of sight would not be found
    // at all; a y above 40 shows that it moved down to a later line.
    const auto last = f.find(f.id_of("x", 11));
    ASSERT_TRUE(last);
    EXPECT_GT(last->y, 40.0f);
    EXPECT_LT(last->x, 520.0f);
}

// The compose window takes the files dropped on it each frame, unless its
// post is on its way; a file that cannot be read is its failed send state.
TEST(ComposeAttachmentsPanel, DroppedFilesAreAttachedToTheWindow) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "a.txt") << "aaa";
    std::ofstream(dir.path() / "b.png") << "\x89PNG\r\n\x1a\n";
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    // `inputs` keeps pointers to these locals, so they have to outlive every frame drawn with it.
    const std::vector<Identity> identities;
    SpellConfig spell_config;
    gui::compose::ComposeInputs inputs;
    inputs.identities = &identities;
    inputs.spell_config = &spell_config;
    ComposeWindow window = ComposeWindow::create("inn", std::nullopt, {"alt.test"}, "Files", {}, "", "");
    auto frame = [&] { imgui.frame([&] { gui::compose::show(window, host, inputs); }); };

    frame();
    host.dropped = {dir.path() / "a.txt", dir.path() / "b.png"};
    frame();
    EXPECT_EQ(names(window.attachments), (std::vector<std::string>{"a.txt", "b.png"}));
    EXPECT_EQ(window.attachments[1].mime_type, "image/png");
    EXPECT_EQ(window.send_state, SendState{});

    // The bad file comes first, so attaching has to go on after a failure. The second a.txt is
    // kept as well: duplicates are not merged.
    host.dropped = {"/dev/zero", dir.path() / "a.txt"};
    frame();
    EXPECT_EQ(names(window.attachments), (std::vector<std::string>{"a.txt", "b.png", "a.txt"}));
    EXPECT_EQ(window.send_state, SendState{SendState::Failed{"Couldn't read /dev/zero: not a regular file"}});

    window.send_state = SendState{SendState::Sending{"<x@y>"}};
    host.dropped = {dir.path() / "a.txt"};
    frame();
    EXPECT_EQ(window.attachments.size(), 3u);
}

// The body box keeps the active id while it has the keyboard focus; the
// attach button above it must still take a single click.
TEST(ComposeAttachmentsPanel, OneClickAttachesWhileTheBodyHasFocus) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "a.txt") << "aaa";
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    const std::vector<Identity> identities;
    SpellConfig spell_config;
    FakeFileDialogs dialogs;
    dialogs.answer_files(std::vector<fs::path>{dir.path() / "a.txt"});
    gui::compose::ComposeInputs inputs;
    inputs.identities = &identities;
    inputs.spell_config = &spell_config;
    inputs.file_dialogs = &dialogs;
    ComposeWindow window = ComposeWindow::create("inn", std::nullopt, {"alt.test"}, "Files", {}, "", "");
    auto frame = [&] { imgui.frame([&] { gui::compose::show(window, host, inputs); }); };
    auto click = [&](ImVec2 at) {
        // The pointer arrives with the button up before it is pressed, and press and release get a
        // frame each, since an ImGui button reports its click on release.
        for (const bool down : {false, true, false}) {
            imgui.mouse(at, down);
            frame();
        }
    };
    frame();
    const WidgetId id = window.id.with("attachments");
    // ImGui ids have 32 bits, so the halves of the wider id are combined by XOR:
    // 0x0000000100000002 becomes 3. The window has to fold its id the same way, or the sweep below
    // finds nothing.
    const auto panel_id = static_cast<ImGuiID>(id.value ^ (id.value >> 32));
    ImGuiID button = 0;
    imgui.frame([&] {
        ImGui::Begin("ids");
        ImGui::PushOverrideID(panel_id);
        ImGui::PushID("attachments");
        button = ImGui::GetID("Attach file\xe2\x80\xa6");
        ImGui::PopID();
        ImGui::PopID();
        ImGui::End();
    });
    std::optional<ImVec2> at;
    for (float y = 2; y < 300 && !at; y += 4)
        for (float x = 2; x < 720 && !at; x += 4) {
            imgui.mouse(ImVec2(x, y), false);
            frame();
            if (GImGui->HoveredId == button) at = ImVec2(x, y);
        }
    ASSERT_TRUE(at);
    click(ImVec2(200, 400));  // into the body
    // A button gives up the active id on release while a text box keeps it, so a non-zero id here
    // shows that the click reached the box and that the next click has to get past it.
    const ImGuiID body = GImGui->ActiveId;
    ASSERT_NE(body, 0u);
    ASSERT_NE(body, button);
    host.next_frame(1);
    click(*at);
    EXPECT_EQ(names(window.attachments), std::vector<std::string>{"a.txt"});
    // Attached after the row was drawn: another frame shows it.
    EXPECT_GT(host.repaints, 0);
}

}  // namespace
}  // namespace rv
