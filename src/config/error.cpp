/*
 * Turns the alternative held by a ConfigError into user-readable text through one generic visitor,
 * whose branch is picked per type at compile time.
 */
#include "config/error.h"

#include <type_traits>

namespace rv {

std::string ConfigError::text() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Io>) {
                return (e.saving ? "could not save " : "could not read ") + e.path.string() + ": " +
                       e.error.message();
            } else if constexpr (std::is_same_v<E, Parse>) {
                return "could not parse " + e.path.string() + ": " + e.error.text();
            } else if constexpr (std::is_same_v<E, Invalid>) {
                return "invalid configuration: " + e.message;
            } else {
                // Any type not tested above lands here, so a new alternative in kind needs its own
                // branch first.
                return "could not determine a configuration directory for this platform";
            }
        },
        kind);
}

}  // namespace rv
