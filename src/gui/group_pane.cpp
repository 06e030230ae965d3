/*
 * Draws the servers and their groups afresh each frame from the application's state, and turns
 * clicks and menu choices into calls on it. The pane sets the font and the scrolling area, the
 * tree draws a heading per server, and an open heading draws its group rows. A row is a selectable
 * without a label, with the group's text painted over it and its menu attached to it. The
 * retention menu works on a local copy, which is stored only in a frame that reports a change.
 */
#include "gui/group_pane.h"

#include <cfloat>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/settings_changes.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "gui/widgets.h"

namespace rv::app {
namespace {

// Outside text painted over the last item, cut with an elision mark at the
// item's right edge; never handed to the toolkit as a label or format.
void paint_cut_text(std::string_view text, ImFont* font, ImU32 color) {
    // A selectable reaches half the item spacing beyond its text on each
    // side; the text keeps to where the toolkit would put a label.
    const float inset = std::floor(ImGui::GetStyle().ItemSpacing.x * 0.5f);
    // With an item spacing of 8 the inset is 4, so an item from x 100 to 300 gets its text between
    // 104 and 296.
    const ImVec2 min(ImGui::GetItemRectMin().x + inset, ImGui::GetItemRectMin().y);
    const ImVec2 max(ImGui::GetItemRectMax().x - inset, ImGui::GetItemRectMax().y);
    // Centres the text vertically: an item 20 high with a 14 high font starts its text 3 below the
    // top.
    const ImVec2 at(min.x, min.y + (max.y - min.y - font->FontSize) * 0.5f);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    // This function takes neither font nor colour, hence the two pushes above. The text is cut and
    // the mark placed at the same right edge.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, ImVec2(max.x, max.y), max.x, max.x, text.data(),
                              text.data() + text.size(), nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The width of the whole text on one line, with no limit and no wrapping. The rows compare it with
// the room they have to learn whether the text was cut.
ImVec2 text_size(ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// A line of text that acts as a link: the link colour, underlined on hover.
bool link(const char* id, std::string_view text) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = text_size(font, text);
    // ImGui does not accept a button of zero width, so an empty text still gets one pixel.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), ImGui::GetTextLineHeight()));
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_PlotLinesHovered);
    const ImVec2 min = ImGui::GetItemRectMin();
    auto* draw = ImGui::GetWindowDrawList();
    // The button draws nothing itself; the text goes straight to the draw list and adds no item of
    // its own.
    draw->AddText(font, font->FontSize, min, color, text.data(), text.data() + text.size());
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        draw->AddLine(ImVec2(min.x, min.y + size.y), ImVec2(min.x + size.x, min.y + size.y), color);
    }
    return clicked;
}

}  // namespace

void show_group_pane(App& app, UiHost& host) {
    // The object has to live to the end of the function, since the font goes back to the previous
    // one when it is destroyed.
    auto font = fonts::use_role_font(FontRole::Groups);
    ImGui::BeginChild("##group_tree", ImVec2(0, 0), false);
    show_group_tree(app, host);
    ImGui::EndChild();
}

