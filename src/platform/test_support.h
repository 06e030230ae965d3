// Helpers for the platform tests: stand-in programs put first on PATH, and a
// private X server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing.h"
#include "platform/child_process.h"

extern char** environ;

namespace rv::testing {

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A script that records its arguments (each followed by a NUL) in the file
// named by RV_RECORD, prints RV_ANSWER, writes RV_ERR to its error stream
// and exits with RV_CODE (0 when unset).
inline const char* recording_script =
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$RV_RECORD\"\n"
    "printf '%s' \"$RV_ANSWER\"\n"
    "[ -n \"$RV_ERR\" ] && printf '%s\\n' \"$RV_ERR\" >&2\n"
    "exit ${RV_CODE:-0}\n";

// The arguments a recording script got.
inline std::vector<std::string> recorded_args(const std::filesystem::path& record) {
    const std::string text = read_file(record);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A private Xvfb on a free display number, set as DISPLAY while it lives.
// ok() is false when Xvfb is not installed or did not come up.
class PrivateX {
public:
    PrivateX() {
        for (int n = 100 + static_cast<int>(::getpid() % 400); n < 1000 && pid_ < 0; n += 7) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
            pid_ = spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
            if (pid_ < 0) return;
            for (int i = 0; i < 100; ++i) {
                if (std::filesystem::exists(socket)) {
                    display_ = ":" + std::to_string(n);
                    env_.set("DISPLAY", display_);
                    env_.set("WAYLAND_DISPLAY", std::nullopt);
                    return;
                }
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // another server won the number
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ >= 0) stop();
        }
    }
    ~PrivateX() { stop(); }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    bool ok() const { return !display_.empty(); }

private:
    static pid_t spawn(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    void stop() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
    Env env_;
};

// Locales built with localedef into a folder of their own (LOCPATH) for the
// life of the object, so a test needs none installed. localedef and the
// locale sources come with the locales package.
class LocaleFolder {
public:
    explicit LocaleFolder(std::initializer_list<const char*> names) {
        std::vector<pid_t> children;
        for (const char* name : names) {
            // Built in parallel: each takes about a second.
            auto pid = child_process::start_detached({"sh", "-c",
                                                      "localedef -i \"$1\" -f UTF-8 \"$2/$1.UTF-8\" && touch "
                                                      "\"$2/$1.done\"",
                                                      "sh", name, dir_.path().string()},
                                                     reaper_);
            ok_ = ok_ && pid.has_value();
        }
        for (const char* name : names) {
            bool done = false;
            for (int i = 0; i < 3000 && !done; ++i) {
                done = std::filesystem::exists(dir_.path() / (std::string(name) + ".done"));
                if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ok_ = ok_ && done;
        }
        env_.set("LOCPATH", dir_.path().string());
    }
    bool ok() const { return ok_; }

private:
    // Waits for the localedef runs.
    BackgroundWork reaper_;
    TempDir dir_;
    Env env_;
    bool ok_ = true;
};

}  // namespace rv::testing
