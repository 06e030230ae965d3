// Test helpers: a snapshot of a folder tree to compare before and after
// (temporary folders, environment variables and files: base/testing.h).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "base/testing.h"

namespace rv::testing {

// Every entry under root (relative path -> kind and contents or link target).
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        const auto st = it->symlink_status();
        if (fs::is_symlink(st)) out[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(st)) out[rel] = "dir";
        else if (fs::is_regular_file(st)) out[rel] = "file:" + read_file(it->path());
        else out[rel] = "other";
    }
    return out;
}

}  // namespace rv::testing
