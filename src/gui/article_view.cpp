#include "gui/article_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "app/article_pictures.h"
#include "app/replies.h"
#include "base/text.h"
#include "gui/article_menus.h"
#include "gui/article_pictures.h"
#include "gui/fonts.h"
#include "gui/style.h"
#include "gui/text_editor.h"
#include "gui/text_menu.h"
#include "gui/texture_cache.h"
#include "gui/widgets.h"
#include "message/compose.h"
#include "message/links.h"

namespace rv::colors {

void header_row(const Palette& palette, std::string_view name, std::string_view value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_imvec4(palette.item_color(ColorItem::HeaderName)));
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::PopStyleColor();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_imvec4(palette.item_color(ColorItem::HeaderValue)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace rv::colors

namespace rv::app {

namespace {

constexpr float face_size = 48;

// The body of the message shown, kept while it stays the same message
// (making it joins flowed lines over the whole text).
struct BodyCache {
    std::string message_id;
    std::string body;
};

// The cursor and selection of a message's text box once another message is
// shown: the box itself (a copy of the text and its layout) is let go.
struct KeptCursor {
    std::optional<editor::CharRange> cursor;
};

WidgetId body_cache_id() { return WidgetId::named("article_body"); }
WidgetId kept_cursor_id(std::string_view message_id) { return WidgetId::named("article_cursor").with(message_id); }
WidgetId menu_links_id() { return WidgetId::named("article_text_links"); }

// The links of the message whose text menu was last drawn, found once.
struct MenuLinks {
    std::string message_id;
    std::vector<Link> links;
};

editor::FontId font_index(const ImFont* font) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (int i = 0; i < atlas->Fonts.Size; ++i)
        if (atlas->Fonts[i] == font) return static_cast<editor::FontId>(i);
    return 0;
}

void centred_label(std::string_view text) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + std::max(0.0f, (avail.x - size.x) / 2),
                               start.y + std::max(0.0f, (avail.y - size.y) / 2)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // The label's area is the whole view.
    ImGui::SetCursorPos(start);
    ImGui::Dummy(avail);
}

// The entries the article text puts above the common ones.
std::optional<std::string> article_text_menu_entries(WidgetMemory& memory, const ArticleTextInput& input,
                                                     bool has_selection, ArticleTextOutput& out) {
    ImGui::BeginDisabled(!(has_selection && input.can_post));
    const bool reply = ImGui::MenuItem("Reply quoting selection");
    ImGui::EndDisabled();
    if (reply) {
        out.reply_quoting_clicked = true;
        return "menu: Reply quoting selection";
    }
    auto* found = memory.get<MenuLinks>(menu_links_id());
    if (!found || found->message_id != input.message_id) {
        memory.insert(menu_links_id(), MenuLinks{input.message_id, links::find_links(*input.body)});
        found = memory.get<MenuLinks>(menu_links_id());
    }
    std::optional<std::string> chosen;
    if (found->links.empty()) {
        ImGui::BeginDisabled();
        ImGui::MenuItem("Links (none in this message)");
        ImGui::EndDisabled();
    } else if (ImGui::BeginMenu("Links")) {
        show_link_menu(found->links, chosen, input.links, out.link_refused);
        ImGui::EndMenu();
    }
    if (!chosen) ImGui::Separator();
    return chosen;
}

}  // namespace

WidgetId article_text_id(std::string_view message_id) { return WidgetId::named("article_text").with(message_id); }

void layout_message_text(std::string_view text, editor::FontId font, const Palette& palette,
                         std::vector<editor::Section>& sections) {
    std::array<editor::Color, ColorItem::count> colours{};
    for (ColorItem item : {ColorItem::MessageText, ColorItem::Quote1, ColorItem::Quote2, ColorItem::Quote3,
                           ColorItem::Quote4, ColorItem::Signature})
        colours[item.index()] = gui::to_imu32(palette.item_color(item));
    for (const TextRun& run : message_text_runs(text))
        sections.push_back({run.start, run.end, font, colours[run.color.index()], run.no_break});
}

editor::Layouter message_layouter(editor::FontId font, const Palette& palette) {
    return [font, palette](std::string_view text, std::vector<editor::Section>& sections) {
        layout_message_text(text, font, palette, sections);
    };
}

void show_header_grid(bool all, const Article& article, const Palette& palette, float width) {
    // 8 points between the columns, 2 between the rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(4, 1));
    if (ImGui::BeginTable("##headers", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(width, 0))) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [name, value] : header_rows(all, article)) colors::header_row(palette, name, value);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

ArticleTextOutput show_article_text(UiHost& host, const ArticleTextInput& input) {
    WidgetMemory& memory = host.memory();
    ArticleTextOutput out;
    const WidgetId id = article_text_id(input.message_id);
    if (!memory.contains(id)) {
        // A message shown again gets back its cursor and selection.
        if (auto kept = memory.take<KeptCursor>(kept_cursor_id(input.message_id))) {
            std::string seed = *input.body;
            gui::TextEditorState state{editor::Editor(seed, {true, true, {}})};
            state.editor.set_cursor(kept->cursor);
            memory.insert(id, std::move(state));
        }
    }
    const editor::FontId font = font_index(input.font);
    gui::TextEditorOptions options;
    options.read_only = true;
    options.fit_height = true;
    options.size = ImVec2(0, input.has_pictures ? 0.0f : input.view_height);
    options.layouter = message_layouter(font, *input.palette);
    options.layout_key = input.layout_key;
    // The box's top in the scrolled content.
    const float box_top = ImGui::GetCursorPosY() - ImGui::GetCursorStartPos().y;
    const auto before = text_menu::editor_selection(memory, id);
    ImGui::PushFont(input.font);
    const gui::TextEditorResponse response = gui::text_editor(memory, id, *input.body, options);
    ImGui::PopFont();
    text_menu::remember_selection(host, response, id, before, true);
    gui::TextEditorState* state = gui::text_editor_state(memory, id);
    if (!state) return out;
    editor::Editor& ed = state->editor;

    if (input.skip_char) {
        const editor::Layout& layout = ed.layout();
        const float pad = ImGui::GetStyle().FramePadding.y;
        SkipTarget target;
        target.row_tops.reserve(layout.rows().size());
        for (const auto& row : layout.rows()) target.row_tops.push_back(box_top + pad + row.top);
        if (!layout.rows().empty()) {
            target.row_top = target.row_tops[layout.row_of_char(*input.skip_char)];
            out.skip_target = std::move(target);
        }
    }

    // The menu, with the reply selection taken from what it acts on in
    // every frame it is open.
    out.menu_result = text_menu::show(host, response, id, false, [&]() -> std::optional<std::string> {
        const auto selected = text_menu::selected_text(ed.text(), text_menu::menu_selection(memory, id));
        out.new_reply_selection = reply_selection_from(selected.value_or(""));
        const bool has_selection =
            out.new_reply_selection->has_value() || (input.reply_selection && input.reply_selection->has_value());
        return article_text_menu_entries(memory, input, has_selection, out);
    });
    return out;
}

void show_article_view(App& app, UiHost& host, gui::TextureCache* textures) {
    WidgetMemory& memory = host.memory();
    // The awaited article could not be had: why, in place of the wait.
    if (app.awaited_article && app.failed_article && app.failed_article->first == *app.awaited_article &&
        (!app.open_article || app.open_article->message_id != *app.awaited_article)) {
        centred_label("Couldn't load this article: " + app.failed_article->second +
                      "\nSelect it again to try once more.");
        return;
    }
    // Nothing open: a label while an article is on its way, else nothing.
    if (!app.open_article) {
        if (app.awaited_article) centred_label("Loading article\u2026");
        return;
    }
    const std::string message_id = app.open_article->message_id;
    const Article& article = app.open_article->article;
    const bool show_images = app.config.ui.show_images;
    const auto palette = colors::current_palette(app.colors);
    const Palette fallback;
    const Palette& colours = palette ? *palette : fallback;

    // The caches follow the open message; the old one's textures go.
    if (app.face_cache.key != message_id || app.picture_cache.key != message_id) {
        // The previous message's text box is let go; its cursor is kept.
        if (!app.face_cache.key.empty() && app.face_cache.key != message_id) {
            const WidgetId old = article_text_id(app.face_cache.key);
            if (auto* state = gui::text_editor_state(memory, old))
                memory.insert(kept_cursor_id(app.face_cache.key), KeptCursor{state->editor.cursor()});
            memory.remove(old);
        }
        update_picture_caches(app, [&](const std::string& source) { forget_picture(app, textures, source); });
    }

    // The header block: the picture at the right, the grid filling the rest.
    const float width = ImGui::GetContentRegionAvail().x;
    const bool face = show_images && app.face_cache.picture && textures;
    const float grid_width = face ? std::max(0.0f, width - face_size - ImGui::GetStyle().ItemSpacing.x) : width;
    const float top = ImGui::GetCursorPosY();
    const float start_x = ImGui::GetCursorPosX();
    show_header_grid(app.show_all_headers, article, colours, grid_width);
    const float grid_bottom = ImGui::GetCursorPosY();
    if (face) {
        ImGui::SetCursorPos(ImVec2(start_x + width - face_size, top));
        faces::show_face(app, *textures, message_id, *app.face_cache.picture);
        ImGui::SetCursorPosY(std::max(grid_bottom, top + face_size + ImGui::GetStyle().ItemSpacing.y));
        ImGui::SetCursorPosX(start_x);
    }

    // The attachment buttons.
    std::optional<AttachmentAction> attachment_action;
    if (!article.attachments.empty()) attachment_action = attachments_row(article.attachments);
    ImGui::Separator();

    // The bar of a skipped quote, only over the message it was skipped in.
    if (app.skip_shown && *app.skip_shown != message_id) app.skip_shown.reset();
    if (app.skip_shown) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Quoted text skipped.");
        ImGui::SameLine();
        if (ImGui::Button("Show it")) show_skipped_quote(app);
    }

