// Helper programs run as child processes: the desktop's dialogs, the
// clipboard tool and the link opener.
//
// A child is always started with posix_spawnp and an argument list, never
// through a shell, so no character of a title, path or URL can change what
// runs. The child gets no descriptor of ours but the three standard ones and
// the signal dispositions a fresh program expects. Every child started here
// is waited for (by the call itself or by a reaper job), so none is left as
// a zombie while the program runs.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/background.h"

namespace rv::child_process {

// How a finished child ended and what it wrote.
struct Finished {
    // The exit code, or none when a signal ended it.
    std::optional<int> exit_code;
    // The signal that ended it (0 when it exited).
    int signal = 0;
    std::string out;
    std::string err;
};

// What to do with the child's standard streams.
struct Options {
    // Fed to its standard input, which is then closed; without it the
    // standard input is /dev/null.
    std::optional<std::string_view> input;
    // Collect standard output and error. Off for a tool that leaves a
    // background copy of itself holding them (xclip does): then both go to
    // /dev/null and only the direct child is waited for.
    bool capture = true;
    // Raised when the program is closing: the child is ended (SIGTERM) and
    // waited for, and the call gives an error.
    std::stop_token stop = {};
};

// Runs argv[0] (searched on PATH) with the arguments and waits for it. The
// error says why it could not be started ("zenity: No such file or
// directory").
std::expected<Finished, std::string> run(const std::vector<std::string>& argv, const Options& options = {});

// Starts argv[0] without waiting: its standard streams are /dev/null and a
// waiting job of `work` waits for its end, so that the caller never blocks on
// a helper that lives as long as what it opened. When `work` stops first, the
// child is left to run on (the browser a link opener started stays open) and
// the job ends at once. Gives the child's process id.
std::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv, BackgroundWork& work);

// The first executable file called name in the folders of PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace rv::child_process
