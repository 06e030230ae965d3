/*
 * Takes the process from its arguments to an exit code, with the window's whole life in between.
 * The command line is settled first, then the preparation step yields either an exit code or the
 * started state, and the window host calls back into create_app once it exists. Failures of the
 * window come back as an error value, while uncaught exceptions end in the terminate hook.
 */
#include "gui/start.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/datefmt.h"
#include "app/startup.h"
#include "app/ui_state.h"
#include "base/log.h"
#include "gui/app_window.h"

namespace rv::main {
namespace {

// Filled when main installs the hook; while null, the hook goes straight to abort.
std::terminate_handler previous_terminate = nullptr;

// The crash hook: says what ended the program before the previous handler runs.
[[noreturn]] void panic_hook() {
    std::string what = "unknown failure";
    // There is no current exception when terminate was called directly, and the text then stays
    // "unknown failure". Rethrowing inside the try is how the exception's type and message are
    // reached.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an exception of unknown type";
        }
    }
    auto logger = log::get("ravlo");
    if (logger->should_log(log::Level::err)) {
        logger->error("Ravlo crashed: {}", what);
        // Abort writes out no buffered log lines, so the message has to be flushed here.
        logger->flush();
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

std::unique_ptr<gui::HostApp> create_app(gui::WindowHost& host, Locations locations, Config config) {
    std::optional<std::pair<std::string, std::string>> last;
    // The last group stays empty when the host has no storage or the key was never stored.
    if (auto* storage = host.storage())
        if (auto stored = storage->get_string(last_group_key)) last = split_last_group(*stored);
    // The formats are read here because config is moved away on the next line.
    datefmt::install(config.ui.date_format, config.ui.time_format);
    auto app = App::create(host, std::move(locations), std::move(config));
    app::restore_last_group(*app, std::move(last));
    return std::make_unique<gui::AppWindow>(host, std::move(app));
}

int main(int argc, char** argv) {
    // Skips the program name; with argc 0 the range is empty instead of starting past its end.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto line = parse_command_line(args);
    if (auto* print = std::get_if<CommandLine::Print>(&line.value)) {
        fmt::print(stdout, "{}", print->text);
        return 0;
    }
    if (auto* error = std::get_if<CommandLine::Error>(&line.value)) {
        fmt::print(stderr, "ravlo: {}\n", error->error);
        return 2;
    }
    auto config_path = std::get<CommandLine::Run>(line.value).config;

    auto prepared = prepare(config_path, stderr);
    if (auto* code = std::get_if<int>(&prepared)) {
        log::shutdown();
        return *code;
    }
    // Installed after the preparation, so an exception that escapes from prepare still meets the
    // earlier handler.
    previous_terminate = std::set_terminate(panic_hook);
    auto& started = std::get<Started>(prepared);

    gui::WindowOptions options;
    options.title = window_title();
    auto icon = icon_png();
    options.icon_png.assign(icon.begin(), icon.end());
    options.state_file = started.locations.data_dir / ui_state::kFileName;

    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The window host is then not called, and the message takes
    // the same error path as a failed run.
    auto result = display && *display ? gui::run(options,
                                                 [&](gui::WindowHost& host) {
                                                     return create_app(host, started.locations, started.config);
                                                 })
                                      : std::unexpected(std::string(
                                            "there is no display to open the window on (DISPLAY is not set)"));
    // Runs after a failed window too, and before the log is shut down.
    adopt_ui_state_after_run(config_path);
    int code = 0;
    if (!result) {
        log::get("ravlo")->error("{}", result.error());
        fmt::print(stderr, "ravlo: {}\n", result.error());
        code = 1;
    }
    log::shutdown();
    return code;
}

}  // namespace rv::main