    // The text in a scrolling area of this message's own.
    auto* cache = memory.get<BodyCache>(body_cache_id());
    if (!cache || cache->message_id != message_id) {
        memory.insert(body_cache_id(), BodyCache{message_id, compose::quotable_body(article)});
        cache = memory.get<BodyCache>(body_cache_id());
    }
    bool has_pictures = false;
    if (show_images)
        for (const auto& slot : app.picture_cache.pictures) has_pictures |= slot.has_value();
    const float view_height = ImGui::GetContentRegionAvail().y;
    if (auto scroll = take_scroll_request(app, memory, message_id, view_height))
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, *scroll));
    const auto skip_char = skip_char_index(app, cache->body);

    ArticleTextOutput text_out;
    ImGui::PushID("message");
    ImGui::PushID(message_id.c_str(), message_id.c_str() + message_id.size());
    ImGui::BeginChild("##message_area", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    const float visible_height = area->InnerRect.GetHeight();
    ArticleTextInput input;
    input.message_id = message_id;
    input.body = &cache->body;
    input.font = fonts::role_font_id(FontRole::Message);
    input.has_pictures = has_pictures;
    input.view_height = visible_height;
    input.skip_char = skip_char;
    input.reply_selection = &app.quote_text;
    input.can_post = can_post(app);
    input.palette = &colours;
    input.layout_key = app.colors.generation * 2 + (app.colors.dark_mode ? 1 : 0);
    input.links = app.url_opener.get();
    text_out = show_article_text(host, input);
    std::optional<AttachmentAction> picture_action;
    if (show_images && textures)
        picture_action = show_pictures(app, *textures, article.attachments, app.picture_cache.pictures);
    const float content_height = area->DC.CursorMaxPos.y - area->DC.CursorStartPos.y;
    const float offset = area->Scroll.y;
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();

    // The skip, once the text's rows are known.
    finish_skip(app, host, text_out.skip_target, std::max(0.0f, content_height - visible_height));
    // What was asked of an attachment: the buttons' wins over a picture's.
    if (!attachment_action) attachment_action = picture_action;
    if (attachment_action) apply_attachment_action(app, article.attachments, *attachment_action);
    // The reply selection and a reply quoting it.
    if (text_out.new_reply_selection) app.quote_text = *text_out.new_reply_selection;
    if (text_out.reply_quoting_clicked) start_reply(app);
    if (text_out.link_refused) add_notice(app, std::move(*text_out.link_refused));
    // Where this message was left, and whether its end is in view.
    finish_scroll(app, memory, message_id, offset, content_height, visible_height);
}

}  // namespace rv::app
