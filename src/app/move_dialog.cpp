/*
 * Carries out the change between portable and standard folders and words what the window says
 * about it. MoveDialog::create() settles the target and the plan, and run_move() later moves the
 * files to that target and leaves Done or Failed in the dialog's state. After a success
 * adopt_locations() uses rebase() to turn the paths the running App holds, so it can go on without
 * a restart.
 */
#include "app/move_dialog.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/settings_changes.h"
#include "base/log.h"
#include "config/paths.h"
#include "platform/known_folders.h"

namespace rv {
namespace fs = std::filesystem;

std::optional<MoveDialog> MoveDialog::create(const Locations& current) {
    // Tested before other_mode() is asked; the overload below tests it again because it can also
    // be called directly.
    if (current.mode == LocationMode::CommandLine) return std::nullopt;
    return create(current, current.other_mode());
}

std::optional<MoveDialog> MoveDialog::create(const Locations& current, std::optional<Locations> target) {
    if (current.mode == LocationMode::CommandLine || !target) return std::nullopt;
    MoveDialog dialog;
    dialog.target = std::move(*target);
    // Uses dialog.target, since the parameter was moved from on the line above.
    dialog.plan = current.move_plan(dialog.target);
    return dialog;
}

namespace move_dialog {

std::string title(const MoveDialog& dialog) {
    return dialog.target.mode == LocationMode::Portable ? "Make Ravlo portable" : "Use the standard folders";
}

std::string mode_text(const MoveDialog& dialog) {
    return dialog.target.mode == LocationMode::Portable
               ? "Portable: Ravlo keeps its settings and messages next to the program, so the whole folder can go on "
                 "a USB stick or another PC."
               : "Installed: Ravlo keeps its settings and messages in your user profile, in the standard places for "
                 "this system.";
}

std::string nothing_saved_text(const MoveDialog& dialog) {
    return fmt::format("Nothing saved yet; Ravlo will use {} from now on.", dialog.target.config_dir.string());
}

std::string logs_text(const Locations& current, const MoveDialog& dialog) {
    return fmt::format("Old log files stay in {}. From the next start, logs go to {}.", current.logs_dir.string(),
                       dialog.target.logs_dir.string());
}

std::string done_logs_text(const MoveDialog& dialog) {
    return fmt::format("Log files go to {} from the next start.", dialog.target.logs_dir.string());
}

std::string item_text(const MoveItem& item) {
    return fmt::format("{}\nto {}", item.from.string(), item.to.string());
}

std::string error_text(const MoveError& error, std::string_view program) {
    std::string text = error.text();
    // Only this kind is helped by running a copy from elsewhere; the other errors keep their plain
    // text.
    if (std::holds_alternative<MoveError::CantWrite>(error.kind))
        text += fmt::format(
            "\n\nRavlo can't write there (for example under Program Files). Copy {} to a folder you own, such as "
            "Documents or a USB stick, and do this from that copy.",
            program);
    return text;
}

std::string error_text(const MoveError& error) {
    // The system may not give the program's path, or give one without a file name; the advice then
    // says "ravlo".
    auto exe = known_folders::executable_file();
    const std::string program = exe && !exe->filename().empty() ? exe->filename().string() : std::string("ravlo");
    return error_text(error, program);
}

std::optional<fs::path> rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
    // Whole folder names count: /a/b/c.txt taken from /a to /x/y gives /x/y/b/c.txt, while /ab/c
    // isn't inside /a. A relative path is left alone.
    if (!path.is_absolute() || !paths::is_within(path, from)) return std::nullopt;
    const fs::path relative = path.lexically_relative(from);
    // The folder itself has the relative path ".", and joining that would leave a stray "/." at
    // the end.
    if (relative.empty() || relative == ".") return to;
    return to / relative;
}

// Call it once the files have been moved and while app.locations still names the old folders,
// because the old paths are matched against those.
void adopt_locations(App& app, const Locations& target) {
    const Locations old = app.locations;
    // The settings folder first: in portable mode the data folder lies inside it.
    auto moved = [&](const fs::path& p) -> std::optional<fs::path> {
        // The data folder is tried before the settings folder. In portable mode a draft lies
        // inside both, and the settings folder would send it below the new settings folder instead
        // of the new data folder.
        if (auto r = rebase(p, old.data_dir, target.data_dir)) return r;
        return rebase(p, old.config_dir, target.config_dir);
    };
    for (auto& window : app.compose_windows)
        if (window.draft_path)
            if (auto p = moved(*window.draft_path)) window.draft_path = std::move(*p);

    bool config_changed = false;
    for (auto& identity : app.config.identity)
        if (identity.signature_file)
            if (auto p = moved(*identity.signature_file)) {
                identity.signature_file = std::move(*p);
                config_changed = true;
            }
    bool dirs_changed = false;
    // A folder outside both old ones, such as /usr/share/hunspell, gives none and stays as it is.
    for (auto& dir : app.config.spell.dictionary_dirs)
        if (auto p = moved(dir)) {
            dir = std::move(*p);
            dirs_changed = true;
        }
    if (dirs_changed) {
        config_changed = true;
        // The present list was made from the old folders, so it's made again from the new ones.
        spell::relist_dictionaries(app.spell, app.config.spell.dictionary_dirs);
    }
    // The personal word list is written again on the next added word.
    if (app.spell.personal.file)
        if (auto p = moved(*app.spell.personal.file)) app.spell.personal.file = std::move(*p);

    // Has to come before the save, which is to write the settings file in the new folder.
    app.locations = target;
    // Needed only if a path in the settings changed; otherwise the moved file is already right.
    if (config_changed) app::save_config(app);
}

void run_move(App& app, MoveDialog& dialog) {
    const Locations target = dialog.target;
    // Nothing may hold the message base or the settings files meanwhile.
    app.core.reset();
    auto moved = app.locations.move_to(target);
    if (moved) {
        dialog.state = MoveDialog::Done{std::move(*moved)};
        log::get("ravlo::app")->info("moved settings to {}", target.config_dir.string());
        adopt_locations(app, target);
    } else {
        dialog.state = MoveDialog::Failed{error_text(moved.error())};
    }
    // Runs after either outcome, and after the new folders are adopted, so the core opens the
    // message base where it now lies: in the target after a success, in the old place after a
    // failure.
    app::start_core(app);
}

}  // namespace move_dialog
}  // namespace rv
