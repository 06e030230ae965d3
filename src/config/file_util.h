// Whole-file reads and crash-safe whole-file writes for the settings files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace rv::file_util {

// Reads the whole file into `out`.
std::error_code read_file(const std::filesystem::path& path, std::string& out);

// The temporary file beside a settings file: its extension replaced by
// "toml.tmp" ("ravlo.toml" -> "ravlo.toml.tmp", "settings.cfg" ->
// "settings.toml.tmp", "name" -> "name.toml.tmp").
std::filesystem::path temporary_path(const std::filesystem::path& path);

// What `path` finally names when it is a symbolic link (relative links
// resolved from their own folder); `path` itself otherwise.
std::filesystem::path link_target(const std::filesystem::path& path);

// Creates the missing folders above `path`, writes `text` to the temporary
// file, flushes it to disk and renames it over `path`. The temporary file is
// made anew (anything at its path, a link included, is removed first, never
// written through) with the old file's permissions; when `path` is a link,
// the file it names is replaced, through a temporary file beside that file.
// On failure the old file is untouched and a temporary file that could not
// be written is removed (a failed rename leaves it behind).
std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view text);

// The same through a temporary file of the caller's choice, which must lie
// in the same folder as `path` (a rename does not cross file systems).
std::error_code write_file_replacing(const std::filesystem::path& path, std::string_view text,
                                     const std::filesystem::path& temporary);

}  // namespace rv::file_util
