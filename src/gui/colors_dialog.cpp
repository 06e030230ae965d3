/*
 * Draws the colours window and, beside it, the colour picker, both working on one ColorsDialog.
 * The drawing steps share a Frame, which carries the dialog, the configuration, the changed flag
 * and the prefix for access records. Some actions write to the configuration themselves and set
 * the flag; the others alter the dialog alone and are carried over by sync_edits once both windows
 * are drawn. A snapshot from the start of the frame is compared with the state at its end, and a
 * difference asks for another frame.
 */
#include "gui/colors_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include <fmt/format.h>

#include "gui/style.h"
#include "gui/widgets.h"

namespace rv::gui {

// Records the rectangle of the item drawn last, so it has to follow that item directly. Scope and
// label are joined with a slash: "base" and "Save" give "base/Save". Without an access tree in the
// memory it does nothing.
void report_access(WidgetMemory& memory, std::string_view label, std::string_view scope) {
    auto* tree = memory.get<AccessTree>(access_tree_id);
    if (!tree) return;
    std::string full = scope.empty() ? std::string(label) : fmt::format("{}/{}", scope, label);
    tree->nodes.push_back(AccessNode{std::move(full), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

namespace colors_dialog {
namespace {

namespace cd = ::rv::colors_dialog;

constexpr float wheel_size = 180;
// Leaves 2 points between the disc and each edge of its 180 point box.
constexpr float wheel_radius = 88;
// The centre counts as the first ring, so 13 rings make 12 bands; 72 steps are 5 degrees each.
constexpr int wheel_rings = 13;
constexpr int wheel_steps = 72;

// What every drawing step of one frame shares.
struct Frame {
    UiHost& host;
    WidgetMemory& memory;
    ColorsDialog& dialog;
    ColorsConfig& config;
    // Set by the steps that pass the configuration to the dialog. Edits to the dialog alone do not
    // set it; show adds the result of sync_edits for them.
    bool changed = false;
    // The prefix for access records, apart from ImGui's own id stack. Whoever sets it clears or
    // restores it afterwards, or later items would be recorded under the wrong section.
    std::string scope;

    bool button(const char* label) {
        const bool clicked = ImGui::Button(label);
        report_access(memory, label, scope);
        return clicked;
    }
    bool small_button(const char* label) {
        const bool clicked = ImGui::SmallButton(label);
        report_access(memory, label, scope);
        return clicked;
    }
};

// A list entry whose text may come from outside, with its access record.
bool entry_text(Frame& f, int id, std::string_view text, bool selected) {
    // The number makes the entry's id and the text stays out of it, so equal names or a "##"
    // inside a name do no harm.
    ImGui::PushID(id);
    const bool clicked = selectable_text("##entry", text, selected);
    ImGui::PopID();
    report_access(f.memory, text, f.scope);
    return clicked;
}

// Windows, popups and grids take the size of their content in the next
// frame: while the content of the current window differs from what its
// layout was made for (it has just appeared, a row or a button came or
// went), ask for that frame instead of waiting for the next input.
void settle(Frame& f) {
    // Measures what has been drawn so far, so it belongs after the last item and before the End
    // call of the same window, child or popup.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 content(window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x,
                         window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    if (content.x != window->ContentSize.x || content.y != window->ContentSize.y) f.host.request_repaint();
}

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

float small_button_width(const char* label) {
    // Follows SmallButton, which drops the vertical padding but keeps the horizontal one: a 30
    // point text with a padding of 4 takes 38.
    return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The widest base colour label, of all or of one column of a three-column grid.
float base_label_width(int column = -1) {
    // The tables are filled row by row, so entry i lands in column i % 3: column 1 is measured
    // over entries 1, 4, 7 and so on. A negative column takes them all.
    float w = 0;
    for (std::size_t i = 0; i < BaseColor::count; ++i)
        if (column < 0 || static_cast<int>(i % 3) == column) w = std::max(w, text_width(BaseColor::at(i).label()));
    return w;
}

// Grid columns as wide as their widest content from the start, so that
// nothing moves when a button comes or goes.
void fixed_columns(std::initializer_list<float> widths) {
    // Has to run between BeginTable and the first cell, with one width for each column.
    int i = 0;
    for (float w : widths)
        ImGui::TableSetupColumn(fmt::format("c{}", i++).c_str(), ImGuiTableColumnFlags_WidthFixed, w);
}

// Starts a new line unless the next item of `width` still fits after the last one.
void wrap_before(float width) {
    // With the right edge at 600, the last item ending at 560 and a spacing of 8, a width of 22
    // ends at 590 and stays on the line, while 40 would end at 608. Leaving SameLine out is enough
    // to wrap, as ImGui starts a new line by default.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    if (next <= right) ImGui::SameLine();
}

// ---------------------------------------------------------------- picker

std::optional<ItemColor> picker_base_grid(Frame& f, const std::vector<ColorInUse>& in_use) {
    // Entry i of the list is taken to be base colour i, so the list must begin with all the base
    // colours in their own order.
    std::optional<ItemColor> choice;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 2));
    if (ImGui::BeginTable("picker_base_grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        const float cell = 24 + ImGui::GetStyle().ItemSpacing.x;
        fixed_columns({cell + base_label_width(0), cell + base_label_width(1), cell + base_label_width(2)});
        for (std::size_t i = 0; i < BaseColor::count; ++i) {
            ImGui::TableNextColumn();
            const BaseColor base = BaseColor::at(i);
            ImGui::PushID(static_cast<int>(i));
            const auto r = color_swatch(f.memory, in_use[i].color, 24, in_use[i].users.size(),
                                        fmt::format("Use {}", base.label()), f.scope);
            if (r.hovered) hover_text(cd::usage_text(in_use[i]));
            // Chosen as a reference to the base colour and not as its present value; the other
            // colours below are chosen by value.
            if (r.clicked) choice = ItemColor{ItemColor::Base{base}};
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(base.label().data(), base.label().data() + base.label().size());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    return choice;
}

std::optional<ItemColor> picker_other_colours(Frame& f, const std::vector<ColorInUse>& in_use) {
    std::optional<ItemColor> choice;
    // Goes on where the base colours end. The index also serves as the id, so two swatches with
    // the same label stay apart.
    for (std::size_t i = BaseColor::count; i < in_use.size(); ++i) {
        // The first swatch is left out, as the last item before it is the heading and it should
        // start below that.
        if (i > BaseColor::count) wrap_before(24);
        ImGui::PushID(static_cast<int>(i));
        const auto r = color_swatch(f.memory, in_use[i].color, 24, in_use[i].users.size(),
                                    fmt::format("Use {}", colors::format_color(in_use[i].color)), f.scope);
        if (r.hovered) hover_text(cd::usage_text(in_use[i]));
        if (r.clicked) choice = ItemColor{ItemColor::Exact{in_use[i].color}};
        ImGui::PopID();
    }
    return choice;
}

// The hue and saturation disc; gives whether the pointer changed the colour.
bool colour_wheel(Frame& f, ColorPicker& picker) {
    ImGui::InvisibleButton("Colour wheel", ImVec2(wheel_size, wheel_size));
    report_access(f.memory, "Colour wheel", f.scope);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 centre(min.x + wheel_size / 2, min.y + wheel_size / 2);
    bool changed = false;
    // An item stays active while the button is held, so a drag goes on outside the disc, and the
    // offsets handed to wheel_point can be longer than the radius.
    if (ImGui::IsItemActive()) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        picker.working = cd::wheel_point(picker.working, mouse.x - centre.x, mouse.y - centre.y, wheel_radius);
        changed = true;
    }

    // A mesh of rings around the centre; the colours blend between its points.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The mesh is drawn with the font texture like the rest of the list; its white pixel leaves
    // the vertex colours as they are.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Must match exactly what the loops below write: 12 bands of 72 cells with 6 indices are 5184
    // indices, and 13 rings of 72 points are 936 vertices.
    dl->PrimReserve((wheel_rings - 1) * wheel_steps * 6, wheel_rings * wheel_steps);
    // Read after the reservation, which can start a new index range, and before the first vertex,
    // as each one written moves the counter on.
    const auto first = static_cast<unsigned>(dl->_VtxCurrentIdx);
    for (int ring = 0; ring < wheel_rings; ++ring) {
        // Saturation grows with the distance: ring 6 has 0.5 and lies 44 points out. Ring 0 puts
        // 72 points on the centre, all of the same colour because without saturation the hue has
        // no effect.
        const float s = static_cast<float>(ring) / (wheel_rings - 1);
        for (int step = 0; step < wheel_steps; ++step) {
            const float h = static_cast<float>(step) / wheel_steps;
            const double angle = h * 2 * std::numbers::pi;
            const ImVec2 pos(centre.x + static_cast<float>(std::cos(angle)) * s * wheel_radius,
                             centre.y + static_cast<float>(std::sin(angle)) * s * wheel_radius);
            // Takes the brightness of the working colour, so the whole disc darkens with the
            // slider.
            dl->PrimWriteVtx(pos, uv, to_imu32(Hsva{h, s, picker.working.v, 1}.to_color()));
        }
    }
    for (int ring = 0; ring + 1 < wheel_rings; ++ring) {
        for (int step = 0; step < wheel_steps; ++step) {
            // Joins the last step to the first: after 71 comes 0, which closes the ring.
            const int next = (step + 1) % wheel_steps;
            // The vertices lie ring after ring, so ring 2, step 5 is first + 149. Each cell is two
            // triangles; in the innermost band the second has two corners on the centre and covers
            // no area.
            auto at = [&](int r, int k) { return static_cast<ImDrawIdx>(first + r * wheel_steps + k); };
            dl->PrimWriteIdx(at(ring, step));
            dl->PrimWriteIdx(at(ring + 1, step));
            dl->PrimWriteIdx(at(ring + 1, next));
            dl->PrimWriteIdx(at(ring, step));
            dl->PrimWriteIdx(at(ring + 1, next));
            dl->PrimWriteIdx(at(ring, next));
        }
    }
    const auto [mx, my] = cd::wheel_marker(picker.working, wheel_radius);
    // Black on a bright disc and white on a dark one, so the marker can be made out at either end
    // of the slider.
    const ImU32 marker = picker.working.v > 0.5f ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
    dl->AddCircle(ImVec2(centre.x + mx, centre.y + my), 5, marker, 0, 2);
    return changed;
}

std::optional<ItemColor> colour_editor(Frame& f, ColorPicker& picker, bool wheel_changed) {
    std::optional<ItemColor> choice;
    // Starts from the wheel's result, so a drag on the wheel and a move of the slider update the
    // hex text in the same way.
    bool changed = wheel_changed;
    ImGui::SetNextItemWidth(160);
    if (ImGui::SliderFloat("Brightness", &picker.working.v, 0.0f, 1.0f, "%.2f")) changed = true;
    report_access(f.memory, "Brightness", f.scope);

    // The hex row: typed colours take effect, and the text follows the
    // wheel and the slider unless the box is being typed in.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Hex");
    ImGui::SameLine();
    // Worked out under the same id stack as the box below, so it is the box's own id, known before
    // the box is drawn. The text has to be refreshed before InputText shows it.
    const ImGuiID hex_id = ImGui::GetID("##hex");
    if (changed && ImGui::GetActiveID() != hex_id) picker.refresh_hex();
    ImGui::SetNextItemWidth(80);
    if (ImGui::InputText("##hex", &picker.hex)) picker.hex_edited();
    report_access(f.memory, "Hex", f.scope);

    // Before and after.
    const Color32 before = picker.before;
    // Read after the slider and the hex box, so the swatch and the button below use what was
    // entered in this very frame.
    const Color32 after = picker.after();
    if (color_swatch(f.memory, before, 28, std::nullopt, "Before", f.scope).hovered)
        hover_text("Before: " + colors::format_color(before));
    ImGui::SameLine();
    if (color_swatch(f.memory, after, 28, std::nullopt, "After", f.scope).hovered)
        hover_text("New: " + colors::format_color(after));

    if (f.button("Use this colour")) choice = ItemColor{ItemColor::Exact{after}};
    return choice;
}

void show_picker(Frame& f, ImVec2 beside) {
    ColorsDialog& d = f.dialog;
    // The caller makes sure that there is a picker. The reference points into the dialog's
    // optional, so choosing and closing wait until the window has been drawn.
    ColorPicker& picker = *d.picker;
    // A copy: what the frame draws does not move under it.
    const Palette palette = d.mode(picker.mode).working;
    const auto in_use = colors::colours_in_use(palette);
    // The part after "###" alone makes the window's id, so the window keeps its place when the
    // title names another target.
    const std::string title = fmt::format("Colour for {}###ravlo_colour_picker", picker.target.label());

    bool open = true;
    bool cancel = false;
    std::optional<ItemColor> choice;
    // First shown beside the Colours window, as far as the main window allows.
    const float room = ImGui::GetMainViewport()->WorkPos.x + ImGui::GetMainViewport()->WorkSize.x - 480;
    // In a main window 1280 wide that starts at 0, the room ends at 800: a wish for 900 becomes
    // 800. If the main window is narrower than 480 the room is negative, and the picker starts at
    // 0.
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, std::min(beside.x, room)), beside.y), ImGuiCond_FirstUseEver);
    const bool visible = ImGui::Begin(title.c_str(), &open,
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings);
    if (visible) {
        f.scope = "picker";
        strong_text("Base colours");
        const bool item_target = std::holds_alternative<ColorItem>(picker.target.value);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::PushStyleColor(ImGuiCol_Text, weak_text_color());
        ImGui::TextUnformatted(item_target ? "Uses the base colour, so it follows base theme changes. The number is "
                                             "how many items use it."
                                           : "Copy another base colour. The number is how many items use it.");
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        if (auto c = picker_base_grid(f, in_use)) choice = c;
        if (in_use.size() > BaseColor::count) {
            ImGui::Dummy(ImVec2(0, 6));
            strong_text("Other colours in use");
            if (auto c = picker_other_colours(f, in_use)) choice = c;
        }
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::Separator();
        if (!picker.editor_open) {
            if (f.button("New colour\xE2\x80\xA6")) picker.editor_open = true;
        } else {
            strong_text("New colour");
            const bool wheel_changed = colour_wheel(f, picker);
            ImGui::SameLine();
            ImGui::BeginGroup();
            if (auto c = colour_editor(f, picker, wheel_changed)) choice = c;
            ImGui::EndGroup();
        }
        ImGui::Dummy(ImVec2(0, 4));
        cancel = f.button("Cancel");
        f.scope.clear();
    }
    settle(f);
    ImGui::End();

    // A choice goes before closing, and what becomes of the picker is then up to choose. Cancel
    // and the title bar's close button drop it together with the working colour.
    if (choice) {
        d.choose(*choice);
    } else if (cancel || !open) {
        d.picker.reset();
    }
}

// ---------------------------------------------------------------- themes

void theme_combo(Frame& f, ThemeKind kind, const std::vector<ThemeEntry>& list) {
    ColorsDialog& d = f.dialog;
    // A copy, since select_theme below can change the name while the loop is still comparing
    // entries with it.
    const std::string current = d.current_name(kind);
    // Used by the same index as the list, so it has to hold one label for each theme in the same
    // order.
    const auto labels = cd::theme_combo_entries(list);
    ImGui::PushID("colors_theme");
    ImGui::PushID(kind == ThemeKind::Base ? "base" : "override");
    ImGui::SetNextItemWidth(200);
    const bool open = ImGui::BeginCombo("##combo", "", ImGuiComboFlags_None);
    // The name is painted over the box: theme names are the user's text.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Stops short of the arrow, which is a square as wide as the frame is high: in a box 200 wide
    // with a frame height of 20, a long name is cut at 180.
    const ImVec4 clip(min.x, min.y, max.x - ImGui::GetFrameHeight(), max.y);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + pad.x, min.y + pad.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), current.data(),
                                        current.data() + current.size(), 0.0f, &clip);
    report_access(f.memory, "Theme", f.scope);
    if (!open && d.is_changed(kind))
        hover_text("Picking another theme drops your changes to this one (Undo all changes brings them back)");
    if (open) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const bool selected = list[i].name == current;
            // A click on the theme already in use is ignored, so it does not throw away the
            // changes made to it.
            if (entry_text(f, static_cast<int>(i), labels[i], selected) && !selected) {
                d.select_theme(f.config, kind, list[i].name);
                f.changed = true;
            }
        }
        // The popup is the current window here, so this measures the list and not the window under
        // it.
        settle(f);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void theme_row(Frame& f, ThemeKind kind, const std::vector<ThemeEntry>& list) {
    ColorsDialog& d = f.dialog;
    ImGui::AlignTextToFramePadding();
    strong_text(kind == ThemeKind::Base ? "Base theme" : "Override theme");
    ImGui::SameLine();
    theme_combo(f, kind, list);
    // Read after the combo, so the buttons already belong to a theme picked in this frame. A
    // built-in theme gets neither "Save" nor "Delete"; its changes can be kept under another name.
    const std::string name = d.current_name(kind);
    const bool builtin = d.current_is_builtin(f.config, kind);
    if (d.is_changed(kind)) {
        ImGui::SameLine();
        warning_text("changed");
        hover_text("Your changes are in use and kept; saving is only to name them");
        if (!builtin) {
            ImGui::SameLine();
            if (f.button("Save")) {
                d.save_theme(f.config, kind, name);
                f.changed = true;
            }
            hover_text(fmt::format("Put your changes into \"{}\"", name));
        }
        ImGui::SameLine();
        // Works on the dialog alone, so the changed flag is left to sync_edits.
        if (f.button("Revert")) d.revert(kind);
        hover_text(fmt::format("Back to \"{}\" as it is", name));
    }
    ImGui::SameLine();
    if (f.button("Save as\xE2\x80\xA6")) d.open_name_prompt(kind);
    hover_text("Keep these colours as a named theme, to switch back to or share");
    if (!builtin) {
        ImGui::SameLine();
        // Deletes nothing yet: it makes themes_section draw the question under this row.
        if (f.button("Delete")) d.delete_confirmation = kind;
    }
}

void delete_confirmation(Frame& f, ThemeKind kind) {
    ColorsDialog& d = f.dialog;
    const std::string question =
        fmt::format("Delete the {} \"{}\"?", cd::kind_text(kind), d.current_name(kind));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(question.c_str());
    ImGui::SameLine();
    // Keeps this "Delete" apart from the button of the same name in the row above.
    ImGui::PushID("confirm");
    const std::string scope = f.scope;
    // Under "base" the button is recorded as "base/confirm/Delete". The old prefix is put back
    // afterwards, because the section goes on drawing.
    f.scope += "/confirm";
    if (f.button("Delete")) f.changed |= d.delete_confirmed(f.config);
    ImGui::SameLine();
    if (f.button("Cancel")) d.delete_confirmation.reset();
    f.scope = scope;
    ImGui::PopID();
}

void name_prompt(Frame& f, ThemeKind kind) {
    ColorsDialog& d = f.dialog;
    // Points into the optional, so it is dead once the prompt is reset; the cancel branch
    // therefore returns at once.
    NamePrompt& prompt = *d.name_prompt;
    ImGui::AlignTextToFramePadding();
    const std::string label = fmt::format("Save {} as", cd::kind_text(kind));
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    // The box takes the keyboard until the first letter is typed. With an error shown it no longer
    // grabs it, even when the name is empty.
    if (prompt.name.empty() && !prompt.error) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(180);
    const bool entered = ImGui::InputText("##name", &prompt.name, ImGuiInputTextFlags_EnterReturnsTrue);
    report_access(f.memory, "Name", f.scope);
    ImGui::SameLine();
    bool ok = f.button("OK");
    ImGui::SameLine();
    if (f.button("Cancel")) {
        d.name_prompt.reset();
        return;
    }
    if (ok || entered) {
        // A refused name leaves the prompt open, and its error is drawn below in the same frame.
        if (d.confirm_name(f.config)) {
            f.changed = true;
            return;
        }
    }
    if (d.name_prompt && d.name_prompt->error) warning_text(*d.name_prompt->error);
}

void themes_section(Frame& f, ThemeKind kind) {
    ColorsDialog& d = f.dialog;
    const auto list = d.theme_list(f.config, kind);
    ImGui::PushID(kind == ThemeKind::Base ? "base_section" : "override_section");
    f.scope = kind == ThemeKind::Base ? "base" : "override";
    theme_row(f, kind, list);
    // Judged after the row was drawn: if a built-in theme has just been picked there, the question
    // is not shown for it.
    if (d.delete_confirmation == kind && !d.current_is_builtin(f.config, kind)) delete_confirmation(f, kind);
    if (d.name_prompt && d.name_prompt->kind == kind) name_prompt(f, kind);
    f.scope.clear();
    ImGui::PopID();
}

// ---------------------------------------------------------------- grids

void base_colour_grid(Frame& f) {
    ColorsDialog& d = f.dialog;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2));
    if (ImGui::BeginTable("base_colour_grid", 3, ImGuiTableFlags_SizingFixedFit)) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The room for "Undo" is counted in even while it is hidden: swatch, gap, label, gap,
        // button. The labels are added for each column below.
        const float cell = 18 + spacing + spacing + small_button_width("Undo");
        fixed_columns({cell + base_label_width(0), cell + base_label_width(1), cell + base_label_width(2)});
        for (std::size_t i = 0; i < BaseColor::count; ++i) {
            ImGui::TableNextColumn();
            const BaseColor base = BaseColor::at(i);
            const auto& s = d.shown_state();
            // Both colours are copied, so the rest of the cell does not shift when a click opens
            // the picker or undoes the colour.
            const Color32 working = s.working.base[i];
            const Color32 theme = s.theme.base[i];
            ImGui::PushID(static_cast<int>(i));
            const auto r = color_swatch(f.memory, working, 18, std::nullopt, fmt::format("{} colour", base.label()));
            if (r.hovered) hover_text(colors::format_color(working));
            if (r.clicked) d.open_picker(PickerTarget{base});
            ImGui::SameLine();
            ImGui::TextUnformatted(base.label().data(), base.label().data() + base.label().size());
            if (working != theme) {
                ImGui::SameLine();
                f.scope = fmt::format("{} colour", base.label());
                if (f.small_button("Undo")) d.undo_base(base);
                hover_text("Back to the theme's " + colors::format_color(theme));
                f.scope.clear();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void item_rows(Frame& f) {
    ColorsDialog& d = f.dialog;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2));
    if (ImGui::BeginTable("item_rows", 4, ImGuiTableFlags_SizingFixedFit)) {
        float labels = 0;
        for (std::size_t i = 0; i < ColorItem::count; ++i) labels = std::max(labels, text_width(ColorItem::at(i).label()));
        // The third column shows either a base colour's label or an exact value, so it is made
        // wide enough for both; the last one fits the wider of its two buttons.
        fixed_columns({labels, 18, std::max(base_label_width(), text_width("#dddddd (exact)")),
                       std::max(small_button_width("Default"), small_button_width("Undo"))});
        std::string_view section;
        for (std::size_t i = 0; i < ColorItem::count; ++i) {
            const ColorItem item = ColorItem::at(i);
            // A heading is drawn whenever the section differs from the item before, so the items
            // of a section have to be neighbours or their heading would appear twice.
            if (i == 0 || item.section() != section) {
                section = item.section();
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                strong_text(section);
            }
            const auto& s = d.shown_state();
            const ItemColor& working = s.working.items[i];
            const ItemColor& theme = s.theme.items[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(item.label().data(), item.label().data() + item.label().size());
            ImGui::TableNextColumn();
            const std::string access = fmt::format("{} colour", item.label());
            if (color_swatch(f.memory, s.working.item_color(item), 18, std::nullopt, access).clicked)
                d.open_picker(PickerTarget{item});
            ImGui::TableNextColumn();
            // The swatch shows the resulting colour, and this column says where it comes from: the
            // item's default in weak text, a chosen base colour by name, or an exact value.
            if (std::holds_alternative<ItemColor::Default>(working.value)) {
                weak_text(item.default_base().label());
            } else if (auto* b = std::get_if<ItemColor::Base>(&working.value)) {
                ImGui::TextUnformatted(b->color.label().data(), b->color.label().data() + b->color.label().size());
            } else {
                const std::string text =
                    colors::format_color(std::get<ItemColor::Exact>(working.value).color) + " (exact)";
                ImGui::TextUnformatted(text.c_str());
            }
            ImGui::TableNextColumn();
            f.scope = access;
            const bool is_default = std::holds_alternative<ItemColor::Default>(working.value);
            // An item that matches a theme with a colour of its own offers "Default"; one that
            // differs from the theme offers "Undo". If both stand at the default there is nothing
            // to go back to and no button. An item set to the default against such a theme differs
            // from it, so it offers "Undo" next.
            if (working == theme && !is_default) {
                if (f.small_button("Default")) d.item_to_default(item);
                hover_text(fmt::format("Back to {}", item.default_base().label()));
            } else if (working != theme) {
                if (f.small_button("Undo")) d.item_to_theme(item);
                hover_text("Back to what the override theme says");
            }
            f.scope.clear();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void in_use_row(Frame& f) {
    ColorsDialog& d = f.dialog;
    const auto in_use = colors::colours_in_use(d.shown_state().working);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("In use");
    for (std::size_t i = 0; i < in_use.size(); ++i) {
        // Needed before the first swatch too, which is to follow the "In use" text on its line.
        wrap_before(22);
        const auto& e = in_use[i];
        const std::string label =
            "In use: " + (e.base ? std::string(e.base->label()) : colors::format_color(e.color));
        ImGui::PushID(static_cast<int>(i));
        const auto r = color_swatch(f.memory, e.color, 22, e.users.size(), label);
        if (r.hovered) hover_text(cd::usage_text(e));
        // An exact colour has no base colour to edit, so a click on it does nothing; its hover
        // text still tells who uses it.
        if (r.clicked && e.base) d.open_picker(PickerTarget{*e.base});
        ImGui::PopID();
    }
}

void sections(Frame& f) {
    // The base section comes first, so a base colour undone or a theme picked there already shows
    // in the item rows below.
    themes_section(f, ThemeKind::Base);
    weak_text_wrapped("The named colours everything is drawn with.");
    base_colour_grid(f);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    themes_section(f, ThemeKind::Override);
    weak_text_wrapped("Which colour each item uses: a base colour (follows the base theme) or an exact one.");
    item_rows(f);
}

void mode_choice(Frame& f) {
    ColorsDialog& d = f.dialog;
    ImGui::TextUnformatted("Colours for");
    for (auto [mode, label] : {std::pair{ColorMode::Dark, "Dark mode"}, std::pair{ColorMode::Light, "Light mode"}}) {
        ImGui::SameLine();
        // Without a size a Selectable takes the whole remaining width, and the two choices could
        // not share a line.
        const ImVec2 size = ImGui::CalcTextSize(label);
        // The parts drawn after this read the shown mode afresh, so they follow the click in the
        // same frame.
        if (ImGui::Selectable(label, d.shown == mode, ImGuiSelectableFlags_None, size)) d.shown = mode;
        report_access(f.memory, label);
    }
}

bool footer(Frame& f) {
    ColorsDialog& d = f.dialog;
    bool closed = false;
    if (f.button("Close")) closed = true;
    ImGui::SameLine();
    // Kept in a local so that BeginDisabled and the button go by one answer, taken before undo_all
    // changes it.
    const bool enabled = d.can_undo_all(f.config);
    ImGui::BeginDisabled(!enabled);
    if (f.button("Undo all changes")) {
        d.undo_all(f.config);
        f.changed = true;
    }
    ImGui::EndDisabled();
    hover_text("Back to the colours as they were when this window opened");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    weak_text("Changes are kept as you make them.");
    return closed;
}

// What the window shows, to tell whether a frame changed it after parts of
// it were drawn.
struct Shown {
    // Values and not references, as the dialog is altered between the two snapshots. Both modes'
    // palettes are held, but the theme names of the shown mode only. The picker's working colour
    // is not part of it, so dragging the wheel does not count as a difference.
    Palette dark, light;
    ColorMode mode;
    std::string base_name, override_name;
    bool picker, editor;
    std::optional<PickerTarget> target;
    bool prompt;
    std::optional<std::string> prompt_error;
    std::optional<ThemeKind> confirm;
    // Compares all members, so a new one takes part by itself, but the constructor has to fill it.
    bool operator==(const Shown&) const = default;

    explicit Shown(const ColorsDialog& d)
        : dark(d.dark.working),
          light(d.light.working),
          mode(d.shown),
          base_name(d.shown_state().base_name),
          override_name(d.shown_state().override_name),
          picker(d.picker.has_value()),
          editor(d.picker && d.picker->editor_open),
          target(d.picker ? std::optional(d.picker->target) : std::nullopt),
          prompt(d.name_prompt.has_value()),
          prompt_error(d.name_prompt ? d.name_prompt->error : std::nullopt),
          confirm(d.delete_confirmation) {}
};

}  // namespace

SwatchResponse color_swatch(WidgetMemory& memory, Color32 colour, float size, std::optional<std::size_t> count,
                            std::string_view label, std::string_view scope) {
    // ImGui needs a terminated string, which a view does not promise. The label is the id as well,
    // so callers that may repeat one push an id around the swatch.
    const std::string id(label);
    SwatchResponse r;
    r.clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(size, size));
    r.hovered = ImGui::IsItemHovered();
    report_access(memory, label, scope);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, to_imu32(colour), 3);
    // The look keeps the hovered widgets' text colour in the check mark
    // colour and the outline of plain widgets in the separator colour.
    if (r.hovered) dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_CheckMark), 3, 0, 1.5f);
    else dl->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Separator), 3, 0, 1.0f);
    // The badge sits in the lower right corner with 3 points on either side of the number: a text
    // 12 wide makes it 18 wide. A count of zero is drawn too; without a count there is no badge.
    if (count) {
        const std::string text = std::to_string(*count);
        ImFont* font = ImGui::GetFont();
        const float font_size = 10;
        const ImVec2 text_size = font->CalcTextSizeA(font_size, FLT_MAX, 0, text.c_str());
        const ImVec2 badge_min(max.x - text_size.x - 6, max.y - text_size.y);
        dl->AddRectFilled(badge_min, max, IM_COL32(0, 0, 0, 190), 3);
        dl->AddText(font, font_size, ImVec2(badge_min.x + 3, badge_min.y), IM_COL32(255, 255, 255, 255), text.c_str());
    }
    return r;
}

