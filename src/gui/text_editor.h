// The program's text box on ImGui: the editor core (src/editor) drawn with
// the draw list in a scrolling child, fed with full code points from the
// window host, with mouse selection, the clipboard keys, undo and redo.
// Used for the compose subject and body (editable), and for article text
// and the raw message (read-only).
//
// Its state (the editor, with cursor, selection and undo history) lives in
// the host's widget memory under the box's id, so other code can read and
// set the cursor, the selection, undo points and focus between frames.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui_host.h"
#include "editor/editor.h"
#include "platform/clipboard.h"

namespace rv::gui {

// A line under a byte range of the text (spelling mistakes).
struct Underline {
    std::size_t start = 0;  // bytes
    std::size_t end = 0;
    ImU32 color = 0;
};

struct TextEditorOptions {
    bool multiline = true;
    bool read_only = false;
    // A multi-line box wraps its lines at its width; without wrapping it
    // scrolls sideways as well.
    bool wrap = true;
    // Width and height of the box; 0 takes the available width, and for
    // the height the available height (multiline) or one row.
    ImVec2 size{0, 0};
    // Coloured sections (fonts are indexes into the ImGui font atlas).
    editor::Layouter layouter{};
    // Lines under parts of the text, asked for each frame the box draws.
    std::function<void(std::string_view text, std::vector<Underline>& out)> underlines{};
    // Sees and may change every paste before the box gets it (line ends,
    // "Paste as quotation").
    std::function<void(std::string& text)> paste_hook{};
    // A box as tall as its text (at least size.y), without a scroll bar of
    // its own, for a scrolling area that holds more than the box: the
    // area scrolls, only the rows within its view are drawn, and the
    // cursor keys scroll the area.
    bool fit_height = false;
    // Changes whenever what the layouter gives changes (colours, fonts), so
    // the text is laid out again.
    std::uint64_t layout_key = 0;
};

struct TextEditorResponse {
    bool changed = false;  // the user changed the text in this frame
    bool focused = false;
    // Ctrl+Enter was pressed in the box (it never inserts a line break; a
    // compose window sends on it).
    bool submitted = false;
    // Enter was pressed in a one-line box.
    bool entered = false;
    // The pointer is over the box in this frame (even while another widget
    // holds the keyboard), and no window lies above it.
    bool hovered = false;
    // The screen point just below the text cursor: its left edge at the
    // bottom of its row (the start of the text without a cursor).
    ImVec2 below_cursor{0, 0};
    // Where the box drew this frame, for decorations drawn over its text
    // after it: the text's top-left corner on screen, the part of the box
    // that shows, and the box's own draw list.
    ImVec2 text_origin{0, 0};
    ImVec2 clip_min{0, 0};
    ImVec2 clip_max{0, 0};
    ImDrawList* draw_list = nullptr;
};

// What lives under a text box's id.
struct TextEditorState {
    editor::Editor editor;
    // Takes the keyboard focus in the box's next frame.
    void request_focus() { focus_requested = true; }
    // Pastes the clipboard over the selection in the box's next frame, as
    // Ctrl+V does (through the paste hook and the window's paste filter).
    void request_paste() { paste_requested = true; }
    bool focused() const { return has_focus; }

    bool focus_requested = false;
    bool paste_requested = false;
    bool has_focus = false;
    bool dragging = false;
    bool scroll_to_cursor = false;
    std::uint64_t layout_key = 0;
    // The fonts the layout was measured with (fonts::installed_generation).
    std::uint64_t font_generation = 0;
    // The editor's revision the caller's text last matched.
    std::uint64_t seen_revision = 0;
};

// The state of the box `id`, none before the box's first frame.
TextEditorState* text_editor_state(WidgetMemory& memory, WidgetId id);

// Draws the box for `text`. A `text` changed by the caller since the last
// frame replaces the box's text; the user's edits are written back to it.
TextEditorResponse text_editor(WidgetMemory& memory, WidgetId id, std::string& text,
                               const TextEditorOptions& options = {});

// The glyph metrics of the ImGui font atlas of the current context: font
// ids are indexes into its fonts.
class ImGuiGlyphMetrics final : public editor::GlyphMetrics {
public:
    float advance(editor::FontId font, char32_t c) const override;
    float row_height(editor::FontId font) const override;
};

// The text half of the clipboard through GLFW (the X11 selection of the
// program's windows); pictures go through clipboard::set_image. Main
// thread only, while the window host runs.
class GlfwClipboard final : public Clipboard {
public:
    void set_text(std::string_view text) override;
    std::optional<std::string> text() override;
    std::expected<void, ClipboardError> set_image(const RgbaImage& image) override;
};

}  // namespace rv::gui
