/*
 * Runs the batches window in headless ImGui frames and checks that drawing without input reports
 * nothing and alters neither the batches nor the selection.
 */
#include "gui/batches_dialog.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/fake_ui_host.h"
#include "gui/headless_imgui.h"

namespace rv {
namespace {

struct Fixture {
    guitest::HeadlessImGui imgui;
    FakeUiHost host;
    // Starts open on the first entry, though the list is empty until a test fills it.
    BatchesDialog state{.open = true, .selected = 0};
    Batches batches;
    batches_dialog::SubscribedGroups subscribed;
    std::set<std::string> running;

    BatchesOutcome frame() {
        BatchesOutcome r;
        imgui.frame([&] { r = batches_dialog::show(state, host.memory(), batches, subscribed, running); });
        return r;
    }
};

bool nothing(const BatchesOutcome& o) { return !o.changed && !o.run && !o.closed; }

TEST(BatchesWindow, OpensAt640By440AndReportsNothingWithoutInput) {
    Fixture f;
    EXPECT_TRUE(nothing(f.frame()));
    const ImGuiWindow* window = ImGui::FindWindowByName("Batches");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 640);
    EXPECT_EQ(window->Size.y, 440);
}

TEST(BatchesWindow, DrawingLeavesBatchesAndSelectionAlone) {
    Fixture f;
    GroupSummary g;
    g.name = "misc.test";
    f.subscribed["news"] = {g};
    Batch a;
    a.name = "Night";
    // A subscribed group, one that is not subscribed, and a repeat of the first: drawing must not
    // tidy up any of them.
    a.groups = {{"news", "misc.test"}, {"old", "comp.gone"}, {"news", "misc.test"}};
    Batch b;
    b.name = "Night";
    f.batches.batch = {a, b};
    f.running = {"Night"};
    const Batches before = f.batches;
    // With two batches, 5 lies past the end; the window has to cope with it and leave it as it is.
    for (std::size_t selected : {0u, 1u, 5u}) {
        f.state.selected = selected;
        EXPECT_TRUE(nothing(f.frame())) << selected;
        EXPECT_EQ(f.state.selected, selected);
        EXPECT_EQ(f.batches, before);
    }
}

}  // namespace
}  // namespace rv
