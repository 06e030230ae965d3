#include "gui/text_editor.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "gui/fonts.h"
#include "gui/window_host.h"

// GCC 12 takes the string inside an editor event, moved while the event list
// grows, as read before it is set (a false alarm of the variant's move).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace rv::gui {

namespace {

using editor::InputEvent;
using editor::Key;

const ImGuiGlyphMetrics kMetrics;

ImFont* font_of(editor::FontId id) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (id < static_cast<editor::FontId>(atlas->Fonts.Size)) return atlas->Fonts[static_cast<int>(id)];
    return ImGui::GetFont();
}

editor::FontId current_font_id() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (int i = 0; i < atlas->Fonts.Size; ++i)
        if (atlas->Fonts[i] == ImGui::GetFont()) return static_cast<editor::FontId>(i);
    return 0;
}

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// The characters typed since the last frame, as UTF-8: the host's full code
// points, or ImGui's own queue outside the host.
std::string typed_text() {
    std::string out;
    if (auto chars = frame_characters()) {
        for (char32_t c : *chars) text::append_utf8(out, c);
    } else {
        for (ImWchar c : ImGui::GetIO().InputQueueCharacters) text::append_utf8(out, static_cast<char32_t>(c));
    }
    // Control characters arrive as keys; a tab is text in a multiline box.
    std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
    return out;
}

// The clipboard's text for a paste (the window host's paste filter has seen
// it on the way), after the box's own paste hook.
std::string clipboard_paste(const TextEditorOptions& options) {
    const char* clip = ImGui::GetClipboardText();
    std::string text = text::to_utf8_lossy(clip ? clip : "");
    if (options.paste_hook) options.paste_hook(text);
    return text;
}

// This frame's keyboard input as editor events. Ctrl+Enter is never a line
// break: it is reported as a submission instead. Ctrl+V sets `paste`: the
// paste comes last.
void key_events(const TextEditorOptions& options, std::vector<InputEvent>& events, TextEditorResponse& response,
                bool& paste) {
    const ImGuiIO& io = ImGui::GetIO();
    const editor::Modifiers mods{io.KeyShift, io.KeyCtrl};
    const auto key = [&](Key k) { events.push_back({InputEvent::KeyPress{k, mods}}); };
    if (!io.KeyCtrl && !io.KeyAlt) {
        std::string text = typed_text();
        if (!options.multiline) std::erase(text, '\t');
        if (!text.empty()) events.push_back({InputEvent::Text{std::move(text)}});
    }
    const std::pair<ImGuiKey, Key> moves[] = {
        {ImGuiKey_LeftArrow, Key::Left}, {ImGuiKey_RightArrow, Key::Right}, {ImGuiKey_UpArrow, Key::Up},
        {ImGuiKey_DownArrow, Key::Down}, {ImGuiKey_Home, Key::Home},        {ImGuiKey_End, Key::End},
        {ImGuiKey_PageUp, Key::PageUp},  {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Delete, Key::Delete},
    };
    for (const auto& [imgui_key, k] : moves)
        if (pressed(imgui_key)) key(k);
    if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)) {
        if (io.KeyCtrl) response.submitted = true;
        else if (!options.multiline) response.entered = true;
        else key(Key::Enter);
    }
    if (!io.KeyCtrl || io.KeyAlt) return;
    if (pressed(ImGuiKey_A)) key(Key::A);
    if (pressed(ImGuiKey_Z)) key(Key::Z);
    if (pressed(ImGuiKey_Y)) key(Key::Y);
    if (pressed(ImGuiKey_C)) events.push_back({InputEvent::Copy{}});
    if (pressed(ImGuiKey_X) && !options.read_only) events.push_back({InputEvent::Cut{}});
    if (pressed(ImGuiKey_V)) paste = true;
}

}  // namespace

float ImGuiGlyphMetrics::advance(editor::FontId font, char32_t c) const {
    ImFont* f = font_of(font);
    if (c > 0xFFFF) return f->FallbackAdvanceX;
    return f->GetCharAdvance(static_cast<ImWchar>(c));
}

