#include "app/manual.h"

#include <array>
#include <string_view>

#include "platform/known_folders.h"

namespace rv::app {

namespace fs = std::filesystem;

std::vector<fs::path> manual_folders() {
    auto exe = known_folders::executable_file();
    if (!exe || !exe->has_parent_path()) return {};
    const fs::path dir = exe->parent_path();
    // The program's path has no links in it, so ".." can be folded away
    // by the text alone: the desktop is handed a plain path.
    return {dir, (dir / "../share/doc/ravlo").lexically_normal()};
}

std::optional<fs::path> find_manual(std::span<const fs::path> folders) {
    static constexpr std::array<std::string_view, 2> names = {"Ravlo-Manual.pdf", "Ravlo-Manual.md"};
    for (const auto& folder : folders) {
        for (std::string_view name : names) {
            fs::path candidate = folder / name;
            std::error_code ec;
            const auto st = fs::status(candidate, ec);  // follows links
            if (!ec && fs::exists(st) && !fs::is_directory(st)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> find_manual() {
    const auto folders = manual_folders();
    return find_manual(folders);
}

}  // namespace rv::app
