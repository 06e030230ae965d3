/*
 * Redraws the import window each frame from the dialog's state and turns button presses into a
 * single ImportAction. show_window calls show, which draws either the finished report or the
 * reading controls, with progress, an error or a preview beneath them. The widgets write the path
 * and the mark-read choice straight into the dialog; other work waits until show has returned and
 * show_window carries out the action. A section added to preview also needs its lines in
 * preview_lines, which sizes the box around it.
 */
#include "gui/import_dialog.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "gui/dialog_text.h"
#include "gui/widgets.h"

namespace rv::import_dialog {
namespace {

constexpr float preview_max_height = 280;
constexpr float report_max_height = 320;

void gap() { ImGui::Dummy(ImVec2(0, 4)); }

// The height of a scroll area for `lines` lines of text, capped.
float area_height(std::size_t lines, float max_height) {
    // Padding counts at top and bottom, plus 2 pixels. With 17 pixel lines and a padding of 8, 3
    // lines give 51 + 16 + 2 = 69; 20 lines would give 358 and are cut to a max_height of 320.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    return std::min(max_height, static_cast<float>(lines) * line + ImGui::GetStyle().WindowPadding.y * 2 + 2);
}

// An estimate of what preview draws, gaps and headings counted as lines. Two servers, one
// identity, no filters and one note give 1 + 4 + 3 + 4 = 12. Each note counts as two lines though
// it is one label; anything taller is reached by scrolling.
std::size_t preview_lines(const ImportedSettings& imported) {
    std::size_t n = 1 + imported.servers.size() * 2;
    if (!imported.identities.empty()) n += 2 + imported.identities.size();
    if (!imported.filters.filter.empty() || !imported.filters.bozo.empty()) n += 4;
    if (!imported.notes.empty()) n += 2 + imported.notes.size() * 2;
    return n;
}

}  // namespace

void file_row(ImportDialog& dialog, ImportAction& action) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Or a .reg export:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##import_path", "path to xananews.reg", &dialog.path);
    ImGui::SameLine();
    // Asked after the box is drawn, so a path edited in this frame already counts.
    ImGui::BeginDisabled(!dialog.can_read_file());
    if (ImGui::Button("Read")) action = ImportAction::ReadFile;
    ImGui::EndDisabled();
}

void preview(const ImportedSettings& imported) {
    gui::bold_label("Servers");
    for (const auto& server : imported.servers) {
        gui::label(server_line(server, imported));
        ImGui::Indent();
        gui::weak_text_wrapped(group_names(server));
        ImGui::Unindent();
    }
    if (!imported.identities.empty()) {
        gap();
        gui::bold_label("Identities");
        for (std::size_t i = 0; i < imported.identities.size(); ++i)
            gui::label(identity_line(imported.identities[i], i == 0));
    }
    // Either list brings up both lines, which is why preview_lines adds a fixed 4.
    if (!imported.filters.filter.empty() || !imported.filters.bozo.empty()) {
        gap();
        gui::bold_label("Filters and bozo bin");
        gui::label(filters_line(imported.filters));
        gui::label(bozo_line(imported.filters));
    }
    if (!imported.notes.empty()) {
        gap();
        gui::bold_label("Notes");
        for (const auto& note : imported.notes) gui::label("\xE2\x80\xA2 " + note);
    }
}

ImportAction show(ImportDialog& dialog, UiHost& host) {
    ImportAction action = ImportAction::None;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(560, 480), ImGuiCond_FirstUseEver);
    const bool visible = ImGui::Begin("Import from XanaNews", &open, ImGuiWindowFlags_NoCollapse);
    gui::settle_window_size(host);
    // ImGui needs End even when Begin gives false, and a close seen in this frame must still be
    // reported.
    if (!visible) {
        ImGui::End();
        return open ? action : ImportAction::Close;
    }
    if (dialog.report) {
        gui::bold_label("Imported");
        ImGui::BeginChild("##import_report", ImVec2(0, area_height(dialog.report->size(), report_max_height)), false);
        gui::settle_window_size(host);
        for (const auto& line : *dialog.report) gui::label(line);
        ImGui::EndChild();
        if (ImGui::Button("Close")) action = ImportAction::Close;
    } else {
        gui::label(
            "Brings over your servers, subscribed groups, identities, signatures, filters and bozo bin. Message bases "
            "aren't imported; headers are fetched again.");
        gap();
        if (ImGui::Button("Read this PC's XanaNews settings")) action = ImportAction::ReadRegistry;
        file_row(dialog, action);
        gui::weak_text_wrapped("Make one on Windows with: reg export \"HKCU\\Software\\Woozle\\XanaNews\" xananews.reg");
        ImGui::Separator();
        // Progress comes first, so an earlier error or reading, and with it the Import button,
        // stays hidden while a new reading runs.
        if (dialog.progress) {
            // The reading runs off the main thread; its answer replaces this.
            gui::weak_text_wrapped(*dialog.progress);
        } else if (const auto* error = std::get_if<std::string>(&dialog.read_result)) {
            gui::warning_text_wrapped(*error);
        } else if (const auto* imported = dialog.reading()) {
            // The box and the button below stay in sight in a small window.
            const ImGuiStyle& style = ImGui::GetStyle();
            // Two rows for the checkbox and button, four spacings and the separator. With frames
            // of 20 and a spacing of 4 that is 57, so 200 pixels left give the preview 143, but
            // never less than three text lines.
            const float below = 2 * ImGui::GetFrameHeight() + 4 * style.ItemSpacing.y + 1;
            const float room = std::max(3 * ImGui::GetTextLineHeightWithSpacing(), ImGui::GetContentRegionAvail().y - below);
            ImGui::BeginChild("##import_preview",
                              ImVec2(0, std::min(room, area_height(preview_lines(*imported), preview_max_height))), false);
            gui::settle_window_size(host);
            preview(*imported);
            ImGui::EndChild();
            ImGui::Separator();
            ImGui::Checkbox("Mark everything currently on the server as read", &dialog.mark_read);
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
                ImGui::TextUnformatted(
                    "Only posts that arrive after the import will show as unread. (XanaNews keeps its read marks in "
                    "its message base, which isn't imported.) Older articles are still there to read.");
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
            ImGui::BeginDisabled(!dialog.can_import());
            if (ImGui::Button("Import")) action = ImportAction::Import;
            ImGui::EndDisabled();
        }
    }
    ImGui::End();
    // Closing by the title bar wins over a button pressed in the same frame.
    if (!open) action = ImportAction::Close;
    return action;
}

void show_window(App& app, UiHost& host) {
    if (!app.dialogs.import) return;
    // The action runs after show has ended the window, so Close can empty the slot without drawing
    // code still using the dialog.
    switch (show(*app.dialogs.import, host)) {
        case ImportAction::None: break;
        case ImportAction::Close: app.dialogs.import.reset(); break;
        case ImportAction::Import: run_import(app, *app.dialogs.import); break;
        case ImportAction::ReadRegistry: read_registry(app); break;
        case ImportAction::ReadFile: read_file(app); break;
    }
}

}  // namespace rv::import_dialog
