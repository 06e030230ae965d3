/*
 * Tells whether a name is taken, and renames with a refusal for taken names, in one atomic step
 * where the file system offers it.
 */
#include "config/fs_ops.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace rv::fs_ops {

bool entry_exists(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(p, ec);
    // A dangling link counts as present; a look-up that was denied counts as absent.
    return st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none;
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Those two can mean that the flag or call isn't supported; other errors, EEXIST included, are
    // final.
    if (err != EINVAL && err != ENOSYS) return {err, std::generic_category()};
    // The file system can't refuse atomically: check, then rename.
    if (entry_exists(to)) return std::make_error_code(std::errc::file_exists);
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

}  // namespace rv::fs_ops
