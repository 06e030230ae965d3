// Logging: one logger per target ("rv_store", "rv_nntp::client", ...), a
// filter directive from RAVLO_LOG ("info" when absent or unparsable;
// "target=level" entries match targets by prefix), a console sink on
// standard output that honours NO_COLOR and, once switched on, a daily log
// file. (The program's own start-up error lines go to standard error.)
//
// Never log a secret: passwords are written as "***".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace rv::log {

using Level = spdlog::level::level_enum;

// A parsed filter directive such as "info,rv_nntp=debug,rv_store=off".
struct Filter {
    Level default_level = Level::info;
    std::vector<std::pair<std::string, Level>> targets;  // target prefix, level

    // The level for a target: the longest matching prefix wins.
    Level level_for(std::string_view target) const;
};

// Parses a directive; nothing on a malformed one (the caller then uses "info").
std::optional<Filter> parse_filter(std::string_view directive);

// The filter read from RAVLO_LOG, "info" when absent or unparsable.
Filter filter_from_env();

// The logger of a target, made on first use with the current sinks and the
// filter's level for it.
std::shared_ptr<spdlog::logger> get(std::string_view target);

struct Options {
    std::optional<std::filesystem::path> log_dir;  // daily file "ravlo.log" there when set
    bool console = true;
};

// Switches the sinks of every logger (present and future) to these options.
// Gives why the log file could not be opened (logging then goes on without it).
std::optional<std::string> init(const Options& options);

// Flushes and drops every logger.
void shutdown();

// Escapes control characters (and backslashes) in text that came from outside,
// so it cannot forge or hide log lines.
std::string escape_for_log(std::string_view text);

}  // namespace rv::log
