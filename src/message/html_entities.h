// The HTML Standard's named character references ("&eacute;" is "é"), the
// whole table, for the HTML-to-text rendering. Generated data: see
// tools/gen_html_entities.py.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace rv::mime {

struct NamedReference {
    std::string_view name;  // without "&" and ";"
    std::string_view text;  // what it stands for, UTF-8 (one or two characters)
    bool without_semicolon;  // also recognised without the closing ";" (the old HTML 4 names)
};

inline constexpr std::size_t longest_reference_name = 31;
inline constexpr std::size_t longest_legacy_reference_name = 6;

// Every named reference, sorted by the bytes of the name.
std::span<const NamedReference> named_references();

}  // namespace rv::mime
