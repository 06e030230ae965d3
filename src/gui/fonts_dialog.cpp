/*
 * Draws the Fonts window anew in each frame and writes edits straight into the `ui` settings. For
 * each role it draws the editing row, the preview and, once the family names are known, a note;
 * the footer comes last and so sees the edits of the same frame. The dialog state carries the open
 * chooser and its search text from frame to frame and is what undoing works from. Previews read
 * the installed fonts, so an edit shows in them only after the fonts have been rebuilt.
 */
#include "gui/fonts_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "app/datefmt.h"
#include "base/text.h"
#include "app/font_loader.h"
#include "gui/fonts.h"
#include "app/app.h"
#include "app/dialog_host.h"
#include "gui/widgets.h"

namespace rv::fonts_dialog {
namespace {

using gui::hover_text;
using gui::selectable_text;
using gui::weak_text;

constexpr float kLabelWidth = 110;
constexpr float kChooserWidth = 240;
constexpr float kListHeight = 360;
// Eight more than kLabelWidth, so previews and notes start just inside the chooser's left edge.
constexpr float kPreviewIndent = 118;
constexpr float kSizeWidth = 90;

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// Has two levels of "nothing": no Pick means that nothing was chosen, while a Pick without a
// family means that the role's setting is to be cleared.
struct Pick {
    std::optional<std::string> family;
};

// The open list of a role's chooser; gives the picked value.
std::optional<Pick> family_choices(FontsDialog& dialog, UiHost& host, FontRole role, const UiConfig& ui,
                                   const std::optional<std::vector<std::string>>& names) {
    // A new list is sized, and its search box focused, a frame later: draw
    // that frame now rather than at the next input, which would be lost.
    if (ImGui::IsWindowAppearing()) host.request_repaint();
    // All roles share one search text, so it is emptied when the list of another role opens.
    if (dialog.finder_role != role) {
        dialog.finder_role = role;
        dialog.query.clear();
    }
    const auto& own = fonts::role_setting(ui, role).family;
    std::optional<Pick> pick;

    // Must be computed at the same place in the id stack as the input box below, or it would not
    // match the active item.
    const ImGuiID search_id = ImGui::GetID("##font_search");
    // Asks for the focus in each frame until the box is active, so that typing goes there at once.
    // With text in the box the focus is left alone.
    if (dialog.query.empty() && ImGui::GetActiveID() != search_id) {
        ImGui::SetKeyboardFocusHere();
        host.request_repaint();
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool enter = ImGui::InputTextWithHint("##font_search", "Type to find a font", &dialog.query,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
    // Blanks alone don't count as a search, so the fixed entries stay visible.
    const bool searching = !text::trim(dialog.query).empty();
    // Before the scan has ended this is empty, and Enter picks nothing; afterwards Enter takes the
    // first match.
    const auto found = names ? matches(*names, dialog.query) : std::vector<std::string>{};
    if (enter && !found.empty()) pick = Pick{found.front()};

    if (!searching) {
        const std::string_view unset = role == FontRole::Interface ? kDefaultLabel : kSameAsInterface;
        if (selectable_text("##font_unset", unset, !own)) pick = Pick{std::nullopt};
        if (selectable_text("##font_monospace", kFixedWidthLabel, own && *own == fonts::kMonospace))
            pick = Pick{std::string(fonts::kMonospace)};
        ImGui::Separator();
    }
    if (!names) {
        weak_text(kFinding);
    } else if (found.empty()) {
        weak_text(kNoMatch);
    } else {
        // Only the rows in view are submitted. The clipper works out the others from the given
        // height, so each row must be exactly one text line high.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(found.size()), ImGui::GetTextLineHeightWithSpacing());
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                // The rows share the id "##font_name"; the index keeps them apart.
                ImGui::PushID(i);
                const auto& name = found[static_cast<std::size_t>(i)];
                if (selectable_text("##font_name", name, own && *own == name)) pick = Pick{name};
                ImGui::PopID();
            }
    }
    if (pick) {
        // Emptied here too, so that the search does not linger after a pick.
        dialog.query.clear();
        ImGui::CloseCurrentPopup();
    }
    return pick;
}

// Turns the corners of the last drawn item into position and size: (10, 20) to (100, 39) gives
// {10, 20, 90, 19}. Call it before drawing anything else.
std::array<float, 4> item_place() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// Returns true only when the settings should be saved. The steps of a size drag already change
// `ui` but are not reported until the drag ends.
bool role_row(FontsDialog& dialog, UiHost& host, FontRole role, UiConfig& ui,
              const std::optional<std::vector<std::string>>& names, RowPlaces* places) {
    // The role's number is its index in the arrays of RowPlaces, which have room for 0 to 4.
    const auto r = static_cast<std::size_t>(role);
    bool changed = false;
    ImGui::PushID(static_cast<int>(role));
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    text(fonts::role_label(role));
    hover_text(fonts::role_description(role));
    ImGui::SameLine(x0 + kLabelWidth);

    auto& setting = fonts::role_setting(ui, role);
    // Taken before any edit, so the frame of a pick still shows the old face and the next one the
    // new.
    const std::string face = family_label(role, setting.family);
    ImGui::SetNextItemWidth(kChooserWidth);
    // Applies to the list that BeginCombo opens, not to the Fonts window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, kListHeight));
    const std::string combo_id = "##font_family" + std::to_string(static_cast<int>(role));
    // The face may be a family name from the settings file: it is painted
    // over the drop-down, never handed to it as text (a "##" would cut it).
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Taken before BeginCombo, like the draw list: with the list open, the popup is the current
    // window and has its own cursor.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 max(pos.x + kChooserWidth, pos.y + ImGui::GetFrameHeight());
    const bool list_open = ImGui::BeginCombo(combo_id.c_str(), "", ImGuiComboFlags_None);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Keeps a long name off the arrow button: with a frame height of 20 and a padding of 4, the
    // text may reach 216 of the 240 points.
    const ImVec4 clip(pos.x, pos.y, max.x - ImGui::GetFrameHeight() - pad.x, max.y);
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x + pad.x, pos.y + pad.y),
                  ImGui::GetColorU32(ImGuiCol_Text), face.data(), face.data() + face.size(), 0.0f, &clip);
    if (places) places->chooser[r] = {pos.x, pos.y, max.x - pos.x, max.y - pos.y};
    if (list_open) {
        if (auto pick = family_choices(dialog, host, role, ui, names)) {
            setting.family = std::move(pick->family);
            changed = true;
        }
        ImGui::EndCombo();
    } else if (dialog.finder_role == role) {
        // Forgetting the role when its list is closed makes the next opening start with an empty
        // search, even for the same role.
        dialog.finder_role.reset();
    }

