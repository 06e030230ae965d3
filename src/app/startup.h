// The program's start before any window opens: the command line, the
// taglines, and finding the folders, logging and the settings. The window
// shell's part of the start lives in the window package's main.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/config.h"
#include "config/locations.h"

namespace rv::main {

inline constexpr std::string_view version = "1.0.2";

// What the command line asks for.
struct CommandLine {
    struct Run {
        std::optional<std::filesystem::path> config;
        bool operator==(const Run&) const = default;
    };
    // Print the text to standard output and exit with 0 (help, version).
    struct Print {
        std::string text;
        bool operator==(const Print&) const = default;
    };
    // Print "ravlo: {error}" to standard error and exit with 2.
    struct Error {
        std::string error;
        bool operator==(const Error&) const = default;
    };
    std::variant<Run, Print, Error> value;
    bool operator==(const CommandLine&) const = default;
};

// The arguments after the program name.
CommandLine parse_command_line(std::span<const std::string_view> args);

// One of the five taglines, by the current Unix second modulo 5 (0 before 1970).
std::string_view pick_tagline();
std::string_view tagline_at(std::size_t index);

// The locations and settings the window is opened with.
struct Started {
    Locations locations;
    Config config;
};

// Folders, logging and settings, in that order; an exit code (1) when the
// folders or the settings fail, after saying why on `err`.
std::variant<Started, int> prepare(const std::optional<std::filesystem::path>& config_path, std::FILE* err);

// The window title: "Ravlo — {tagline}".
std::string window_title();

// After the window closed: a window-state file a folder move left in the
// other mode's data folder comes along to the one now in use.
void adopt_ui_state_after_run(const std::optional<std::filesystem::path>& config_path);

// Splits the stored "server\ngroup" text at its first line feed.
std::optional<std::pair<std::string, std::string>> split_last_group(std::string_view stored);

}  // namespace rv::main
