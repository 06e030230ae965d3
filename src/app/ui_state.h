// The window-state file "ui-state.ron" in the data folder: the host's
// persistent string storage and the GUI toolkit's own settings (window
// positions, panel sizes, table column widths) as one text.
//
// The file is a small RON document:
//   (
//       storage: {
//           "ravlo_last_group": "news.example\ncomp.lang.c",
//       },
//       imgui: "[Window][Main]\nPos=0,0\n...",
//   )
// Strings escape '"', '\\' and control characters (\n, \r, \t, \u{XX});
// other bytes are written as they are. Both fields may be missing.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace rv {

struct UiState {
    std::map<std::string, std::string, std::less<>> storage;
    std::string imgui;  // the toolkit's settings text, empty when none

    bool operator==(const UiState&) const = default;
};

namespace ui_state {

inline constexpr std::string_view kFileName = "ui-state.ron";

std::string format(const UiState& state);

// The error text names the problem and its byte offset.
std::expected<UiState, std::string> parse(std::string_view text);

// Reads the file; a missing file is an empty state, not an error. A file
// that cannot be read or parsed is renamed to set_aside_path (an older one
// there is replaced) so that starting afresh loses nothing; the error text
// says where it went.
std::expected<UiState, std::string> load(const std::filesystem::path& path);

// "<path>.bad": where load keeps an unreadable file.
std::filesystem::path set_aside_path(const std::filesystem::path& path);

// Writes "<path>.tmp", flushes it and renames it over `path`.
std::error_code save(const std::filesystem::path& path, const UiState& state);

}  // namespace ui_state
}  // namespace rv
