// The records of moving the program's files between the portable and the
// installed folders (the move itself is Locations::move_to).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace rv {

// One thing to move: what the user sees, where it is, where it goes.
struct MoveItem {
    std::string label;
    std::filesystem::path from;
    std::filesystem::path to;

    bool operator==(const MoveItem&) const = default;
};

// Why a move did not happen.
struct MoveError {
    // The copy was started with --config.
    struct CommandLine {};
    // The target settings folder already holds a settings file.
    struct AlreadyConfigured {
        std::filesystem::path config_dir;
    };
    // A target folder can't be created or written.
    struct CantWrite {
        std::filesystem::path folder;
        std::error_code error;
    };
    // Copying an item failed; every copy made was taken back.
    struct CopyFailed {
        std::filesystem::path from;
        std::error_code error;
        // What the roll-back could not remove or put back (normally nothing).
        std::vector<std::filesystem::path> left_behind = {};
    };
    // Something to move and its target lie one inside the other (or are the
    // same), so copying and then deleting would destroy it.
    struct Overlap {
        std::filesystem::path from;
        std::filesystem::path to;
    };

    std::variant<CommandLine, AlreadyConfigured, CantWrite, CopyFailed, Overlap> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<CommandLine, AlreadyConfigured, CantWrite, CopyFailed, Overlap>,
                                         V&&>
    MoveError(V&& v) : kind(std::forward<V>(v)) {}

    std::string text() const;
};

}  // namespace rv