float ImGuiGlyphMetrics::row_height(editor::FontId font) const { return font_of(font)->FontSize; }

TextEditorState* text_editor_state(WidgetMemory& memory, WidgetId id) { return memory.get<TextEditorState>(id); }

TextEditorResponse text_editor(WidgetMemory& memory, WidgetId wid, std::string& text,
                               const TextEditorOptions& options) {
    TextEditorResponse response;
    TextEditorState* state = memory.get<TextEditorState>(wid);
    if (!state) {
        memory.insert(wid, TextEditorState{editor::Editor(text, {options.multiline, options.read_only, {}})});
        state = memory.get<TextEditorState>(wid);
    }
    editor::Editor& ed = state->editor;
    // An edit through the state since the last frame goes out to the
    // caller's text; otherwise a text the caller changed comes in.
    if (ed.revision() != state->seen_revision) text = ed.text();
    else if (ed.text() != text) ed.set_text(text);
    ed.set_read_only(options.read_only);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFontSize();
    ImVec2 size = options.size;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (size.x <= 0) size.x = std::max(avail.x, row * 4);
    if (size.y <= 0 && !options.fit_height)
        size.y = options.multiline ? std::max(avail.y, row * 3) : row + style.FramePadding.y * 2;

    // The layout wraps at the child's inner width (a one-line box never wraps).
    editor::LayoutStyle layout_style;
    layout_style.metrics = &kMetrics;
    layout_style.layouter = options.layouter;
    layout_style.font = current_font_id();
    layout_style.color = ImGui::GetColorU32(ImGuiCol_Text);
    const auto set_style = [&](float inner_width) {
        if (options.multiline && options.wrap) layout_style.wrap_width = std::max(inner_width, row);
        const auto& current = ed.layout().style();
        // Laid out again whenever what it was measured with changed: the
        // width, the font in effect (also a rebuilt one at the same place),
        // the colour, the sections.
        const std::uint64_t generation = fonts::installed_generation();
        if (current.wrap_width != layout_style.wrap_width || current.font != layout_style.font ||
            current.color != layout_style.color ||
            static_cast<bool>(current.layouter) != static_cast<bool>(options.layouter) ||
            state->layout_key != options.layout_key || state->font_generation != generation) {
            ed.set_style(layout_style);
            state->layout_key = options.layout_key;
            state->font_generation = generation;
        }
    };
    // A box as tall as its text knows its width (it has no scroll bar), so
    // its text is laid out before the box is placed.
    if (options.fit_height) {
        set_style(size.x - style.FramePadding.x * 2);
        size.y = std::max(size.y, ed.layout().height() + style.FramePadding.y * 2);
    }

    ImGui::PushID(static_cast<int>(wid.value ^ (wid.value >> 32)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.FramePadding);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGuiWindowFlags flags = options.multiline && !options.fit_height
                                 ? ImGuiWindowFlags_AlwaysVerticalScrollbar
                                 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (options.multiline && !options.wrap && !options.fit_height) flags |= ImGuiWindowFlags_HorizontalScrollbar;
    ImGui::BeginChild("##text", size, true, flags | ImGuiWindowFlags_NoMove);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID("##editor");

    if (!options.fit_height) set_style(window->InnerRect.GetWidth() - style.FramePadding.x * 2);
    // A box as tall as its text scrolls with the area around it.
    ImGuiWindow* scroller = options.fit_height && window->ParentWindow ? window->ParentWindow : window;

    // The text's origin on the screen (the child scrolls under it).
    const ImVec2 origin(window->Pos.x + style.FramePadding.x - window->Scroll.x,
                        window->Pos.y + style.FramePadding.y - window->Scroll.y);
    const ImRect visible = window->InnerRect;
    // What of the box can be seen: within the area around it when it scrolls that.
    ImRect shown = visible;
    if (scroller != window) shown.ClipWithFull(window->InnerClipRect);
    ImGui::ItemAdd(visible, id);
    const bool hovered = ImGui::ItemHoverable(visible, id);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = ImGui::GetIO();
    std::vector<InputEvent> events;
    bool paste = false;
    const bool clicked = hovered && io.MouseClicked[0];
    if (clicked || state->focus_requested) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
        state->focus_requested = false;
        if (!clicked && !ed.cursor()) ed.set_cursor(ed.cursor_or_end());
    } else if (g.ActiveId == id && io.MouseClicked[0] && !hovered) {
        ImGui::ClearActiveID();
    }
    const bool focused = g.ActiveId == id;
    if (focused) {
        // The box keeps the keyboard while buttons drawn over it or beside
        // it (a suggestion popup) still light up under the pointer.
        g.ActiveIdAllowOverlap = true;
        // Arrow, Home/End and Page keys are the box's, not navigation's.
        g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) |
                                     (1 << ImGuiDir_Down);
        g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
        g.ActiveIdUsingKeyInputMask |= (static_cast<ImU64>(1) << ImGuiKey_Home) |
                                       (static_cast<ImU64>(1) << ImGuiKey_End) |
                                       (static_cast<ImU64>(1) << ImGuiKey_PageUp) |
                                       (static_cast<ImU64>(1) << ImGuiKey_PageDown);
        g.WantTextInputNextFrame = 1;
        if (clicked) {
            events.push_back({InputEvent::PointerPress{io.MousePos.x - origin.x, io.MousePos.y - origin.y,
                                                      std::clamp<int>(io.MouseClickedCount[0], 1, 3), io.KeyShift}});
            state->dragging = true;
        } else if (state->dragging && io.MouseDown[0]) {
            if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)
                events.push_back({InputEvent::PointerDrag{io.MousePos.x - origin.x, io.MousePos.y - origin.y}});
        }
        if (!io.MouseDown[0]) state->dragging = false;
        key_events(options, events, response, paste);
        if (pressed(ImGuiKey_Escape)) ImGui::ClearActiveID();
    } else {
        state->dragging = false;
    }
    state->has_focus = focused;
    response.focused = focused;
    response.hovered = g.HoveredWindow == window && ImGui::IsMouseHoveringRect(visible.Min, visible.Max);
    // A paste asked for from outside (the text menu) comes in as Ctrl+V's does.
    if ((paste || state->paste_requested) && !options.read_only) {
        std::string pasted = clipboard_paste(options);
        if (!pasted.empty()) events.push_back({InputEvent::Paste{std::move(pasted)}});
    }
    state->paste_requested = false;

    const float page = std::max(row, (scroller != window ? scroller->InnerRect : visible).GetHeight() - row);
    const auto result = ed.handle(events, ImGui::GetTime(), page);
    if (result.clipboard) ImGui::SetClipboardText(result.clipboard->c_str());
    if (result.text_changed) {
        text = ed.text();
        response.changed = true;
    }
    if (result.cursor_changed || result.text_changed) state->scroll_to_cursor = true;
    // Page keys in a box that scrolls the area around it move the view by a
    // page, the cursor going along, as a reader expects.
    if (scroller != window && focused) {
        int pages = 0;
        for (const auto& e : events)
            if (const auto* k = std::get_if<InputEvent::KeyPress>(&e.value))
                pages += k->key == Key::PageDown ? 1 : k->key == Key::PageUp ? -1 : 0;
        if (pages != 0) {
            ImGui::SetScrollY(scroller, std::clamp(scroller->Scroll.y + static_cast<float>(pages) * page, 0.0f,
                                                   scroller->ScrollMax.y));
            state->scroll_to_cursor = false;
        }
    }

    const editor::Layout& layout = ed.layout();
    const editor::TextBuffer& buffer = ed.buffer();
    // The content size gives the child its scroll range.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(layout.width() + style.FramePadding.x * 2 + 1,
                        std::max(layout.height(), row) + style.FramePadding.y * 2));

    if (state->scroll_to_cursor && focused) {
        state->scroll_to_cursor = false;
        const auto r = layout.cursor_rect(buffer, ed.cursor_or_end().end);
        const float view_h = visible.GetHeight() - style.FramePadding.y * 2;
        const float view_w = visible.GetWidth() - style.FramePadding.x * 2;
        if (scroller != window) {
            // The cursor's row in the area's content; the area scrolls to it.
            const float box_top = window->Pos.y - scroller->Pos.y + scroller->Scroll.y;
            // The box's padding comes along, so the first and last rows show whole.
            const float top = box_top + r.top;
            const float bottom = box_top + style.FramePadding.y * 2 + r.bottom;
            const float area_h = scroller->InnerRect.GetHeight();
            if (top < scroller->Scroll.y) ImGui::SetScrollY(scroller, top);
            else if (bottom > scroller->Scroll.y + area_h) ImGui::SetScrollY(scroller, bottom - area_h);
        } else if (r.top < window->Scroll.y) ImGui::SetScrollY(r.top);
        else if (r.bottom > window->Scroll.y + view_h) ImGui::SetScrollY(r.bottom - view_h);
        if (r.left < window->Scroll.x) ImGui::SetScrollX(r.left);
        else if (r.left + 2 > window->Scroll.x + view_w) ImGui::SetScrollX(r.left + 2 - view_w);
    }

    // Only the rows in view are drawn.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float top = shown.Min.y - origin.y;
    const float bottom = shown.Max.y - origin.y;
    const auto sel = ed.cursor_or_end();
    if (ed.cursor() && !sel.empty()) {
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        for (const auto& r : layout.range_rects(buffer, buffer.byte_of(sel.min()), buffer.byte_of(sel.max())))
            if (r.bottom >= top && r.top <= bottom)
                draw->AddRectFilled(ImVec2(origin.x + r.left, origin.y + r.top),
                                    ImVec2(origin.x + r.right, origin.y + r.bottom), colour);
    }
    const auto [first, last] = layout.rows_between(top, bottom);
    std::vector<editor::Glyph> glyphs;
    for (std::size_t i = first; i < last; ++i) {
        layout.row_glyphs(buffer, i, glyphs);
        const auto& r = layout.rows()[i];
        for (const auto& glyph : glyphs) {
            if (glyph.c == ' ' || glyph.c == '\t') continue;
            ImFont* font = font_of(glyph.font);
            const ImWchar c = glyph.c > 0xFFFF ? font->FallbackChar : static_cast<ImWchar>(glyph.c);
            font->RenderChar(draw, font->FontSize, ImVec2(origin.x + glyph.x, origin.y + r.top), glyph.color, c);
        }
    }
    if (options.underlines) {
        std::vector<Underline> lines;
        options.underlines(ed.text(), lines);
        for (const auto& u : lines) {
            if (u.end <= u.start || u.end > ed.text().size()) continue;
            for (const auto& r : layout.range_rects(buffer, u.start, u.end))
                if (r.bottom >= top && r.top <= bottom)
                    draw->AddLine(ImVec2(origin.x + r.left, origin.y + r.bottom - 1),
                                  ImVec2(origin.x + r.right, origin.y + r.bottom - 1), u.color, 1.5f);
        }
    }
    {
        const auto r = layout.cursor_rect(buffer, ed.cursor() ? sel.end : 0);
        response.below_cursor = ImVec2(origin.x + r.left, origin.y + r.bottom);
    }
    if (focused && !options.read_only) {
        const auto r = layout.cursor_rect(buffer, sel.end);
        draw->AddLine(ImVec2(origin.x + r.left, origin.y + r.top), ImVec2(origin.x + r.left, origin.y + r.bottom),
                      ImGui::GetColorU32(ImGuiCol_Text), 1.5f);
    }

    response.text_origin = origin;
    response.clip_min = shown.Min;
    response.clip_max = shown.Max;
    response.draw_list = draw;
    state->seen_revision = ed.revision();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopID();
    return response;
}

void GlfwClipboard::set_text(std::string_view text) { glfwSetClipboardString(nullptr, std::string(text).c_str()); }

std::optional<std::string> GlfwClipboard::text() {
    const char* text = glfwGetClipboardString(nullptr);
    if (!text) return std::nullopt;
    return text::to_utf8_lossy(text);
}

std::expected<void, ClipboardError> GlfwClipboard::set_image(const RgbaImage& image) {
    return clipboard::set_image(image);
}

}  // namespace rv::gui
