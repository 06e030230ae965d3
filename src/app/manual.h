// Where the user manual shipped with the program is found.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace rv::app {

// The folders to look in, in order: the program's own folder, then
// "../share/doc/ravlo" from there (an installation under a prefix). Empty
// when the program's path or its parent folder cannot be had.
std::vector<std::filesystem::path> manual_folders();

// The first manual found: for each folder in order, "Ravlo-Manual.pdf", then
// "Ravlo-Manual.md". A path counts when it exists and is not a folder (a
// link to a folder does not count either). None when nothing counts.
std::optional<std::filesystem::path> find_manual(std::span<const std::filesystem::path> folders);

// find_manual over manual_folders().
std::optional<std::filesystem::path> find_manual();

}  // namespace rv::app