void show_group_tree(App& app, UiHost& host) {
    // By index: a menu action may change the settings while the list is drawn.
    for (std::size_t i = 0; i < app.config.server.size(); ++i) {
        // A copy, because a menu action during this pass may change the list that holds the name.
        const std::string server = app.config.server[i].name;
        ImGui::PushID("server");
        // The id comes from the name and not from the position, so a heading stays open or closed
        // when servers before it are added or removed.
        ImGui::PushID(server.data(), server.data() + server.size());
        // The heading shows no text of its own; the name follows on the same line in its own font
        // and colour.
        const bool open = ImGui::TreeNodeEx("##heading", ImGuiTreeNodeFlags_DefaultOpen);
        ImGui::SameLine();
        show_server_header(server, app);
        if (open) {
            show_server_groups(server, app, host);
            // ImGui wants the pop only for a node that is open, while the two ids are popped
            // either way.
            ImGui::TreePop();
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}

void show_server_header(const std::string& server, App& app) {
    ImFont* bold = fonts::text_style_font(fonts::kBoldStyle);
    ImGui::PushFont(bold);
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_imvec4(colors::item_color(app.colors, ColorItem::Server)));
    ImGui::TextUnformatted(server.data(), server.data() + server.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The menu belongs to the name just drawn. Plain text has no id in ImGui, so the popup needs
    // one given to it.
    if (ImGui::BeginPopupContextItem("##server_menu")) {
        show_server_row_menu(app, server);
        ImGui::EndPopup();
    }
}

void show_server_groups(const std::string& server, App& app, UiHost& host) {
    const auto& groups = subscribed_groups(app, server);
    if (groups.empty()) {
        if (link("##subscribe", "Subscribe to groups\u2026")) open_subscribe_list(app, server);
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    for (const auto& group : groups) {
        const bool selected = is_open_group(app, server, group.name);
        const std::string text = group_row_text(group);
        ImFont* font = group.unread > 0 ? fonts::text_style_font(fonts::kBoldStyle) : ImGui::GetFont();
        // Measured before the row is drawn, because the row moves the cursor on.
        const float available = ImGui::GetContentRegionAvail().x;
        ImGui::PushID(group.name.data(), group.name.data() + group.name.size());
        // Width 0 fills the line. The height takes the larger of the two fonts, so that a bold
        // face taller than the pane's font still fits.
        const bool clicked = ImGui::Selectable("##row", selected, ImGuiSelectableFlags_None,
                                               ImVec2(0, std::max(font->FontSize, ImGui::GetTextLineHeight())));
        // A selected row shows in the toolkit's selected look, not an item colour.
        const ImU32 color = selected ? ImGui::GetColorU32(ImGuiCol_Text)
                                     : gui::to_imu32(colors::item_color(
                                           app.colors, group.unread > 0 ? ColorItem::UnreadGroup : ColorItem::ReadGroup));
        // Painting adds no item, so the hover test and the context menu below still refer to the
        // selectable.
        paint_cut_text(text, font, color);
        // The padding makes the test a little early: with 150 available and a padding of 4, a text
        // 145 wide already gets the tooltip, as 150 is less than 153.
        if (ImGui::IsItemHovered() && available < text_size(font, text).x + 2 * style.FramePadding.x) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
            ImGui::EndTooltip();
        }
        if (ImGui::BeginPopupContextItem("##group_menu")) {
            show_group_row_menu(app, server, group, host);
            ImGui::EndPopup();
        }
        ImGui::PopID();
        // Also for the open group: clicking it again loads it afresh.
        if (clicked) open_group(app, server, group.name);
    }
}

void show_group_row_menu(App& app, const std::string& server, const GroupSummary& group, UiHost& host) {
    // A copy, so that the calls below do not read from a list entry they may change.
    const std::string name = group.name;
    if (ImGui::MenuItem("Get new headers")) send_command(app, CoreCommand::FetchHeaders{server, name});
    if (ImGui::MenuItem("Mark all read")) send_command(app, CoreCommand::MarkGroupRead{server, name});
    ImGui::Separator();
    GroupRetention retention = group_retention(app.config, server, name);
    // The id stays while the title's days change, so the submenu stays open.
    const std::string title = keep_articles_title(retention) + "###keep_articles";
    if (ImGui::BeginMenu(title.c_str())) {
        const bool changed = show_keep_articles_menu(app.config, retention, host.memory());
        ImGui::EndMenu();
        // Stored after the menu is closed off. No value means the group has no setting of its own
        // and goes by the general one.
        if (changed)
            set_group_retention(app, server, name,
                                retention.custom ? std::optional<std::uint32_t>(retention.days) : std::nullopt);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Unsubscribe")) unsubscribe_group(app, server, name);
}

bool show_keep_articles_menu(const Config& config, GroupRetention& retention, WidgetMemory& memory) {
    bool changed = false;
    // The part after ### alone makes the id, so the button stays the same one when the default's
    // text changes.
    const std::string tools = default_retention_text(config) + "###as_in_tools";
    // A radio button also reports a click when it is already chosen; the second test keeps that
    // from counting as a change.
    if (ImGui::RadioButton(tools.c_str(), !retention.custom) && retention.custom) {
        retention.custom = false;
        changed = true;
    }
    // The row is drawn whether or not something changed above; a short-circuiting "or" would make
    // it vanish for a frame.
    changed |= show_group_retention_row(retention, memory);
    gui::weak_text("Older articles are removed when the group is checked");
    return changed;
}

bool show_group_retention_row(GroupRetention& retention, WidgetMemory& memory) {
    bool changed = false;
    if (ImGui::RadioButton("For this group:", retention.custom) && !retention.custom) {
        retention.custom = true;
        changed = true;
    }
    ImGui::SameLine();
    // Comes after the radio button, so choosing it enables the field in the same frame. The days
    // are shown either way.
    ImGui::BeginDisabled(!retention.custom);
    double days = retention.days;
    gui::NumberFieldOptions options;
    options.min = 0;
    options.max = 3650;
    options.width = ImGui::GetFontSize() * 7;
    // Shows the value as a label and reads typed text back. Unreadable text gives no value, and a
    // fraction is cut off, so 2.7 days becomes 2.
    options.format = gui::NumberFormat{
        [](double v) { return retention_label(static_cast<std::uint32_t>(std::llround(v))); },
        [](std::string_view text) -> std::optional<double> {
            auto parsed = parse_retention_days(text);
            if (!parsed) return std::nullopt;
            return std::floor(*parsed);
        }};
    if (gui::number_field(memory, "days", days, options)) {
        // The field works on a double, so the value is rounded back to whole days: 29.6 is stored
        // as 30.
        retention.days = static_cast<std::uint32_t>(std::llround(days));
        changed = true;
    }
    ImGui::EndDisabled();
    return changed;
}

// Only the subscribe entry uses the server's name. The fetch command carries none, so it is the
// same under whichever heading the menu was opened.
void show_server_row_menu(App& app, const std::string& server) {
    if (ImGui::MenuItem("Subscribe to groups\u2026")) open_subscribe_list(app, server);
    // Unlike F5 and the toolbar, the moment of the last check stays.
    if (ImGui::MenuItem("Get new headers")) send_command(app, CoreCommand::FetchAllHeaders{});
}

}  // namespace rv::app
