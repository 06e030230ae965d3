// Readers for the bozo list and filter definition strings of XanaNews, the
// newsreader whose settings the import brings over. Both are pure functions
// from text to our records plus notes: one short sentence per thing that
// cannot be carried over. Neither fails as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "filters/filters.h"

namespace rv::legacy {

struct BozoList {
    std::vector<Bozo> bozos;         // in the order of their lines
    std::vector<std::string> notes;  // in the order they arose
};

// The whole text of "bozos.txt"; `now` stands in for dates that cannot be read.
BozoList parse_bozo_list(std::string_view text, std::int64_t now);

// One filter definition ("column,operator,value"): a Filter, or the note that
// says why it cannot be brought over.
struct FilterNote {
    std::string text;
    bool operator==(const FilterNote&) const = default;
};
std::variant<Filter, FilterNote> parse_registry_filter(std::string_view name, std::string_view definition);

}  // namespace rv::legacy
