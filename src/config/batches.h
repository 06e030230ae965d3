// The batches file ("batches.toml"): named sets of groups checked together.
//
// Unlike the settings file, keys this program does not know are skipped
// here (and gone after the next save).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/error.h"

namespace rv {

enum class BatchAction { Headers, HeadersAndText };

struct Batch {
    std::string name;
    std::vector<std::pair<std::string, std::string>> groups;  // (server name, group name)
    BatchAction action = BatchAction::Headers;
    std::uint32_t every_minutes = 0;  // 0: no timer
    bool at_startup = false;

    bool operator==(const Batch&) const = default;
};

struct Batches {
    std::vector<Batch> batch;

    bool operator==(const Batches&) const = default;

    // A missing file gives no batches; errors read "<path>: <cause>".
    static std::expected<Batches, std::string> load(const std::filesystem::path& path);
    // Writes the whole file through "<name>.toml.tmp", flushed, then renamed.
    std::expected<void, std::string> save(const std::filesystem::path& path) const;

    static std::expected<Batches, TomlError> from_toml(std::string_view text);
    std::string to_toml() const;
};

// The comment line at the top of every written batches file.
inline constexpr std::string_view batches_header = "# Ravlo batches. Edit in Tools > Batches, or by hand.";

}  // namespace rv
