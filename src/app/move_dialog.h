// The folder move window's state ("Make Ravlo portable" / "Use the standard
// folders") and the host's steps for a move: stop the core, move the files,
// adopt the new folders, start the core again.
//
// Headless: the window's drawing is gui/move_dialog.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/folder_move.h"
#include "config/locations.h"

namespace rv {

class App;

// What the window reports each frame.
enum class MoveAction { None = 0, Close = 1, Move = 2 };

struct MoveDialog {
    struct Confirm {
        bool operator==(const Confirm&) const = default;
    };
    struct Done {
        std::vector<std::string> lines;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Confirm, Done, Failed> state = Confirm{};
    Locations target;            // the other mode's folders
    std::vector<MoveItem> plan;  // made once, when the window opens

    // A window for moving to the other mode, or none when there is none
    // (started with --config, or the other mode's folders can't be found).
    static std::optional<MoveDialog> create(const Locations& current);
    // The same with the other mode's folders given.
    static std::optional<MoveDialog> create(const Locations& current, std::optional<Locations> target);
};

namespace move_dialog {

// The window's title.
std::string title(const MoveDialog& dialog);
// The sentence that says what the target mode means.
std::string mode_text(const MoveDialog& dialog);
// Shown instead of the grid when nothing has been saved yet.
std::string nothing_saved_text(const MoveDialog& dialog);
// Where the log files are and will be.
std::string logs_text(const Locations& current, const MoveDialog& dialog);
std::string done_logs_text(const MoveDialog& dialog);
// The grid's second column for one item: source, line end, "to ", target.
std::string item_text(const MoveItem& item);

// The text shown for a failed move; a target that can't be written gets
// advice to run a copy of the program from a folder the user owns.
std::string error_text(const MoveError& error);
// The same, naming `program` as the program's file.
std::string error_text(const MoveError& error, std::string_view program);

// The host's steps when the window reports Move: stops the core, moves the
// files, on success adopts the target folders, starts the core again, and
// puts the outcome into the dialog.
void run_move(App& app, MoveDialog& dialog);

// Makes `target` the application's folders after a successful move; every
// path kept inside the old settings or data folder (draft files, signature
// files, dictionary folders) is taken into the new one, so nothing writes
// to the old place again.
void adopt_locations(App& app, const Locations& target);

// `path` moved from below `from` to below `to`; none when it isn't inside `from`.
std::optional<std::filesystem::path> rebase(const std::filesystem::path& path, const std::filesystem::path& from,
                                            const std::filesystem::path& to);

}  // namespace move_dialog
}  // namespace rv
