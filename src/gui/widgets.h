// Small drawing helpers every dialog shares: weak (dimmed), strong and
// warning text, a number field with its own format and parse, hover texts
// that also show on disabled widgets, striped tables with strong header
// cells, a spinner, a repaint at a deadline, and safe window titles and
// labels for outside text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/ui_host.h"

namespace rv::gui {

// Text is never taken as a format string by any of these.
void weak_text(std::string_view text);
void weak_text_wrapped(std::string_view text);
void strong_text(std::string_view text);
// In the look's warning colour (the base colour `warning`).
void warning_text(std::string_view text);
void warning_text_wrapped(std::string_view text);

ImVec4 weak_text_color();
ImVec4 strong_text_color();
ImVec4 warning_text_color();

// The hover text of the last widget, also while it is disabled.
void hover_text(std::string_view text);

// A selectable row whose label is outside text: the widget carries only
// the id, the text is drawn over it. Gives true when clicked.
bool selectable_text(const char* id, std::string_view text, bool selected, float width = 0);

// A tick box whose caption is outside text: the box carries only the id,
// the caption is drawn beside it and a click on it ticks too, as on the
// toolkit's own tick boxes. Gives true when the value changed.
bool checkbox_text(const char* id, std::string_view caption, bool& value);

struct NumberFormat {
    std::function<std::string(double)> format;
    // None when the typed text is not a value.
    std::function<std::optional<double>(std::string_view)> parse;
};

struct NumberFieldOptions {
    double min = 0;
    double max = 0;
    float speed = 1.0f;  // change per point of pointer movement
    float width = 0;     // 0: the toolkit's item width
    // Default: whole numbers in decimal.
    std::optional<NumberFormat> format;
};

// A number box: dragged with the pointer, or typed after a double click
// (Enter or leaving the box takes the typed value when it parses, and keeps
// the old one when not). The value is kept within min and max. Gives true
// when the value changed in this frame.
bool number_field(WidgetMemory& memory, const char* id, double& value, const NumberFieldOptions& options);

// A table with striped rows, resizable columns and, with a body height, a
// scrolling body under a fixed header row. Pair with ImGui::EndTable.
bool begin_striped_table(const char* id, int columns, float body_height = 0,
                         ImGuiTableFlags extra = ImGuiTableFlags_None);
// One header cell titled in strong text; an empty title draws nothing.
void header_cell(std::string_view title);

// A small turning circle; asks for the next frame so that it turns.
void spinner(UiHost& host, float size = 0);

// A frame no later than `deadline` (input time in seconds).
void repaint_at(UiHost& host, double deadline);

// A window title for a text that may come from outside: runs of two or
// more "#" are removed (the toolkit would read what follows as an id).
std::string safe_title(std::string_view text);

}  // namespace rv::gui
