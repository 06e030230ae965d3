// The "Colours" window and its colour picker window drawn from a
// ColorsDialog (app/colors_dialog.h). The window edits the colour settings
// it is handed; the caller saves them when it reports a change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/colors_dialog.h"
#include "app/dialog_states.h"
#include "app/ui_host.h"

namespace rv::gui {

// What accessibility tools would be told about the widgets of a frame: a
// label and a screen rectangle per widget. The toolkit has no such
// interface, so windows write these records into the host's widget memory
// under `access_tree_id`, only while something (a test program) has put an
// AccessTree there to read.
struct AccessNode {
    std::string label;
    ImVec2 min;
    ImVec2 max;
};
struct AccessTree {
    std::vector<AccessNode> nodes;
};
inline const WidgetId access_tree_id = WidgetId::named("ravlo_access_tree");

// Records the last drawn widget under `label` (with the scope in front, when
// one is given) when an access tree is being kept.
void report_access(WidgetMemory& memory, std::string_view label, std::string_view scope = {});

namespace colors_dialog {

// One frame of the window (and of its picker while that is open): changed
// when the colour settings changed (save them), closed when the window's
// state is to be dropped.
WindowResult show(UiHost& host, ColorsDialog& dialog, ColorsConfig& config);

struct SwatchResponse {
    bool clicked = false;
    bool hovered = false;
};

// A colour square of `size` points that reacts to clicks; a count is shown
// on a badge in its bottom-right corner.
SwatchResponse color_swatch(WidgetMemory& memory, Color32 colour, float size, std::optional<std::size_t> count,
                            std::string_view label, std::string_view scope = {});

}  // namespace colors_dialog
}  // namespace rv::gui