    ImGui::SameLine();
    float size = fonts::role_spec(ui, role).size;
    ImGui::SetNextItemWidth(kSizeWidth);
    // The field edits a copy, and set_size carries each step into the settings. The clamp flag
    // holds typed values to the limits as well.
    if (ImGui::DragFloat("##size", &size, 0.1f, fonts::kMinSize, fonts::kMaxSize, "%.1f pt",
                         ImGuiSliderFlags_AlwaysClamp))
        set_size(ui, role, size);
    // This and the two checks below refer to the last drawn item, so nothing may be drawn between
    // them and the size field.
    if (places) places->size[r] = item_place();
    // Saved once a drag or a typed value is done; the fonts follow every step.
    if (ImGui::IsItemDeactivatedAfterEdit()) changed = true;
    hover_text(size_hint(ui, role));

    ImGui::SameLine();
    // Asked after the chooser and the size field, so an edit made in this frame already counts.
    ImGui::BeginDisabled(is_default(ui, role));
    if (ImGui::Button("Default")) {
        setting = default_setting(role);
        changed = true;
    }
    ImGui::EndDisabled();
    hover_text("Back to Ravlo's font for this");
    ImGui::PopID();
    return changed;
}

void preview_row(FontRole role) {
    const auto* book = fonts::installed_fonts();
    auto sample = [&](const std::string& style, std::string_view s) {
        // Without a book or the style, the sample is drawn in the current font, and nothing is
        // pushed or popped.
        ImFont* font = book ? book->find(style) : nullptr;
        if (font) ImGui::PushFont(font);
        text(s);
        if (font) ImGui::PopFont();
    };
    const std::string regular(fonts::role_text_style(role));
    const std::string bold = fonts::bold_text_style(role);
    ImGui::Indent(kPreviewIndent);
    switch (role) {
    case FontRole::Interface:
        sample(regular, "Subject: Re: Weekend plans");
        ImGui::SameLine();
        sample(bold, "Next unread");
        break;
    case FontRole::Groups:
        sample(regular, "comp.lang.c");
        ImGui::SameLine();
        sample(bold, "rec.arts.books (12)");
        break;
    case FontRole::Articles:
        // A fixed time keeps the sample from changing with the clock.
        sample(regular, "Re: Read article  Sam  " + datefmt::format_local_time(1764633600));
        ImGui::SameLine();
        sample(bold, "Unread article");
        break;
    case FontRole::Message:
        sample(regular, "> Quoted text\nThe quick brown fox, 0O 1lI {}[]");
        break;
    case FontRole::Compose: sample(regular, "The quick brown fox, 0O 1lI {}[]"); break;
    }
    ImGui::Unindent(kPreviewIndent);
}

void note_row(FontRole role, const UiConfig& ui, fonts::FontLibrary& library) {
    // The note's logic asks the library through these two functions; they hold a reference to it
    // and are used only during this call.
    const FontQuestions ask{[&library](std::string_view f) { return library.is_installed(f); },
                            [&library](const std::optional<std::string>& f) { return library.has_bold(f); }};
    auto n = note(ui, role, ask);
    if (!n) return;
    ImGui::Indent(kPreviewIndent);
    gui::warning_text(*n);
    ImGui::Unindent(kPreviewIndent);
}

bool footer(const FontsDialog& dialog, UiConfig& ui, bool& closed) {
    bool changed = false;
    show_footer([&] {
        if (ImGui::Button("Close")) closed = true;
        ImGui::SameLine();
        // Only the undo button is disabled; "Close" stands before this block and the hint after
        // it.
        ImGui::BeginDisabled(!can_undo(dialog, ui));
        if (ImGui::Button("Undo all changes")) {
            undo_all(dialog, ui);
            changed = true;
        }
        ImGui::EndDisabled();
        hover_text("Back to the fonts as they were when this window opened");
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        weak_text("Changes are kept as you make them.");
    });
    return changed;
}

}  // namespace

