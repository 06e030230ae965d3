// The states of the dialog and tool windows that the application holds in
// its dialog slots, and the small results a window gives back for one
// frame. The windows only edit these (and the record they are given); the
// dialog host carries out the results (dialog_host.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/import_dialog.h"
#include "app/move_dialog.h"
#include "config/config.h"
#include "config/folder_move.h"
#include "config/locations.h"
#include "filters/filters.h"
#include "store/store.h"

namespace rv {

struct Identity;

// The window state of a list-and-editor window: the entry shown in the
// editor, and whether the delete confirmation row is shown.
struct ListEditorState {
    std::size_t selected = 0;
    bool confirm_delete = false;

    bool operator==(const ListEditorState&) const = default;
};

// The problems last worked out for the rule shown, and the rule they were
// worked out for: an unchanged rule is not compiled again.
struct FilterProblems {
    std::optional<Filter> checked;
    std::vector<std::string> lines;
};

struct FiltersDialog : ListEditorState {
    FilterProblems problems;
};

// The Bozo bin and Notable posters windows: the add row's two texts.
struct PeopleDialog {
    std::string name;
    std::string address;
};

// Kept for the whole run; only `open` says whether the window shows.
struct BatchesDialog {
    bool open = false;
    std::size_t selected = 0;
};

struct IdentityEdit {
    std::string display_name;
    std::string address;
    std::string signature;

    // The record of an identity: its From split, its signature file's text
    // (trailing white space removed; empty when unset or unreadable).
    static IdentityEdit from_identity(const Identity& identity, const std::filesystem::path& config_dir);

    bool operator==(const IdentityEdit&) const = default;
};

// The references a rename of the identity at `index` carries along: the
// servers and the (server, group) settings that named it when its name
// field was activated. A name typed through another identity's name on the
// way never takes that identity's references.
struct IdentityRename {
    std::size_t index = 0;
    std::vector<std::string> servers;
    std::vector<std::pair<std::string, std::string>> groups;

    bool operator==(const IdentityRename&) const = default;
};

struct IdentitiesDialog {
    std::vector<IdentityEdit> edits;
    std::optional<std::string> prompt;
    std::size_t selected = 0;
    bool post_waiting = false;
    bool confirm_delete = false;
    std::optional<IdentityRename> renaming;
    // The identities as the window last left them: a change made elsewhere
    // (an import, a settings apply) rebuilds `edits`.
    std::vector<Identity> seen;
};

// The post that waits for a usable identity.
enum class WaitingPost { None, NewPost, Reply };

// ------------------------------------------------------------ one frame's results

// What most windows report: something was changed, the window was closed.
struct WindowResult {
    bool changed = false;
    bool closed = false;

    bool operator==(const WindowResult&) const = default;
};

struct BatchesOutcome {
    bool changed = false;
    std::optional<std::size_t> run;
    bool closed = false;
};

struct SearchAction {
    struct None {};
    struct Run {
        SearchQuery query;
    };
    struct Open {
        std::string server;
        std::string group;
        std::string message_id;
    };
    struct Close {};
    std::variant<None, Run, Open, Close> value;
};

}  // namespace rv
