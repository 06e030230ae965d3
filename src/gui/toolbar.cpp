/*
 * Draws the toolbar, the status line and the notice rows from state computed elsewhere, and turns
 * clicks into calls on the App. The toolbar and the status line each take a snapshot of their
 * state per frame and draw from it. Notices report a click through an index, and the row is
 * removed after all of them are drawn.
 */
#include "gui/toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/replies.h"
#include "gui/fonts.h"
#include "gui/widgets.h"

namespace rv::app {
namespace {

// A toolbar button: greyed and inert while disabled, with the hover text
// of its state. True when clicked while enabled.
bool tool_button(const char* label, const ToolbarButton& button, bool bold = false) {
    ImGui::BeginDisabled(!button.enabled);
    if (bold) ImGui::PushFont(fonts::text_style_font(fonts::kBoldStyle));
    const bool clicked = ImGui::Button(label);
    if (bold) ImGui::PopFont();
    ImGui::EndDisabled();
    // hover_text asks about the last item drawn, so it has to follow the button directly. It also
    // answers for disabled items, which lets a greyed button show its own text.
    const std::string& hover = button.enabled ? button.hover : button.disabled_hover;
    if (!hover.empty()) gui::hover_text(hover);
    return clicked && button.enabled;
}

void vertical_separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

}  // namespace

void show_toolbar_panel(App& app) { show_toolbar(app); }

void show_toolbar(App& app) {
    // The state is read once, so an action run by one button changes the look of the others from
    // the next frame on.
    const Toolbar t = toolbar_state(app);
    if (tool_button("Back", t.back)) move_in_history(app, -1);
    ImGui::SameLine();
    if (tool_button("Forward", t.forward)) move_in_history(app, +1);
    ImGui::SameLine();
    if (tool_button("Next unread", t.next_unread, true)) next_unread(app);
    vertical_separator();
    if (tool_button("New post", t.new_post)) start_new_post(app);
    ImGui::SameLine();
    if (tool_button("Reply", t.reply)) start_reply(app);
    vertical_separator();
    if (tool_button("Get new headers", t.get_new_headers)) get_new_headers(app);
    ImGui::SameLine();
    if (tool_button("Mark group read", t.mark_group_read)) mark_group_read(app);
}

void show_status_panel(App& app) {
    show_status_line(app);
    // Dismissing inside the loop would change the list while it is being walked, so the index is
    // only noted there.
    std::optional<std::size_t> dismiss;
    for (std::size_t i = 0; i < app.notices.size(); ++i) show_notice(dismiss, i, app.notices[i]);
    if (dismiss) dismiss_notice(app, *dismiss);
}

void show_status_line(const App& app) {
    const StatusLine line = status_line(app);
    // Every piece after the first goes on the same row.
    bool first = true;
    // To be called just before a piece is drawn. Two servers and a count come out as "A | B |
    // count" on one row: the first call adds no SameLine, the later ones do.
    auto next = [&] {
        if (!first) ImGui::SameLine();
        first = false;
    };
    for (const auto& text : line.servers) {
        next();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    }
    if (line.counts) {
        next();
        gui::weak_text(*line.counts);
    }
    if (line.read_only) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        gui::weak_text("read-only group");
    }
    // An empty status line still takes its row.
    if (first) ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
}

void show_notice(std::optional<std::size_t>& dismiss, std::size_t index, std::string_view text) {
    // The rows share the label "x"; without the index in the ID, ImGui would take their buttons
    // for one and the same.
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::SmallButton("x")) dismiss = index;
    gui::hover_text("Dismiss");
    ImGui::SameLine();
    gui::warning_text(text);
    ImGui::PopID();
}

}  // namespace rv::app
