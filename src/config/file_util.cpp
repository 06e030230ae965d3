#include "config/file_util.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::file_util {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

std::error_code read_file(const std::filesystem::path& path, std::string& out) {
    out.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    struct stat st{};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return {};
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("toml.tmp");
    return tmp;
}

std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view text) {
    return write_file_replacing(path, text, temporary_path(path));
}

std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view text,
                                     const std::filesystem::path& tmp) {
    std::error_code ec;
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return ec;
    }
    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) return last_error();
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) return last_error();
        if (::close(fd.release()) != 0) return last_error();
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) return last_error();
    // Make the rename itself durable; a failure here changes nothing for the caller.
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace rv::file_util
