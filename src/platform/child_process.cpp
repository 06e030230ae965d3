#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace rv::child_process {
namespace {

// Closes the descriptor it holds when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The spawn attributes and file actions, released when they go.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
        // The child starts with no blocked signal and with SIGPIPE at its
        // default, whatever this process chose for itself.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void dup_to(int fd, int target) { ::posix_spawn_file_actions_adddup2(&actions_, fd, target); }
    void null_to(int target, int flags) { ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0); }

    std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv) {
        if (argv.empty() || argv[0].empty()) return std::unexpected(std::string("no program to run"));
        // Nothing of ours beyond the standard streams reaches the child, even
        // a descriptor another library opened without close-on-exec.
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        argp.reserve(args.size() + 1);
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, argp[0], &actions_, &attr_, argp.data(), environ);
        if (rc != 0) return std::unexpected(argv[0] + ": " + std::strerror(rc));
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// A descriptor that poll() sees readable once the stop token is raised.
class StopEvent {
public:
    explicit StopEvent(std::stop_token stop)
        : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callback_(std::move(stop), Signal{fd_.get()}) {}
    int get() const { return fd_.get(); }

private:
    struct Signal {
        int fd;
        void operator()() const {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(fd, &one, sizeof one);
        }
    };
    Fd fd_;
    std::stop_callback<Signal> callback_;
};

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Writing into a pipe whose reader has gone raises SIGPIPE, which would end
// the whole program. The signal is blocked in this thread around the writes,
// and one that became pending is taken off again, so a write only fails with
// EPIPE.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            while (::sigtimedwait(&set, nullptr, &zero) >= 0) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_;
    bool was_pending_ = false;
};

// Feeds the input and collects both outputs until every pipe is done, or
// until `stop` (a descriptor, or -1) is readable: then false.
bool pump(Fd& in, std::string_view input, Fd& out, std::string& out_text, Fd& err, std::string& err_text, int stop) {
    SigpipeBlock block;
    std::size_t written = 0;
    if (in.get() >= 0) ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    if (in.get() >= 0 && input.empty()) in.reset();
    char buffer[65536];
    while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
        pollfd fds[4];
        int n = 0;
        int in_at = -1, out_at = -1, err_at = -1, stop_at = -1;
        if (stop >= 0) {
            stop_at = n;
            fds[n++] = {stop, POLLIN, 0};
        }
        if (in.get() >= 0) {
            in_at = n;
            fds[n++] = {in.get(), POLLOUT, 0};
        }
        if (out.get() >= 0) {
            out_at = n;
            fds[n++] = {out.get(), POLLIN, 0};
        }
        if (err.get() >= 0) {
            err_at = n;
            fds[n++] = {err.get(), POLLIN, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (stop_at >= 0 && fds[stop_at].revents != 0) return false;
        if (in_at >= 0 && fds[in_at].revents != 0) {
            const ssize_t w = ::write(in.get(), input.data() + written, input.size() - written);
            if (w > 0) {
                written += static_cast<std::size_t>(w);
                if (written == input.size()) in.reset();
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                in.reset();  // the child stopped reading: it keeps what it got
            }
        }
        auto drain = [&](int at, Fd& fd, std::string& text) {
            if (at < 0 || fds[at].revents == 0) return;
            const ssize_t r = ::read(fd.get(), buffer, sizeof buffer);
            if (r > 0) text.append(buffer, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
        };
        drain(out_at, out, out_text);
        drain(err_at, err, err_text);
    }
    return true;
}

// Waits for the child's end, or until the stop token is raised: the child is
// then left running, and whoever outlives this process reaps it.
void reap(pid_t pid, std::stop_token stop) {
    // By the system call itself: glibc's header declares it without C linkage.
    Fd child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    StopEvent stopped(stop);
    if (child.get() >= 0 && stopped.get() >= 0) {
        pollfd fds[2] = {{child.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
        while (true) {
            const int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) break;
            if (fds[0].revents != 0) {
                wait_for(pid);
                return;
            }
            if (fds[1].revents != 0) return;
        }
    }
    // No descriptor for the child: asked a few times a second instead.
    while (!stop.stop_requested()) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

std::expected<Finished, std::string> run(const std::vector<std::string>& argv, const Options& options) {
    SpawnSetup setup;
    Pipe in, out, err;
    if (options.input) {
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        in = std::move(*p);
        setup.dup_to(in.read.get(), 0);
    } else {
        setup.null_to(0, O_RDONLY);
    }
    if (options.capture) {
        auto o = make_pipe();
        if (!o) return std::unexpected(o.error());
        auto e = make_pipe();
        if (!e) return std::unexpected(e.error());
        out = std::move(*o);
        err = std::move(*e);
        setup.dup_to(out.write.get(), 1);
        setup.dup_to(err.write.get(), 2);
    } else {
        setup.null_to(1, O_WRONLY);
        setup.null_to(2, O_WRONLY);
    }
    auto pid = setup.spawn(argv);
    if (!pid) return std::unexpected(pid.error());
    // Our copies of the child's ends go, so that end of file shows when the
    // child (and whatever it leaves behind) closes them.
    in.read.reset();
    out.write.reset();
    err.write.reset();

    Finished finished;
    const StopEvent stopped(options.stop);
    const bool ended = pump(in.write, options.input.value_or(std::string_view{}), out.read, finished.out, err.read,
                            finished.err, options.stop.stop_possible() ? stopped.get() : -1);
    if (!ended) ::kill(*pid, SIGTERM);
    const int status = wait_for(*pid);
    if (!ended) return std::unexpected(argv[0] + ": stopped as the program closes");
    if (status < 0) return std::unexpected(argv[0] + ": " + std::strerror(errno));
    if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
    return finished;
}

std::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv, BackgroundWork& work) {
    SpawnSetup setup;
    setup.null_to(0, O_RDONLY);
    setup.null_to(1, O_WRONLY);
    setup.null_to(2, O_WRONLY);
    auto pid = setup.spawn(argv);
    if (!pid) return pid;
    work.submit_waiting([p = *pid](std::stop_token stop) -> BackgroundWork::Continuation {
        reap(p, stop);
        return {};
    });
    return pid;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        if (::access(std::string(name).c_str(), X_OK) == 0) return std::filesystem::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        if (dir.empty()) dir = ".";
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace rv::child_process
