#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace rv::known_folders {
namespace {

std::optional<std::filesystem::path> home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::filesystem::path(h);
    // No usable HOME: ask the user database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg(const char* variable, const char* fallback_under_home) {
    if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return std::filesystem::path(v);
    auto h = home();
    if (!h) return std::nullopt;
    return *h / fallback_under_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return xdg("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_app_data() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> local_state() { return xdg("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> executable_file() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace rv::known_folders
