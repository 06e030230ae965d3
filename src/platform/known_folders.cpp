/*
 * Finds the per-user folders from the environment, and the running program's path from /proc. The
 * three base folders share one rule: an absolute path in their variable wins, else a fixed folder
 * under home. The Downloads folder builds on this, reading user-dirs.dirs in the configuration
 * folder and falling back to a folder under home. Nothing is kept between calls.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace rv::known_folders {
namespace {

std::optional<std::filesystem::path> home() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::filesystem::path(h);
    // No usable HOME: ask the user database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; the buffer then has 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call returns 0 with a null result when the user has no entry, so both are tested. The
    // entry's strings lie in the buffer, and the path copies what it needs before that goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg(const char* variable, const char* fallback_under_home) {
    // The test for the slash refuses an empty value too, as its first character is the closing
    // NUL.
    if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return std::filesystem::path(v);
    auto h = home();
    if (!h) return std::nullopt;
    return *h / fallback_under_home;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return xdg("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_app_data() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> local_state() { return xdg("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    auto skip_blanks = [](std::string_view& s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    };
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);

        skip_blanks(line);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        skip_blanks(line);
        // The key was matched only as a prefix: for "XDG_DOWNLOAD_DIRS" an S is left here, so the
        // line is skipped.
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skip_blanks(line);
        if (!line.starts_with('"')) continue;
        line.remove_prefix(1);

        bool under_home = false;
        if (line.starts_with("$HOME")) {
            under_home = true;
            line.remove_prefix(5);
            if (line.starts_with('/')) line.remove_prefix(1);
            else if (!line.starts_with('"')) continue;  // "$HOMEX" is no folder
        } else if (!line.starts_with('/')) {
            continue;
        }
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // A backslash is dropped and the next character kept as it is, so an escaped quote
            // does not end the value.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        if (!closed) continue;
        if (under_home) {
            // "$HOME//x" is x under home, not the root's x.
            const auto start = value.find_first_not_of('/');
            // Joining home with a path that starts with a slash would drop home. "$HOME//etc"
            // leaves "/etc" here, start is 1, and the result is etc under home. A later valid line
            // replaces this result.
            found = start == std::string::npos ? home : home / value.substr(start);
        } else {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

std::optional<std::filesystem::path> downloads() {
    auto h = home();
    if (!h) return std::nullopt;
    if (auto config = roaming_app_data()) {
        std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            // A missing file, or one without a valid line for the key, leads to the default below.
            if (auto named = parse_user_dirs(text.str(), "XDG_DOWNLOAD_DIR", *h)) return named;
        }
    }
    return *h / "Downloads";
}

std::optional<std::filesystem::path> executable_file() {
    std::error_code ec;
    // With the error code argument a failure is reported in ec and not thrown.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

}  // namespace rv::known_folders
