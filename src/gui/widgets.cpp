/*
 * Small ImGui helpers: coloured text, tooltips, rows and checkboxes with free captions, a number
 * field, tables and a spinner. Text is mostly passed as a pointer range, so it needs no
 * terminating zero and is not read as a format or an ID. The helpers keep no state of their own;
 * the number field stores its typing mode in the caller's WidgetMemory. Where something must be
 * redrawn without input, the host is asked for another frame.
 */
#include "gui/widgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace rv::gui {
namespace {

void colored(const ImVec4& color, std::string_view text, bool wrapped) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // A wrap position of 0 means the right edge of the window's content.
    if (wrapped) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrapped) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Halves round away from zero: 2.5 is shown as 3 and -2.5 as -3.
std::string whole_number(double v) { return fmt::format("{}", static_cast<long long>(std::llround(v))); }

// Accepts a whole number with blanks or tabs around it and nothing else: " 12 " gives 12, while
// "1.5", "12x", "+5", an empty text or a number too large for long long gives none.
std::optional<double> parse_whole_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<double>(v);
}

// ImGui's InputText growing a std::string.
int resize_string(ImGuiInputTextCallbackData* data) {
    // ImGui calls this when the text length changes. Resizing may move the string's storage, so
    // ImGui must be given the new address or it would go on writing to the old one.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// The drag widget prints its format: every "%" doubled so that nothing in
// the shown text is read as a conversion.
std::string escape_percent(std::string_view text) {
    // "50%" becomes "50%%", which prints as "50%" again.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

ImVec4 weak_text_color() { return ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]; }

ImVec4 strong_text_color() {
    // Stronger than the body text by moving it away from the background.
    const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // Works for dark and light looks alike: 0.6 on 0.2 rises to 0.74, and 0.3 on 0.9 falls to
    // 0.09. Results beyond 0 or 1 are clamped.
    auto push = [](float t, float b) { return std::clamp(t + (t - b) * 0.35f, 0.0f, 1.0f); };
    return ImVec4(push(text.x, bg.x), push(text.y, bg.y), push(text.z, bg.z), text.w);
}

// apply_visuals keeps the look's warning colour in the drag-and-drop target
// colour, which nothing in this program draws otherwise.
ImVec4 warning_text_color() { return ImGui::GetStyle().Colors[ImGuiCol_DragDropTarget]; }

void weak_text(std::string_view text) { colored(weak_text_color(), text, false); }
void weak_text_wrapped(std::string_view text) { colored(weak_text_color(), text, true); }
void strong_text(std::string_view text) { colored(strong_text_color(), text, false); }
void warning_text(std::string_view text) { colored(warning_text_color(), text, false); }
void warning_text_wrapped(std::string_view text) { colored(warning_text_color(), text, true); }

void hover_text(std::string_view text) {
    // Refers to the item drawn last, so the call belongs right after its widget. The flag is
    // needed for greyed widgets, which otherwise do not count as hovered.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool checkbox_text(const char* id, std::string_view caption, bool& value) {
    bool changed = ImGui::Checkbox(id, &value);
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
    // The caption is a separate item that the checkbox does not react to, so a click on it is
    // turned into a toggle here.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        value = !value;
        changed = true;
    }
    return changed;
}

// Keeping the ID apart from the text lets the text contain "##" or change between frames without
// affecting the widget. A width of 0 fills the available width.
bool selectable_text(const char* id, std::string_view text, bool selected, float width) {
    const bool clicked = ImGui::Selectable(id, selected, ImGuiSelectableFlags_None, ImVec2(width, 0));
    // The label is painted over the widget, centred in its height and cut
    // at its right edge.
    // The item's rectangle reaches half the item spacing to the left of
    // where the row starts; the text starts where the row does.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float left = min.x + std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f);
    const float size = ImGui::GetFontSize();
    const ImVec4 clip(left, min.y, max.x, max.y);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, ImVec2(left, (min.y + max.y - size) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size(), 0.0f,
                                        &clip);
    return clicked;
}

