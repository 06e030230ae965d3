/*
 * Draws the setup checklist and reports which button was pressed. The window is rebuilt each frame
 * from a fresh status, so the steps keep no progress of their own and a mark changes once the
 * status does. One action variable starts as None in show and is passed by reference down through
 * the steps to the buttons. It is carried out only after the window has been drawn.
 */
#include "gui/setup_guide.h"

#include <imgui.h>

#include "gui/widgets.h"

namespace rv {
namespace setup_guide {
namespace {

using gui::hover_text;
using gui::weak_text;

void label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// Writes the action only on a click, so the buttons drawn later in the frame leave an earlier
// click in place.
void button(const char* text, SetupGuideAction on_click, SetupGuideAction& action) {
    if (ImGui::Button(text)) action = on_click;
}

// The mark only shows the status: a click on it is undone at once.
template <class Contents>
void step(const char* title, bool done, Contents contents) {
    bool ticked = done;
    ImGui::Checkbox(title, &ticked);
    hover_text(done ? "Done" : "Still to do");
    ImGui::Indent();
    contents();
    ImGui::Unindent();
    ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace

// Both branches report the same ImportSettings action; finding an installation only changes the
// wording and gives the import more prominence.
void xananews_offer(const SetupGuideStatus& status, SetupGuideAction& action) {
    if (status.xananews_installed) {
        ImGui::PushTextWrapPos(0);
        label("XanaNews is on this PC: bring over its servers, groups, identities, signatures, filters and bozo bin.");
        ImGui::PopTextWrapPos();
        button("Bring over my XanaNews setup…", SetupGuideAction::ImportSettings, action);
        weak_text("Or start fresh:");
    } else {
        ImGui::AlignTextToFramePadding();
        label("Coming from XanaNews?");
        ImGui::SameLine();
        button("Import its settings…", SetupGuideAction::ImportSettings, action);
    }
}

// With at least one server known, the names are joined into one wrapped line, such as "news,
// local", and the import offer is left out. The offer appears only while the list is empty.
void server_step(const SetupGuideStatus& status, SetupGuideAction& action) {
    if (!status.server_names.empty()) {
        std::string names;
        for (const auto& name : status.server_names) {
            if (!names.empty()) names += ", ";
            names += name;
        }
        // Position 0 wraps at the window's right edge; with the width fixed, a long list would
        // otherwise be cut off.
        ImGui::PushTextWrapPos(0);
        label(names);
        ImGui::PopTextWrapPos();
        button("Add another…", SetupGuideAction::AddServer, action);
        return;
    }
    xananews_offer(status, action);
    button("Add a news server…", SetupGuideAction::AddServer, action);
}

void identity_step(const SetupGuideStatus& status, SetupGuideAction& action) {
    if (status.identity_from) {
        label(*status.identity_from);
        button("Identities…", SetupGuideAction::Identity, action);
    } else {
        label("Your name and email address, shown on your posts.");
        button("Set up your identity…", SetupGuideAction::Identity, action);
    }
}

void groups_step(const SetupGuideStatus& status, SetupGuideAction& action) {
    label(groups_text(status.subscribed_groups));
    // Choosing groups needs a server first. The button stays visible but greyed out, and
    // BeginDisabled needs its EndDisabled even when passed false.
    ImGui::BeginDisabled(status.server_names.empty());
    button("Choose groups…", SetupGuideAction::ChooseGroups, action);
    ImGui::EndDisabled();
}

void location_step(const SetupGuideStatus& status, SetupGuideAction& action) {
    label(status.portable ? "Beside the program (portable: take the folder to another PC)."
                          : "In your user folders, as most programs do.");
    if (status.location_can_change)
        button(status.portable ? "Use the standard folders instead…" : "Make it portable…",
               SetupGuideAction::MoveFiles, action);
}

// The button closes the guide in either case. It reads "Start reading" once there is a server and
// at least one group; a missing identity does not hold that back.
void finish_row(const SetupGuideStatus& status, SetupGuideAction& action) {
    const bool ready = !status.server_names.empty() && status.subscribed_groups > 0;
    button(ready ? "Start reading" : "Close", SetupGuideAction::Close, action);
    ImGui::SameLine();
    weak_text("Help > Setup guide brings this back.");
}

void checklist(const SetupGuideStatus& status, SetupGuideAction& action) {
    label("A few steps to get you reading and posting. Each one can be changed later.");
    ImGui::Dummy(ImVec2(0, 8));
    step("1. Your news server", !status.server_names.empty(), [&] { server_step(status, action); });
    step("2. Who you post as", status.identity_from.has_value(), [&] { identity_step(status, action); });
    step("3. Groups to read", status.subscribed_groups > 0, [&] { groups_step(status, action); });
    // Passed as done without a check, since the settings always have some location and moving them
    // is optional.
    step("Where Ravlo keeps your settings", true, [&] { location_step(status, action); });
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    finish_row(status, action);
}

SetupGuideAction show(const SetupGuideStatus& status) {
    SetupGuideAction action = SetupGuideAction::None;
    bool open = true;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of one half puts the window's middle, not its corner, on the viewport's centre.
    // Being set every frame, it stays centred when a step changes the height.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0: the window fits its contents.
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    if (ImGui::Begin("Welcome to Ravlo", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize))
        checklist(status, action);
    ImGui::End();
    // Comes last, so the title bar's close button overrides any other action from this frame.
    if (!open) action = SetupGuideAction::Close;
    return action;
}

}  // namespace setup_guide

namespace gui {

void show_setup_guide_window(App& app, UiHost&) {
    const auto status = setup_guide::status(app);
    setup_guide::carry_out(app, setup_guide::show(status));
}

}  // namespace gui
}  // namespace rv
