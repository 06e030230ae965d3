// The process entry and the application creator handed to the window host.
#pragma once

#include <memory>
#include <span>

#include "config/config.h"
#include "config/locations.h"
#include "gui/window_host.h"

namespace rv::main {

// The whole program: command line, folders, logging, settings, the window.
// Exit code 0, 1 when folders, settings or the window fail, 2 on a
// command-line error.
int main(int argc, char** argv);

// Builds the application object once the main window exists.
std::unique_ptr<gui::HostApp> create_app(gui::WindowHost& host, Locations locations, Config config);

// The window icon, a 256 by 256 PNG built into the program.
std::span<const unsigned char> icon_png();

}  // namespace rv::main
