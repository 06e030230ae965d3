// Which stretches of a post's text are words for the spell checker: quoted
// lines, attributions, the signature, addresses, paths, host names, inline
// code, numbers and identifiers are left out.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace rv::tokenize {

// A word: the bytes [start, end) of the text.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
};

// The words of `text` worth checking, in text order, each on character
// boundaries. With `skip_all_caps`, words written wholly in capitals are left
// out too.
std::vector<Range> words(std::string_view text, bool skip_all_caps);

}  // namespace rv::tokenize
