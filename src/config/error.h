// The errors of the settings files: reading, parsing, validating, saving.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace rv {

// The TOML reader's error: where in the text the fault lies and what it is.
// `report` is the whole framed text shown to the user: the position, the
// offending line with a mark under the fault, then `message`.
struct TomlError {
    std::string message;            // what is wrong, without the framing
    std::vector<std::string> keys;  // key path of the value that failed
    std::string report;             // the framed report (see text())

    const std::string& text() const { return report.empty() ? message : report; }
};

struct ConfigError {
    // A file could not be read (load) or written (save).
    struct Io {
        std::filesystem::path path;  // the settings file, never the temporary file
        std::error_code error;
        bool saving = false;
    };
    // The settings text is not a valid settings document.
    struct Parse {
        std::filesystem::path path;
        TomlError error;
    };
    // Validation found a fault.
    struct Invalid {
        std::string message;
    };
    // The per-user configuration folder cannot be determined.
    struct NoConfigDir {};

    std::variant<Io, Parse, Invalid, NoConfigDir> kind;

    template <class V>
        requires std::is_constructible_v<std::variant<Io, Parse, Invalid, NoConfigDir>, V&&>
    ConfigError(V&& v) : kind(std::forward<V>(v)) {}

    std::string text() const;
};

}  // namespace rv
