/*
 * Draws the Dictionaries window for one frame and turns what happened in it into a DictsResult.
 * show_dictionaries_window builds the Context from the application and calls show, which first
 * takes a waiting folder answer and then has contents draw the rest. The folder list is the
 * configuration's own vector, edited in place, so the result only tells the application what to
 * carry out.
 */
#include "gui/dicts_dialog.h"

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "base/text.h"
#include "gui/style.h"

namespace rv {

namespace {

constexpr float default_width = 560;
constexpr float default_height = 420;

// Outside text (paths, names) is drawn only through these, never as a format.
void plain_text(const std::string& s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void colored_text(const ImVec4& colour, const std::string& s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    plain_text(s);
    ImGui::PopStyleColor();
}

void weak_text(const std::string& s) { colored_text(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), s); }

void wrapped_text(const char* s) {
    // A wrap position of 0 means the right edge of the window's content area.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s);
    ImGui::PopTextWrapPos();
}


}  // namespace

namespace dicts_dialog {

ContentResult contents(DictsFolderChoice& choice, Context& ctx, std::vector<std::filesystem::path>& dirs,
                       const std::vector<DictionaryInfo>& dictionaries) {
    ContentResult result;
    colored_text(ctx.strong_text, "Extra folders to look in");
    wrapped_text(
        "Folders with Hunspell dictionaries (a .aff and a .dic file each), for example from LibreOffice or a "
        "language pack.");

    if (dirs.empty()) {
        wrapped_text("None. The built-in and system dictionaries are used.");
    } else {
        // The removal waits until the loop is done, so the indices stay valid while the rows are
        // drawn.
        std::optional<std::size_t> remove;
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            // Every row's button has the same label, so the row index is what gives each its own
            // ID.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Button("Remove")) remove = i;
            ImGui::SameLine();
            plain_text(text::shown_path(dirs[i]));
            ImGui::PopID();
        }
        if (remove) {
            dirs.erase(dirs.begin() + static_cast<std::ptrdiff_t>(*remove));
            result.changed = true;
        }
    }

    // Read once, so that the greyed button and the hint below agree in this frame even if the
    // click changes `choice` in between.
    const bool pending = choice.waiting();
    ImGui::BeginDisabled(pending);
    if (ImGui::Button("Add folder\u2026")) {
        // A failure to start comes back as text for the notices; without a notice callback it is
        // dropped.
        if (auto failure = start_folder_choice(choice, ctx.file_dialogs, ctx.host.waker(), ctx.start_thread);
            failure && ctx.notice)
            ctx.notice(std::move(*failure));
    }
    ImGui::EndDisabled();
    if (pending) ImGui::TextUnformatted("Choose a folder in the window that opened\u2026");

    ImGui::Separator();
    colored_text(ctx.strong_text, "Dictionaries found (" + std::to_string(dictionaries.size()) + ")");
    // Leaves 40 for the separator and the Close button, but never goes below 80: with 300 left the
    // list gets 260, with 100 left it gets 80.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 40.0f, 80.0f);
    if (ImGui::BeginChild("##found", ImVec2(0, height))) {
        if (ImGui::BeginTable("##dictionaries", 2, ImGuiTableFlags_RowBg)) {
            // The names are short; the labels (full paths) get the rest of the width.
            ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthStretch);
            for (const auto& d : dictionaries) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                plain_text(d.name);
                ImGui::TableNextColumn();
                weak_text(d.label());
            }
            ImGui::EndTable();
        }
    }
    // EndChild is due whatever BeginChild returned, while EndTable is called only when BeginTable
    // returned true.
    ImGui::EndChild();

    ImGui::Separator();
    if (ImGui::Button("Close")) result.close = true;
    return result;
}

DictsResult show(DictsFolderChoice& choice, Context& ctx, std::vector<std::filesystem::path>& dirs,
                 const std::vector<DictionaryInfo>& dictionaries) {
    // Taken before Begin, so an answer is handled even while the window is collapsed, and a new
    // folder is in the list drawn this frame.
    auto answer = take_answer(choice, dirs);
    if (answer.notice && ctx.notice) ctx.notice(std::move(*answer.notice));

    bool open = true;
    ContentResult content;
    ImGui::SetNextWindowSize(ImVec2(default_width, default_height), ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed; `content` then keeps its defaults, and End
    // must still be called.
    if (ImGui::Begin("Dictionaries", &open)) content = contents(choice, ctx, dirs, dictionaries);
    ImGui::End();

    // Closing outranks a change: if both happen in one frame, only Closed is returned, and the
    // caller has to find the change itself by comparing the folders.
    if (!open || content.close) return DictsResult::Closed;
    if (answer.changed || content.changed) return DictsResult::Changed;
    return DictsResult::Unchanged;
}

}  // namespace dicts_dialog

namespace gui {

void show_dictionaries_window(App& app, UiHost& host) {
    if (!app.dialogs.dictionaries.is_open()) return;
    const auto palette = colors::current_palette(app.colors);
    dicts_dialog::Context ctx{
        .host = host,
        .strong_text = palette ? to_imvec4(palette->base_color(BaseColor::Strong))
                               : ImGui::GetStyleColorVec4(ImGuiCol_Text),
        .file_dialogs = app.file_dialogs,
        .notice = [&app](std::string notice) { app::add_notice(app, std::move(notice)); },
        .start_thread = wait_on(app.background),
    };
    auto& dirs = app.config.spell.dictionary_dirs;
    // A copy, because `dirs` refers to the live configuration and show edits it directly.
    const auto before = dirs;
    const auto result = dicts_dialog::show(app.dialogs.dictionaries, ctx, dirs, app.spell.dictionaries);
    app::apply_dicts_result(app, result);
    // A folder that arrived in the frame the window closed is kept like any other change.
    if (result == DictsResult::Closed && dirs != before) app::apply_dicts_result(app, DictsResult::Changed);
}

}  // namespace gui
}  // namespace rv
