/*
 * Draws the About window anew on each call for as long as app.dialogs.about is set, filling it
 * with a heading, the taglines and one labelled line per path.
 */
#include "gui/about_dialog.h"

#include <imgui.h>

#include "base/text.h"
#include "gui/widgets.h"

namespace rv {

namespace about_dialog {
namespace {

void labelled_path(std::string_view label, const std::filesystem::path& path) {
    // Label and path are joined first so that they form one text item on one line. The text goes
    // out unformatted, so a percent sign in a path stays literal.
    const std::string line = std::string(label) + text::shown_path(path);
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
}

}  // namespace

void show(const std::filesystem::path& settings_file, const std::filesystem::path& data_dir,
          const std::filesystem::path& logs_dir) {
    gui::strong_text(heading());
    for (std::string_view line : taglines()) ImGui::TextUnformatted(line.data(), line.data() + line.size());
    ImGui::Separator();
    labelled_path("Config: ", settings_file);
    labelled_path("Data: ", data_dir);
    labelled_path("Logs: ", logs_dir);
}

}  // namespace about_dialog

namespace gui {

void show_about_window(App& app, UiHost&) {
    if (!app.dialogs.about) return;
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("About Ravlo", &app.dialogs.about, flags))
        about_dialog::show(app.locations.config_file, app.locations.data_dir, app.locations.logs_dir);
    // ImGui wants End after every Begin, also when Begin gave false and the contents were skipped.
    ImGui::End();
}

}  // namespace gui
}  // namespace rv
