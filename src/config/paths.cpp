/*
 * Compares paths purely as text, split into components, so the disk is never asked and ".", ".."
 * and links are not resolved.
 */
#include "config/paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace rv::paths {
namespace {

// The components of a path; a leading separator gives a first component
// "/" so that rooted and relative paths differ.
std::vector<std::string_view> components(const std::string& s) {
    // The views point into s, so callers keep the string alive while they use them.
    std::vector<std::string_view> out;
    std::string_view v(s);
    if (!v.empty() && (v.front() == '/' || v.front() == '\\')) out.push_back("/");
    std::size_t start = 0;
    // Runs one step past the end to close the last component; empty runs between separators are
    // dropped, so "a//b/" gives "a", "b".
    for (std::size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == '/' || v[i] == '\\') {
            if (i > start) out.push_back(v.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string sa = a.string(), sb = b.string();
    return components(sa) == components(sb);
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const std::string si = inner.string(), so = outer.string();
    auto ci = components(si), co = components(so);
    if (co.size() > ci.size()) return false;
    for (std::size_t i = 0; i < co.size(); ++i)
        if (ci[i] != co[i]) return false;
    return true;
}

}  // namespace rv::paths
