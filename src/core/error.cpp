/*
 * Words a CoreError by visiting its variant: a carried error gives its own text, a message is
 * returned as it is, and a kind without an overload here would not compile.
 */
#include "core/error.h"

#include <fmt/format.h>

namespace rv {

std::string CoreError::text() const {
    struct Visitor {
        std::string operator()(const Nntp& e) const { return e.error.text(); }
        std::string operator()(const Store& e) const { return e.error.text(); }
        std::string operator()(const UnknownServer& e) const { return fmt::format("unknown server '{}'", e.server); }
        std::string operator()(const Message& e) const { return e.text; }
    };
    return std::visit(Visitor{}, kind);
}

}  // namespace rv
