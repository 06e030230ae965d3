// The identities window's editing records and the From helpers the rest of the
// program uses to decide which identities can post and which articles are
// the user's own. The window itself is drawn by the window package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialog_states.h"
#include "config/config.h"

namespace rv {

namespace identities_dialog {

// The window's state over the identities, the first one selected, with a
// message at its top.
IdentitiesDialog open(const std::vector<Identity>& identities, const std::filesystem::path& config_dir,
                      std::optional<std::string> prompt);

// (display name, address) of a From value: "Name <addr>" splits at the last
// angle brackets, the name losing surrounding quotes; anything else is all
// address.
std::pair<std::string, std::string> split_from(std::string_view from);

// Where an identity's signature file is: its path when absolute, else the
// settings folder joined with it.
std::filesystem::path signature_path(const std::filesystem::path& config_dir, const std::filesystem::path& file);

// The most a signature file may hold; bigger files are not signatures.
inline constexpr std::size_t signature_limit = 64 * 1024;

// The text of a signature file: only a regular file of at most
// signature_limit bytes is read (so that a pipe or a device never stalls the
// window), as UTF-8 with each malformed sequence replaced. None when the
// file cannot be read.
std::optional<std::string> read_signature_file(const std::filesystem::path& path);

}  // namespace identities_dialog
}  // namespace rv
