// Text styles the import and folder move windows share: outside text is
// always drawn as it is, never read as a format string.
#pragma once

#include <string_view>

#include "app/colors.h"

namespace rv::gui {

// A label wrapped at the window's right edge.
void label(std::string_view text);
// A label in the look's weak (dimmed) text colour.
void weak_label(std::string_view text);
// A label drawn heavier than the text around it.
void bold_label(std::string_view text);
// A problem shown inside a window, in the look's warning text colour.
void warning_label(std::string_view text, const ColorContext& colors);

}  // namespace rv::gui
