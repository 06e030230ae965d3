// What the demo programs of the window tests share: their main loop and its
// errors, the places an installed copy keeps its files under a test folder,
// and a status file that a test never reads half-written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "config/locations.h"
#include "gui/window_host.h"

namespace rv::guitest {

// Where an installed copy keeps its settings and data, with `data` standing
// for the user's home.
inline Locations installed_at(const std::filesystem::path& data) {
    Locations l;
    l.mode = LocationMode::Platform;
    l.config_dir = data / "roaming/ravlo/config";
    l.config_file = l.config_dir / "ravlo.toml";
    l.data_dir = data / "local/ravlo/data";
    l.logs_dir = l.data_dir / "logs";
    return l;
}

// Replaces DIR/status with `text` in one step.
inline void write_status_file(const std::filesystem::path& data, std::string_view text) {
    std::ofstream(data / "status.tmp", std::ios::trunc) << text;
    std::filesystem::rename(data / "status.tmp", data / "status");
}

// Opens the demo's window and runs it until it closes; gives the program's
// exit code, 1 with the reason on stderr when the window could not be opened.
inline int run_demo(const char* program, const gui::WindowOptions& options, const gui::AppCreator& create) {
    auto result = gui::run(options, create);
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", program, result.error().c_str());
        return 1;
    }
    return 0;
}

// The whole main of a demo taking only "--data DIR": builds `Demo` from the
// window host and DIR; a wrong command line gives 2 and the usage.
template <class Demo>
int run_data_demo(int argc, char** argv, const char* program, const gui::WindowOptions& options) {
    if (argc != 3 || std::string(argv[1]) != "--data") {
        std::fprintf(stderr, "usage: %s --data DIR\n", program);
        return 2;
    }
    return run_demo(program, options, [&](gui::WindowHost& host) { return std::make_unique<Demo>(host, argv[2]); });
}

}  // namespace rv::guitest
