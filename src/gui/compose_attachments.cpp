/*
 * Draws the attachment controls of a compose window as a wrapping row, then applies what the user
 * did with them. The drawing step sees the list as const and hands clicks back in its result, but
 * writes a new encoding straight through its reference. The panel functions change the list once
 * the row is finished. Dropped files take a separate route, and both routes report a failure by
 * setting the window's send state to Failed.
 */
#include "gui/compose_attachments.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "gui/widgets.h"

namespace rv::gui::compose {
namespace {

// Keeps the items of one logical row side by side and starts a new line
// when the next item would not fit in what is left of the current one.
class WrappingRow {
public:
    // Call before each item with its full width; the first call has no earlier item to sit beside,
    // so it only clears the flag.
    void next(float width) {
        if (first_) {
            first_ = false;
            return;
        }
        ImGui::SameLine(0.0f, gap_);
        gap_ = -1.0f;
        // SameLine has already moved the cursor past the gap, so with 100 points left there and a
        // width of 120, NewLine cancels it and the item starts the next line.
        if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    }
    // Extra space before the next item when it stays on the same line.
    void gap(float points) { gap_ = ImGui::GetStyle().ItemSpacing.x + points; }

private:
    bool first_ = true;
    // A negative value makes SameLine use the style's own spacing; next() restores it after each
    // use, so an extra gap counts once.
    float gap_ = -1.0f;
};

float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

// Hover texts of this row show only while it is enabled (not while the post
// is being sent).
void enabled_hover_text(std::string_view s) {
    if (ImGui::IsItemHovered()) hover_text(s);
}

constexpr std::string_view attach_caption = "Attach file\xe2\x80\xa6";

}  // namespace

AttachmentOptions attachment_options(ImGuiID id, const std::vector<Attachment>& attachments,
                                     AttachmentEncoding& encoding) {
    AttachmentOptions result;
    // The override ignores the surrounding ID stack, so widget IDs depend on `id` and not on where
    // the row is drawn.
    ImGui::PushOverrideID(id);
    ImGui::PushID("attachments");
    const ImGuiStyle& style = ImGui::GetStyle();
    WrappingRow row;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const Attachment& a = attachments[i];
        const std::string label = rv::compose::attachment_label(a);
        // The name and its remove button stay together on one line.
        row.next(ImGui::CalcTextSize(label.c_str()).x + style.ItemSpacing.x + button_width("x"));
        ImGui::AlignTextToFramePadding();
        text(label);
        ImGui::SameLine();
        // Every remove button is labelled "x"; the index keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button("x")) result.remove = i;
        enabled_hover_text(fmt::format("Don't send {}", a.name));
        ImGui::PopID();
        row.gap(6.0f);
    }

    row.next(button_width(attach_caption));
    if (ImGui::Button(std::string(attach_caption).c_str())) result.attach_clicked = true;
    enabled_hover_text("Or drop files on this window");

    if (!attachments.empty()) {
        const auto choices = rv::compose::attachment_encoding_choices();
        float widest = 0;
        for (const auto& c : choices)
            widest = std::max(widest, ImGui::CalcTextSize(c.caption.data(), c.caption.data() + c.caption.size()).x);
        // Fits the longest caption, so the width stays the same whichever is chosen; the frame
        // height leaves room for the square arrow button.
        const float combo_width = widest + ImGui::GetFrameHeight() + 2 * style.FramePadding.x;
        row.next(ImGui::CalcTextSize("as").x + style.ItemSpacing.x + combo_width);
        ImGui::AlignTextToFramePadding();
        text("as");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(combo_width);
        const std::string shown(rv::compose::encoding_caption(encoding));
        if (ImGui::BeginCombo("##encoding", shown.c_str())) {
            for (const auto& c : choices) {
                const std::string caption(c.caption);
                if (ImGui::Selectable(caption.c_str(), c.encoding == encoding) && c.encoding != encoding)
                    encoding = c.encoding;
            }
            ImGui::EndCombo();
        }
        enabled_hover_text("MIME: what most newsreaders and mail programs expect.\n"
                   "yEnc: smaller; the usual way in binaries groups.");
    }
    ImGui::PopID();
    ImGui::PopID();
    return result;
}

// Returns the error text from attaching, or nullopt if there is none. A click on the attach button
// does nothing when `dialogs` is null.
std::optional<std::string> attachments_panel(ImGuiID id, std::vector<Attachment>& attachments,
                                             AttachmentEncoding& encoding, FileDialogs* dialogs) {
    ImGui::BeginGroup();
    const AttachmentOptions options = attachment_options(id, attachments, encoding);
    if (auto warning = rv::compose::large_total_warning(attachments)) warning_text_wrapped(*warning);
    ImGui::EndGroup();

    // The index refers to the list as it was drawn, so nothing may change the list before this.
    if (options.remove) rv::compose::remove_attachment(attachments, *options.remove);
    if (options.attach_clicked && dialogs) return rv::compose::attach_from_dialog(attachments, *dialogs);
    return std::nullopt;
}

void attachments_panel(ComposeWindow& window, UiHost& host, const ComposeInputs& inputs) {
    const WidgetId id = window.id.with("attachments");
    // Folds the upper bits into the lower 32 so that both count: 0x100000002 becomes 2 ^ 1 = 3.
    const auto imgui_id = static_cast<ImGuiID>(id.value ^ (id.value >> 32));
    const std::size_t before = window.attachments.size();
    auto error = attachments_panel(imgui_id, window.attachments, window.encoding, inputs.file_dialogs);
    // The move takes the string but leaves the optional engaged, so the test below still sees the
    // failure.
    if (error) window.send_state = SendState{SendState::Failed{std::move(*error)}};
    // The list changes after it was drawn: show it as it is now.
    if (error || window.attachments.size() != before) host.request_repaint();
}

void attach_dropped_files(ComposeWindow& window, UiHost& host) {
    // A file that fails doesn't stop the rest; after several failures the last message is the one
    // kept.
    for (const auto& path : host.take_dropped_files())
        if (auto error = window.attach_path(path)) window.send_state = SendState{SendState::Failed{std::move(*error)}};
}

}  // namespace rv::gui::compose