// Runs `row` at once, so callers may capture local variables by reference. The group makes the
// whole row a single item for the layout.
void show_footer(const std::function<void()>& row) {
    ImGui::BeginGroup();
    row();
    ImGui::EndGroup();
}

void show_close_row(bool& close) {
    show_footer([&] {
        if (ImGui::Button("Close")) close = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        weak_text("Changes are kept as you make them.");
    });
}

WindowResult open(FontsDialog& dialog, UiHost& host, UiConfig& ui, fonts::FontLibrary& library, RowPlaces* places) {
    WindowResult result;
    bool open = true;
    ImGui::SetNextWindowPos(ImVec2(80, 80), ImGuiCond_FirstUseEver);
    // The part after "###" alone is the window's id, so the title can change without ImGui taking
    // it for a new window.
    if (ImGui::Begin("Fonts###ravlo_fonts", &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoCollapse)) {
        // Asked once per frame, so that all the rows agree on whether the scan has ended.
        const auto names = library.families();
        if (!names) {
            gui::spinner(host);
            ImGui::SameLine();
            weak_text(kFinding);
            // Keeps the spinner turning and lets the end of the scan show without waiting for
            // input.
            host.request_repaint_after(0.1);
        }
        for (FontRole role : fonts::kRoles) {
            ImGui::Separator();
            if (role_row(dialog, host, role, ui, names, places)) result.changed = true;
            preview_row(role);
            if (names) note_row(role, ui, library);
        }
        ImGui::Separator();
        if (footer(dialog, ui, result.closed)) result.changed = true;
    }
    // ImGui needs End after each Begin, even when Begin returns false.
    ImGui::End();
    // The title bar's close box clears `open`; it counts the same as the "Close" button.
    if (!open) result.closed = true;
    return result;
}

void show(App& app, UiHost& host) {
    if (!app.dialogs.fonts) return;
    // The window is drawn while the arguments are evaluated, so its state is still in the slot
    // when the result is carried out.
    dialog_host::settings_window_result(app, open(*app.dialogs.fonts, host, app.config.ui, app.font_library),
                                        app.dialogs.fonts);
}

}  // namespace rv::fonts_dialog
