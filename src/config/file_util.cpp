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

std::filesystem::path link_target(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    // As many links as the system itself follows; a longer chain or a loop is
    // left to the rename, which then replaces the link.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(target, ec)) return target;
        std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) return target;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return path;
}

std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view text,
                                     const std::filesystem::path& temporary) {
    std::error_code ec;
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return ec;
    }
    // A settings file that is a link stays one: the file it names is
    // replaced, through a temporary file in that file's folder.
    const std::filesystem::path target = link_target(path);
    const std::filesystem::path tmp = target == path ? temporary : target.parent_path() / temporary.filename();
    const std::filesystem::path folder = target.parent_path();
    // The new file keeps the old one's permissions (a private file stays
    // private); a new one gets the usual ones.
    struct stat old{};
    const bool had_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Whatever stands at the temporary path (a link planted there, a file
    // left by a crash) is removed, not written through: the file is created
    // anew, exclusively and without following a link.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return last_error();
    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() < 0) return last_error();
        const auto fail = [&] {
            const std::error_code e = last_error();
            ::unlink(tmp.c_str());
            return e;
        };
        if (had_old && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail();
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail();
            }
            done += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0) return fail();
        if (::close(fd.release()) != 0) return fail();
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        // The complete temporary file is of no use once the save has failed.
        const std::error_code e = last_error();
        ::unlink(tmp.c_str());
        return e;
    }
    // Make the rename itself durable; a failure here changes nothing for the caller.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace rv::file_util