WindowResult show(UiHost& host, ColorsDialog& dialog, ColorsConfig& config) {
    Frame f{host, host.memory(), dialog, config, false, {}};
    // Taken before anything is drawn, since the first row can already change the mode.
    const Shown at_start(dialog);
    WindowResult result;
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(600, 640), ImGuiCond_FirstUseEver);
    // Stays at the origin when Begin gives false, so a picker shown for the first time then starts
    // at the top left.
    ImVec2 beside(0, 0);
    if (ImGui::Begin("Colours###ravlo_colours", &open)) {
        beside = ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth() + 12, ImGui::GetWindowPos().y);
        mode_choice(f);
        if (dialog.shown != dialog.at_opening)
            weak_text_wrapped("Ravlo is in the other mode: these show when you switch (View > Theme).");
        in_use_row(f);
        ImGui::Dummy(ImVec2(0, 4));
        const ImGuiStyle& style = ImGui::GetStyle();
        const float footer_room = ImGui::GetFrameHeight() + style.ItemSpacing.y + 12;
        // The sections scroll in what the footer leaves: 500 points with 40 for the footer give
        // 460. In a very low window they keep 120, and the footer moves down out of view.
        const float height = std::max(120.0f, ImGui::GetContentRegionAvail().y - footer_room);
        if (ImGui::BeginChild("sections", ImVec2(0, height), false)) {
            sections(f);
            settle(f);
        }
        ImGui::EndChild();
        if (footer(f)) result.closed = true;
        // The child has measured itself above; this covers the outer window with its rows and the
        // footer.
        settle(f);
    }
    ImGui::End();
    if (!open) result.closed = true;

    // Drawn after End, as it is a window of its own. A swatch clicked above has filled the
    // optional by now, so the picker appears in the same frame.
    if (dialog.picker) show_picker(f, beside);
    // Runs after both windows, so the edits of either are carried over in the frame they were
    // made.
    if (dialog.sync_edits(config)) f.changed = true;
    // A click changes what was drawn before it: draw the change now, not
    // at the next input.
    if (!result.closed && !(Shown(dialog) == at_start)) host.request_repaint();
    result.changed = f.changed;
    return result;
}

}  // namespace colors_dialog
}  // namespace rv::gui
