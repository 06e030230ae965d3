// The colour looks (app/colors.h) installed into Dear ImGui's style, and the
// few text styles drawing code shares (weak, warning, error, link).
#pragma once

#include <cstdint>

#include <imgui.h>

#include "app/colors.h"

namespace rv::gui {

// A straight-alpha ImGui colour from a premultiplied one.
ImVec4 to_imvec4(Color32 c);
ImU32 to_imu32(Color32 c);

// Writes the colours of `visuals` into `style`; sizes and spacing stay.
void apply_visuals(const Visuals& visuals, ImGuiStyle& style);

// Installs the looks of a colour context into the current ImGui context's
// style when the context changed since the last call (its palettes or the
// mode in use); remembers what it installed in `installed`.
struct InstalledLook {
    std::uint64_t generation = ~std::uint64_t{0};
    bool dark_mode = true;
};
void install_look(const ColorContext& colors, InstalledLook& installed);

}  // namespace rv::gui