// Has two modes, told apart by whether the memory holds a string under the key: a drag widget
// without one, a text box with one. A double click stores the string and so starts typing; Enter
// or leaving the box removes it. Returns true only in a frame where the value really changed.
bool number_field(WidgetMemory& memory, const char* id, double& value, const NumberFieldOptions& options) {
    const NumberFormat fallback{whole_number, parse_whole_number};
    const NumberFormat& fmt_ = options.format ? *options.format : fallback;
    ImGui::PushID(id);
    // GetID hashes the current ID stack, so fields with the same id in different windows or ID
    // scopes keep separate typing state.
    const WidgetId key = WidgetId::named("ravlo_number_field").with(static_cast<std::uint64_t>(ImGui::GetID("text")));
    if (options.width > 0) ImGui::SetNextItemWidth(options.width);
    bool changed = false;
    if (std::string* editing = memory.get<std::string>(key)) {
        // Typing: the text box takes the focus in its first frame.
        if (!memory.contains(key.with("focused"))) {
            ImGui::SetKeyboardFocusHere();
            memory.insert(key.with("focused"), true);
        }
        // The size given to ImGui counts the terminating zero, hence capacity plus one; longer
        // text goes through resize_string.
        const bool enter = ImGui::InputText("##text", editing->data(), editing->capacity() + 1,
                                            ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue |
                                                ImGuiInputTextFlags_AutoSelectAll,
                                            resize_string, editing);
        if (enter || ImGui::IsItemDeactivated()) {
            // Text that does not parse is dropped and the value stays. With a maximum of 100,
            // typing "250" gives 100.
            if (auto parsed = fmt_.parse(*editing)) {
                const double v = std::clamp(*parsed, options.min, options.max);
                changed = v != value;
                value = v;
            }
            memory.remove(key);
            // Must go together with the text; left behind, it would keep the next typing session
            // from taking the focus.
            memory.remove(key.with("focused"));
        }
    } else {
        double v = value;
        const std::string shown = escape_percent(fmt_.format(value));
        // NoInput turns off ImGui's own typing mode, which would bypass the field's format and
        // parser.
        if (ImGui::DragScalar("##drag", ImGuiDataType_Double, &v, options.speed, &options.min, &options.max,
                              shown.c_str(), ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
            // Dragging moves in whole numbers, unlike typing: 7 dragged to 7.3 rounds back to 7
            // and reports no change. Clamping comes last so that a limit that is not whole still
            // holds.
            v = std::clamp(std::round(v), options.min, options.max);
            changed = v != value;
            value = v;
        }
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            memory.insert(key, fmt_.format(value));
    }
    ImGui::PopID();
    return changed;
}

bool begin_striped_table(const char* id, int columns, float body_height, ImGuiTableFlags extra) {
    ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV | extra;
    // Without a body height the table grows with its rows and does not scroll by itself. As with
    // BeginTable, EndTable is due only when the result is true.
    if (body_height > 0) flags |= ImGuiTableFlags_ScrollY;
    return ImGui::BeginTable(id, columns, flags, ImVec2(0, body_height));
}

void header_cell(std::string_view title) {
    // An empty title still uses up its column, so the titles after it stay above their own
    // columns.
    ImGui::TableNextColumn();
    if (!title.empty()) strong_text(title);
}

void spinner(UiHost& host, float size) {
    if (size <= 0) size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Drawing through the draw list does not move the cursor; the dummy item reserves the space.
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.4f;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // Six radians a second, a little under one turn. The angle comes from the clock, so the speed
    // does not depend on the frame rate.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathClear();
    constexpr int segments = 24;
    for (int i = 0; i <= segments; ++i) {
        // The arc spans 270 degrees; 24 segments need 25 points, hence the loop's "<=".
        const float a = start + static_cast<float>(i) / segments * std::numbers::pi_v<float> * 1.5f;
        draw->PathLineTo(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius));
    }
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.5f, size * 0.12f));
    // Asked for in each frame that draws the spinner, so the animation runs on while it is shown
    // and stops asking once it is not.
    host.request_repaint();
}

void repaint_at(UiHost& host, double deadline) {
    // The deadline is on the clock of input_time(). One already past, say 10.0 at 10.4, gives a
    // delay of 0 and not a negative one.
    host.request_repaint_after(std::max(0.0, deadline - host.input_time()));
}

// ImGui hides a title from "##" on and takes its ID from "###", so runs of two or more hashes are
// dropped whole: "C# a##b" becomes "C# ab". Kept hashes cannot end up side by side, as a run is
// measured to its full length.
std::string safe_title(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '#') {
            std::size_t j = i;
            while (j < text.size() && text[j] == '#') ++j;
            if (j - i == 1) out += '#';
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace rv::gui
