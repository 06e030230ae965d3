// Small file-system steps shared by the folder logic (not a public API).
#pragma once

#include <filesystem>
#include <system_error>

namespace rv::fs_ops {

// True when anything (file, folder, link, dangling link, ...) is at p.
bool entry_exists(const std::filesystem::path& p);

// Renames from -> to, failing with EEXIST instead of replacing whatever is
// already at `to`.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace rv::fs_ops
