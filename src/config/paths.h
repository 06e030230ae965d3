// Comparing paths as the folder logic needs it.
#pragma once

#include <filesystem>

namespace rv::paths {

// Path equality component by component: "/" and "\" both separate, doubled
// and trailing separators don't matter, letter case counts. A path that
// starts at the root never equals one that doesn't.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `inner` begins, component by component (as same_path compares),
// with all of `outer`; a path lies within itself.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace rv::paths
