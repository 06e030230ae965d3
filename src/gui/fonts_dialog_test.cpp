#include "gui/fonts_dialog.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/fake_ui_host.h"
#include "app/font_loader.h"
#include "base/testing.h"
#include "base/text.h"
#include "gui/dialog_host.h"
#include "gui/headless_imgui.h"

namespace rv::fonts_dialog {
namespace {

using platform::InstalledFace;

InstalledFace face(std::string file, float weight) {
    InstalledFace f;
    f.file = std::move(file);
    f.weight_min = f.weight_max = weight;
    return f;
}

// Installed here: "Alpha Mono" with a bold face, "Beta" and "MONOLITH"
// without; the list takes its time.
class SlowFonts final : public fonts::FontCollection {
public:
    std::vector<std::string> family_names() const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return {"Beta", "MONOLITH", "Alpha Mono"};
    }
    std::vector<InstalledFace> faces_of(std::string_view family) const override {
        if (text::iequals_ascii(family, "Alpha Mono")) return {face("a", 400), face("a-bold", 700)};
        if (text::iequals_ascii(family, "Beta")) return {face("b", 400)};
        if (text::iequals_ascii(family, "MONOLITH")) return {face("m", 400)};
        return {};
    }
    std::optional<std::string> read_file(const std::string& path) const override { return path; }
};

class FontsWindowFrames : public ::testing::Test {
protected:
    void start_scan() {
        library.start_scan(work, []() -> std::unique_ptr<fonts::FontCollection> {
            return std::make_unique<SlowFonts>();
        });
    }
    // Takes the scan's answer as the frame loop would; bounded.
    bool wait_for_scan() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!library.scanned() && std::chrono::steady_clock::now() < deadline) {
            work.run_finished();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return library.scanned();
    }

    WindowResult frame() {
        WindowResult r;
        host.next_frame(host.input_time() + 1.0 / 60);
        imgui.frame([&] { r = open(dialog, host, ui, library, &places); });
        return r;
    }
    void click(const std::array<float, 4>& place) {
        const ImVec2 p(place[0] + place[2] / 2, place[1] + place[3] / 2);
        imgui.mouse(p, true);
        frame();
        imgui.mouse(p, false);
        frame();
        frame();
    }

    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    UiConfig ui;
    FontsDialog dialog = FontsDialog::create(ui);
    RowPlaces places;
    fonts::FontLibrary library;
    BackgroundWork work{"rv-test-fonts"};
};

TEST_F(FontsWindowFrames, WaitsForNothingAndPicksBySearchWithEnter) {
    // Before the scan: the window asks to be drawn again soon, and never waits.
    start_scan();
    const auto start = std::chrono::steady_clock::now();
    frame();
    EXPECT_EQ(host.repaint_after, 0.1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Once the scan has ended, the window stops asking.
    ASSERT_TRUE(wait_for_scan());
    ASSERT_TRUE(library.is_installed("Beta"));
    frame();
    EXPECT_FALSE(host.repaint_after);

    // Opening the Interface list focuses its search box at once.
    click(places.chooser[0]);
    EXPECT_EQ(dialog.finder_role, FontRole::Interface);
    imgui.type("mono");
    frame();
    EXPECT_EQ(dialog.query, "mono");
    imgui.key(ImGuiKey_Enter, true);
    auto r = frame();
    imgui.key(ImGuiKey_Enter, false);
    // The first match in sorted order.
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(ui.font_interface.family, "Alpha Mono");
    EXPECT_EQ(dialog.query, "");
    frame();
    EXPECT_FALSE(dialog.finder_role);

    // Undo all goes back to the settings the window found.
    EXPECT_TRUE(can_undo(dialog, ui));
    undo_all(dialog, ui);
    EXPECT_FALSE(ui.font_interface.family);
}

TEST_F(FontsWindowFrames, TypedSizeIsSavedOnce) {
    // The window takes the size of its content in its second frame.
    frame();
    frame();
    const auto& p = places.size[1];
    const ImVec2 at(p[0] + p[2] / 2, p[1] + p[3] / 2);
    // Ctrl+click turns the field into a text box.
    imgui.io().KeyCtrl = true;
    imgui.mouse(at, true);
    frame();
    imgui.mouse(at, false);
    imgui.io().KeyCtrl = false;
    frame();
    imgui.key(ImGuiKey_A, true);
    imgui.io().KeyCtrl = true;
    frame();
    imgui.key(ImGuiKey_A, false);
    imgui.io().KeyCtrl = false;
    imgui.type("15");
    auto typing = frame();
    EXPECT_FALSE(typing.changed);
    imgui.key(ImGuiKey_Enter, true);
    auto done = frame();
    imgui.key(ImGuiKey_Enter, false);
    frame();
    EXPECT_TRUE(done.changed);
    EXPECT_EQ(ui.font_groups.size, 15.0f);
    EXPECT_FALSE(ui.font_interface.size);
}

// The dialog host draws the window from the application's fonts slot; the
// title bar's close button empties the slot and every change is saved.
TEST(FontsWindowInTheDialogHost, DrawnFromItsSlotAndClosedByTheTitleBar) {
    testing::TempDir dir;
    FakeUiHost host;
    MemoryCredentialStore credentials;
    guitest::HeadlessImGui imgui;
    auto app = App::create(host, Locations(LocationMode::CommandLine, dir.path() / "ravlo.toml", dir.path()), Config{},
                           credentials);
    app->show_setup_guide = false;
    app->dialogs.fonts = FontsDialog::create(app->config.ui);
    auto frame = [&] { imgui.frame([&] { gui::show_dialogs(*app, host); }); };
    frame();
    frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Fonts###ravlo_fonts");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->WasActive);
    // The close button sits at the right end of the title bar.
    const ImVec2 close(window->Pos.x + window->Size.x - ImGui::GetFontSize() * 0.5f - ImGui::GetStyle().FramePadding.x,
                       window->Pos.y + ImGui::GetFrameHeight() * 0.5f);
    imgui.mouse(close, true);
    frame();
    imgui.mouse(close, false);
    frame();
    EXPECT_FALSE(app->dialogs.fonts);
}

}  // namespace
}  // namespace rv::fonts_dialog
